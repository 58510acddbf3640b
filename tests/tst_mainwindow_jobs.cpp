// The job requests of the three buttons and the feedback of a job: the
// questions and warnings, the JobData handed to each worker, the progress
// dialog and the end box.
#include "support/windowharness.h"

#include "app/filechooser.h"
#include "bitstream/fsfile.h"
#include "link/devop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Which bitstream a row uses. Unticked and Missing share one path that is never written; Unticked
// also unticks the file box, so that path is passed on but not checked.
enum FileMode { Unticked, Missing, Folder, KnownDevice, UnknownCode, Encrypted, Malformed };
// What ends the wait for a held id code read.
enum WaitEnd {
    ReadEnds,
    // The window is closed while the read is still held.
    WindowCloses,
    // The read is let go and its worker finishes before the window closes, so the close arrives
    // after the read's end was posted.
    WindowClosesAsTheReadEnds,
    // Closed with WA_DeleteOnClose set, so the close also destroys the window.
    WindowDeletedOnClose,
    // deleteLater is called while the request still waits, so the window is destroyed with the
    // wait still open.
    WindowDeleted,
    ApplicationQuits,
    ApplicationQuitsAsTheReadEnds,
    // A queued quit and the released read both reach the wait in the same pass of its loop.
    ApplicationQuitHandledJustBeforeTheReadEnds,
    // The window system hides the window, and the read is let go only once SpontaneousHide has
    // seen that.
    WindowMinimised
};

// Sees the window system hide the window (a minimise).
class SpontaneousHide : public QObject {
public:
    // Set by the first spontaneous Hide event, that is one coming from the window system rather
    // than from a hide() call in the program.
    bool seen = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && event->spontaneous())
            seen = true;
        // Returning false passes every event on to the window.
        return false;
    }
};

// The question asked when every bit of the key is the same: all zeros, all F, or an empty field,
// which reads as zeros.
const QString kWhole = QStringLiteral("Whole bits are 0/1, continue?");
const QString kNotFound = QStringLiteral("Not found bitStream(.fs) file");
// The question asked when the bitstream's id code is not a known device. An encrypted file asks
// it; a readable code missing from the catalogue does not.
const QString kUnknown = QStringLiteral("Unknown FPGA bitStream(.fs) file Selected, continue?");
const QString kFwNotFound = QStringLiteral("Firmware file not found");
const QString kNotAKey = QStringLiteral(
    "The key must be 32 hexadecimal digits (0-9, A-F). Correct it, then press Config P.K. again.");
// A usable key. Jobs carry it without the 0x prefix, that is kOkKey.mid(2).
const QString kOkKey = QStringLiteral("0x0123456789ABCDEF0123456789ABCDEF");

// Copies every stored setting. The tests compare a copy taken before a refused request with one
// taken after, to show that nothing was stored.
QVariantMap snapshotSettings()
{
    QVariantMap out;
    for (const QString &k : qn::settings->allKeys())
        out.insert(k, qn::settings->value(k));
    return out;
}

// Empty when the job has no device entry or holds a null pointer there, so rows that expect no
// device compare against an empty string.
QString deviceIdcode(const JobData &data)
{
    const QVariant v = data.value(QStringLiteral("device"));
    const qn::Device *d = v.value<const qn::Device *>();
    return d ? d->idcode : QString();
}

} // namespace

// QFETCH and addColumn need both enums registered as metatypes.
Q_DECLARE_METATYPE(FileMode)
Q_DECLARE_METATYPE(WaitEnd)

class TestMainWindowJobs : public QObject {
    Q_OBJECT

    QTemporaryDir files;

