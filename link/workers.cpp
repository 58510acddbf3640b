/*
 * Runs one device job on a pool thread and turns every outcome into emissions on the three signal
 * objects. run() is the only caller of jobs() and the only place that catches. Each emission goes
 * through emitTo(), which queues it on the WorkerRelay in the order it was made. Failures become
 * fail(), which writes a traceback line to standard output with the key masked, then emits
 * msgChanged and finished. The destructor disposes of the relay, and the relay deletes the signal
 * objects after the last delivery. m_step records the current device call so a failure names it.
 */
#include "link/workers.h"

#include "catalog/devices.h"
#include "catalog/errors.h"
#include "catalog/qn.h"
#include "link/bitcrypt.h"
#include "link/devop.h"
#include "link/workerrelay.h"

#include <QThread>

#include <cstdio>
#include <exception>

namespace {

// A key holding a null QVariant comes back as a default, invalid QVariant, so later checks treat
// an absent key and a null value the same way.
QVariant valueOf(const JobData &data, const QString &key)
{
    const QVariant v = data.value(key);
    return v.isNull() ? QVariant() : v;
}

bool isSet(const QVariant &v) { return v.isValid() && !v.isNull(); }

// Unset reads as 0, and callers skip a step whose value is 0. For example "5" gives 5, while "abc"
// throws qn::ConversionError naming the field.
int intOf(const QVariant &v, const QString &name)
{
    if (!isSet(v))
        return 0;
    bool ok = false;
    const int value = v.toInt(&ok);
    if (!ok)
        throw qn::ConversionError(QStringLiteral("The job's %1 is not a whole number").arg(name));
    return value;
}

// There is no unset case here: the caller tests isSet first. For example "-1" or "x" throws, and
// "300" gives 300.
quint64 countOf(const QVariant &v, const QString &name)
{
    bool ok = false;
    const qlonglong value = v.toLongLong(&ok);
    if (!ok || value < 0)
        throw qn::ConversionError(QStringLiteral("The job's %1 is not a whole number of 0 or more").arg(name));
    return static_cast<quint64>(value);
}

} // namespace

// The members are initialised in declaration order, and m_relay comes last, so the three signal
// objects already exist when the relay stores them. The relay lives on this constructing thread.
Worker::Worker(const QString &job_type, const JobData &data)
    : finished(new WorkSignals),
      progressChanged(new WorkSignals),
      msgChanged(new WorkSignals),
      job_type(job_type),
      data(data),
      res(true),
      m_relay(new WorkerRelay(finished, progressChanged, msgChanged))
{
    // A token posted after the last acknowledgement wait of an earlier job
    // would otherwise cancel this one at its first wait. The request builds
    // the worker before the user can press Cancel for it, so nothing meant
    // for this job is lost.
    if (qn::QuitQueue)
        qn::QuitQueue->get();
}

// dispose() only queues the disposal. The relay and the signal objects are deleted later on their
// own thread, after every earlier emission has been delivered.
Worker::~Worker() { m_relay->dispose(); }

// This compares pointers only, so any pointer that is neither finished nor progressChanged is
// posted as MsgChanged.
void Worker::emitTo(WorkSignals *target, const QVariant &a, const QVariant &b)
{
    m_relay->post(target == finished          ? WorkerRelay::Finished
                  : target == progressChanged ? WorkerRelay::ProgressChanged
                                              : WorkerRelay::MsgChanged,
                  a, b);
}

void Worker::progress(const QString &text, const QVariant &value) { emitTo(progressChanged, text, value); }

void Worker::onConfigCallback(int value) { progress(QStringLiteral("4/4 Transfering to Pellmark..."), value); }

void Worker::onUpdateFwCallback(int value) { progress(QStringLiteral("Upgrading..."), value); }

void Worker::onProgressChanged(const QString &text, const QVariant &value) { progress(text, value); }

