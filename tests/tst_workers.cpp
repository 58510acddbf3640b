// The background jobs end to end: Worker on the global pool -> DevOp ->
// QSerialPort -> pty -> simulated box, with every signal recorded in order
// on the thread that built the worker.
#include "bitstream/base_transform.h"
#include "catalog/devices.h"
#include "catalog/errors.h"
#include "catalog/qn.h"
#include "link/aes128.h"
#include "link/bitcrypt.h"
#include "link/devop.h"
#include "link/workers.h"
#include "support/boxdeadline.h"
#include "support/fakepellmark.h"
#include "support/fsgen.h"
#include "support/testenv.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

using pktest::FakePellmark;
using Fault = FakePellmark::Fault;

namespace {

// 32 hex digits, that is a 16-byte AES-128 key; it also shows up verbatim in the "0303" key frame.
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// Every job here paces itself within this: the key's 1 s, the flash's
// 0.1 s, the transfer's two half seconds and a few blocks.
constexpr int kJobPacingMs = 2500;

// Prefixing the type name keeps int 1, double 1 and the string "1" apart in the recorded events.
// Doubles are written with 17 significant digits, so fractional progress such as 128/304*100
// compares exactly.
QString show(const QVariant &v)
{
    if (v.userType() == QMetaType::Double)
        return QStringLiteral("double:") + QString::number(v.toDouble(), 'g', 17);
    return QString::fromLatin1(v.typeName()) + ':' + v.toString();
}

// Builds one event line such as "progress QString:Set Delay Time | int:1".
QString ev(const char *signal, const QVariant &a, const QVariant &b)
{
    return QStringLiteral("%1 %2 | %3").arg(QLatin1String(signal), show(a), show(b));
}
QString prog(const QString &caption, const QVariant &v) { return ev("progress", caption, v); }
QString done(int code) { return ev("finished", code, true); }
QString error(const QString &text) { return ev("msg", text, QStringLiteral("Error")); }

// Records the three signals of a worker in one ordered list, on this thread.
class Recorder : public QObject {
public:
    // Each delivered signal as an `ev` line, in arrival order.
    QStringList events;
    bool finished = false;
    // The thread each of the three signal objects was destroyed on; `runJob` expects three
    // entries, all of them its own thread.
    QList<QThread *> deletedOn;

    void attach(Worker *w)
    {
        connect(w->progressChanged, &WorkSignals::result, this,
                [this](const QVariant &a, const QVariant &b) { add("progress", a, b); });
        connect(w->msgChanged, &WorkSignals::result, this, [this](const QVariant &a, const QVariant &b) { add("msg", a, b); });
        connect(w->finished, &WorkSignals::result, this, [this](const QVariant &a, const QVariant &b) {
            add("finished", a, b);
            finished = true;
        });
        // A direct connection, so the recorded thread is the one running the deletion rather than
        // this object's thread.
        for (WorkSignals *s : {w->finished, w->progressChanged, w->msgChanged})
            connect(s, &QObject::destroyed, this, [this] { deletedOn << QThread::currentThread(); }, Qt::DirectConnection);
    }

