// Opening and reading a file that is to be read whole: what is no regular
// file is refused before it is opened, a failed read is no result, and the
// size limit holds to the byte.
#include "catalog/regularfile.h"
#include "support/testenv.h"

#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace qn;

namespace {

// A pseudo-terminal whose slave stands for a USB serial board: opening it is
// what raises the board's modem lines.
class Pty {
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    const QString &slave() const { return m_slave; }

private:
    int m_master = -1;
    QString m_slave;
};

// Counts the opens of one path while it lives.
class OpenWatch {
public:
    explicit OpenWatch(const QString &path)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    int opens()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                count += (event->mask & IN_OPEN) ? 1 : 0;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int m_fd = -1;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

} // namespace

class TestRegularFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedWithoutBeingOpened_data();
    void refusedWithoutBeingOpened();
    void failedReadIsNoResult();
    void sizeLimit_data();
    void sizeLimit();
    void openTakesNoTerminal();

private:
    QTemporaryDir m_dir;
};

void TestRegularFile::refusedWithoutBeingOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    QTest::newRow("serial device (pty slave)") << "pty" << "not a regular file";
    QTest::newRow("named pipe") << "fifo" << "not a regular file";
    QTest::newRow("folder") << "folder" << "folder";
}

void TestRegularFile::refusedWithoutBeingOpened()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    Pty pty;
    QString path;
    if (kind == "pty") {
        QVERIFY2(!pty.slave().isEmpty(), "no pseudo-terminal here");
        path = pty.slave();
    } else if (kind == "fifo") {
        path = m_dir.filePath("pipe");
        QVERIFY(pktest::makePipe(path));
    } else {
        path = m_dir.filePath("folder");
        QVERIFY(QDir().mkpath(path));
    }
    OpenWatch watch(path);
    QVERIFY2(watch.valid(), qPrintable(qt_error_string(errno)));

    QFile file(path);
    const QString reason = openRegularFile(file);
    QVERIFY2(reason.contains(fault), qPrintable(reason));
    QVERIFY(!file.isOpen());
    QCOMPARE(file.fileName(), path);
    QCOMPARE(watch.opens(), 0);
    QByteArray bytes;
    QVERIFY(!readRegularFile(path, bytes).isEmpty());
    QCOMPARE(watch.opens(), 0);
    const QString checked = checkContent(path, kMaxByteArraySize);
    QVERIFY2(checked.contains(fault), qPrintable(checked));
    QCOMPARE(watch.opens(), 0);
}

// The kernel's memory file is a regular file whose read fails at once.
void TestRegularFile::failedReadIsNoResult()
{
    QByteArray bytes = "earlier";
    const QString fault = readRegularFile(QStringLiteral("/proc/self/mem"), bytes);
    QVERIFY2(!fault.isEmpty(), "a failed read passed for an empty file");
    QVERIFY(bytes.isEmpty());
    const QString checked = checkContent(QStringLiteral("/proc/self/mem"), kMaxByteArraySize);
    QVERIFY2(!checked.isEmpty() && checked != QStringLiteral("the file is empty"), qPrintable(checked));
}

void TestRegularFile::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("below the limit") << 15 << true;
    QTest::newRow("at the limit") << 16 << true;
    QTest::newRow("one byte past the limit") << 17 << false;
}

void TestRegularFile::sizeLimit()
{
    QFETCH(int, size);
    QFETCH(bool, read);
    const QString path = m_dir.filePath(QStringLiteral("file%1").arg(size));
    const QByteArray content(size, 'x');
    writeFile(path, content);
    QFile file(path);
    QCOMPARE(openRegularFile(file), QString());
    QByteArray bytes;
    const QString fault = readOpenFile(file, bytes, 16);
    // The check before a job refuses what the read refuses, and no content.
    const QString checked = checkContent(path, 16);
    if (read) {
        QCOMPARE(fault, QString());
        QCOMPARE(bytes, content);
        QCOMPARE(checked, size ? QString() : QStringLiteral("the file is empty"));
    } else {
        QVERIFY2(fault.contains(QStringLiteral("too large (%1 bytes").arg(size)), qPrintable(fault));
        QVERIFY(bytes.isEmpty());
        QCOMPARE(checked, fault);
    }
}

// A terminal device opened without O_NOCTTY can become the controlling
// terminal of a process that has none, whose hang-up then signals the
// process: the open asks for no terminal, for a device swapped in after the
// look too.
void TestRegularFile::openTakesNoTerminal()
{
    const QString path = m_dir.filePath(QStringLiteral("plain"));
    writeFile(path, "x");
    QList<int> flags;
    setOpenCall([&flags](const char *name, int f) {
        flags << f;
        return ::open(name, f);
    });
    const auto restore = qScopeGuard([] { setOpenCall({}); });
    QFile file(path);
    QCOMPARE(openRegularFile(file), QString());
    QCOMPARE(checkContent(path, 16), QString());
    QCOMPARE(flags.size(), 2);
    for (const int f : flags) {
        QCOMPARE(f & O_ACCMODE, O_RDONLY);
        QVERIFY(f & O_NOCTTY);
        QVERIFY(f & O_NONBLOCK); // a pipe swapped in never blocks the open
    }
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
