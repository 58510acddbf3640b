// The serial link against the simulated box, through a real QSerialPort.
#include "catalog/errors.h"
#include "catalog/qn.h"
#include "link/serialw.h"
#include "support/boxdeadline.h"
#include "support/fakepellmark.h"
#include "support/testenv.h"

#include <QSerialPort>
#include <QtTest>

#include <cstring>
#include <memory>
#include <thread>

using pktest::FakePellmark;
using Fault = FakePellmark::Fault;

namespace {

constexpr qint64 ms = 1000 * 1000; // nanoseconds

QByteArray pattern(int size)
{
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + 3); // runs through 5A, 02, 05 and 06 as well
    return data;
}

// Header that announces `size` data bytes to the box.
QByteArray header(int size)
{
    return _B(QStringLiteral("0101%1%2").arg(size, 8, 16, QLatin1Char('0')).arg("00000000"));
}

} // namespace

class TestSerialW : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hexFrames_data();
    void hexFrames();
    void badHexFrames_data();
    void badHexFrames();
    void replyTexts_data();
    void replyTexts();
    void readTextAndRawModes();
    void readReturnsWhatArrivedAtTimeout();

    void lineSettings();
    void discovery_data();
    void discovery();
    void lastOfTwoBoxesIsUsed();
    void explicitPortSkipsDiscovery();
    void openFailureClosesEarlierMatch();
    void noPortFailsEveryOperation_data();
    void noPortFailsEveryOperation();

    void frameWriteDiscardsStrayAck();
    void rawWriteDiscardsNothing();
    void waitAckDropsNoise();
    void tokens_data();
    void tokens();
    void silentBoxIsCancelled();
    void unknownFrameIsRecordedWhole();
    void blockedWriteIsCancelled();
    void closeDropsOnlyAbandonedOutput_data();
    void closeDropsOnlyAbandonedOutput();
    void movingWriteIsNotCutShort_data();
    void movingWriteIsNotCutShort();

    void transfer_data();
    void transfer();

private:
    bool letBoxReadAgain();

    std::unique_ptr<FakePellmark> box;
};

void TestSerialW::initTestCase()
{
    pktest::isolateSettings();
    qn::init();
}

void TestSerialW::init()
{
    box = std::make_unique<FakePellmark>();
    box->start();
    box->installAsOnlyPort();
}

void TestSerialW::cleanup()
{
    FakePellmark::uninstallPorts();
    box.reset();
    while (!qn::QuitQueue->empty())
        qn::QuitQueue->get();
}

// A box that stopped reading reads again after the host closed the port,
// taking what was left on the line. False when a close is not seen.
bool TestSerialW::letBoxReadAgain()
{
    if (!box->waitForHostClosed(5000))
        return false;
    box->setFault(Fault::None);
    // The box reads only while the host holds the port, and at its close.
    { SerialWR sentinel; }
    return box->waitForHostClosed(5000);
}

void TestSerialW::hexFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0102") << "0102" << QByteArray("\x01\x02", 2);
    QTest::newRow("lower") << "5a" << QByteArray("\x5A");
    QTest::newRow("upper") << "5A" << QByteArray("\x5A");
    QTest::newRow("mixed") << "fF00aB" << QByteArray("\xFF\x00\xAB", 3);
    QTest::newRow("empty") << "" << QByteArray();
}

void TestSerialW::hexFrames()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(_B(text), bytes);
}

void TestSerialW::badHexFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("three digits") << "010";
    QTest::newRow("letter G") << "0G";
    QTest::newRow("0x prefix") << "0x5a";
    QTest::newRow("space") << "01 2";
    QTest::newRow("minus") << "-5";
    QTest::newRow("non-ascii digit") << QString::fromUtf8("０1");
}

void TestSerialW::badHexFrames()
{
    QFETCH(QString, text);
    QVERIFY_EXCEPTION_THROWN(_B(text), qn::ConversionError);
}

void TestSerialW::replyTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("05 5A") << QByteArray("\x05\x5A") << QStringList{"0x5", "0x5a"};
    QTest::newRow("00 FF 10") << QByteArray("\x00\xFF\x10", 3) << QStringList{"0x0", "0xff", "0x10"};
    QTest::newRow("none") << QByteArray() << QStringList{};
}

void TestSerialW::replyTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);
    QCOMPARE(SerialWR::convert_hex(bytes), texts);
}