    // Called after each event is recorded; tests use it to cancel or to run a nested event loop
    // mid-delivery.
    std::function<void(const char *, const QVariant &, const QVariant &)> hook;

private:
    void add(const char *signal, const QVariant &a, const QVariant &b)
    {
        // Fails the test if a delivery arrives on any thread other than the one that built the
        // recorder.
        QVERIFY(QThread::currentThread() == thread());
        events << ev(signal, a, b);
        if (hook)
            hook(signal, a, b);
    }
};

// The bit text the box's image is made from, worked out independently.
QString bitTextOf(const QByteArray &file)
{
    // Splits at any line ending, drops every line containing '/', and joins the trimmed rest into
    // one string of bit characters.
    QString bits;
    for (const QString &line : QString::fromUtf8(file).split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        if (!line.contains('/'))
            bits += line.trimmed();
    return bits;
}

// Cuts the bits into 128-character blocks and pads the last one with '1'. Each group of 8
// characters becomes one byte via `bin2dec`, and the plain bytes are then AES-128-ECB encrypted.
// For example, 300 bits give 3 blocks, 48 plain bytes and a 48-byte image.
QByteArray imageOf(const QString &bits, const QString &key)
{
    QByteArray plain;
    for (int i = 0; i < bits.size(); i += 128) {
        const QString block = bits.mid(i, 128).leftJustified(128, QLatin1Char('1'));
        for (int g = 0; g < 128; g += 8)
            plain += char(base_transform::bin2dec(block.mid(g, 8)).toInt());
    }
    return Aes128Ecb(bitcrypt::cipherKey(key)).encrypt(plain);
}

// Eight upper-case hex digits, zero-padded; for example 48 becomes "00000030".
QString count32(qint64 v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

// Wraps the catalog's device pointer for that idcode in a `QVariant`, the form the job reads from
// "device".
QVariant deviceVar(const QString &idcode) { return QVariant::fromValue<const qn::Device *>(qn::getDeviceByIdcode(idcode)); }

} // namespace

class TestWorkers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void constants();
    void configureEverything();
    void configureSettings_data();
    void configureSettings();
    void factoryReset();
    void firmwareUpdate();
    void failures_data();
    void failures();
    void tracebackNeverShowsKey();
    void cancelDuringSettings();
    void cancelDuringTransfer();
    void staleTokenDoesNotCancel();
    void tokenAfterConstructionCancels();
    void failureDeliveredInsideNestedLoop();
    void everyEmissionDeliveredInOrder();

private:
    // Starts the worker on the global pool and waits for its end and for
    // its signal objects to be gone.
    QStringList runJob(const QString &kind, const JobData &data, Recorder *rec = nullptr);
    QString writeFile(const QString &name, const QByteArray &bytes);

    // A fresh simulated box for each test, built in `init` and destroyed in `cleanup`.
    std::unique_ptr<FakePellmark> box;
    QTemporaryDir dir;
};

void TestWorkers::initTestCase()
{
    // Settings are isolated before `qn::init`, so the catalog's initialisation sees the test's
    // settings.
    pktest::isolateSettings();
    qn::init();
    QVERIFY(dir.isValid());
}

void TestWorkers::init()
{
    // Started and installed as the only port, so a job's port search finds this box and no other.
    box = std::make_unique<FakePellmark>();
    box->start();
    box->installAsOnlyPort();
}

void TestWorkers::cleanup()
{
    // Drains every cancel token left in the queue, so none carries over into the next test.
    FakePellmark::uninstallPorts();
    box.reset();
    while (!qn::QuitQueue->empty())
        qn::QuitQueue->get();
}

QString TestWorkers::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // `qFatal` ends the whole run, because no row can proceed without its file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QStringList TestWorkers::runJob(const QString &kind, const JobData &data, Recorder *rec)
{
    // Uses a local recorder when the caller gives none.
    Recorder own;
    Recorder &r = rec ? *rec : own;
    auto *w = new Worker(kind, data);
    r.attach(w);
    // Watches the three signal objects so their deletion can be awaited after the worker itself is
    // gone.
    const QPointer<WorkSignals> signalsAlive[] = {w->finished, w->progressChanged, w->msgChanged};
    pktest::BoxDeadline deadline(*box, kJobPacingMs, QStringLiteral("The %1 job").arg(kind));
    QThreadPool::globalInstance()->start(w);
    // `QVERIFY` returns from the enclosing function on failure, which does not compile in `runJob`
    // since it returns a list; the lambda gives it a void function to leave.
    [&] { QVERIFY2(deadline.waitUntil([&r] { return r.finished; }), qPrintable(deadline.report())); }();
    // Deleted by the pool after its run; the signal objects follow on this
    // thread once their deliveries are done.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(signalsAlive[0].isNull() && signalsAlive[1].isNull() && signalsAlive[2].isNull(), 5000);
    }();
    // The thread check runs only when nothing has failed yet, so one failure does not pile up
    // further ones.
    if (!QTest::currentTestFailed()) {
        [&] {
            QCOMPARE(r.deletedOn.size(), 3);
            for (QThread *t : r.deletedOn)
                QVERIFY(t == QThread::currentThread());
        }();
    }
    return r.events;
}

