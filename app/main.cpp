// Start-up of the manager.
#include "catalog/qn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <exception>

namespace {

// The folder of the program file: data files are found beside it.
QString programDir(const char *argv0)
{
    // /proc/self/exe exists only where a proc file system does, as on Linux. Its canonical path
    // resolves the link to the real program file, wherever the program was started from.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.canonicalFilePath()).absolutePath();
    // The fallback resolves argv[0] against the current folder, so it must run before setCurrent
    // changes that folder.
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

} // namespace

int main(int argc, char *argv[])
{
    (void)argc;
    try {
        // Relative paths such as the diagram's data/resource path in the main window resolve
        // against this folder.
        if (!QDir::setCurrent(programDir(argv[0])))
            throw qn::FileError(QStringLiteral("cannot enter the program's folder"));
        qn::init();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pkmanager: start-up failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "pkmanager: catalogue initialised; the window is not built yet.\n");
    return 0;
}