void TestSerialW::readTextAndRawModes()
{
    SerialWR wr;
    box->sendRaw(QByteArray("\x05\x5A\x00\x07", 4));
    QCOMPARE(wr.read(2).toStringList(), (QStringList{"0x5", "0x5a"}));
    QCOMPARE(wr.read(2, 0).toByteArray(), QByteArray("\x00\x07", 2));
}

void TestSerialW::readReturnsWhatArrivedAtTimeout()
{
    SerialWR wr;
    box->sendRaw("\x07");
    QCOMPARE(wr.read(3).toStringList(), QStringList{"0x7"});
    QCOMPARE(wr.read(1).toStringList(), QStringList{});
}

void TestSerialW::lineSettings()
{
    SerialWR wr;
    QVERIFY(wr.port);
    QCOMPARE(wr.port->baudRate(), 9600);
    QCOMPARE(wr.port->dataBits(), QSerialPort::Data8);
    QCOMPARE(wr.port->parity(), QSerialPort::EvenParity);
    QCOMPARE(wr.port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(wr.port->flowControl(), QSerialPort::NoFlowControl);

    // What reached the line discipline. A pty forces 8 data bits and no
    // parity whatever the host asks, so only these show through.
    const FakePellmark::LineSettings s = box->lineSettings();
    QCOMPARE(s.baudRate, 9600);
    QCOMPARE(s.stopBits, 1);
    QVERIFY(!s.hardwareFlowControl);
    QVERIFY(!s.softwareFlowControl);
}

// Only a port with both of the box's ids matches.
void TestSerialW::discovery_data()
{
    QTest::addColumn<bool>("hasUsbIds");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<bool>("found");
    QTest::newRow("box") << true << 0x0483 << 0x5740 << true;
    QTest::newRow("no USB ids") << false << 0x0483 << 0x5740 << false;
    QTest::newRow("other vendor") << true << 0x0484 << 0x5740 << false;
    QTest::newRow("other product") << true << 0x0483 << 0x5741 << false;
    QTest::newRow("ids swapped") << true << 0x5740 << 0x0483 << false;
}

void TestSerialW::discovery()
{
    QFETCH(bool, hasUsbIds);
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(bool, found);
    FakePellmark::installPorts(
        {PortEntry{box->portName(), hasUsbIds, quint16(vendorId), quint16(productId)}});
    {
        SerialWR wr;
        QCOMPARE(bool(wr.port), found);
        if (found) {
            wr.write(_B("0902"));
            PK_IN_TIME(*box, 0, wr.waitAck());
        } else {
            try {
                wr.write(_B("0902"));
                QFAIL("write without a port succeeded");
            } catch (const qn::LinkError &e) {
                QCOMPARE(e.text(), QStringLiteral("Serail Port Not Opened"));
            }
        }
    }
    // A sentinel session orders the box's view: every open before it is seen.
    box->installAsOnlyPort();
    { SerialWR sentinel; }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->hostOpens(), found ? 2 : 1);
    QCOMPARE(box->frameTexts(), found ? QStringList{"0902"} : QStringList{});
}

void TestSerialW::lastOfTwoBoxesIsUsed()
{
    FakePellmark first;
    first.start();
    FakePellmark::installPorts({first.portEntry(), box->portEntry()});
    {
        SerialWR wr;
        QVERIFY(first.waitForHostClosed(5000)); // opened and let go at once
        wr.write(_B("0902"));
        PK_IN_TIME(*box, 0, wr.waitAck());
    }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(first.hostOpens(), 1);
    QCOMPARE(first.received(), QByteArray());
    QCOMPARE(box->hostOpens(), 1);
    QCOMPARE(box->frameTexts(), QStringList{"0902"});
}

void TestSerialW::explicitPortSkipsDiscovery()
{
    FakePellmark::installPorts({});
    {
        SerialWR wr(box->portName());
        QCOMPARE(wr.com_port, box->portName());
        wr.write(_B("0203"));
        PK_IN_TIME(*box, 0, wr.waitAck());
    }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->frameTexts(), QStringList{"0203"});
}

void TestSerialW::openFailureClosesEarlierMatch()
{
    // Unique per run: the port's lock file is taken before the open fails.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing-port"));
    FakePellmark::installPorts({box->portEntry(), PortEntry{missing, true, 0x0483, 0x5740}});
    QSerialPort probe(missing);
    QVERIFY(!probe.open(QIODevice::ReadWrite));
    try {
        SerialWR wr;
        QFAIL("opening a missing port succeeded");
    } catch (const qn::LinkError &e) {
        QCOMPARE(e.text(), probe.errorString());
    }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->hostOpens(), 1);
}

