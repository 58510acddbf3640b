#include "support/testenv.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace pktest {

QString isolateSettings()
{
    static QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    return dir.path();
}

bool makePipe(const QString &path)
{
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

namespace {

// Waits up to seconds for done; then lets go every open of the pipe that
// blocks, until done. False when it had to.
template<typename Future>
bool waitOrLetGo(int seconds, const QString &pipe, Future &done)
{
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready)
        return true;
    do {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    } while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    return false;
}

} // namespace

bool endsWithin(int seconds, const QString &pipe, const std::function<void()> &call)
{
    auto done = std::async(std::launch::async, call);
    const bool inTime = waitOrLetGo(seconds, pipe, done);
    done.get();
    return inTime;
}

bool endsWithinHere(int seconds, const QString &pipe, const std::function<void()> &call)
{
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    auto watch = std::async(std::launch::async, [&] { return waitOrLetGo(seconds, pipe, done); });
    call();
    ended.set_value();
    return watch.get();
}

PipeSwapper::PipeSwapper(const QString &path, const QByteArray &content)
    : m_path(QFile::encodeName(path)), m_other(m_path + ".swap")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        m_fault = file.errorString();
        return;
    }
    file.close();
    // One exchange first, so that a file system without atomic exchange is
    // reported here rather than leaving the path missing at times.
    if (::mkfifo(m_other.constData(), 0600) != 0 ||
        ::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, m_other.constData(), RENAME_EXCHANGE) != 0) {
        m_fault = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_thread = std::thread([this] {
        while (!m_stop.load(std::memory_order_relaxed))
            ::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, m_other.constData(), RENAME_EXCHANGE);
    });
}

PipeSwapper::~PipeSwapper()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace pktest