void TestWorkers::constants()
{
    QCOMPARE(Worker::type_encpry, QStringLiteral("encryption"));
    QCOMPARE(Worker::type_config, QStringLiteral("configure"));
    QCOMPARE(Worker::type_reset, QStringLiteral("reset"));
    QCOMPARE(Worker::type_updateFW, QStringLiteral("updateFW"));
    // Built on the stack and never started, so the stack destroys it even though `autoDelete()` is
    // true.
    Worker w(Worker::type_config, JobData{{"vcc1", 33}});
    QCOMPARE(w.job_type, Worker::type_config);
    QCOMPARE(w.data.value("vcc1").toInt(), 33);
    QVERIFY(w.res);
    QVERIFY(w.autoDelete());
    for (WorkSignals *s : {w.finished, w.progressChanged, w.msgChanged}) {
        // The signal objects belong to the constructing thread and have no parent, so deliveries
        // queue to that thread.
        QVERIFY(s->thread() == QThread::currentThread());
        QVERIFY(!s->parent());
    }
    QVERIFY(w.finished != w.progressChanged && w.progressChanged != w.msgChanged);
}

// Every setting and a small bitstream: the exact frames, the image the box
// receives, and every signal in order.
void TestWorkers::configureEverything()
{
    pktest::FsShape shape;
    shape.idcode = qn::QN2F_18_ID;
    shape.frameLines = 3;
    shape.frameWidth = 1000;
    shape.lineEnd = "\r\n";
    const QByteArray fs = pktest::fsFileBytes(shape);
    const QString path = writeFile("small.fs", fs);
    const QString bits = bitTextOf(fs);
    const QByteArray image = imageOf(bits, kKey);
    // The image size is the block count times 16 bytes; for example 300 bits give (300+127)/128 =
    // 3 blocks, or 48 bytes.
    QCOMPARE(image.size(), (bits.size() + 127) / 128 * 16);

    const JobData data{{"hasFsFile", true},  {"fsfile", path},      {"key", kKey},
                       {"device", deviceVar(qn::QN2F_18_ID)},      {"max_number", 1000},
                       {"reset_number", true}, {"vcc1", 33},        {"vcc2", 18},
                       {"verifyMethod", 2},  {"delay_time", "5"}};
    const QStringList events = runJob(Worker::type_config, data);

    QVERIFY(box->waitForHostClosed(5000));
    // Follows the data in order: vcc1 33, vcc2 18, method 2, limit 1000 (0x3E8), clear counter,
    // delay 5, key, clear flash, a header with the image size and idcode, and the end frame.
    QCOMPARE(box->frameTexts(), (QStringList{"08013300", "08021800", "0902", "0202000003E8", "0203", "02020205",
                                             "0303" + kKey, "0102", "0101" + count32(image.size()) + qn::QN2F_18_ID,
                                             "0505"}));
    QVERIFY(box->dataBytes() == image);

    QStringList expected{prog("Maxinum Programmable", 1), prog("Clear Number of Programmed", 1),
                         prog("Set Delay Time", 1), prog("1/4 Programming Key", 1)};
    // One progress event per 128-bit block, as a double percentage of the bits before that block;
    // for example 300 bits give 0, 42.67 and 85.33.
    for (int i = 0; i < bits.size(); i += 128)
        expected << prog("2/4 Encrypting Data...", double(i) / double(bits.size()) * 100.0);
    expected << prog("3/4 Clear Flash...", 0);
    // One event per 256-byte chunk, as an integer percentage; a 600-byte image gives 0, 42 and 85.
    for (int i = 0; i < image.size(); i += 256)
        expected << prog("4/4 Transfering to Pellmark...", i * 100 / image.size());
    expected << done(0);
    QCOMPARE(events, expected);
}

