// The Pellmark's command set end to end: DevOp -> QSerialPort -> pty ->
// simulated box.
#include "catalog/devices.h"
#include "catalog/errors.h"
#include "catalog/qn.h"
#include "link/devop.h"
#include "support/boxdeadline.h"
#include "support/fakepellmark.h"
#include "support/testenv.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using pktest::FakePellmark;
using Fault = FakePellmark::Fault;
using Command = std::function<void(DevOp &)>;
// Lets std::function commands travel through QTest data columns.
Q_DECLARE_METATYPE(Command)

namespace {

// Times from FakePellmark::now() are in nanoseconds, so minimum pauses given in milliseconds are
// scaled by this.
constexpr qint64 ms = 1000 * 1000; // nanoseconds

// Byte i is i*13+1 truncated to 8 bits. Because 13 is odd, every run of 256 bytes holds each value
// once, so a dropped or shifted byte changes what the box receives.
QByteArray pattern(int size)
{
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 13 + 1);
    return data;
}

// The record that the id-code lookup returns for 00000000.
const qn::Device *generalDevice()
{
    return qn::getDeviceByIdcode(QStringLiteral("00000000"));
}

} // namespace

class TestDevOp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void frames_data();
    void frames();
    void conversionErrors_data();
    void conversionErrors();
    void noBox_data();
    void noBox();

    void programBitStream_data();
    void programBitStream();
    void programBitStreamCancelledAtBlock();
    void hangUpMidTransfer();
    void updateFirmware_data();
    void updateFirmware();
    void updateFirmwareMissingFile();

private:
    // A fresh simulated box for each test: created, started and installed as the only serial port
    // in init, and released in cleanup.
    std::unique_ptr<FakePellmark> box;
    // One temporary folder for the whole run, holding the firmware images written by
    // updateFirmware.
    QTemporaryDir dir;
};

void TestDevOp::initTestCase()
{
    pktest::isolateSettings();
    qn::init();
    QVERIFY(dir.isValid());
}

void TestDevOp::init()
{
    box = std::make_unique<FakePellmark>();
    box->start();
    box->installAsOnlyPort();
}

void TestDevOp::cleanup()
{
    // The ports are uninstalled before the box is released. Any leftover quit token is drained so
    // it cannot cancel a transfer in the next test.
    FakePellmark::uninstallPorts();
    box.reset();
    while (!qn::QuitQueue->empty())
        qn::QuitQueue->get();
}

// command, the frame the box receives, whether the command waits for the
// box's acknowledgement, and the pause it must take at least.
void TestDevOp::frames_data()
{
    // Frames are compared as upper-case hex text. setVCC(1, 33) gives 08 01 33 00, with the
    // voltage written digit for digit and a last byte of 05 when enhanced. setDelay puts its
    // digits after 020202. The counter is a 32-bit big-endian value after 0202, so 1000 gives
    // 000003E8. writeKey upper-cases its 32 digits after 0303.
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<int>("minMs");

    QTest::newRow("setVCC 1 33") << Command([](DevOp &d) { d.setVCC(1, 33); }) << "08013300" << true << 0;
    QTest::newRow("setVCC 2 18") << Command([](DevOp &d) { d.setVCC(2, 18); }) << "08021800" << true << 0;
    QTest::newRow("setVCC enhance") << Command([](DevOp &d) { d.setVCC(1, 33, true); }) << "08013305" << true << 0;
    QTest::newRow("setVCC 2 10") << Command([](DevOp &d) { d.setVCC(2, 10); }) << "08021000" << true << 0;
    QTest::newRow("setVerification 2") << Command([](DevOp &d) { d.setVerification(2); }) << "0902" << true << 0;
    QTest::newRow("setVerification 1") << Command([](DevOp &d) { d.setVerification(1); }) << "0901" << true << 0;
    QTest::newRow("setDelay 5") << Command([](DevOp &d) { d.setDelay("5"); }) << "02020205" << true << 0;
    QTest::newRow("setDelay 10") << Command([](DevOp &d) { d.setDelay("10"); }) << "02020210" << true << 0;
    QTest::newRow("setDelay 0") << Command([](DevOp &d) { d.setDelay("0"); }) << "02020200" << true << 0;
    QTest::newRow("counter 0") << Command([](DevOp &d) { d.writeProgedCounter(0); }) << "020200000000" << true << 0;
    QTest::newRow("counter 1000") << Command([](DevOp &d) { d.writeProgedCounter(1000); }) << "0202000003E8" << true << 0;
    QTest::newRow("counter 99999999") << Command([](DevOp &d) { d.writeProgedCounter(99999999); }) << "020205F5E0FF" << true << 0;
    QTest::newRow("counter max 32-bit") << Command([](DevOp &d) { d.writeProgedCounter(0xFFFFFFFFu); }) << "0202FFFFFFFF" << true << 0;
    QTest::newRow("clearProgedCounter") << Command([](DevOp &d) { d.clearProgedCounter(); }) << "0203" << true << 0;
    // Key writes must take at least 1000 ms and clearSpi at least 100 ms. resetVCC is the only row
    // that does not wait for an acknowledgement.
    QTest::newRow("writeKey all F") << Command([](DevOp &d) { d.writeKey(QString(32, 'F')); })
                                    << "0303" + QString(32, 'F') << true << 1000;
    QTest::newRow("writeKey lower case")
        << Command([](DevOp &d) { d.writeKey("00112233445566778899aabbccddeeff"); })
        << "030300112233445566778899AABBCCDDEEFF" << true << 1000;
    QTest::newRow("clearSpi") << Command([](DevOp &d) { d.clearSpi(); }) << "0102" << true << 100;
    QTest::newRow("resetVCC") << Command([](DevOp &d) { d.resetVCC(); }) << "08000000" << false << 0;
}

