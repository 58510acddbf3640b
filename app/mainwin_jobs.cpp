// The job requests behind the three page buttons, and the feedback of a
// running job.
#include "app/mainwin.h"

#include "app/boxrunner.h"
#include "app/idcodeprobe.h"
#include "app/keylineedit.h"
#include "app/progressdlg.h"
#include "app/workerlauncher.h"
#include "catalog/qn.h"
#include "catalog/regularfile.h"
#include "link/devop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// Used by fileUsable only to choose which warning to give, never to decide whether a file is
// usable.
bool isExistingFile(const QString &path)
{
    // A folder counts as no file.
    return QFileInfo(path).isFile();
}

// The title shared by the boxes of warn and askToContinue.
const QString kWarning = QStringLiteral("Warning");

} // namespace

// The box lives on the stack and is run through BoxRunner, so the request that warns goes on only
// after the box is dismissed.
void MainWindow::warn(const QString &text, const QString &detail)
{
    QMessageBox box(QMessageBox::Warning, kWarning, text, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    BoxRunner::exec(box);
}

// The jobs read their files only after they have changed the box: a file
// that a job could not use is refused here, before any job.
bool MainWindow::fileUsable(const QString &path, qint64 maxBytes, const QString &notFound,
                            const QString &cannotSend)
{
    // An empty result means the file passed; any other text is the reason that the warnings quote.
    const QString fault = qn::checkContent(path, maxBytes);
    if (fault.isEmpty())
        return true;
    const QString name = QDir::toNativeSeparators(path);
    // For example, a path naming a folder warns with notFound and the detail "<folder>: <reason>".
    // An empty path warns with notFound alone. A readable file over maxBytes warns with cannotSend
    // filled with its name and reason.
    if (isExistingFile(path))
        warn(cannotSend.arg(name, fault));
    else
        warn(notFound, path.isEmpty() ? QString() : tr("%1: %2").arg(name, fault));
    return false;
}

bool MainWindow::askToContinue(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, kWarning, text,
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    // Any result other than Cancel counts as going on.
    return BoxRunner::exec(box) != QMessageBox::Cancel;
}

// The steps run in order: check the key, then read the bitstream's id code if a file is used, then
// collect the options, and only then start the job. Every failed check returns before a job
// starts.
void MainWindow::onConfigBtnClicked()
{
    if (readingIdcode)
        return;
    JobData data;

    // Only ASCII hexadecimal digits make a key that the box takes.
    const QString key = keyLineEdit->digits();
    // An empty result from digits() is taken as a key that is not whole. The request stops before
    // the file or options are looked at.
    if (key.isEmpty()) {
        warn(tr("The key must be 32 hexadecimal digits (0-9, A-F). Correct it, then press Config "
                "P.K. again."));
        return;
    }
    // kDigits is 32 (16 bytes at two digits each), so only a key of 32 '0's or 32 'F's asks for
    // confirmation.
    if (key == QString(KeyLineEdit::kDigits, QLatin1Char('0'))
        || key == QString(KeyLineEdit::kDigits, QLatin1Char('F'))) {
        if (!askToContinue(tr("Whole bits are 0/1, continue?")))
            return;
    }

    const bool hasFsFile = hasFsfileChkbox->isChecked();
    // Taken once, before the id code is read: the job must get the file
    // whose device was looked up.
    const QString path = fsLineEdit->text();
    if (hasFsFile) {
        // The job streams the bitstream: no file is too large for it.
        if (!fileUsable(path, std::numeric_limits<qint64>::max(),
                        tr("Not found bitStream(.fs) file"),
                        tr("The bitstream file %1 cannot be sent: %2")))
            return;
        QString idcode;
        // IdcodeProbe::read may let the window be closed while it waits; the guarded pointer tells
        // whether this object still exists afterwards.
        const QPointer<MainWindow> self(this);
        // While this is set, all three button handlers return at once. It must be cleared on every
        // path that goes on, or they stay dead.
        readingIdcode = true;
        IdcodeProbe::Outcome outcome;
        try {
            outcome = IdcodeProbe::read(path, this, idcode);
        } catch (const std::exception &e) {
            // Cleared before the warning, since the window is still in use here.
            readingIdcode = false;
            warn(tr("The bitstream file cannot be read: %1").arg(QString::fromUtf8(e.what())));
            return;
        }
        // The window may have been destroyed during the wait.
        if (!self)
            return;
        readingIdcode = false;
        // An abandoned read ends the request silently, with no warning.
        if (outcome == IdcodeProbe::Abandoned)
            return;
        // An id code of all zeros gets a confirmation. The lookup below runs with whatever id code
        // was read, and the device pointer goes into the job data.
        if (idcode == QLatin1String("00000000")
            && !askToContinue(tr("Unknown FPGA bitStream(.fs) file Selected, continue?")))
            return;
        data.insert(jobkey::device,
                    QVariant::fromValue<const qn::Device *>(qn::getDeviceByIdcode(idcode)));
    }

    const QVariant none;
    // An unchecked option is sent as an invalid QVariant. A checked one is sent as the number
    // vccRange maps the shown text to, or 0 for text that is not a key.
    const QVariant vcc1 = vcc1Checkbox->isChecked()
                              ? QVariant(vccRange.value(vcc1Combox->currentText()))
                              : none;
    const QVariant vcc2 = vcc2Checkbox->isChecked()
                              ? QVariant(vccRange.value(vcc2Combox->currentText()))
                              : none;
    // The index is sent plus one: the page's default second entry (index 1) is sent as 2.
    const QVariant verifyMethod =
        verifyCombox_checkbox->isChecked() ? QVariant(verifyCombox->currentIndex() + 1) : none;
    QVariant maxNumber = none;
    const QString number = lineEdit_number->text();
    // Blank means none. For example, "250" becomes 250, while "1,000", "-1" and "100000000" fail
    // the check and stop the request.
    if (!number.trimmed().isEmpty()) {
        // The validator lets through what the locale writes, group separators
        // included; only plain decimal digits are a number here.
        bool ok = false;
        const int value = number.toInt(&ok, 10);
        if (!ok || value < 0 || value > 99999999) {
            warn(tr("\"%1\" is not a number of programmings: enter a whole number from 0 to "
                    "99999999, digits only, or leave the field blank.")
                     .arg(number));
            return;
        }
        maxNumber = value;
    }
    // The delay is sent as the combo box's text, such as "3", not as a number.
    const QVariant delayTime = delay_checkbox->isChecked() ? QVariant(delay_combox->currentText())
                                                           : none;

    // The checkbox state and path are sent even when no file is used. The device key exists only
    // when a file was probed.
    data.insert(jobkey::hasFsFile, hasFsFile);
    data.insert(jobkey::fsfile, path);
    data.insert(jobkey::key, key);
    data.insert(jobkey::max_number, maxNumber);
    data.insert(jobkey::reset_number, checkBox_resetNumber->isChecked());
    data.insert(jobkey::vcc1, vcc1);
    data.insert(jobkey::vcc2, vcc2);
    data.insert(jobkey::verifyMethod, verifyMethod);
    data.insert(jobkey::delay_time, delayTime);
    startJob(Worker::type_config, data);
}

// Needs no input: it sends the all-'F' key, a limit of 0 and the reset flag, with an empty device
// and file.
void MainWindow::onResetBtnClicked()
{
    if (readingIdcode)
        return;
    JobData data;
    data.insert(jobkey::device, QVariant());
    data.insert(jobkey::fsfile, QVariant());
    data.insert(jobkey::key, QString(KeyLineEdit::kDigits, QLatin1Char('F')));
    data.insert(jobkey::max_number, 0);
    data.insert(jobkey::reset_number, true);
    startJob(Worker::type_reset, data);
}

void MainWindow::onWriteFwBtnClicked()
{
    if (readingIdcode)
        return;
    const QString path = lineEdit_binfile->text();
    // Unlike the bitstream, the firmware is capped at DevOp::kMaxFirmwareSize bytes.
    if (!fileUsable(path, DevOp::kMaxFirmwareSize, tr("Firmware file not found"),
                    tr("The firmware file %1 cannot be sent: %2")))
        return;
    JobData data;
    data.insert(jobkey::binfile, path);
    startJob(Worker::type_updateFW, data);
}

void MainWindow::startJob(const QString &kind, const JobData &data)
{
    // The dialog is shown before the worker exists. All three signals are connected before the
    // launch, so none can fire unheard.
    progressDlg->show();
    auto *worker = new Worker(kind, data);
    connect(worker->msgChanged, &WorkSignals::result, this, &MainWindow::onMsgChanged);
    connect(worker->progressChanged, &WorkSignals::result, this, &MainWindow::progressDlgUpdate);
    connect(worker->finished, &WorkSignals::result, this, &MainWindow::progressDlgClose);
    WorkerLauncher::start(worker);
}

void MainWindow::onMsgChanged(const QVariant &res1, const QVariant &res2)
{
    // res2 becomes the title and res1 the text, with a period added.
    QMessageBox box(QMessageBox::Warning, res2.toString(), res1.toString() + QLatin1Char('.'),
                    QMessageBox::Ok, this);
    BoxRunner::exec(box);
}

void MainWindow::progressDlgUpdate(const QVariant &text, const QVariant &value)
{
    progressDlg->setText(text.toString());
    // Whole percentages: an encryption percentage is cut to its whole part.
    int percent;
    // For example, 99.9 shows as 99 and 12.5 as 12. Integers and other types go through toInt.
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
        percent = int(std::trunc(value.toDouble()));
    else
        percent = value.toInt();
    progressDlg->setValue(percent);
}

void MainWindow::progressDlgClose(const QVariant &res1, const QVariant &res2)
{
    // Resets the caption and bar to the state the constructor leaves, ready for the next job.
    progressDlg->setText(QStringLiteral("QUARN"));
    progressDlg->setValue(0);
    progressDlg->close();
    // A false or missing res2 closes the dialog with no box. Otherwise res1 of exactly 0 reports
    // success, and any other number or a non-number reports an error.
    if (!res2.toBool())
        return;
    bool isCode = false;
    const int code = res1.toInt(&isCode);
    const QString text = isCode && code == 0 ? tr("Finished, Please reboot Pellmark. ")
                                             : tr("Error Found      ");
    QMessageBox box(QMessageBox::Information, tr("Done. "), text, QMessageBox::Ok, this);
    BoxRunner::exec(box);
}