    QString pathFor(FileMode mode)
    {
        const QString dir = files.path();
        switch (mode) {
        case Unticked:
        case Missing: return dir + QStringLiteral("/missing.fs");
        case Folder: return dir;
        case KnownDevice: return dir + QStringLiteral("/known.fs");
        case UnknownCode: return dir + QStringLiteral("/unknown.fs");
        case Encrypted: return dir + QStringLiteral("/encrypted.fs");
        case Malformed: return dir + QStringLiteral("/malformed.fs");
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        windowharness::initWindowTests();
        QVERIFY(files.isValid());
        // Writes the four bitstream files once for all tests. UnknownCode carries an id code the
        // catalogue lacks, and Encrypted is written with the encrypted flag set.
        windowharness::writeFs(pathFor(KnownDevice), qn::QN1K_9ES_ID);
        windowharness::writeFs(pathFor(UnknownCode), QStringLiteral("12345678"));
        windowharness::writeFs(pathFor(Encrypted), qn::QN1K_9ES_ID, true);
        windowharness::writeFs(pathFor(Malformed), qn::QN1K_9ES_ID, false, 3); // no data line 3
    }
    void cleanup()
    {
        // Drains the cancel tokens, so a click in one test cannot cancel a job in the next.
        while (!qn::QuitQueue->empty())
            qn::QuitQueue->get();
    }

    void configureChecks_data()
    {
        // Columns: the key as typed, the bitstream case, the answers to the questions in order,
        // the texts of the boxes shown, whether a configure job starts, and the key and device id
        // code that job must carry.
        QTest::addColumn<QString>("key");
        QTest::addColumn<FileMode>("file");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("sentKey");
        QTest::addColumn<QString>("device");

        const QString allF = QStringLiteral("0x") + QString(32, 'F');
        const QString allZero = QStringLiteral("0x") + QString(32, '0');
        const int yes = QMessageBox::Yes, cancel = QMessageBox::Cancel;
        QTest::newRow("all-F key without file, Yes")
            << allF << Unticked << QList<int>{yes} << QStringList{kWhole} << true
            << QString(32, 'F') << QString();
        QTest::newRow("all-F key, Cancel")
            << allF << Unticked << QList<int>{cancel} << QStringList{kWhole} << false
            << QString() << QString();
        QTest::newRow("empty key reads as zeros")
            << QString() << Unticked << QList<int>{yes} << QStringList{kWhole} << true
            << QString(32, '0') << QString();
        // A shorter key is uppercased and padded with zeros on the right: "0x1a2" becomes "1A2"
        // and 29 zeros, 32 digits in all. Its bits are not all equal, so nothing is asked.
        QTest::newRow("unfilled places are sent as 0")
            << QStringLiteral("0x1a2") << Unticked << QList<int>{} << QStringList{} << true
            << QStringLiteral("1A2") + QString(29, '0') << QString();
        // The mask takes any Unicode digit, and the program may set any text.
        QTest::newRow("full-width digits")
            << QStringLiteral("0x") + QString(32, QChar(0xFF11)) << Unticked << QList<int>{}
            << QStringList{kNotAKey} << false << QString() << QString();
        // The key is refused before the missing file is checked, so only the key warning shows.
        QTest::newRow("Arabic-Indic digits before the file check")
            << QStringLiteral("0x") + QString(32, QChar(0x0663)) << Missing << QList<int>{}
            << QStringList{kNotAKey} << false << QString() << QString();
        QTest::newRow("missing file")
            << kOkKey << Missing << QList<int>{} << QStringList{kNotFound} << false
            << QString() << QString();
        QTest::newRow("folder instead of a file")
            << kOkKey << Folder << QList<int>{} << QStringList{kNotFound} << false
            << QString() << QString();
        // The all-zero key asks first. After Yes the missing file is still refused, so no job
        // starts.
        QTest::newRow("key question comes before the file check")
            << allZero << Missing << QList<int>{yes} << QStringList{kWhole, kNotFound} << false
            << QString() << QString();
        // After Yes the job is sent with the no-operation id code standing in for a device.
        QTest::newRow("encrypted file, Yes")
            << kOkKey << Encrypted << QList<int>{yes} << QStringList{kUnknown} << true
            << kOkKey.mid(2) << qn::JTAG_NOP_ID;
        QTest::newRow("encrypted file, Cancel")
            << kOkKey << Encrypted << QList<int>{cancel} << QStringList{kUnknown} << false
            << QString() << QString();
        QTest::newRow("known device")
            << kOkKey << KnownDevice << QList<int>{} << QStringList{} << true << kOkKey.mid(2)
            << qn::QN1K_9ES_ID;
        // A code the catalogue lacks gets the same fallback device as an encrypted file, but
        // without a question.
        QTest::newRow("code not in the catalogue asks nothing")
            << kOkKey << UnknownCode << QList<int>{} << QStringList{} << true << kOkKey.mid(2)
            << qn::JTAG_NOP_ID;
        // The key question comes first and the file question second; a Yes to both starts the job.
        QTest::newRow("both questions, both Yes")
            << allF << Encrypted << QList<int>{yes, yes} << QStringList{kWhole, kUnknown} << true
            << QString(32, 'F') << qn::JTAG_NOP_ID;
    }
    void configureChecks()
    {
        QFETCH(QString, key);
        QFETCH(FileMode, file);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, boxes);
        QFETCH(bool, started);
        QFETCH(QString, sentKey);
        QFETCH(QString, device);

        MainWindow w;
        w.keyLineEdit->setText(key);
        w.hasFsfileChkbox->setChecked(file != Unticked);
        w.fsLineEdit->setText(pathFor(file));
        const QVariantMap settingsBefore = snapshotSettings();
        windowharness::BoxScript script;
        script.answers = answers;
        windowharness::JobCatcher catcher;

        // Called directly. The script answers each question from answers, in order, and records
        // every box.
        w.onConfigBtnClicked();

        QCOMPARE(script.texts(), boxes);
        for (const windowharness::BoxRecord &box : script.seen) {
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, QStringLiteral("Warning"));
            QVERIFY(box.parentIsWindow);
            // Questions are recognised by their ending. They offer Yes and Cancel; plain warnings
            // offer only Ok.
            const bool question = box.text.endsWith(QStringLiteral("continue?"));
            QCOMPARE(box.buttons, question ? (QMessageBox::Yes | QMessageBox::Cancel)
                                           : QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        QCOMPARE(catcher.jobs.size(), started ? 1 : 0);
        QCOMPARE(w.progressDlg->isVisible(), started);
        if (!started) {
            // A refused request leaves the stored settings exactly as they were.
            QCOMPARE(snapshotSettings(), settingsBefore);
            return;
        }
        const JobData &data = catcher.jobs.at(0).data;
        QCOMPARE(catcher.jobs.at(0).kind, QStringLiteral("configure"));
        QCOMPARE(data.value(QStringLiteral("key")).toString(), sentKey);
        QCOMPARE(data.value(QStringLiteral("hasFsFile")), QVariant(file != Unticked));
        QCOMPARE(data.value(QStringLiteral("fsfile")).toString(), pathFor(file));
        QCOMPARE(data.contains(QStringLiteral("device")), !device.isEmpty());
        // Nine entries in every started job, plus device when the file gave one.
        QCOMPARE(data.size(), device.isEmpty() ? 9 : 10);
        QCOMPARE(deviceIdcode(data), device);
    }

    // A bitstream with a broken data line ends the request with one warning and no job.
    void malformedBitstreamEndsTheRequest()
    {
        MainWindow w;
        w.keyLineEdit->setText(kOkKey);
        w.fsLineEdit->setText(pathFor(Malformed));
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        w.onConfigBtnClicked();
        QCOMPARE(catcher.jobs.size(), 0);
        QVERIFY(!w.progressDlg->isVisible());
        QCOMPARE(script.seen.size(), 1);
        const windowharness::BoxRecord box = script.seen.at(0);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY2(box.text.startsWith(QStringLiteral("The bitstream file cannot be read: ")),
                 qPrintable(box.text));
        // The prefix checked above is 35 characters long, so a length above 36 means the reader's
        // reason adds at least two characters.
        QVERIFY(box.text.size() > 36); // names the fault
    }

    // The id code is read while the window's loop runs: the read is held
    // until a timer on the window's thread has seen the busy cursor and
    // clicked each button again, then the wait is ended one way or another.
    void windowServesWhileTheIdcodeIsRead_data()
    {
        // started means a configure job was caught; warned means the unreadable-file warning was
        // shown.
        QTest::addColumn<FileMode>("file");
        QTest::addColumn<WaitEnd>("end");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("warned");
        QTest::newRow("read ends") << KnownDevice << ReadEnds << true << false;
        // Malformed makes the read fail, so the request ends with the warning and no job.
        QTest::newRow("read fails") << Malformed << ReadEnds << false << true;
        QTest::newRow("window closed") << KnownDevice << WindowCloses << false << false;
        QTest::newRow("window closed as the read ends")
            << KnownDevice << WindowClosesAsTheReadEnds << false << false;
        QTest::newRow("window deleted on close")
            << KnownDevice << WindowDeletedOnClose << false << false;
        // Destroyed while the request still waits.
        QTest::newRow("window deleted") << KnownDevice << WindowDeleted << false << false;
        QTest::newRow("application quits") << KnownDevice << ApplicationQuits << false << false;
        QTest::newRow("application quits as the read ends")
            << KnownDevice << ApplicationQuitsAsTheReadEnds << false << false;
        // The quit and the read's end reach the wait in one pass of its loop.
        QTest::newRow("quit handled just before the read ends")
            << KnownDevice << ApplicationQuitHandledJustBeforeTheReadEnds << false << false;
        QTest::newRow("window minimised") << KnownDevice << WindowMinimised << true << false;
    }
    // The window's loop must keep running while onConfigBtnClicked waits for the read. The probe
    // timer shows this by acting from inside that loop, then ends the wait in the row's way.
    void windowServesWhileTheIdcodeIsRead()
    {
        QFETCH(FileMode, file);
        QFETCH(WaitEnd, end);
        QFETCH(bool, started);
        QFETCH(bool, warned);

        QString failure; // the reader's own text for a file it cannot read
        try {
            // The expected warning is built from the reader's exception text for the same file.
            // Rows with a readable file must read without throwing.
            FsFile(pathFor(file)).idcode();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure.isEmpty(), !warned);
        // A usable firmware file. A Firmware Update click during the read that got through would
        // start a job, and the catcher would show it.
        const QString fw = files.path() + QStringLiteral("/served.bin");
        QFile fwFile(fw);
        QVERIFY(fwFile.open(QIODevice::WriteOnly));
        fwFile.write(QByteArray(16, '\x5a'));
        fwFile.close();

        // QPointer turns null when the window is destroyed, which is what the two deleting rows
        // check.
        QPointer<MainWindow> w = new MainWindow;
        w->setAttribute(Qt::WA_DeleteOnClose, end == WindowDeletedOnClose);
        w->keyLineEdit->setText(kOkKey);
        w->fsLineEdit->setText(pathFor(file));
        w->lineEdit_binfile->setText(fw);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        // Holds the id code read until open(). reached() is true once the read waits there, and
        // passed() once it has gone through.
        windowharness::IdcodeReadGate gate;
        SpontaneousHide hide;
        w->installEventFilter(&hide);

        int ticksWhileHeld = 0;
        bool busyCursor = false;
        bool endedWhileHeld = false;
        bool minimising = false;
        QTimer probe;
        // Runs every 5 ms on the window's thread, so it fires only while that thread's event loop
        // turns during the request's wait.
        connect(&probe, &QTimer::timeout, [&] {
            // The minimised row lets the read go only after the hide from the window system has
            // arrived.
            if (minimising && hide.seen) {
                minimising = false;
                gate.open();
            }
            // Acts once, on the third tick after the read is held, so the loop has served the wait
            // over several ticks before anything else happens.
            if (!gate.reached() || endedWhileHeld || ++ticksWhileHeld < 3)
                return;
            const QCursor *cursor = QApplication::overrideCursor();
            // The request shows the wait cursor as an application override while the read runs.
            busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
            // Every button and every slot is tried again during the read. None of them may start a
            // job or open a box, which the catcher and script counts show later.
            for (const char *text : {"Config P.K.", "Factory reset", "Firmware Update"})
                windowharness::button(w, QString::fromLatin1(text))->click();
            w->onConfigBtnClicked();
            w->onResetBtnClicked();
            w->onWriteFwBtnClicked();
            endedWhileHeld = true;
            switch (end) {
            case ReadEnds: gate.open(); break;
            case WindowClosesAsTheReadEnds:
                // The reader's wake is then already on its way.
                gate.open();
                // Waiting on the pool makes sure the reader has finished and posted its wake
                // before the close.
                QVERIFY(QThreadPool::globalInstance()->waitForDone(
                    windowharness::IdcodeReadGate::kBoundMs));
                w->close();
                break;
            case WindowCloses:
            case WindowDeletedOnClose: w->close(); break;
            case WindowDeleted: w->deleteLater(); break;
            case ApplicationQuits: QCoreApplication::quit(); break;
            case ApplicationQuitsAsTheReadEnds:
                gate.open();
                QVERIFY(QThreadPool::globalInstance()->waitForDone(
                    windowharness::IdcodeReadGate::kBoundMs));
                QCoreApplication::quit();
                break;
            case ApplicationQuitHandledJustBeforeTheReadEnds:
                // Queued before the gate opens, so the quit and the read's end are both pending
                // when the wait's loop next runs.
                QMetaObject::invokeMethod(
                    qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                gate.open();
                QVERIFY(QThreadPool::globalInstance()->waitForDone(
                    windowharness::IdcodeReadGate::kBoundMs));
                break;
            case WindowMinimised:
                w->showMinimized();
                minimising = true;
                break;
            }
        });
        probe.start(5);
        // Returns only once the wait has ended in the row's way.
        w->onConfigBtnClicked();
        probe.stop();
        // Only the read's own end may wait for the read.
        if (end != ReadEnds && end != WindowClosesAsTheReadEnds
            && end != ApplicationQuitsAsTheReadEnds
            && end != ApplicationQuitHandledJustBeforeTheReadEnds && end != WindowMinimised)
            QVERIFY2(!gate.passed(), "the request waited for the read to end");
        if (end == WindowMinimised)
            QVERIFY(hide.seen);
        if (end == ApplicationQuits || end == ApplicationQuitsAsTheReadEnds
            || end == ApplicationQuitHandledJustBeforeTheReadEnds) {
            // Until exec() runs again, every event loop of the thread, the
            // message boxes' among them, would return at once.
            QTimer::singleShot(0, [] { QCoreApplication::exit(); });
            QCoreApplication::exec();
        }

        QVERIFY2(endedWhileHeld, "the window's loop did not run while the id code was read");
        QVERIFY(ticksWhileHeld >= 3);
        QVERIFY(busyCursor);
        // The override cursor is gone once the request returns, whatever ended it.
        QVERIFY(!QApplication::overrideCursor());
        // An abandoned read ends later on the pool, and starts nothing then.
        gate.open();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(windowharness::IdcodeReadGate::kBoundMs));
        // Destroys a window left by deleteLater or WA_DeleteOnClose before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();

        QCOMPARE(catcher.jobs.size(), started ? 1 : 0);
        // A warned row shows exactly one box: the fixed prefix, then the reader's text.
        QCOMPARE(script.texts(),
                 warned ? QStringList{QStringLiteral("The bitstream file cannot be read: %1")
                                          .arg(failure)}
                        : QStringList{});
        if (started) {
            QCOMPARE(catcher.jobs.at(0).kind, QStringLiteral("configure"));
            QCOMPARE(deviceIdcode(catcher.jobs.at(0).data), qn::QN1K_9ES_ID);
        }
        // Only the two deleting rows lose the window.
        QCOMPARE(w.isNull(), end == WindowDeletedOnClose || end == WindowDeleted);
        if (!w)
            return;
        QCOMPARE(w->progressDlg->isVisible(), started);
        // The next request is served again.
        w->progressDlg->hide();
        w->onResetBtnClicked();
        QCOMPARE(catcher.jobs.size(), started ? 2 : 1);
        delete w;
    }

    // The program may change the field while the id code is read; the job
    // gets the file whose device it carries.
    void fileFieldEditedDuringTheRead()
    {
        // Changes the field to UnknownCode's path while the read of the known file is held. The
        // job must keep the first path and that file's device.
        MainWindow w;
        w.keyLineEdit->setText(kOkKey);
        w.fsLineEdit->setText(pathFor(KnownDevice));
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        windowharness::IdcodeReadGate gate;
        QTimer probe;
        bool edited = false;
        connect(&probe, &QTimer::timeout, [&] {
            if (!gate.reached() || edited)
                return;
            w.fsLineEdit->setText(pathFor(UnknownCode));
            edited = true;
            gate.open();
        });
        probe.start(5);
        w.onConfigBtnClicked();
        probe.stop();
        QVERIFY(edited);
        QCOMPARE(catcher.jobs.size(), 1);
        QCOMPARE(catcher.jobs.at(0).data.value(QStringLiteral("fsfile")).toString(),
                 pathFor(KnownDevice));
        QCOMPARE(deviceIdcode(catcher.jobs.at(0).data), qn::QN1K_9ES_ID);
    }

    // While the id code is read the form takes no input: what the user
    // types, ticks or scrolls there changes nothing of the job, and no
    // chooser or menu opens.
    void formTakesNoInputDuringTheRead()
    {
        MainWindow w;
        w.keyLineEdit->setText(kOkKey);
        w.fsLineEdit->setText(pathFor(KnownDevice));
        w.lineEdit_number->setText(QStringLiteral("12"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        windowharness::IdcodeReadGate gate;
        int choosers = 0;
        // Each chooser call is counted and would hand back another file; none may happen.
        FileChooser::setAnswerer([&](QWidget *, const QString &, const QString &, const QString &) {
            ++choosers;
            return pathFor(UnknownCode);
        });
        // Clears the answerer when the test returns, including when a check fails early.
        const auto noChooser = qScopeGuard([] { FileChooser::setAnswerer({}); });

        QStringList opened;
        bool tried = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (!gate.reached() || tried)
                return;
            tried = true;
            // Key presses, then an input method commit, the other way text reaches a line edit.
            QTest::keyClicks(w.keyLineEdit, QStringLiteral("FFFF"));
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("0x") + QString(32, 'F'));
            QApplication::sendEvent(w.keyLineEdit, &commit);
            QInputMethodEvent digits;
            digits.setCommitString(QStringLiteral("56"));
            QApplication::sendEvent(w.lineEdit_number, &digits);
            QTest::keyClicks(w.fsLineEdit, QStringLiteral("zz"));
            QTest::keyClicks(w.lineEdit_number, QStringLiteral("34"));
            // Each tick box is clicked once. A click that got through would flip the box and
            // change the job's data.
            for (QCheckBox *box : {w.hasFsfileChkbox, w.vcc1Checkbox, w.vcc2Checkbox,
                                   w.verifyCombox_checkbox, w.checkBox_resetNumber,
                                   w.delay_checkbox})
                QTest::mouseClick(box, Qt::LeftButton);
            // The Up key and a wheel step, the two ways a closed combo changes its index.
            QTest::keyClick(w.verifyCombox, Qt::Key_Up);
            QWheelEvent wheel(QPointF(5, 5), QPointF(w.delay_combox->mapToGlobal(QPoint(5, 5))), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(w.delay_combox, &wheel);
            // The "..." button would open the chooser counted above.
            QTest::mouseClick(windowharness::button(&w, QStringLiteral("...")), Qt::LeftButton);
            // Clicks where the File menu sits on the menu bar.
            QTest::mouseClick(w.menuBar, Qt::LeftButton, Qt::NoModifier,
                              w.menuBar->actionGeometry(w.fileMenu->menuAction()).center());
            QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(5, 5));
            QApplication::sendEvent(w.keyLineEdit, &ask);
            // Any popup that opened is recorded by class name, so the failure names it, and closed
            // so it cannot hold up the test.
            while (QWidget *popup = QApplication::activePopupWidget()) {
                opened << QString::fromLatin1(popup->metaObject()->className());
                popup->close();
            }
            gate.open();
        });
        probe.start(5);
        // The focus is set here and checked again after the swallowed clicks.
        w.keyLineEdit->setFocus();
        QCOMPARE(w.focusWidget(), w.keyLineEdit);
        w.onConfigBtnClicked();
        probe.stop();

        QVERIFY(tried);
        // Qt moves the focus on a press before any filter sees it; the
        // swallowed clicks leave it where it was.
        QCOMPARE(w.focusWidget(), w.keyLineEdit);
        QCOMPARE(w.keyLineEdit->displayText(), kOkKey);
        QCOMPARE(opened, QStringList());
        QCOMPARE(choosers, 0);
        QCOMPARE(script.seen.size(), 0);
        QCOMPARE(catcher.jobs.size(), 1);
        const JobData &data = catcher.jobs.at(0).data;
        QCOMPARE(data.value(QStringLiteral("key")).toString(), kOkKey.mid(2));
        QCOMPARE(data.value(QStringLiteral("hasFsFile")), QVariant(true));
        QCOMPARE(data.value(QStringLiteral("fsfile")).toString(), pathFor(KnownDevice));
        QCOMPARE(deviceIdcode(data), qn::QN1K_9ES_ID);
        // The count set before the request: the 34 and 56 typed during the read did not reach it.
        QCOMPARE(data.value(QStringLiteral("max_number")), QVariant(12));
        // These stay false or null because the swallowed clicks ticked none of the boxes.
        QCOMPARE(data.value(QStringLiteral("reset_number")), QVariant(false));
        for (const char *unset : {"vcc1", "vcc2", "verifyMethod", "delay_time"})
            QVERIFY2(data.value(QLatin1String(unset)).isNull(), unset);
        // The Up key and the wheel left both combos where they were.
        QCOMPARE(w.verifyCombox->currentIndex(), 1);
        QCOMPARE(w.delay_combox->currentIndex(), 0);

        // Once the request is done the form takes input again.
        QTest::keyClicks(w.lineEdit_number, QStringLiteral("3"));
        // "12" plus the typed "3": input reaches the field again.
        QCOMPARE(w.lineEdit_number->text(), QStringLiteral("123"));
    }