void TestDevOp::frames()
{
    QFETCH(Command, command);
    QFETCH(QString, frame);
    QFETCH(bool, acknowledged);
    QFETCH(int, minMs);

    // The box answers late, so a command that returned before its
    // acknowledgement shows up in the times.
    box->setAckDelay(50);
    DevOp op;
    const qint64 start = FakePellmark::now();
    PK_IN_TIME(*box, minMs, command(op));
    const qint64 done = FakePellmark::now();

    // Every command opens the port once, sends exactly one frame and closes it again.
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->hostOpens(), 1);
    QCOMPARE(box->frameTexts(), QStringList{frame});
    if (acknowledged) {
        QCOMPARE(box->ackTimes().size(), size_t(1));
        // A return at or after the box's acknowledgement time shows that the call waited for the
        // delayed answer.
        QVERIFY(done >= box->ackTimes().front());
    }
    QVERIFY(done - start >= minMs * ms);
}

// command, whether it opens the port before it fails (nothing is written
// either way).
void TestDevOp::conversionErrors_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("opensPort");

    // Out-of-range VCC, verification and delay values are refused after the port is opened. An
    // oversized counter, or a key that is not exactly 32 hex digits, is refused before.
    QTest::newRow("setVCC 100") << Command([](DevOp &d) { d.setVCC(1, 100); }) << true;
    QTest::newRow("setVCC -5") << Command([](DevOp &d) { d.setVCC(1, -5); }) << true;
    QTest::newRow("setVCC line 1000") << Command([](DevOp &d) { d.setVCC(1000, 33); }) << true;
    QTest::newRow("setVerification 123") << Command([](DevOp &d) { d.setVerification(123); }) << true;
    QTest::newRow("setDelay 100") << Command([](DevOp &d) { d.setDelay("100"); }) << true;
    QTest::newRow("setDelay x") << Command([](DevOp &d) { d.setDelay("x"); }) << true;
    QTest::newRow("counter 2^32") << Command([](DevOp &d) { d.writeProgedCounter(0x100000000ull); }) << false;
    QTest::newRow("counter 2^40") << Command([](DevOp &d) { d.writeProgedCounter(0x10000000000ull); }) << false;
    QTest::newRow("key 31 digits") << Command([](DevOp &d) { d.writeKey(QString(31, 'F')); }) << false;
    QTest::newRow("key 30 digits") << Command([](DevOp &d) { d.writeKey(QString(30, 'F')); }) << false;
    QTest::newRow("key 34 digits") << Command([](DevOp &d) { d.writeKey(QString(34, 'F')); }) << false;
    QTest::newRow("key with G") << Command([](DevOp &d) { d.writeKey(QString(31, 'F') + 'G'); }) << false;
    QTest::newRow("key empty") << Command([](DevOp &d) { d.writeKey(QString()); }) << false;
}

void TestDevOp::conversionErrors()
{
    QFETCH(Command, command);
    QFETCH(bool, opensPort);
    DevOp op;
    QVERIFY_EXCEPTION_THROWN(PK_IN_TIME(*box, 0, command(op)), qn::ConversionError);
    // A sentinel session orders the box's view: every open before it is seen.
    PK_IN_TIME(*box, 0, op.clearProgedCounter());
    QVERIFY(box->waitForHostClosed(5000));
    // Two opens mean the failing command opened the port as well. The only frame the box saw is
    // the sentinel's 0203.
    QCOMPARE(box->hostOpens(), opensPort ? 2 : 1);
    QCOMPARE(box->frameTexts(), QStringList{"0203"});
}

