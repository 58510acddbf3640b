#include "app/settingsstore.h"

#include "app/storefile.h"
#include "catalog/qn.h"
#include "catalog/windowtext.h"

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <cstdio>

namespace settingsstore {

namespace {

bool warned[2] = {false, false}; // by Cause
QStringList pendingWarnings;      // said before the window was shown
bool windowShown = false;
QPointer<QWidget> window;

// The file was refused when the catalogue opened it, or later by a save.
bool refused = false;
// A change that no save has written yet.
bool unsaved = false;
int saveCount = 0;

// The bytes of one key character in Qt's INI form: letters, digits and
// "_-./" as they are, any other Latin-1 character as "%XX", the rest as
// "%UXXXX".
qint64 keyBytes(const QString &key)
{
    qint64 bytes = 0;
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
            || ch == '_' || ch == '-' || ch == '.' || ch == '/')
            bytes += 1;
        else
            bytes += ch <= 0xFF ? 3 : 6;
    }
    return bytes;
}

bool isHexDigit(ushort ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The bytes of a text value in Qt's INI form (no codec set): printable ASCII
// as it is, a quote or backslash escaped, a control character or any
// beyond ASCII as "\x" and its code in hex (six bytes beyond Latin-1); a
// hex digit right after such a code becomes "\x" and two digits. Then the
// quotes and the marks Qt may add ("@String(...)", a doubled "@").
qint64 textBytes(const QString &text)
{
    qint64 bytes = 11;
    bool afterCode = false;
    for (const QChar c : text) {
        const ushort ch = c.unicode();
        if (afterCode && isHexDigit(ch)) {
            bytes += 4;
            continue;
        }
        afterCode = ch <= 0x1F || ch >= 0x7F;
        if (ch == 0)
            bytes += 2; // "\0"
        else if (afterCode)
            bytes += 2 + (ch < 0x10 ? 1 : ch < 0x100 ? 2 : ch < 0x1000 ? 3 : 4);
        else
            bytes += ch == '"' || ch == '\\' ? 2 : 1;
    }
    return bytes;
}

// A value that is no text, as Qt writes it: its stream form as Latin-1
// inside "@Variant(...)" (a byte array as it is, inside "@ByteArray(...)").
qint64 rawValueBytes(const QVariant &value)
{
    QByteArray raw;
    if (value.userType() == QMetaType::QByteArray) {
        raw = value.toByteArray();
    } else {
        QDataStream out(&raw, QIODevice::WriteOnly);
        out.setVersion(value.userType() == QMetaType::QDateTime ? QDataStream::Qt_5_6
                                                                : QDataStream::Qt_4_0);
        out << value;
    }
    return 12 + textBytes(QString::fromLatin1(raw.constData(), raw.size()));
}

qint64 itemBytes(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
        return textBytes(value.toString());
    default:
        return rawValueBytes(value);
    }
}

qint64 valueBytes(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        qint64 bytes = 10; // "@Invalid()" for an empty list
        const QVariantList items = value.toList();
        for (const QVariant &item : items)
            bytes += itemBytes(item) + 2; // ", "
        return bytes;
    }
    return itemBytes(value);
}

void showBox(const QString &text, QWidget *parent)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void warn(Cause cause, const QString &text, QWidget *parent)
{
    bool &given = warned[cause == Cause::Store ? 0 : 1];
    if (given)
        return;
    given = true;
    std::fprintf(stderr, "pkmanager: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    if (!windowShown)
        pendingWarnings << text;
    else if (parent || window)
        showBox(text, parent ? parent : window.data());
}

QString refusalReason(qn::StoreRefusal refusal)
{
    if (refusal == qn::StoreRefusal::TooLarge)
        return qn::WindowText::tr("it is larger than %1 MB")
            .arg(qn::kMaxSettingsFileSize >> 20);
    return qn::WindowText::tr("it is not a regular file");
}

// Writes the store out now; warns when that failed.
void save()
{
    ++saveCount;
    unsaved = true;
    if (refused)
        return;
    const QString file = qn::settingsFile;
    const QByteArray before = storefile::stamp(file);
    if (!before.isNull()) {
        // It may have been swapped since it was read.
        const qn::StoreRefusal refusal = qn::refusalOf(file);
        if (refusal != qn::StoreRefusal::None) {
            refused = true;
            warnNotSaved(Cause::Store, refusalReason(refusal));
            return;
        }
        // Qt 5 takes a short write while it saves the store for a whole
        // one, so the store is only saved once a trial showed that it fits.
        const QString trialError = storefile::trialError(file, sizeBound(*qn::settings));
        if (!trialError.isEmpty()) {
            warnNotSaved(Cause::Store, trialError);
            return;
        }
    }
    qn::settings->sync();
    // status() keeps the first error of the store's life, such as a file
    // that was malformed when it was read; a file replaced by this save
    // tells that the save went well.
    if (qn::settings->status() != QSettings::NoError
        && (before.isNull() || storefile::stamp(file) == before)) {
        warnNotSaved(Cause::Store,
                     qn::WindowText::tr("it cannot be written"));
        return;
    }
    unsaved = false;
}

// Qt asks for a write-back (UpdateRequest) after each change, the key's
// among them; each goes through save(), as the one at the end does.
class WriteBack : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != qn::settings || event->type() != QEvent::UpdateRequest)
            return false;
        save();
        return true;
    }
};

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    qn::settings->installEventFilter(new WriteBack(qn::settings));
    if (qn::settingsRefusal == qn::StoreRefusal::None)
        return;
    refused = true;
    warn(Cause::Store,
         qn::WindowText::tr("The settings in %1 are neither read nor saved: %2")
             .arg(QDir::toNativeSeparators(qn::settingsFile), refusalReason(qn::settingsRefusal)),
         nullptr);
}

void warnNotSaved(Cause cause, const QString &reason, QWidget *parent)
{
    warn(cause,
         qn::WindowText::tr("The settings could not be saved in %1: %2")
             .arg(QDir::toNativeSeparators(qn::settingsFile), reason),
         parent);
}

void showWarningsOver(QWidget *shown)
{
    window = shown;
    windowShown = true;
    for (const QString &text : qAsConst(pendingWarnings))
        showBox(text, shown);
    pendingWarnings.clear();
}

void finish()
{
    const int before = saveCount;
    QCoreApplication::sendPostedEvents(qn::settings, QEvent::UpdateRequest);
    if (saveCount == before && unsaved)
        save();
}

qint64 sizeBound(const QSettings &settings)
{
    qint64 bound = 16; // "[General]"
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        // "=", the line's end, and a section of its own: "[", "%", "]" and
        // a blank line before it.
        bound += keyBytes(key) + valueBytes(settings.value(key)) + 8;
    }
    return bound;
}

} // namespace settingsstore