// JobData, the frames, the signals.
void TestWorkers::configureSettings_data()
{
    QTest::addColumn<JobData>("data");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("nothing chosen: no command at all")
        << JobData{{"hasFsFile", false}, {"fsfile", ""}, {"key", kKey}, {"reset_number", false}}
        << QStringList{} << QStringList{done(0)};
    QTest::newRow("null values read as not set")
        << JobData{{"hasFsFile", QVariant()}, {"max_number", QVariant()}, {"vcc1", QVariant()},
                   {"delay_time", QVariant()}, {"device", QVariant()}}
        << QStringList{} << QStringList{done(0)};
    // 0 counts as set: the limit is sent as eight zero digits and the delay as "00".
    QTest::newRow("limit 0 and delay 0 are applied")
        << JobData{{"max_number", 0}, {"delay_time", "0"}} << QStringList{"020200000000", "02020200"}
        << QStringList{prog("Maxinum Programmable", 1), prog("Set Delay Time", 1), done(0)};
    // vcc1 0, method 0 and an empty delay send nothing; vcc2 25 alone gives "08022500".
    QTest::newRow("zero voltage, zero method and empty delay are skipped")
        << JobData{{"vcc1", 0}, {"vcc2", 25}, {"verifyMethod", 0}, {"delay_time", ""}}
        << QStringList{"08022500"} << QStringList{done(0)};
    // vcc1 10 and method 1 still send frames, but only the counter clear reports progress.
    QTest::newRow("voltage and method emit no caption")
        << JobData{{"vcc1", 10}, {"verifyMethod", 1}, {"reset_number", true}}
        << QStringList{"08011000", "0901", "0203"} << QStringList{prog("Clear Number of Programmed", 1), done(0)};
    // A "kind" key makes `configureSettings` run the encryption type, which sends none of these
    // settings.
    QTest::newRow("unknown kind runs no step") << JobData{{"vcc1", 33}, {"kind", "other"}} << QStringList{}
                                               << QStringList{done(0)};
}

void TestWorkers::configureSettings()
{
    QFETCH(JobData, data);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, events);
    const bool other = data.contains("kind");
    QCOMPARE(runJob(other ? Worker::type_encpry : Worker::type_config, data), events);
    // A sentinel command orders the box's view: every frame before it is in.
    PK_IN_TIME(*box, 0, DevOp().clearProgedCounter());
    QVERIFY(box->waitForHostClosed(5000));
    // The sentinel's "0203" must come last, after exactly the row's frames.
    QCOMPARE(box->frameTexts(), frames + QStringList{"0203"});
}

void TestWorkers::factoryReset()
{
    // The request's limit is not consulted: the reset writes 0.
    const JobData data{{"fsfile", QVariant()}, {"key", QString(32, 'F')}, {"device", QVariant()},
                       {"max_number", 77}, {"reset_number", false}};
    const QStringList events = runJob(Worker::type_reset, data);
    QVERIFY(box->waitForHostClosed(5000));
    // The key frame carries the request's key, followed by the zero limit, the counter clear and
    // the flash clear.
    QCOMPARE(box->frameTexts(), (QStringList{"0303" + QString(32, 'F'), "020200000000", "0203", "0102"}));
    QCOMPARE(events, (QStringList{prog("1/4 Clear Keys", 1), prog("2/4 Clear Maxinum Number of Programmable", 1),
                                  prog("3/4 Clear Current Number of Programmed", 1), prog("4/4 Clear Flash...", 0),
                                  done(0)}));
    const QList<FakePellmark::Frame> f = box->frames();
    // The frame timestamps are compared in nanoseconds: 500×1000×1000 is 0.5 s between the counter
    // clear and the flash clear.
    QVERIFY(f[3].at - f[2].at >= 500LL * 1000 * 1000); // the half-second pause
}

void TestWorkers::firmwareUpdate()
{
    // 600 bytes give three 256-byte chunks, and hence progress at 0, 42 and 85 below.
    QByteArray fw(600, '\0');
    for (int i = 0; i < fw.size(); ++i)
        fw[i] = char(i * 7 + 3);
    const QString path = writeFile("fw.bin", fw);
    const QStringList events = runJob(Worker::type_updateFW, JobData{{"binfile", path}});
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->frameTexts(), (QStringList{"0404", "0606"}));
    QVERIFY(box->dataBytes() == fw);
    QCOMPARE(events, (QStringList{prog("Prepare Flash...", 0), prog("Upgrading...", 0), prog("Upgrading...", 42),
                                  prog("Upgrading...", 85), done(0)}));
}