void TestSerialW::noPortFailsEveryOperation_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *op : {"write", "xwrite", "flushRxBuffer", "read", "waitAck", "transferBlocks"})
        QTest::newRow(op) << op;
}

void TestSerialW::noPortFailsEveryOperation()
{
    QFETCH(QString, operation);
    FakePellmark::installPorts({});
    SerialWR wr;
    QVERIFY(!wr.port);
    try {
        if (operation == "write")
            wr.write("\x09\x02");
        else if (operation == "xwrite")
            wr.xwrite("\x09\x02");
        else if (operation == "flushRxBuffer")
            wr.flushRxBuffer();
        else if (operation == "read")
            wr.read(1);
        else if (operation == "waitAck")
            wr.waitAck();
        else
            wr.transferBlocks(pattern(10));
        QFAIL("operation without a port succeeded");
    } catch (const qn::LinkError &e) {
        QCOMPARE(e.text(), QStringLiteral("Serail Port Not Opened"));
    }
}

void TestSerialW::frameWriteDiscardsStrayAck()
{
    SerialWR wr;
    box->sendRaw(QByteArray(1, char(ACK_BYTE)));
    QThread::msleep(100); // let the stray byte reach the host's side
    box->setAckDelay(200);
    wr.write(_B("0902"));
    PK_IN_TIME(*box, 200, wr.waitAck());
    const qint64 done = FakePellmark::now();
    // The wait ended on the box's own answer, not on the stray byte.
    QCOMPARE(box->ackTimes().size(), size_t(1));
    QVERIFY(done >= box->ackTimes().front());
}

void TestSerialW::rawWriteDiscardsNothing()
{
    SerialWR wr;
    box->sendRaw(QByteArray(1, char(ACK_BYTE)));
    QThread::msleep(100);
    wr.xwrite(QByteArray(1, char(0xEE)));
    QCOMPARE(wr.read(1).toStringList(), QStringList{"0x5a"});
}

void TestSerialW::waitAckDropsNoise()
{
    box->setFault(Fault::Silent);
    SerialWR wr;
    box->sendRaw(QByteArray("\x00\x05\x5A\x07", 4));
    PK_IN_TIME(*box, 0, wr.waitAck());
    // The wait stopped right after the acknowledgement.
    QCOMPARE(wr.read(1).toStringList(), QStringList{"0x7"});
}

// A token waiting when the wait starts: "to_quit" ends it before the first
// read; any other token is taken, dropped, and the wait goes on.
void TestSerialW::tokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("cancels");
    QTest::newRow("to_quit") << "to_quit" << true;
    QTest::newRow("foreign") << "stop" << false;
    QTest::newRow("empty text") << "" << false;
}

void TestSerialW::tokens()
{
    QFETCH(QString, token);
    QFETCH(bool, cancels);
    SerialWR wr;
    box->sendRaw(QByteArray(1, char(ACK_BYTE)));
    qn::QuitQueue->put(token);
    if (cancels) {
        try {
            PK_IN_TIME(*box, 0, wr.waitAck());
            QFAIL("the wait was not cancelled");
        } catch (const qn::LinkError &e) {
            QCOMPARE(e.text(), QStringLiteral("被用户终止"));
        }
        // Cancelled before reading: the acknowledgement is still there.
        QCOMPARE(wr.read(1).toStringList(), QStringList{"0x5a"});
    } else {
        PK_IN_TIME(*box, 0, wr.waitAck());
    }
    QVERIFY(qn::QuitQueue->empty());
}

void TestSerialW::silentBoxIsCancelled()
{
    box->setFault(Fault::Silent);
    qint64 posted = 0;
    std::thread canceller([&posted] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        posted = FakePellmark::now();
        qn::QuitQueue->put(QStringLiteral("to_quit"));
    });
    QString error;
    pktest::BoxDeadline deadline(*box, 300, QStringLiteral("The cancelled wait"));
    bool inTime = true;
    {
        SerialWR wr;
        wr.write(_B("0902"));
        try {
            inTime = deadline.run([&wr] { wr.waitAck(); });
        } catch (const qn::LinkError &e) {
            error = e.text();
        }
    }
    const qint64 ended = FakePellmark::now();
    canceller.join();
    QVERIFY2(inTime, qPrintable(deadline.report()));
    QCOMPARE(error, QStringLiteral("被用户终止"));
    QVERIFY2(ended - posted < 2500 * ms, qPrintable(QString::number((ended - posted) / ms)));
    QVERIFY(box->waitForHostClosed(5000));
    QVERIFY(qn::QuitQueue->empty());
}

