#pragma once
// Shared by the window tests: set-up, a script that answers message boxes,
// a catcher of started workers, and small bitstream files.
#include "app/boxrunner.h"
#include "app/idcodeprobe.h"
#include "app/mainwin.h"
#include "app/progressdlg.h"
#include "app/workerlauncher.h"
#include "bitstream/base_transform.h"
#include "catalog/qn.h"
#include "store/store.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>
#include <memory>
#include <vector>

namespace windowharness {

// A store with no value in it, as on a first start.
inline void freshSettings()
{
    QFile::remove(store::userFile());
    store::open();
}

inline void initWindowTests()
{
    // Like the program: its own data folder is the current folder.
    pktest::isolateSettings();
    QVERIFY(QDir::setCurrent(QStringLiteral(PK_RUNTIME_DIR)));
    qn::init();
    store::open();
    QVERIFY(QResource::registerResource(QStringLiteral("./data/resource/resource.zip")));
}

struct BoxRecord {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QString detail; // the informative text below it
    QMessageBox::StandardButtons buttons;
    bool parentIsWindow;
};

// Answers every box the window runs, in order; without a scripted answer a
// question gets Yes and a notice Ok.
class BoxScript {
public:
    QList<BoxRecord> seen;
    QList<int> answers;

    BoxScript()
    {
        BoxRunner::setAnswerer([this](QMessageBox &box) {
            seen.append({box.icon(), box.windowTitle(), box.text(), box.informativeText(),
                         box.standardButtons(),
                          qobject_cast<MainWindow *>(box.parentWidget()) != nullptr});
            if (!answers.isEmpty())
                return answers.takeFirst();
            return int(box.standardButtons() & QMessageBox::Yes ? QMessageBox::Yes
                                                                 : QMessageBox::Ok);
        });
    }
    ~BoxScript() { BoxRunner::setAnswerer({}); }
    QStringList texts() const
    {
        QStringList out;
        for (const BoxRecord &r : seen)
            out << r.text;
        return out;
    }
};

// Takes the workers that the window would start: their kind and data are
// kept, the workers themselves are deleted unrun (or run by the test).
class JobCatcher {
public:
    struct Job {
        QString kind;
        JobData data;
    };
    QList<Job> jobs;
    std::vector<std::unique_ptr<Worker>> workers;

    JobCatcher()
    {
        WorkerLauncher::setLauncher([this](Worker *w) {
            jobs.append({w->job_type, w->data});
            workers.emplace_back(w);
        });
    }
    ~JobCatcher() { WorkerLauncher::setLauncher({}); }
};

// Holds the window's id code reads on their reading thread until the test
// opens the gate. A read held for 5 s goes on by itself, so that a window
// that reads on its own thread fails the test instead of hanging it.
class IdcodeReadGate {
public:
    static constexpr int kBoundMs = 5000;

    IdcodeReadGate()
    {
        // The reader keeps the hook it started with, which may outlive the
        // gate: it shares the semaphores, not the gate.
        IdcodeProbe::setReadHook([state = m_state] {
            state->reached.release();
            state->go.tryAcquire(1, kBoundMs);
            state->passed.release();
        });
    }
    ~IdcodeReadGate()
    {
        IdcodeProbe::setReadHook({});
        open();
        // An abandoned read still runs: let it end before the next test.
        QThreadPool::globalInstance()->waitForDone(kBoundMs);
    }
    // True once a read has reached the gate.
    bool reached() const { return m_state->reached.available() > 0; }
    // True once a read has gone on past the gate.
    bool passed() const { return m_state->passed.available() > 0; }
    // Lets every read through, now and later.
    void open() { m_state->go.release(1 << 20); }

private:
    struct State {
        QSemaphore reached;
        QSemaphore go;
        QSemaphore passed;
    };
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A bitstream text file with `dataLines` data lines after a header comment;
// data line 3 carries `idcode` after 32 leading digits, data line 2 the
// encryption marker when asked.
inline void writeFs(const QString &path, const QString &idcode, bool encrypted = false,
                    int dataLines = 8)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("// a test bitstream\n");
    for (int i = 0; i < dataLines; ++i) {
        QByteArray line;
        if (i == 2 && encrypted)
            line = "00000000" "1010010111001011" "00000000";
        else if (i == 3)
            line = QByteArray(32, '0')
                   + base_transform::hex2bin(idcode).rightJustified(32, QLatin1Char('0')).toLatin1();
        else
            line = QByteArray(64, i % 2 ? '1' : '0');
        f.write(line + "\n");
    }
}

} // namespace windowharness
