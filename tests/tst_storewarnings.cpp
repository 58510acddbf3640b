// The store's warnings in the window: the key and the store failing in one
// folder for one reason are one warning while none is shown yet; once a
// warning is shown, a later failure is a warning of its own.
#include "app/storewarnings.h"
#include "store/store.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

namespace {

const QString kFolder = QStringLiteral("/home/u/.config/QUARN");
const QString kReason = QStringLiteral("No space left on device");

store::Failure failure(store::Cause cause)
{
    const bool key = cause == store::Cause::Key;
    return {cause,
            store::Failure::NotSaved,
            kFolder + (key ? QStringLiteral("/Programmer.masterkey") : QStringLiteral("/Programmer.conf")),
            kFolder,
            kReason,
            {},
            key ? QStringLiteral("The per-user master key cannot be read or created.") : QString()};
}

// The texts of the warning boxes open now; closes them.
QStringList takeBoxes()
{
    QStringList texts;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible()) {
            texts << box->text();
            box->close();
        }
    }
    return texts;
}

} // namespace

class TestStoreWarnings : public QObject {
    Q_OBJECT
    QWidget window;

private Q_SLOTS:
    void initTestCase() { storewarnings::install(); }

    void bothBeforeTheWindowAreOneWarning()
    {
        store::fail(failure(store::Cause::Store));
        store::fail(failure(store::Cause::Key));
        window.show();
        storewarnings::showOver(&window);
        QCOMPARE(takeBoxes(), QStringList{QStringLiteral("Neither the settings nor the key can be saved in %1: %2")
                                              .arg(kFolder, kReason)});
        store::worked(store::Cause::Store);
        store::worked(store::Cause::Key);
    }

    void oneAfterAShownWarningIsItsOwn()
    {
        store::fail(failure(store::Cause::Store));
        QCOMPARE(takeBoxes().size(), 1);
        store::fail(failure(store::Cause::Key));
        QCOMPARE(takeBoxes(), QStringList{failure(store::Cause::Key).text});
    }
};

QTEST_MAIN(TestStoreWarnings)
#include "tst_storewarnings.moc"