// What a failing test shows of the box: a frame it does not know, as one
// piece, apart from the frames it does know.
void TestSerialW::unknownFrameIsRecordedWhole()
{
    SerialWR wr;
    wr.write(_B("0A02"));
    QTRY_COMPARE_WITH_TIMEOUT(box->unrecognisedTexts(), QStringList{"0A02"}, 5000);
    wr.write(_B("0902"));
    PK_IN_TIME(*box, 0, wr.waitAck());
    QCOMPARE(box->frameTexts(), QStringList{"0902"});
    QCOMPARE(box->unrecognisedTexts(), QStringList{"0A02"});
}

// A box that answered, then stopped reading: once the line's buffer is full
// the write waits, and Cancel ends it as it ends a read wait.
void TestSerialW::blockedWriteIsCancelled()
{
    box->setFault(Fault::StopsReading, 2);
    const QByteArray data(256 * 1024, '\x11'); // far more than the line holds
    QString error;
    qint64 posted = 0, ended = 0, handed = 0;
    pktest::BoxDeadline deadline(*box, 2 * WRITE_SLICE_MS, QStringLiteral("The blocked write"));
    bool inTime = true;
    {
        SerialWR wr;
        wr.write(_B("0902"));
        PK_IN_TIME(*box, 0, wr.waitAck());
        // Cancel once the line has been full for a while: the last room
        // in a pty's buffer can be taken only at the end of the first slice.
        std::thread canceller([&posted] {
            std::this_thread::sleep_for(std::chrono::milliseconds(WRITE_SLICE_MS + 500));
            posted = FakePellmark::now();
            qn::QuitQueue->put(QStringLiteral("to_quit"));
        });
        try {
            inTime = deadline.run([&] { wr.xwrite(data); });
        } catch (const qn::LinkError &e) {
            error = e.text();
        }
        ended = FakePellmark::now();
        canceller.join();
        handed = data.size() - wr.port->bytesToWrite();
    }
    QVERIFY2(inTime, qPrintable(deadline.report()));
    QCOMPARE(error, QStringLiteral("被用户终止"));
    QVERIFY2(ended - posted < (WRITE_SLICE_MS + 500) * ms, qPrintable(QString::number((ended - posted) / ms)));
    QCOMPARE(box->frameTexts(), QStringList{"0902"});
    QVERIFY(qn::QuitQueue->empty());
    // What the line still held when the port closed was dropped (a USB
    // driver's close would wait for it).
    QVERIFY(letBoxReadAgain());
    QVERIFY2(box->received().size() < 2 + handed,
             qPrintable(QStringLiteral("%1 of %2 bytes").arg(box->received().size()).arg(2 + handed)));
}

// A write whose bytes still wait on the line when the port closes: after a
// finished write (the end frame of a transfer) they still reach the box;
// after a wait that Cancel ended they are dropped. The write fits the pty
// (about 11 KB) but not the box's side of it (4 KB): the rest waits on the
// line, where the host's discard reaches it.
void TestSerialW::closeDropsOnlyAbandonedOutput_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("finished write") << false;
    QTest::newRow("cancelled acknowledgement wait") << true;
}

void TestSerialW::closeDropsOnlyAbandonedOutput()
{
    QFETCH(bool, cancelled);
    box->setFault(Fault::StopsReading, 2);
    const QByteArray data(8000, '\x11');
    {
        SerialWR wr;
        wr.write(_B("0902"));
        PK_IN_TIME(*box, 0, wr.waitAck());
        PK_IN_TIME(*box, 0, wr.xwrite(data));
        if (cancelled) {
            qn::QuitQueue->put(QStringLiteral("to_quit"));
            QVERIFY_EXCEPTION_THROWN(wr.waitAck(), qn::LinkError);
        }
    }
    QVERIFY(letBoxReadAgain());
    const QByteArray received = box->received();
    if (cancelled)
        QVERIFY2(received.size() < 2 + data.size(), qPrintable(QString::number(received.size())));
    else
        QCOMPARE(received.toHex(), (_B("0902") + data).toHex());
}

// A box that reads slowly keeps a long write moving: a cancel waiting
// meanwhile is left for the next acknowledgement wait. The box's own thread
// stopped for longer than its reading interval must not stop it reading.
void TestSerialW::movingWriteIsNotCutShort_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::newRow("steady box") << 0;
    QTest::newRow("box stalled once") << 150;
}