// On success finished carries (0, res). Because the handlers catch qn::Error first, its own type
// name is the one reported for it.
void Worker::run()
{
    m_step = QStringLiteral("start");
    try {
        jobs();
        emitTo(finished, 0, res);
    } catch (const qn::Error &e) {
        fail(QString::fromLatin1(e.typeName()), e.text());
    } catch (const std::exception &e) {
        fail(QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail(QStringLiteral("unknown"), QStringLiteral("Unknown error"));
    }
    QThread::msleep(100);
}

// The full key is replaced before its first 32 characters. For a 64-character key, a whole
// occurrence becomes one "<key>", and a lone 32-character prefix becomes another. A candidate
// shorter than 16 characters is not masked.
void Worker::fail(const QString &typeName, const QString &rawText)
{
    // No error text is built from the key, but should one ever quote it, it
    // reaches neither standard output nor the window.
    QString text = rawText;
    const QString key = valueOf(data, jobkey::key).toString();
    for (const QString &secret : {key, key.left(32)})
        if (secret.size() >= 16)
            text.replace(secret, QStringLiteral("<key>"), Qt::CaseInsensitive);

    // This produces, for example, "traceback: FileError: <text> (configure job, at clearSpi)". It
    // is written and flushed directly so that it appears even if the process ends soon after.
    const QByteArray line = QStringLiteral("traceback: %1: %2 (%3 job, at %4)\n")
                                .arg(typeName, text, job_type, m_step)
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    emitTo(msgChanged, text, QStringLiteral("Error"));
    emitTo(finished, 1, res);
}

// The caption is built once and captured by reference. The lambda is called per block and must not
// outlive this call.
QByteArray Worker::encryptBitstream(const QString &fsfile, const QString &key)
{
    const QVariant caption(QStringLiteral("2/4 Encrypting Data..."));
    return bitcrypt::encryptFsFile(fsfile, key, [&](double percent) { emitTo(progressChanged, caption, percent); });
}

// Every request value is read up front. A key the chosen branch does not use is simply ignored.
void Worker::jobs()
{
    m_step = QStringLiteral("reading the request");
    const QVariant hasFsFile = valueOf(data, jobkey::hasFsFile);
    const QVariant fsfile = valueOf(data, jobkey::fsfile);
    const QVariant key = valueOf(data, jobkey::key);
    const QVariant device = valueOf(data, jobkey::device);
    const QVariant max_number = valueOf(data, jobkey::max_number);
    const QVariant reset_number = valueOf(data, jobkey::reset_number);
    const QVariant vcc1 = valueOf(data, jobkey::vcc1);
    const QVariant vcc2 = valueOf(data, jobkey::vcc2);
    const QVariant verifyMethod = valueOf(data, jobkey::verifyMethod);
    const QVariant delay_time = valueOf(data, jobkey::delay_time);

    DevOp op;

    if (job_type == type_config) {
        // A value of 0 counts the same as not set, so the device setting is left unchanged.
        if (const int v = intOf(vcc1, jobkey::vcc1)) {
            m_step = QStringLiteral("setVCC(1)");
            op.setVCC(1, v);
        }
        if (const int v = intOf(vcc2, jobkey::vcc2)) {
            m_step = QStringLiteral("setVCC(2)");
            op.setVCC(2, v);
        }
        if (const int v = intOf(verifyMethod, jobkey::verifyMethod)) {
            m_step = QStringLiteral("setVerification");
            op.setVerification(v);
        }
        if (isSet(max_number)) {
            m_step = QStringLiteral("writeProgedCounter");
            op.writeProgedCounter(countOf(max_number, jobkey::max_number));
            progress(QStringLiteral("Maxinum Programmable"), 1);
        }
        // reset_number is treated as a flag: the counter is cleared only when it converts to true.
        if (isSet(reset_number) && reset_number.toBool()) {
            m_step = QStringLiteral("clearProgedCounter");
            op.clearProgedCounter();
            progress(QStringLiteral("Clear Number of Programmed"), 1);
        }
        if (isSet(delay_time) && !delay_time.toString().isEmpty()) {
            m_step = QStringLiteral("setDelay");
            op.setDelay(delay_time.toString());
            progress(QStringLiteral("Set Delay Time"), 1);
        }
        // Without a bitstream file, the configure job ends after the settings and run() reports
        // finished (0, true).
        if (!isSet(hasFsFile) || !hasFsFile.toBool())
            return;

        m_step = QStringLiteral("programming the key");
        // The transfer's header names the device; without one the box would
        // lose its key and flash for a transfer that cannot be made.
        const qn::Device *dev = device.canConvert<const qn::Device *>() ? device.value<const qn::Device *>() : nullptr;
        if (!dev)
            throw qn::Error(QStringLiteral("No device was chosen for the bitstream file"));
        progress(QStringLiteral("1/4 Programming Key"), 1);
        m_step = QStringLiteral("writeKey");
        op.writeKey(key.toString());

        m_step = QStringLiteral("encrypting the bitstream");
        // The key is stored before encrypting and the flash is cleared only after the contents are
        // checked, so an unreadable or empty file leaves the flash untouched, although the key is
        // already written.
        const QByteArray contents = encryptBitstream(fsfile.toString(), key.toString());
        // Clearing the flash for an empty image would only erase the box's
        // bitstream.
        if (contents.isEmpty())
            throw qn::FileError(QStringLiteral("The bitstream file \"%1\" holds no bits to program").arg(fsfile.toString()));

        progress(QStringLiteral("3/4 Clear Flash..."), 0);
        m_step = QStringLiteral("clearSpi");
        op.clearSpi();
        m_step = QStringLiteral("programBitStreamFile");
        op.programBitStreamFile(contents, dev, [this](int value) { onConfigCallback(value); });
    } else if (job_type == type_reset) {
        progress(QStringLiteral("1/4 Clear Keys"), 1);
        m_step = QStringLiteral("writeKey");
        op.writeKey(key.toString());
        m_step = QStringLiteral("writeProgedCounter");
        op.writeProgedCounter(0);
        progress(QStringLiteral("2/4 Clear Maxinum Number of Programmable"), 1);
        m_step = QStringLiteral("clearProgedCounter");
        op.clearProgedCounter();
        progress(QStringLiteral("3/4 Clear Current Number of Programmed"), 1);
        QThread::msleep(500);
        progress(QStringLiteral("4/4 Clear Flash..."), 0);
        m_step = QStringLiteral("clearSpi");
        op.clearSpi();
    } else if (job_type == type_updateFW) {
        const QVariant binfile = valueOf(data, jobkey::binfile);
        progress(QStringLiteral("Prepare Flash..."), 0);
        m_step = QStringLiteral("updateFW");
        op.updateFW(binfile.toString(), [this](int value) { onUpdateFwCallback(value); });
    }
}
