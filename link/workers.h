#pragma once
// The background jobs: configure the box, factory-reset it, update its
// firmware. A Worker runs one job on a pool thread and reports only through
// its three signal objects.
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The job's request, filled by the window. A key that is absent or holds a
// null value reads as not set.
using JobData = QVariantMap;

// The keys of JobData, for the window that fills it and the jobs that read
// it.
namespace jobkey {
inline const QString hasFsFile = QStringLiteral("hasFsFile");
inline const QString fsfile = QStringLiteral("fsfile");
inline const QString key = QStringLiteral("key");
inline const QString device = QStringLiteral("device");
inline const QString max_number = QStringLiteral("max_number");
inline const QString reset_number = QStringLiteral("reset_number");
inline const QString vcc1 = QStringLiteral("vcc1");
inline const QString vcc2 = QStringLiteral("vcc2");
inline const QString verifyMethod = QStringLiteral("verifyMethod");
inline const QString delay_time = QStringLiteral("delay_time");
inline const QString binfile = QStringLiteral("binfile");
} // namespace jobkey

class WorkSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void result(const QVariant &a, const QVariant &b);
};

class WorkerRelay;

// Signals: any number of progressChanged (caption, value), then finished
// (0, true), or msgChanged (error text, "Error") and finished (1, true).
//
// The signal objects belong to the thread that constructs the worker (the
// GUI thread). Emissions from the pool thread reach them through a
// WorkerRelay, in emission order, and each object's `result` is emitted on
// that thread, so receivers there are called directly. Emissions on the
// objects' own thread are delivered at once. The objects are deleted on
// their own thread after every delivery.
class Worker : public QRunnable {
public:
    static inline const QString type_encpry = QStringLiteral("encryption");
    static inline const QString type_config = QStringLiteral("configure");
    static inline const QString type_reset = QStringLiteral("reset");
    static inline const QString type_updateFW = QStringLiteral("updateFW");

    // Creates the signal objects on the calling thread. A cancel token left
    // in the mailbox by an earlier job is dropped here, so that only a
    // Cancel given from now on can stop this job.
    Worker(const QString &job_type, const JobData &data);
    ~Worker() override;

    WorkSignals *finished;
    WorkSignals *progressChanged;
    WorkSignals *msgChanged;
    QString job_type;
    JobData data;
    bool res;

    // The single catch point: jobs(), then finished, or on any error a
    // "traceback: " line on standard output, msgChanged and finished; then
    // a 100 ms sleep.
    void run() override;
    void jobs();

    void onConfigCallback(int value);
    void onUpdateFwCallback(int value);
    void onProgressChanged(const QString &text, const QVariant &value);

    // The configure job's encryption of the bitstream, after the key is
    // stored and before the flash is cleared: encrypts the bit text of
    // fsfile with the key, emitting ("2/4 Encrypting Data...", percentage)
    // after every block.
    QByteArray encryptBitstream(const QString &fsfile, const QString &key);

private:
    void emitTo(WorkSignals *target, const QVariant &a, const QVariant &b);
    void progress(const QString &text, const QVariant &value);
    void fail(const QString &typeName, const QString &text);

    WorkerRelay *m_relay;
    QString m_step; // where the job is, for the traceback
};