void TestDevOp::noBox_data()
{
    QTest::addColumn<Command>("command");
    QTest::newRow("setVCC") << Command([](DevOp &d) { d.setVCC(1, 33); });
    QTest::newRow("setVerification") << Command([](DevOp &d) { d.setVerification(1); });
    QTest::newRow("setDelay") << Command([](DevOp &d) { d.setDelay("1"); });
    QTest::newRow("writeProgedCounter") << Command([](DevOp &d) { d.writeProgedCounter(5); });
    QTest::newRow("clearProgedCounter") << Command([](DevOp &d) { d.clearProgedCounter(); });
    QTest::newRow("writeKey") << Command([](DevOp &d) { d.writeKey(QString(32, '0')); });
    QTest::newRow("clearSpi") << Command([](DevOp &d) { d.clearSpi(); });
    QTest::newRow("programBitStreamFile")
        << Command([](DevOp &d) { d.programBitStreamFile(pattern(300), generalDevice(), {}); });
    QTest::newRow("updateFW") << Command([](DevOp &d) { d.updateFW(QStringLiteral("/nonexistent.bin")); });
    QTest::newRow("resetVCC") << Command([](DevOp &d) { d.resetVCC(); });
}

void TestDevOp::noBox()
{
    QFETCH(Command, command);
    // The box is there but not a Pellmark as far as enumeration goes.
    FakePellmark::installPorts({PortEntry{box->portName(), false, 0, 0}});
    // Every command, including updateFW with an absent file, fails on the missing port first. The
    // error is therefore a LinkError, and the box sees no open and no byte.
    DevOp op;
    try {
        PK_IN_TIME(*box, 0, command(op));
        QFAIL("the command succeeded without a box");
    } catch (const qn::LinkError &e) {
        QCOMPARE(e.text(), QStringLiteral("Serail Port Not Opened"));
    }
    QCOMPARE(box->hostOpens(), 0);
    QCOMPARE(box->received(), QByteArray());
}

// size, idcode, header, reports
void TestDevOp::programBitStream_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("idcode");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QList<int>>("reports");

    // The header is 0101, then the data size as 8 hex digits (1000 gives 000003E8, 512 gives
    // 00000200), then the device's idcode. An empty stream still sends both frames but reports no
    // progress.
    QTest::newRow("1000 general") << 1000 << "00000000" << "0101000003E800000000" << QList<int>{0, 25, 51, 76};
    QTest::newRow("empty") << 0 << "00000000" << "01010000000000000000" << QList<int>{};
    // The first catalogue row, which checks that a real idcode is carried into the header.
    const qn::Device *named = &qn::devices.at(0).second;
    QTest::newRow("512 catalogue device") << 512 << named->idcode
                                          << "010100000200" + named->idcode << QList<int>{0, 50};
}

void TestDevOp::programBitStream()
{
    QFETCH(int, size);
    QFETCH(QString, idcode);
    QFETCH(QString, header);
    QFETCH(QList<int>, reports);

    const QByteArray contents = pattern(size);
    QList<int> seen;
    const qint64 started = FakePellmark::now();
    PK_IN_TIME(*box, 1500, DevOp().programBitStreamFile(contents, qn::getDeviceByIdcode(idcode),
                                                        [&seen](int v) { seen.append(v); }));
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->hostOpens(), 1);
    // The only frames are the header and the end frame 0505, and the contents pass between them
    // byte for byte.
    QCOMPARE(box->frameTexts(), (QStringList{header, "0505"}));
    QCOMPARE(box->dataBytes(), contents);
    QCOMPARE(seen, reports);
    // Only full blocks are acknowledged. size / BLOCK_SIZE truncates, so a trailing partial block
    // adds no acknowledgement.
    QCOMPARE(box->ackTimes().size(), size_t(size / BLOCK_SIZE));

    // 0.5 s after the header and 0.5 s before the end frame. The box may
    // notice a byte late, which shortens a gap seen from its side: hence the
    // slack, and a firm bound from the host's start.
    const QList<FakePellmark::Frame> f = box->frames();
    const std::vector<qint64> t = box->dataTimes();
    // With no data, both gaps are measured between the two frames themselves.
    const qint64 firstData = size > 0 ? t.front() : f[1].at;
    const qint64 lastData = size > 0 ? t.back() : f[0].at;
    QVERIFY(firstData - f[0].at >= 450 * ms);
    QVERIFY(firstData - started >= 500 * ms);
    QVERIFY(f[1].at - lastData >= 450 * ms);
    QVERIFY(f[1].at - started >= 1000 * ms);
}

