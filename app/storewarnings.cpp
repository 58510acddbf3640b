#include "app/storewarnings.h"

#include "catalog/qn.h"
#include "catalog/windowtext.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

namespace storewarnings {

namespace {

struct Warning {
    store::Failure failure;
    bool both = false; // the key and the store, in one folder for one reason
};

bool warned[2] = {false, false}; // by store::Cause
QList<Warning> said;              // in the order said
int shownCount = 0;               // of `said`, those shown or written out
bool windowShown = false;
QPointer<QWidget> window;

int index(store::Cause cause)
{
    return cause == store::Cause::Store ? 0 : 1;
}

// Worded when shown, so that a failure met before the translation was
// installed is shown translated too.
QString wording(const Warning &w)
{
    const store::Failure &f = w.failure;
    const QString reason = qn::WindowText::tr(f.reason.toUtf8().constData());
    if (w.both)
        return qn::WindowText::tr("Neither the settings nor the key can be saved in %1: %2")
            .arg(QDir::toNativeSeparators(f.folder), reason);
    if (f.cause == store::Cause::Key)
        return f.text;
    if (f.unread)
        return qn::WindowText::tr("The settings in %1 are neither read nor saved: %2")
            .arg(QDir::toNativeSeparators(f.file), reason);
    return qn::WindowText::tr("The settings could not be saved in %1: %2")
        .arg(QDir::toNativeSeparators(f.file), reason);
}

void showBox(const QString &text, QWidget *parent)
{
    if (!parent || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Says what no one has heard yet: on standard error, and in a box while the
// window is there.
void sayPending()
{
    for (; shownCount < said.size(); ++shownCount) {
        const QString text = wording(said.at(shownCount));
        std::fprintf(stderr, "pkmanager: %s\n", text.toUtf8().constData());
        std::fflush(stderr);
        showBox(text, window);
    }
}

bool samePlace(const store::Failure &a, const store::Failure &b)
{
    return !a.unread && !b.unread && !a.folder.isEmpty()
           && QDir::cleanPath(a.folder) == QDir::cleanPath(b.folder) && a.reason == b.reason;
}

void onFailure(const store::Failure &failure)
{
    bool &given = warned[index(failure.cause)];
    if (given)
        return;
    given = true;
    for (int i = 0; i < said.size(); ++i) {
        if (!samePlace(said.at(i).failure, failure))
            continue;
        // One warning says it for both; one shown already stands as it is.
        if (i >= shownCount)
            said[i].both = true;
        return;
    }
    said << Warning{failure, false};
    if (windowShown)
        sayPending();
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    store::setReporter(onFailure);
    if (!qn::settingsRefusal.isEmpty())
        onFailure({store::Cause::Store, true, qn::settingsFile, QString(), qn::settingsRefusal,
                   QString()});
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