// kind, JobData, the frames the box gets, the events before the failure, the
// error kind and a piece of its text.
void TestWorkers::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<JobData>("data");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("text"); // a piece of msgChanged's text

    const QString good = writeFile("good.fs", pktest::fsFileBytes(pktest::FsShape()));
    // The bit text is 300 zeros plus "01x1", 304 characters, with the 'x' at index 302 in the
    // third block; the row expects progress only for the first two blocks, 0 and 128/304 of 100.
    const QString bad = writeFile("bad.fs", "//c\n" + QByteArray(300, '0') + "\n01x1\n");
    // Only a comment and a blank line, so the bit text is empty; the row expects the key frame but
    // no flash clear.
    const QString empty = writeFile("empty.fs", "//only a comment\n\n");
    const QString missing = dir.filePath("missing.fs");
    const QVariant dev = deviceVar(qn::QN1K_9_ID);
    auto config = [&](const QString &fs, const QVariant &device) {
        return JobData{{"hasFsFile", true}, {"fsfile", fs}, {"key", kKey}, {"device", device}};
    };
    const QString key = "0303" + kKey;
    const QString caption = QStringLiteral("2/4 Encrypting Data...");

    // The "no box" rows get a port entry for the box's name with a false flag, so opening the port
    // fails before any frame is sent.
    QTest::newRow("no box") << Worker::type_config << JobData{{"vcc1", 33}, {"delay_time", "1"}} << QStringList{}
                            << QStringList{} << "Serail Port Not Opened";
    QTest::newRow("no box, reset") << Worker::type_reset << JobData{{"key", QString(32, 'F')}} << QStringList{}
                                   << QStringList{prog("1/4 Clear Keys", 1)} << "Serail Port Not Opened";
    QTest::newRow("missing bitstream after the key") << Worker::type_config << config(missing, dev) << QStringList{key}
                                                     << QStringList{prog("1/4 Programming Key", 1)} << missing;
    QTest::newRow("bad digit in the bit text")
        << Worker::type_config << config(bad, dev) << QStringList{key}
        << QStringList{prog("1/4 Programming Key", 1), prog(caption, 0.0), prog(caption, 128.0 / 304 * 100)}
        << "'x'";
    QTest::newRow("empty bit text: the flash is kept") << Worker::type_config << config(empty, dev) << QStringList{key}
                                                       << QStringList{prog("1/4 Programming Key", 1)} << "no bits";
    QTest::newRow("no device: nothing of the transfer is sent")
        << Worker::type_config << JobData{{"vcc2", 12}, {"hasFsFile", true}, {"fsfile", good}, {"key", kKey}}
        << QStringList{"08021200"} << QStringList{} << "No device";
    QTest::newRow("missing firmware file") << Worker::type_updateFW << JobData{{"binfile", dir.filePath("fw-missing.bin")}}
                                           << QStringList{"0404"} << QStringList{prog("Prepare Flash...", 0)}
                                           << "fw-missing.bin";
    // An empty piece matches any text, so this row checks only the shape of the failure.
    QTest::newRow("firmware file not set") << Worker::type_updateFW << JobData{} << QStringList{"0404"}
                                           << QStringList{prog("Prepare Flash...", 0)} << "";
    // A limit that does not read as a number fails after the vcc1 frame, and the message names the
    // key.
    QTest::newRow("limit that is not a number") << Worker::type_config << JobData{{"vcc1", 33}, {"max_number", "many"}}
                                                << QStringList{"08013300"} << QStringList{} << "max_number";
}

void TestWorkers::failures()
{
    QFETCH(QString, kind);
    QFETCH(JobData, data);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, before);
    QFETCH(QString, text);
    if (QString(QTest::currentDataTag()).startsWith("no box"))
        FakePellmark::installPorts({PortEntry{box->portName(), false, 0, 0}});

    const QStringList events = runJob(kind, data);
    QCOMPARE(events.mid(0, before.size()), before);
    // After the events that come before the failure there is exactly one error message and then
    // finished with code 1.
    QCOMPARE(events.size(), before.size() + 2);
    QVERIFY2(events.at(before.size()).startsWith("msg QString:"), qPrintable(events.at(before.size())));
    QVERIFY2(events.at(before.size()).contains(text), qPrintable(events.at(before.size())));
    QVERIFY(events.at(before.size()).endsWith("| QString:Error"));
    QCOMPARE(events.last(), done(1));

    // Reinstalls the real box port, so the sentinel below reaches the box after the failure.
    FakePellmark::installPorts({box->portEntry()});
    if (kind == Worker::type_updateFW)
        QTest::qWait(600); // the box leaves firmware mode after a quiet gap
    PK_IN_TIME(*box, 0, DevOp().clearProgedCounter());
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->frameTexts(), frames + QStringList{"0203"});
}