// A cancel takes effect at the acknowledgement of a full block; nothing
// after it goes out.
void TestDevOp::programBitStreamCancelledAtBlock()
{
    // The box is set to Fault::Silent, and the quit token is already posted when the transfer
    // starts. The final check shows the transfer takes the token out of QuitQueue.
    box->setFault(Fault::Silent);
    qn::QuitQueue->put(QStringLiteral("to_quit"));
    QList<int> seen;
    try {
        PK_IN_TIME(*box, 1000,
                   DevOp().programBitStreamFile(pattern(1000), generalDevice(), [&seen](int v) { seen.append(v); }));
        QFAIL("the transfer was not cancelled");
    } catch (const qn::LinkError &e) {
        // The cancellation is reported with this fixed LinkError text.
        QCOMPARE(e.text(), QStringLiteral("被用户终止"));
    }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->frameTexts(), QStringList{"0101000003E800000000"});
    QCOMPARE(box->dataBytes().size(), BLOCK_SIZE);
    QCOMPARE(seen, QList<int>{});
    QVERIFY(qn::QuitQueue->empty());
}

void TestDevOp::hangUpMidTransfer()
{
    // Fault::HangUpInTransfer, with argument 300, drops the line during the data. Only the header
    // frame is recorded before the failure.
    box->setFault(Fault::HangUpInTransfer, 300);
    try {
        PK_IN_TIME(*box, 1000, DevOp().programBitStreamFile(pattern(1000), generalDevice(), {}));
        QFAIL("the transfer survived the hang-up");
    } catch (const qn::LinkError &e) {
        // The line went away: the platform's I/O error, not a stale text.
        QCOMPARE(e.text(), QString::fromLocal8Bit(std::strerror(EIO)));
    }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->frameTexts(), QStringList{"0101000003E800000000"});
}

// size, reports
void TestDevOp::updateFirmware_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("reports");
    // The same sizes give the same progress values as programBitStreamFile.
    QTest::newRow("512") << 512 << QList<int>{0, 50};
    QTest::newRow("1000") << 1000 << QList<int>{0, 25, 51, 76};
    QTest::newRow("empty") << 0 << QList<int>{};
}

void TestDevOp::updateFirmware()
{
    QFETCH(int, size);
    QFETCH(QList<int>, reports);
    const QByteArray image = pattern(size);
    const QString path = dir.filePath(QStringLiteral("fw%1.bin").arg(size));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();

    QList<int> seen;
    PK_IN_TIME(*box, 1000, DevOp().updateFW(path, [&seen](int v) { seen.append(v); }));
    QVERIFY(box->waitForHostClosed(5000));
    // Firmware goes out as 0404, then the data, then 0606. The extra acknowledgement counted below
    // belongs to 0404.
    QCOMPARE(box->frameTexts(), (QStringList{"0404", "0606"}));
    QCOMPARE(box->dataBytes(), image);
    QCOMPARE(seen, reports);
    QCOMPARE(box->ackTimes().size(), size_t(1 + size / BLOCK_SIZE));
    // 0.1 s between 04 04 and its acknowledgement being read cannot be seen
    // from the box; 0.5 s before the end frame can.
    const QList<FakePellmark::Frame> f = box->frames();
    const qint64 lastData = size > 0 ? box->dataTimes().back() : f[0].at;
    QVERIFY(f[1].at - lastData >= 450 * ms);
}

void TestDevOp::updateFirmwareMissingFile()
{
    // The absent file is noticed only after 0404 has been sent and acknowledged. The box sees that
    // frame and one acknowledgement but no data, and the FileError names the path.
    const QString path = dir.filePath(QStringLiteral("absent.bin"));
    try {
        PK_IN_TIME(*box, 100, DevOp().updateFW(path));
        QFAIL("a missing firmware file went unnoticed");
    } catch (const qn::FileError &e) {
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
    }
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->frameTexts(), QStringList{"0404"});
    QCOMPARE(box->ackTimes().size(), size_t(1));
    QCOMPARE(box->dataBytes(), QByteArray());
}

// QTEST_GUILESS_MAIN creates a QCoreApplication for the serial-port code to run under, unlike the
// catalog tests' app-less main.
QTEST_GUILESS_MAIN(TestDevOp)
#include "tst_devop.moc"
