// From a click to the box's frames: the three buttons drive real jobs
// against the simulated box, with the box's real pacing.
#include "support/windowharness.h"

#include "support/boxdeadline.h"
#include "support/fakepellmark.h"
#include "support/fsgen.h"

#include "link/devop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>

namespace {

// The end box's text when a job succeeds. The trailing space is part of what the window shows, and
// the tests compare the whole text.
const QString kDone = QStringLiteral("Finished, Please reboot Pellmark. ");
// The end box's text when a job fails. The trailing spaces are part of it and must match exactly.
const QString kFailed = QStringLiteral("Error Found      ");

// What reached the window from one job, as the window saw it.
struct Seen {
    // Each report appends one caption, so a caption sent many times is kept many times here. The
    // tests fold runs with withoutRepeats when only the order of the steps matters.
    QStringList captions;            // consecutive repeats folded
    // Read from the dialog inside the recorder, so each entry is the bar as the window left it
    // after handling that same report.
    QList<int> dialogValues;         // the bar after each progress report
    QStringList dialogTexts;         // the caption after each progress report
    // Starts true and is ANDed with the dialog's visibility at each report. One report while the
    // dialog is hidden makes it false for good, and a job with no reports leaves it true.
    bool dialogShownDuringJob = true;
    int reports = 0;
};

// Keeps the first of each run of equal neighbours; equal captions that are not adjacent stay
// apart. For example, {"a", "a", "b", "a"} gives {"a", "b", "a"}.
QStringList withoutRepeats(const QStringList &in)
{
    QStringList out;
    for (const QString &s : in)
        if (out.isEmpty() || out.last() != s)
            out << s;
    return out;
}

} // namespace