// The diagnostic names the error's kind and text; a key never shows, even
// where a file name happens to hold it.
void TestWorkers::tracebackNeverShowsKey()
{
    const QString secretKey = QStringLiteral("A1BA13C7DCAF8846544503BE9A28BE30");
    // The file does not exist and its name holds the key in lower case, so the printed error would
    // include the key if the path were shown verbatim.
    const QString path = dir.filePath("job-" + secretKey.toLower() + ".fs");
    const JobData data{{"hasFsFile", true}, {"fsfile", path}, {"key", secretKey}, {"device", deviceVar("00000000")}};

    QTemporaryFile out;
    QVERIFY(out.open());
    // Flushing before the redirect keeps earlier buffered output out of the capture file.
    std::fflush(stdout);
    // Duplicates stdout so it can be restored, then points file descriptor 1 at the temporary file
    // for the job's run.
    const int saved = dup(STDOUT_FILENO);
    dup2(out.handle(), STDOUT_FILENO);
    const QStringList events = runJob(Worker::type_config, data);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    out.seek(0);
    const QString printed = QString::fromLocal8Bit(out.readAll());
    const QStringList lines = printed.split('\n', Qt::SkipEmptyParts);
    // The failure prints exactly one non-empty line.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("traceback: FileError: "), qPrintable(lines[0]));
    // The key inside the path appears as "<key>" in the printed line.
    QVERIFY2(lines[0].contains("<key>.fs"), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains("encrypting the bitstream"), qPrintable(lines[0]));
    // Checked case-insensitively over both the signals and the printed line, since the path held
    // the key in lower case.
    for (const QString &e : events + lines)
        QVERIFY2(!e.contains(secretKey, Qt::CaseInsensitive), qPrintable(e));
}

// The box stays silent on the first setting; Cancel ends the job there.
void TestWorkers::cancelDuringSettings()
{
    // The box does not answer, so the job waits on its first setting.
    box->setFault(Fault::Silent);
    Recorder rec;
    auto *w = new Worker(Worker::type_config, JobData{{"vcc1", 33}, {"vcc2", 18}, {"max_number", 5}});
    rec.attach(w);
    pktest::BoxDeadline deadline(*box, 0, QStringLiteral("The cancelled configure job"));
    QThreadPool::globalInstance()->start(w);
    // Waits for the first frame, so the cancel token lands while that setting is pending.
    QVERIFY(box->waitForFrames(1, 5000));
    qn::QuitQueue->put(QStringLiteral("to_quit"));
    QVERIFY2(deadline.waitUntil([&rec] { return rec.finished; }), qPrintable(deadline.report()));
    // Only the cancellation message and finished with code 1: no progress, since the first setting
    // never completed.
    QCOMPARE(rec.events, (QStringList{error(QStringLiteral("被用户终止")), done(1)}));
    QCOMPARE(box->frameTexts(), QStringList{"08013300"});
    // The running job consumed the token.
    QVERIFY(qn::QuitQueue->empty());
}

void TestWorkers::cancelDuringTransfer()
{
    pktest::FsShape shape;
    shape.frameLines = 32;
    shape.frameWidth = 1000;
    const QByteArray fs = pktest::fsFileBytes(shape);
    const QString path = writeFile("cancel.fs", fs);
    const int imageSize = (bitTextOf(fs).size() + 127) / 128 * 16;
    Recorder rec;
    // The first 4/4 event reports 0; the next one, after the second 256-byte block, is the first
    // above 0.
    rec.hook = [](const char *, const QVariant &a, const QVariant &b) {
        // Cancel as soon as the second block has been reported.
        if (a.toString().startsWith("4/4") && b.toInt() > 0)
            qn::QuitQueue->put(QStringLiteral("to_quit"));
    };
    const QStringList events = runJob(Worker::type_config,
                                      JobData{{"hasFsFile", true}, {"fsfile", path}, {"key", kKey},
                                              {"device", deviceVar("00000000")}},
                                      &rec);
    QCOMPARE(events.mid(events.size() - 2), (QStringList{error(QStringLiteral("被用户终止")), done(1)}));
    QVERIFY(box->waitForHostClosed(5000));
    const QStringList frames = box->frameTexts();
    // Three frames only (key, flash clear and header), with no end frame.
    QCOMPARE(frames.size(), 3); // key, flash, header; no end frame
    QVERIFY(frames[2].startsWith("0101"));
    QVERIFY(box->dataBytes().size() < imageSize);
    // At least two 256-byte blocks arrived before the cancel took effect, but not the whole image.
    QVERIFY(box->dataBytes().size() >= 2 * 256);
}