    // A box that the end of an earlier job opens during the read takes the
    // user's answer; the request goes on once it is answered.
    void boxOfAnEarlierJobIsAnsweredDuringTheRead()
    {
        // During the read, the end of an earlier job is posted to the window. Its end box must
        // open and take a click in the loop that serves the wait.
        MainWindow w;
        w.keyLineEdit->setText(kOkKey);
        w.fsLineEdit->setText(pathFor(KnownDevice));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        windowharness::JobCatcher catcher;
        windowharness::IdcodeReadGate gate;
        bool posted = false;
        int ticks = 0;
        QString answered;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (!gate.reached())
                return;
            if (!posted) {
                posted = true;
                // Queued, so it runs in the wait's loop rather than inside this tick.
                QMetaObject::invokeMethod(&w, "progressDlgClose", Qt::QueuedConnection,
                                          Q_ARG(QVariant, 0), Q_ARG(QVariant, true));
                return;
            }
            // The active modal box is clicked on each tick until it closes; answered keeps its
            // text only once it is gone.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // After 100 ticks the box is closed and the read released, so the test can still end.
            if (box && ++ticks < 100) {
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                if (!box->isVisible())
                    answered = box->text();
                return;
            }
            if (box)
                box->done(QMessageBox::Ok); // unanswered: let the test end
            gate.open();
        });
        probe.start(5);
        w.onConfigBtnClicked();
        probe.stop();
        QCOMPARE(answered, QStringLiteral("Finished, Please reboot Pellmark. "));
        QCOMPARE(catcher.jobs.size(), 1);
    }

    void configureSettings_data()
    {
        // Columns: a combo index for each option, where -1 leaves its box unticked; the number
        // text; the reset tick; and the six values the job must carry.
        QTest::addColumn<int>("vcc1");  // combo index, -1 unticked
        QTest::addColumn<int>("vcc2");
        QTest::addColumn<int>("verify");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QVariantList>("expected"); // vcc1 vcc2 verify max reset delay

        const QVariant none;
        QTest::newRow("nothing chosen")
            << -1 << -1 << -1 << QString() << false << -1
            << QVariantList{none, none, none, none, false, none};
        // The combo indices map to the values sent: vcc1 index 6 sends 33, vcc2 index 1 sends 12,
        // and verify index 0 sends 1. "007" sends 7, and delay index 0 sends the text "0".
        QTest::newRow("every choice")
            << 6 << 1 << 0 << QStringLiteral("007") << true << 0
            << QVariantList{33, 12, 1, 7, true, QStringLiteral("0")};
        // Verify index 1 sends 2. "0" is a count of 0, not "no change". Delay index 10 sends "10".
        QTest::newRow("other values")
            << 0 << 3 << 1 << QStringLiteral("0") << false << 10
            << QVariantList{10, 18, 2, 0, false, QStringLiteral("10")};
        // A number made only of blanks is sent as null, as an empty field is.
        QTest::newRow("blank number is no change")
            << -1 << 5 << -1 << QStringLiteral("   ") << true << 3
            << QVariantList{none, 25, none, none, true, QStringLiteral("3")};
        // Eight nines, the largest count the field lets through.
        QTest::newRow("largest number")
            << 4 << -1 << -1 << QStringLiteral("99999999") << false << -1
            << QVariantList{20, none, none, 99999999, false, none};
    }
    void configureSettings()
    {
        QFETCH(int, vcc1);
        QFETCH(int, vcc2);
        QFETCH(int, verify);
        QFETCH(QString, number);
        QFETCH(bool, reset);
        QFETCH(int, delay);
        QFETCH(QVariantList, expected);

        MainWindow w;
        w.hasFsfileChkbox->setChecked(false);
        // With the box unticked, this text is passed on as the path without being read or checked.
        w.fsLineEdit->setText(QStringLiteral("not read: the box is unticked"));
        // -1 unticks the box and moves the combo to index 2, so a combo read although unticked
        // would show up as a value.
        auto choose = [](QCheckBox *tick, QComboBox *combo, int index) {
            tick->setChecked(index >= 0);
            combo->setCurrentIndex(index >= 0 ? index : 2); // unticked: the combo is ignored
        };
        choose(w.vcc1Checkbox, w.vcc1Combox, vcc1);
        choose(w.vcc2Checkbox, w.vcc2Combox, vcc2);
        choose(w.verifyCombox_checkbox, w.verifyCombox, verify);
        choose(w.delay_checkbox, w.delay_combox, delay);
        w.lineEdit_number->setText(number);
        w.checkBox_resetNumber->setChecked(reset);

        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        w.onConfigBtnClicked();
        QCOMPARE(script.seen.size(), 0);
        QCOMPARE(catcher.jobs.size(), 1);
        const JobData &data = catcher.jobs.at(0).data;
        // Nine entries and no device, since no file was read.
        QCOMPARE(data.size(), 9);
        QCOMPARE(data.value(QStringLiteral("hasFsFile")), QVariant(false));
        QCOMPARE(data.value(QStringLiteral("fsfile")).toString(),
                 QStringLiteral("not read: the box is unticked"));
        const QStringList keys{"vcc1", "vcc2", "verifyMethod", "max_number", "reset_number",
                               "delay_time"};
        for (int i = 0; i < keys.size(); ++i) {
            QVERIFY2(data.contains(keys.at(i)), qPrintable(keys.at(i)));
            const QVariant got = data.value(keys.at(i));
            QCOMPARE(got.isNull(), expected.at(i).isNull());
            if (!got.isNull()) {
                QCOMPARE(got, expected.at(i));
                // The types are compared too. The delay goes as text and the other values as int,
                // and QVariant equality alone could let a conversion pass.
                QCOMPARE(got.userType(), expected.at(i).userType());
            }
        }
    }

    void numberThatDoesNotConvert_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("group separator") << QStringLiteral("1,000");
        QTest::newRow("two group separators") << QStringLiteral("12,345,678");
    }
    void numberThatDoesNotConvert()
    {
        QFETCH(QString, typed);
        MainWindow w;
        w.keyLineEdit->setText(kOkKey);
        w.hasFsfileChkbox->setChecked(false);
        // Typed through the field's validator, which lets the locale's group
        // separator pass.
        QTest::keyClicks(w.lineEdit_number, typed);
        QCOMPARE(w.lineEdit_number->text(), typed);
        QVERIFY(w.lineEdit_number->hasAcceptableInput());
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        w.onConfigBtnClicked();
        // Refused with one warning that names the typed text and the largest count, 99999999.
        QCOMPARE(catcher.jobs.size(), 0);
        QVERIFY(!w.progressDlg->isVisible());
        QCOMPARE(script.seen.size(), 1);
        QCOMPARE(script.seen.at(0).title, QStringLiteral("Warning"));
        QVERIFY2(script.seen.at(0).text.contains(typed), qPrintable(script.seen.at(0).text));
        QVERIFY(script.seen.at(0).text.contains(QStringLiteral("99999999")));
    }

    void numberFieldRefusesWhatIsNoCount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("minus sign") << "-5" << "5";
        QTest::newRow("letters") << "1a2b" << "12";
        // The field keeps at most eight digits, so the ninth is dropped.
        QTest::newRow("nine digits") << "123456789" << "12345678";
    }
    void numberFieldRefusesWhatIsNoCount()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        MainWindow w;
        QTest::keyClicks(w.lineEdit_number, typed);
        QCOMPARE(w.lineEdit_number->text(), kept);
    }

    // A reset uses nothing from the pages: fixed data, no question and no file check.
    void factoryResetWhateverThePagesHold()
    {
        MainWindow w;
        w.keyLineEdit->setText(QString());            // would ask on configure
        w.fsLineEdit->setText(pathFor(Missing));     // would be refused on configure
        w.lineEdit_number->setText(QStringLiteral("55"));
        w.vcc1Checkbox->setChecked(true);
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        w.onResetBtnClicked();
        // Clicked twice in a row. Each click starts its own job, even with the dialog already
        // shown.
        w.onResetBtnClicked();
        QCOMPARE(script.seen.size(), 0);
        QCOMPARE(catcher.jobs.size(), 2);
        for (const windowharness::JobCatcher::Job &job : catcher.jobs) {
            QCOMPARE(job.kind, QStringLiteral("reset"));
            const JobData &d = job.data;
            // Five entries: device and fsfile present but null, an all-F key, a count of 0, and
            // reset ticked.
            QCOMPARE(d.size(), 5);
            QVERIFY(d.contains(QStringLiteral("device")) && d.value("device").isNull());
            QVERIFY(d.contains(QStringLiteral("fsfile")) && d.value("fsfile").isNull());
            QCOMPARE(d.value(QStringLiteral("key")), QVariant(QString(32, 'F')));
            QCOMPARE(d.value(QStringLiteral("max_number")), QVariant(0));
            QCOMPARE(d.value(QStringLiteral("reset_number")), QVariant(true));
        }
        QVERIFY(w.progressDlg->isVisible());
    }

    // A file that its job could not use is refused before any job, with
    // its name and the reason; a path that names no regular file keeps its
    // own warning, with the name and the reason below it.
    void fileChecks_data()
    {
        QTest::addColumn<bool>("firmware"); // else the bitstream of Config P.K.
        QTest::addColumn<QString>("path");  // in the test folder unless absolute
        QTest::addColumn<bool>("notFound"); // the request's own warning
        QTest::addColumn<QString>("reason"); // part of it; empty: the system's
        QTest::addColumn<bool>("started");

        const QString noFile = QStringLiteral("No such file");
        const QString folder = QStringLiteral("folder");
        const QString special = QStringLiteral("not a regular file");
        const QString empty = QStringLiteral("the file is empty");
        // Each case is added for both jobs, the firmware file and the configure bitstream.
        for (const bool fw : {true, false}) {
            const char *job = fw ? "firmware" : "bitstream";
            const QString good = fw ? QStringLiteral("fw.bin") : QStringLiteral("known.fs");
            QTest::addRow("%s: usable", job) << fw << good << false << QString() << true;
            QTest::addRow("%s: missing", job) << fw << "no" + good << true << noFile << false;
            // A leading space is not trimmed, so the path names no file.
            QTest::addRow("%s: not trimmed", job) << fw << " " + good << true << noFile << false;
            QTest::addRow("%s: folder", job) << fw << QStringLiteral("folder") << true << folder << false;
            QTest::addRow("%s: named pipe", job) << fw << QStringLiteral("pipe") << true << special << false;
            QTest::addRow("%s: device", job) << fw << QStringLiteral("/dev/null") << true << special << false;
            // An empty file is found but refused with its own reason, not with the not-found
            // warning.
            QTest::addRow("%s: empty", job) << fw << QStringLiteral("empty") << false << empty << false;
            // Refused to every user, root included.
            QTest::addRow("%s: cannot be opened", job)
                << fw << QStringLiteral("/proc/sys/vm/drop_caches") << false << QString() << false;
            // Opens, but its first read fails with an I/O error.
            QTest::addRow("%s: cannot be read", job)
                << fw << QStringLiteral("/proc/self/mem") << false << QString() << false;
        }
        // The size limit is inclusive: DevOp::kMaxFirmwareSize bytes pass, and one byte more is
        // refused as too large.
        QTest::newRow("firmware: one byte") << true << QStringLiteral("one.bin") << false << QString() << true;
        QTest::newRow("firmware: as large as the job sends")
            << true << QStringLiteral("largest.bin") << false << QString() << true;
        QTest::newRow("firmware: a byte larger than the job sends")
            << true << QStringLiteral("toolarge.bin") << false << QStringLiteral("too large") << false;
    }
    void fileChecks()
    {
        QFETCH(bool, firmware);
        QFETCH(QString, path);
        QFETCH(bool, notFound);
        QFETCH(QString, reason);
        QFETCH(bool, started);
        const QString dir = files.path() + QLatin1Char('/');
        // Remade for each row; Truncate resets a file that an earlier row may have grown.
        const QList<QPair<QString, qint64>> made{{QStringLiteral("fw.bin"), 300},
                                                 {QStringLiteral("one.bin"), 1},
                                                 {QStringLiteral("empty"), 0},
                                                 {QStringLiteral("largest.bin"), DevOp::kMaxFirmwareSize},
                                                 {QStringLiteral("toolarge.bin"), DevOp::kMaxFirmwareSize + 1}};
        for (const auto &file : made) {
            // Sparse: the large ones take no room.
            QFile f(dir + file.first);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Small files are written with bytes; large ones are only resized.
            if (file.second < 1000)
                f.write(QByteArray(int(file.second), '\x5a'));
            else
                QVERIFY(f.resize(file.second));
        }
        QVERIFY(QDir().mkpath(dir + QStringLiteral("folder")));
        // A stale pipe from an earlier row is removed before a new one is made.
        QFile::remove(dir + QStringLiteral("pipe"));
        QVERIFY(pktest::makePipe(dir + QStringLiteral("pipe")));
        const bool absolute = path.startsWith(QLatin1Char('/'));
        // The absolute paths are system files; a row whose file does not exist on this system is
        // skipped.
        if (absolute && !QFileInfo::exists(path))
            QSKIP("no such file here");
        // An absolute path is used as it is. A leading space is kept in front of the folder.
        // known.fs is the file written in initTestCase, and any other name lies in the test
        // folder.
        const QString full = absolute ? path
                             : path.startsWith(QLatin1Char(' ')) ? QLatin1Char(' ') + dir + path.trimmed()
                             : path == QLatin1String("known.fs") ? pathFor(KnownDevice)
                                                                 : dir + path;

        MainWindow w;
        w.keyLineEdit->setText(kOkKey);
        w.vcc1Checkbox->setChecked(true);
        (firmware ? w.lineEdit_binfile : w.fsLineEdit)->setText(full);
        const QVariantMap settingsBefore = snapshotSettings();
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        // A pipe must not hold the request up.
        QVERIFY2(pktest::endsWithinHere(5, dir + QStringLiteral("pipe"),
                                        [&] {
                                            if (firmware)
                                                w.onWriteFwBtnClicked();
                                            else
                                                w.onConfigBtnClicked();
                                        }),
                 "the request blocked on a pipe");

        QCOMPARE(catcher.jobs.size(), started ? 1 : 0);
        QCOMPARE(w.progressDlg->isVisible(), started);
        if (started) {
            QCOMPARE(script.seen.size(), 0);
            const windowharness::JobCatcher::Job &job = catcher.jobs.at(0);
            QCOMPARE(job.kind, firmware ? QStringLiteral("updateFW") : QStringLiteral("configure"));
            // A firmware job carries its file path and nothing else.
            if (firmware)
                QCOMPARE(job.data, JobData({{QStringLiteral("binfile"), full}}));
            else
                QCOMPARE(job.data.value(QStringLiteral("fsfile")).toString(), full);
            return;
        }
        QCOMPARE(snapshotSettings(), settingsBefore);
        QCOMPARE(script.seen.size(), 1);
        const windowharness::BoxRecord box = script.seen.at(0);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QString because; // the reason given
        // The not-found warnings keep their fixed text and put "path: reason" in the detail.
        if (notFound) {
            QCOMPARE(box.text, firmware ? kFwNotFound : kNotFound);
            const QString named = full + QStringLiteral(": ");
            QVERIFY2(box.detail.startsWith(named), qPrintable(box.detail));
            because = box.detail.mid(named.size());
        } else {
            const QString cannot = (firmware ? QStringLiteral("The firmware file %1 cannot be sent: ")
                                             : QStringLiteral("The bitstream file %1 cannot be sent: "))
                                       .arg(full);
            QVERIFY2(box.text.startsWith(cannot), qPrintable(box.text));
            QCOMPARE(box.detail, QString());
            because = box.text.mid(cannot.size());
        }
        // The reason is never empty and holds the row's expected part; an empty part accepts any
        // reason.
        QVERIFY2(!because.isEmpty() && because.contains(reason), qPrintable(because));
        // A file that opens gives its own reason, not that of an empty file.
        if (reason.isEmpty())
            QVERIFY2(because != QStringLiteral("the file is empty"), qPrintable(because));
    }

    // Emits the worker's three signals by hand and checks what each one does to the dialog and the
    // boxes.
    void workerSignalsReachTheWindow()
    {
        MainWindow w;
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        w.onResetBtnClicked();
        // The reset request started exactly one worker, and that worker's signals are the ones
        // emitted below.
        QCOMPARE(catcher.workers.size(), size_t(1));
        Worker *worker = catcher.workers.front().get();

        // 12.8 shows as 12: the bar takes the whole part.
        Q_EMIT worker->progressChanged->result(QStringLiteral("2/4 Encrypting Data..."), 12.8);
        QCOMPARE(w.progressDlg->text(), QStringLiteral("2/4 Encrypting Data..."));
        QCOMPARE(w.progressDlg->value(), 12);
        // A message with a title opens a warning box with that title. Its text ends in a full stop
        // that the window adds.
        Q_EMIT worker->msgChanged->result(QStringLiteral("Serail Port Not Opened"),
                                          QStringLiteral("Error"));
        // Code 1 with the result flag resets the dialog, and the failure end box follows the
        // warning.
        Q_EMIT worker->finished->result(1, true);
        QVERIFY(!w.progressDlg->isVisible());
        QCOMPARE(w.progressDlg->text(), QStringLiteral("QUARN"));
        QCOMPARE(w.progressDlg->value(), 0);
        QCOMPARE(script.seen.size(), 2);
        QCOMPARE(script.seen.at(0).icon, QMessageBox::Warning);
        QCOMPARE(script.seen.at(0).title, QStringLiteral("Error"));
        QCOMPARE(script.seen.at(0).text, QStringLiteral("Serail Port Not Opened."));
        QCOMPARE(script.seen.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(script.seen.at(1).icon, QMessageBox::Information);
        QCOMPARE(script.seen.at(1).title, QStringLiteral("Done. "));
        QCOMPARE(script.seen.at(1).text, QStringLiteral("Error Found      "));
    }

    void progressValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("shown");
        // Doubles lose their fraction, so 99.99 shows as 99 and never rounds up to 100; integers
        // pass unchanged.
        QTest::newRow("0.0") << QVariant(0.0) << 0;
        QTest::newRow("64.0") << QVariant(64.0) << 64;
        QTest::newRow("12.8") << QVariant(12.8) << 12;
        QTest::newRow("99.99") << QVariant(99.99) << 99;
        QTest::newRow("integer") << QVariant(37) << 37;
        QTest::newRow("fixed step") << QVariant(1) << 1;
    }
    void progressValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, shown);
        MainWindow w;
        w.progressDlgUpdate(QStringLiteral("4/4 Transfering to Pellmark..."), value);
        QCOMPARE(w.progressDlg->value(), shown);
        QCOMPARE(w.progressDlg->progressbar->value(), shown);
        QCOMPARE(w.progressDlg->infoLabel->text(), QStringLiteral("4/4 Transfering to Pellmark..."));
        QVERIFY(!w.progressDlg->isVisible()); // updates never show the dialog
    }

    void endOfJob_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QVariant>("res");
        QTest::addColumn<QString>("text"); // empty: no end box
        // Code 0 with the flag gives the success text and code 1 the failure text. Without the
        // flag, or with nothing given, no end box opens, though the dialog is still reset.
        QTest::newRow("success") << QVariant(0) << QVariant(true)
                                 << QStringLiteral("Finished, Please reboot Pellmark. ");
        QTest::newRow("failure") << QVariant(1) << QVariant(true)
                                 << QStringLiteral("Error Found      ");
        QTest::newRow("no result flag") << QVariant(0) << QVariant(false) << QString();
        QTest::newRow("nothing given") << QVariant() << QVariant() << QString();
    }
    void endOfJob()
    {
        QFETCH(QVariant, code);
        QFETCH(QVariant, res);
        QFETCH(QString, text);
        MainWindow w;
        w.progressDlg->show();
        w.progressDlgUpdate(QStringLiteral("Upgrading..."), 57);
        windowharness::BoxScript script;
        w.progressDlgClose(code, res);
        QVERIFY(!w.progressDlg->isVisible());
        QCOMPARE(w.progressDlg->text(), QStringLiteral("QUARN"));
        QCOMPARE(w.progressDlg->value(), 0);
        QCOMPARE(script.seen.size(), text.isEmpty() ? 0 : 1);
        if (text.isEmpty())
            return;
        QCOMPARE(script.seen.at(0).icon, QMessageBox::Information);
        QCOMPARE(script.seen.at(0).title, QStringLiteral("Done. "));
        QCOMPARE(script.seen.at(0).text, text);
        QCOMPARE(script.seen.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(script.seen.at(0).parentIsWindow);
    }

    // A finished job's caption and bar must not carry over: the second reset opens the dialog at
    // rest.
    void nextJobStartsFromRest()
    {
        MainWindow w;
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        w.onResetBtnClicked();
        w.progressDlgUpdate(QStringLiteral("3/4 Clear Current Number of Programmed"), 1);
        w.progressDlgClose(0, true);
        w.onResetBtnClicked();
        QVERIFY(w.progressDlg->isVisible());
        QCOMPARE(w.progressDlg->text(), QStringLiteral("QUARN"));
        QCOMPARE(w.progressDlg->value(), 0);
    }

    // Escape hides the dialog. Later updates leave it hidden, and the job's end still shows its
    // box.
    void escapedDialogStaysHidden()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        w.onResetBtnClicked();
        QVERIFY(w.progressDlg->isVisible());
        QTest::keyClick(w.progressDlg, Qt::Key_Escape);
        QVERIFY(!w.progressDlg->isVisible());
        w.progressDlgUpdate(QStringLiteral("4/4 Clear Flash..."), 0);
        QVERIFY(!w.progressDlg->isVisible());
        w.progressDlgClose(0, true);
        QCOMPARE(script.texts(), QStringList{QStringLiteral("Finished, Please reboot Pellmark. ")});
    }

    // Five clicks leave exactly one "to_quit" token, and none of them waits.
    void cancelPostsOneTokenAndNeverBlocks()
    {
        MainWindow w;
        QVERIFY(qn::QuitQueue->empty());
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(w.progressDlg->cancelBtn, Qt::LeftButton);
        QVERIFY(!qn::QuitQueue->empty());
        QCOMPARE(qn::QuitQueue->get(), QStringLiteral("to_quit"));
        QVERIFY(qn::QuitQueue->empty());
    }

    // With real modal boxes: the end of a failed job arrives while the
    // warning box is open, and the end box opens over it.
    void endBoxOpensOverTheWarning()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.progressDlg->show();
        QMetaObject::invokeMethod(&w, "onMsgChanged", Qt::QueuedConnection,
                                  Q_ARG(QVariant, QStringLiteral("Serail Port Not Opened")),
                                  Q_ARG(QVariant, QStringLiteral("Error")));
        QMetaObject::invokeMethod(&w, "progressDlgClose", Qt::QueuedConnection,
                                  Q_ARG(QVariant, 1), Q_ARG(QVariant, true));
        QStringList order;
        bool warningOpenUnderEndBox = false;
        QTimer poll;
        // Each tick answers the active modal box, so the end box is answered before the warning
        // beneath it.
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            order << box->windowTitle() + QLatin1Char('|') + box->text();
            if (box->windowTitle() == QStringLiteral("Done. ")) {
                // The warning must still be shown beneath the end box while the end box is the
                // active one.
                for (QMessageBox *other : w.findChildren<QMessageBox *>())
                    if (other != box && other->isVisible() && other->windowTitle() == "Error")
                        warningOpenUnderEndBox = true;
            }
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
        // Waits until both boxes have been answered.
        QTRY_COMPARE(order.size(), 2);
        poll.stop();
        QCOMPARE(order, QStringList({"Done. |Error Found      ", "Error|Serail Port Not Opened."}));
        QVERIFY(warningOpenUnderEndBox);
        QVERIFY(!w.progressDlg->isVisible());
    }
};

QTEST_MAIN(TestMainWindowJobs)
#include "tst_mainwindow_jobs.moc"
