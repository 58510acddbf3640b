#include "app/storewarnings.h"

#include "catalog/windowtext.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

namespace storewarnings {

namespace {

struct Warning {
    store::Failure failure;
    bool both = false; // the key and the store, in one folder for one reason
};

QList<Warning> said;
int shownCount = 0; // of `said`, those shown or written out
bool windowShown = false;
QPointer<QWidget> window;

// Worded when shown, so that one met before the translation was installed
// is shown translated too.
QString wording(const Warning &w)
{
    const store::Failure &f = w.failure;
    QString reason = qn::WindowText::tr(f.reason.toUtf8().constData());
    for (const QString &arg : f.args) // only the last may hold a "%"
        reason = reason.arg(arg);
    const QString file = QDir::toNativeSeparators(f.file);
    if (w.both)
        return qn::WindowText::tr("Neither the settings nor the key can be saved in %1: %2")
            .arg(QDir::toNativeSeparators(f.folder), reason);
    if (f.cause == store::Cause::Key)
        return f.text;
    if (f.what == store::Failure::Refused && file.isEmpty())
        return qn::WindowText::tr("The settings are neither read nor saved: %1").arg(reason);
    if (f.what == store::Failure::Refused)
        return qn::WindowText::tr("The settings in %1 are neither read nor saved: %2").arg(file, reason);
    if (f.what == store::Failure::NotRead)
        return qn::WindowText::tr("The settings in %1 cannot be read: %2").arg(file, reason);
    return qn::WindowText::tr("The settings could not be saved in %1: %2").arg(file, reason);
}

void sayPending()
{
    for (; shownCount < said.size(); ++shownCount) {
        const QString text = wording(said.at(shownCount));
        std::fprintf(stderr, "pkmanager: %s\n", text.toUtf8().constData());
        std::fflush(stderr);
        if (!window || !qobject_cast<QApplication *>(QCoreApplication::instance()))
            continue;
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok, window);
        box->setTextFormat(Qt::PlainText); // a file's name or key is no markup
        box->setAttribute(Qt::WA_QuitOnClose, false);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void onFailure(const store::Failure &failure)
{
    // One warning not yet shown says it for both.
    for (int i = shownCount; i < said.size(); ++i) {
        const store::Failure &f = said.at(i).failure;
        if (f.cause != failure.cause && f.what == store::Failure::NotSaved
            && failure.what == store::Failure::NotSaved && !f.folder.isEmpty()
            && QDir::cleanPath(f.folder) == QDir::cleanPath(failure.folder) && f.reason == failure.reason) {
            said[i].both = true;
            return;
        }
    }
    said << Warning{failure, false};
    if (windowShown)
        sayPending();
}

} // namespace

void install()
{
    store::setReporter(onFailure);
}

void showOver(QWidget *shown)
{
    window = shown;
    windowShown = true;
    sayPending();
}

void finish()
{
    store::user().finish();
    window = nullptr;
    windowShown = true;
    sayPending();
}

} // namespace storewarnings