// A token left behind by an earlier job is dropped when the next job is
// built.
void TestWorkers::staleTokenDoesNotCancel()
{
    // The token is queued before the worker is built, and building the worker drops it.
    qn::QuitQueue->put(QStringLiteral("to_quit"));
    QCOMPARE(runJob(Worker::type_config, JobData{{"vcc1", 33}}), QStringList{done(0)});
    QVERIFY(box->waitForHostClosed(5000));
    QCOMPARE(box->frameTexts(), QStringList{"08013300"});
}

// Cancel pressed after the request built the worker, before the pool ran it.
void TestWorkers::tokenAfterConstructionCancels()
{
    box->setFault(Fault::Silent);
    Recorder rec;
    auto *w = new Worker(Worker::type_config, JobData{{"vcc1", 33}});
    rec.attach(w);
    // The token is queued after construction but before the pool runs the worker, so this one must
    // cancel.
    qn::QuitQueue->put(QStringLiteral("to_quit"));
    pktest::BoxDeadline deadline(*box, 0, QStringLiteral("The cancelled configure job"));
    QThreadPool::globalInstance()->start(w);
    QVERIFY2(deadline.waitUntil([&rec] { return rec.finished; }), qPrintable(deadline.report()));
    QCOMPARE(rec.events, (QStringList{error(QStringLiteral("被用户终止")), done(1)}));
}

// A failure's message box runs its own event loop: the end of the job must
// arrive inside it, and the objects must survive until both are handled.
void TestWorkers::failureDeliveredInsideNestedLoop()
{
    // No ports at all, so the port cannot be opened and the job fails at once.
    FakePellmark::installPorts({});
    Recorder rec;
    bool finishedInside = false;
    // For the error message, runs a nested loop that polls every 5 ms for `finished` and quits
    // once it arrives, or after 5 s.
    rec.hook = [&](const char *signal, const QVariant &, const QVariant &) {
        if (QByteArray(signal) != "msg")
            return;
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (rec.finished) {
                finishedInside = true;
                loop.quit();
            }
        });
        poll.start(5);
        loop.exec();
    };
    QCOMPARE(runJob(Worker::type_config, JobData{{"vcc1", 33}}, &rec),
             (QStringList{error("Serail Port Not Opened"), done(1)}));
    QVERIFY(finishedInside);
}

// A flood of progress from the pool thread reaches this thread whole and in
// order, and the objects go only after the last delivery.
void TestWorkers::everyEmissionDeliveredInOrder()
{
    const int n = 200000;
    // The encryption type with empty data runs no step, so `run` only reports finished with code
    // 0.
    auto *w = new Worker(Worker::type_encpry, JobData{});
    int received = 0;
    bool ordered = true;
    bool sawFinished = false;
    connect(w->progressChanged, &WorkSignals::result, this, [&](const QVariant &a, const QVariant &b) {
        // Each progress must carry "step" with the next index in sequence and must come before
        // finished.
        ordered = ordered && !sawFinished && a.toString() == "step" && b.toInt() == received;
        // A slow receiver: deliveries are still waiting when the pool
        // deletes the worker.
        if (++received % 500 == 0)
            QThread::msleep(1);
    });
    connect(w->finished, &WorkSignals::result, this, [&](const QVariant &, const QVariant &) { sawFinished = true; });
    const QPointer<WorkSignals> alive(w->progressChanged);
    // Emits straight from a pool thread, then runs and deletes the worker there, while deliveries
    // are still queued to this thread.
    QThreadPool::globalInstance()->start([w] {
        for (int i = 0; i < n; ++i)
            w->onProgressChanged(QStringLiteral("step"), i);
        w->run(); // kind without steps: finished (0, true)
        delete w;
    });
    // The progress object goes only after its last delivery, so by then every count and order
    // check can be made.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 30000);
    QCOMPARE(received, n);
    QVERIFY(ordered);
    QVERIFY(sawFinished);
}

QTEST_GUILESS_MAIN(TestWorkers)
#include "tst_workers.moc"