void TestSerialW::movingWriteIsNotCutShort()
{
    QFETCH(int, stallMs);
    constexpr int perRead = 3 * 1024; // every 100 ms: 30 KB/s
    box->setFault(Fault::ReadsSlowly, perRead);
    box->stallOnce(stallMs);
    const QByteArray data(96 * 1024, '\x11');
    qn::QuitQueue->put(QStringLiteral("to_quit"));
    QElapsedTimer t;
    t.start();
    try {
        SerialWR wr;
        PK_IN_TIME(*box, data.size() / perRead * 100, wr.xwrite(data));
    } catch (const qn::LinkError &e) {
        QFAIL(qPrintable(QStringLiteral("the moving write was cut short: ") + e.text()));
    }
    // Longer than a slice, or the test shows nothing.
    QVERIFY2(t.elapsed() > WRITE_SLICE_MS, qPrintable(QString::number(t.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(box->received().size(), data.size(), 10000);
    QVERIFY(!qn::QuitQueue->empty());
}

// size, expected reports, the box's fault: none, noise before each
// acknowledgement, or a stale second acknowledgement after each block.
void TestSerialW::transfer_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<int>("fault");
    const int none = int(Fault::None);
    QTest::newRow("1000") << 1000 << QList<int>{0, 25, 51, 76} << none;
    QTest::newRow("1000 noise") << 1000 << QList<int>{0, 25, 51, 76} << int(Fault::NoiseBeforeAck);
    QTest::newRow("1000 extra ack") << 1000 << QList<int>{0, 25, 51, 76} << int(Fault::ExtraAckAfterBlock);
    QTest::newRow("512") << 512 << QList<int>{0, 50} << none;
    QTest::newRow("192") << 192 << QList<int>{0} << none;
    QTest::newRow("256") << 256 << QList<int>{0} << none;
    QTest::newRow("40") << 40 << QList<int>{0} << none;
    QTest::newRow("0") << 0 << QList<int>{} << none;
}

void TestSerialW::transfer()
{
    QFETCH(int, size);
    QFETCH(QList<int>, reports);
    QFETCH(int, fault);
    box->setFault(Fault(fault), 3);
    // A late answer leaves time for a stale one to be taken in its place.
    if (Fault(fault) == Fault::ExtraAckAfterBlock)
        box->setAckDelay(100);
    const QByteArray data = pattern(size);
    QList<int> seen;
    std::vector<qint64> seenAt;
    qint64 started, returned;
    {
        SerialWR wr;
        wr.write(header(size));
        started = FakePellmark::now();
        // The return is timed inside the deadline's work: the deadline's own
        // ending joins its watchdog thread, which takes its own time.
        PK_IN_TIME(*box, 500, {
            wr.transferBlocks(data, [&](int v) {
                seen.append(v);
                seenAt.push_back(FakePellmark::now());
            });
            returned = FakePellmark::now();
        });
        wr.write(_B("0505"));
    }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(seen, reports);
    QCOMPARE(box->dataBytes(), data);
    QCOMPARE(box->frameTexts(), (QStringList{QString::fromLatin1(header(size).toHex().toUpper()), "0505"}));
    QCOMPARE(box->ackTimes().size(), size_t(size / BLOCK_SIZE));

    // Pacing. Sleeps are never short, so a byte cannot reach the box before
    // the host's start plus the pauses due before it was written; the box may
    // only see it later. A pause follows every full piece, the fourth of a
    // block included; after a short last piece the transfer returns at once.
    const std::vector<qint64> t = box->dataTimes();
    const int fullPieces = size / PIECE_SIZE;
    if (size % PIECE_SIZE == 0) {
        QVERIFY(box->frames().last().at - started >= fullPieces * 10 * ms);
    } else {
        QVERIFY(t[size_t(fullPieces * PIECE_SIZE)] - started >= fullPieces * 10 * ms);
        QVERIFY2(returned - t.back() < 8 * ms, qPrintable(QString::number((returned - t.back()) / ms)));
    }
    // Acknowledgements come only after a block's last byte, and the host
    // goes on only after the acknowledgement of the block it sent.
    const std::vector<qint64> acks = box->ackTimes();
    for (size_t i = 0; i < acks.size(); ++i) {
        QVERIFY(acks[i] >= t[(i + 1) * BLOCK_SIZE - 1]);
        QVERIFY2(seenAt[i] >= acks[i], qPrintable(QStringLiteral("block %1 reported %2 ms before its acknowledgement")
                                                      .arg(i)
                                                      .arg((acks[i] - seenAt[i]) / ms)));
    }
}

QTEST_GUILESS_MAIN(TestSerialW)
#include "tst_serialw.moc"