// init gives each test a fresh simulated box on the only port, a fresh window and a fresh box
// script. cleanup waits for every job on the global pool before deleting them, so a worker never
// reports to the window of a later test.
class TestMainWindowE2E : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    // Owned by the test: made and started in init, and deleted in cleanup only after its ports are
    // uninstalled.
    pktest::FakePellmark *box = nullptr;
    MainWindow *window = nullptr;
    // Records each message box the window opens in seen; the arrival of the end box there is how
    // the tests learn that a job has ended.
    windowharness::BoxScript *script = nullptr;
    Seen seen;

    // Starts workers on the global pool like the window does, with a
    // recorder connected after the window's own slots.
    void recordJobs()
    {
        // The launcher runs for each worker the window starts. Connecting before start() means no
        // report can arrive before the recorder is in place. The window is the context object, so
        // the lambda runs on the window's thread although the worker emits from the pool.
        WorkerLauncher::setLauncher([this](Worker *worker) {
            QObject::connect(worker->progressChanged, &WorkSignals::result, window,
                             [this](const QVariant &caption, const QVariant &) {
                                 ++seen.reports;
                                 seen.captions << caption.toString();
                                 // The dialog is read here, not in the worker, so the text and
                                 // value are the ones the window's own slot has just set for this
                                 // report.
                                 seen.dialogTexts << window->progressDlg->text();
                                 seen.dialogValues << window->progressDlg->value();
                                 seen.dialogShownDuringJob =
                                     seen.dialogShownDuringJob && window->progressDlg->isVisible();
                             });
            // cleanup and the file tests also wait on the global pool, so their waits cover every
            // job started here.
            QThreadPool::globalInstance()->start(worker);
        });
    }

    // The end box of the job, shown before the job's deadline passed.
    bool waitForEndBox(pktest::BoxDeadline &deadline)
    {
        // True once any recorded box carries the end box's title. An earlier warning box does not
        // end the wait, which lets the failure tests see both boxes.
        return deadline.waitUntil([this] {
            for (const windowharness::BoxRecord &b : script->seen)
                if (b.title == QStringLiteral("Done. "))
                    return true;
            return false;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Common setup for window tests, run once. The temporary folder must exist because the
        // tests write their bitstream and firmware files into it.
        windowharness::initWindowTests();
        QVERIFY(files.isValid());
    }
    void init()
    {
        // Cleared so that reports from an earlier test are not counted in this one.
        seen = Seen();
        box = new pktest::FakePellmark;
        box->start();
        // The window then finds the simulated box as its only port. noBoxShowsTheLinkError
        // replaces this with no port at all.
        box->installAsOnlyPort();
        script = new windowharness::BoxScript;
        window = new MainWindow;
        window->show();
        // The tests click real widgets, so the window must be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Installed last because the launcher's lambda reads window, which must already exist.
        recordJobs();
    }
    void cleanup()
    {
        // No job may outlive its test.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        // Delivers the queued reports and the end of the last job while the window and its
        // recorder still exist.
        QCoreApplication::sendPostedEvents();
        // The launcher captures this test object, so it is cleared before the next test installs
        // its own.
        WorkerLauncher::setLauncher({});
        // Torn down in the reverse order of init: the window, then the script, then the ports, and
        // the box last.
        delete window;
        delete script;
        pktest::FakePellmark::uninstallPorts();
        delete box;
    }

    // Sets every option of the configure page and sends a small generated bitstream. It then
    // checks the exact frames the box received, the payload, and each step the progress dialog
    // showed.
    void configure()
    {
        pktest::FsShape shape;
        shape.idcode = qn::QN1K_9ES_ID;
        shape.frameLines = 24; // a few blocks of 256 bytes
        shape.frameWidth = 512;
        const QString fs = files.path() + QStringLiteral("/small.fs");
        // Written under the temporary folder, which lives as long as the test object.
        pktest::writeFsFile(fs, shape);

        // The 0x prefix is typed as the field shows it; the key frame carries only the 32 hex
        // digits after it.
        window->keyLineEdit->setText(QStringLiteral("0x00112233445566778899AABBCCDDEEFF"));
        window->fsLineEdit->setText(fs);
        window->vcc1Checkbox->setChecked(true);
        window->vcc1Combox->setCurrentText(QStringLiteral("3.3v"));
        window->vcc2Checkbox->setChecked(true);
        window->vcc2Combox->setCurrentText(QStringLiteral("1.2v"));
        window->verifyCombox_checkbox->setChecked(true);
        window->verifyCombox->setCurrentIndex(0);
        window->lineEdit_number->setText(QStringLiteral("7"));
        window->checkBox_resetNumber->setChecked(true);
        window->delay_checkbox->setChecked(true);

        // Built before the click so it covers the whole job. If the wait misses, its report is the
        // failure message.
        pktest::BoxDeadline deadline(*box, 3000, QStringLiteral("The configure job"));
        QTest::mouseClick(windowharness::button(window->configWidget, QStringLiteral("Config P.K.")),
                          Qt::LeftButton);
        // The click shows the dialog at once, before the job's first report has arrived.
        QVERIFY(window->progressDlg->isVisible());
        QVERIFY2(waitForEndBox(deadline), qPrintable(deadline.report()));

        // Exactly one box, the success end box, with no question or warning before it.
        QCOMPARE(script->texts(), QStringList{kDone});
        const QStringList frames = box->frameTexts();
        QCOMPARE(frames.size(), 10);
        QCOMPARE(frames.mid(0, 6), QStringList({"08013300", "08021200", "0901", "020200000007",
                                                "0203", "02020200"}));
        QCOMPARE(frames.at(6), QStringLiteral("0303") + "00112233445566778899AABBCCDDEEFF");
        QCOMPARE(frames.at(7), QStringLiteral("0102"));
        // The bitstream payload as the box received it: a whole number of 16-byte blocks, and more
        // than three 256-byte blocks.
        const QByteArray data = box->dataBytes();
        QVERIFY(data.size() > 3 * 256);
        QCOMPARE(data.size() % 16, 0);
        // The ninth frame is "0101", then the payload length as eight uppercase hex digits, then
        // the device's id code. A 1024-byte payload gives "0101" + "00000400" + the id code.
        QCOMPARE(frames.at(8), QStringLiteral("0101")
                                   + QString::number(data.size(), 16).toUpper().rightJustified(8, '0')
                                   + qn::QN1K_9ES_ID);
        QCOMPARE(frames.at(9), QStringLiteral("0505"));

        // Folded because the transfer step reports its caption many times, once for each bar
        // value.
        QCOMPARE(withoutRepeats(seen.captions),
                 QStringList({"Maxinum Programmable", "Clear Number of Programmed",
                              "Set Delay Time", "1/4 Programming Key", "2/4 Encrypting Data...",
                              "3/4 Clear Flash...", "4/4 Transfering to Pellmark..."}));
        QVERIFY(seen.dialogShownDuringJob);
        // The dialog followed every report: caption as sent, whole percentages.
        QCOMPARE(seen.dialogTexts, seen.captions);
        // Position of the first transfer report. The bar values from there on belong to the
        // transfer alone.
        const int transferStart = seen.captions.indexOf("4/4 Transfering to Pellmark...");
        const QList<int> transfer = seen.dialogValues.mid(transferStart);
        QCOMPARE(transfer.first(), 0);
        // The transfer's bar starts at 0 and never goes down. Its last report is above 50 but
        // below 100.
        QVERIFY(transfer.last() > 50 && transfer.last() < 100);
        QVERIFY(std::is_sorted(transfer.begin(), transfer.end()));

        // After the end the dialog is back at rest: hidden, with the idle caption and a bar at 0.
        // The next job starts from this state.
        QVERIFY(!window->progressDlg->isVisible());
        QCOMPARE(window->progressDlg->text(), QStringLiteral("QUARN"));
        QCOMPARE(window->progressDlg->value(), 0);
    }

    // Needs nothing from the form. The reset sends the all-F key frame and three more fixed
    // frames, and reports four captions in order.
    void factoryReset()
    {
        pktest::BoxDeadline deadline(*box, 2000, QStringLiteral("The factory reset"));
        QTest::mouseClick(windowharness::button(window->configWidget, QStringLiteral("Factory reset")),
                          Qt::LeftButton);
        QVERIFY2(waitForEndBox(deadline), qPrintable(deadline.report()));
        QCOMPARE(script->texts(), QStringList{kDone});
        QCOMPARE(box->frameTexts(),
                 QStringList({QStringLiteral("0303") + QString(32, 'F'), "020200000000", "0203",
                              "0102"}));
        QCOMPARE(withoutRepeats(seen.captions),
                 QStringList({"1/4 Clear Keys", "2/4 Clear Maxinum Number of Programmable",
                              "3/4 Clear Current Number of Programmed", "4/4 Clear Flash..."}));
        QCOMPARE(seen.dialogTexts, seen.captions);
    }

    void firmwareUpdate()
    {
        // 700 bytes of a varying pattern, with i * 7 wrapping in a char. A lost, doubled or
        // reordered byte changes what dataBytes returns.
        QByteArray image;
        for (int i = 0; i < 700; ++i)
            image.append(char(i * 7));
        const QString fw = files.path() + QStringLiteral("/fw.bin");
        QFile f(fw);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
        f.close();

        // The firmware page holds the file field and its button, so it is made current before the
        // click.
        window->tabWidget->setCurrentWidget(window->fwUpdateWidget);
        window->lineEdit_binfile->setText(fw);
        pktest::BoxDeadline deadline(*box, 1000, QStringLiteral("The firmware update"));
        QTest::mouseClick(windowharness::button(window->fwUpdateWidget, QStringLiteral("Firmware Update")),
                          Qt::LeftButton);
        QVERIFY2(waitForEndBox(deadline), qPrintable(deadline.report()));
        QCOMPARE(script->texts(), QStringList{kDone});
        QCOMPARE(box->frameTexts(), QStringList({"0404", "0606"}));
        QCOMPARE(box->dataBytes(), image);
        // Not folded here: one prepare caption, then one upgrading report for each bar value.
        QCOMPARE(seen.captions,
                 QStringList({"Prepare Flash...", "Upgrading...", "Upgrading...", "Upgrading..."}));
        // Each report's bar as the window showed it, in whole percentages and never going down.
        QCOMPARE(seen.dialogValues, QList<int>({0, 0, 36, 73}));
    }

    // A file that its job could not use touches no box: neither the
    // settings, nor the key, nor the update mode reach it.
    void unusableFileTouchesNoBox_data()
    {
        QTest::addColumn<bool>("firmware"); // else the bitstream of Config P.K.
        QTest::addColumn<QString>("name");
        // An empty file, created and closed with nothing written.
        QTest::newRow("empty bitstream") << false << QStringLiteral("empty.fs");
        // Its name is no ".fs", so the id code read passes it over.
        QTest::newRow("unreadable bitstream") << false << QStringLiteral("unreadable.FS");
        QTest::newRow("empty firmware") << true << QStringLiteral("empty.bin");
        QTest::newRow("unreadable firmware") << true << QStringLiteral("unreadable.bin");
        // One byte more than DevOp::kMaxFirmwareSize, made by the resize below.
        QTest::newRow("firmware over the job's limit") << true << QStringLiteral("oversized.bin");
    }
    void unusableFileTouchesNoBox()
    {
        QFETCH(bool, firmware);
        QFETCH(QString, name);
        const QString path = files.path() + QLatin1Char('/') + name;
        // Removed first, because the symbolic link below cannot be made over an existing path.
        QFile::remove(path);
        if (name.startsWith(QLatin1String("unreadable"))) {
            // A regular file whose first read fails, to root too.
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (name.startsWith(QLatin1String("oversized")))
                QVERIFY(f.resize(DevOp::kMaxFirmwareSize + 1)); // sparse
        }

        // The key and a supply are set so that, had the file passed, the job would have settings
        // and a key frame to send. The empty frame list shows that none went out.
        window->keyLineEdit->setText(QStringLiteral("0x00112233445566778899AABBCCDDEEFF"));
        window->vcc1Checkbox->setChecked(true);
        window->tabWidget->setCurrentWidget(firmware ? window->fwUpdateWidget : window->configWidget);
        (firmware ? window->lineEdit_binfile : window->fsLineEdit)->setText(path);
        QTest::mouseClick(firmware ? windowharness::button(window->fwUpdateWidget,
                                                           QStringLiteral("Firmware Update"))
                                   : windowharness::button(window->configWidget,
                                                           QStringLiteral("Config P.K.")),
                          Qt::LeftButton);
        // Waits out any job the click might have started and delivers its queued signals before
        // the box is inspected.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::processEvents();

        QCOMPARE(box->frameTexts(), QStringList());
        QCOMPARE(box->dataBytes(), QByteArray());
        // Exactly one box, and it names the path, so the user learns which file was refused.
        QCOMPARE(script->seen.size(), 1);
        QVERIFY2(script->seen.at(0).text.contains(path), qPrintable(script->seen.at(0).text));
        QVERIFY(!window->progressDlg->isVisible());
    }

    void noBoxShowsTheLinkError()
    {
        // No ports at all, so the job has no link to open.
        pktest::FakePellmark::installPorts({});
        pktest::BoxDeadline deadline(*box, 0, QStringLiteral("The factory reset"));
        QTest::mouseClick(windowharness::button(window->configWidget, QStringLiteral("Factory reset")),
                          Qt::LeftButton);
        QVERIFY2(waitForEndBox(deadline), qPrintable(deadline.report()));
        // The worker's message comes first, as a warning box with a full stop added by the window.
        // The end box with the failure text follows it.
        QCOMPARE(script->seen.size(), 2);
        QCOMPARE(script->seen.at(0).icon, QMessageBox::Warning);
        QCOMPARE(script->seen.at(0).title, QStringLiteral("Error"));
        QCOMPARE(script->seen.at(0).text, QStringLiteral("Serail Port Not Opened."));
        QCOMPARE(script->seen.at(1).text, kFailed);
        QVERIFY(box->frames().isEmpty());
        QVERIFY(!window->progressDlg->isVisible());
    }

    void cancelStopsAJobWaitingOnTheBox()
    {
        // With the box silent, the job stays waiting on it after its first frame.
        box->setFault(pktest::FakePellmark::Fault::Silent);
        pktest::BoxDeadline deadline(*box, 1000, QStringLiteral("The cancelled factory reset"));
        QTest::mouseClick(windowharness::button(window->configWidget, QStringLiteral("Factory reset")),
                          Qt::LeftButton);
        // Waits until the key frame is out, so the cancel lands while the job waits on the box.
        QTRY_VERIFY_WITH_TIMEOUT(!box->frames().isEmpty(), 10000);
        QElapsedTimer t;
        t.start();
        // Clicked twice, yet the expected boxes hold one cancellation text: a second click adds no
        // second cancel.
        QTest::mouseClick(window->progressDlg->cancelBtn, Qt::LeftButton);
        QTest::mouseClick(window->progressDlg->cancelBtn, Qt::LeftButton);
        QVERIFY(window->progressDlg->isVisible()); // stays until the job ends
        QVERIFY2(waitForEndBox(deadline), qPrintable(deadline.report()));
        // Measured from the first cancel click to the end box.
        QVERIFY(t.elapsed() < 5000);
        // The window's cancellation text first, then the failure end box.
        QCOMPARE(script->texts(),
                 QStringList({QStringLiteral("被用户终止."), kFailed}));
        QCOMPARE(script->seen.at(0).title, QStringLiteral("Error"));
        QCOMPARE(box->frames().size(), 1); // nothing after the key frame
    }
};

// Builds main() with the QApplication that the widgets need, and runs each private slot as a test.
QTEST_MAIN(TestMainWindowE2E)
#include "tst_mainwindow_e2e.moc"
