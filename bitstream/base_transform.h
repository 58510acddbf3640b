#pragma once
// Tools for base conversion: exact conversions between binary, decimal and
// hexadecimal digit texts of any length. An empty text or a character outside
// the base throws qn::ConversionError naming the function and the fault.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace base_transform {

// The digits "0" to "9" and "A" to "F"; an entry's index is its value.
extern const QStringList base;

QString bin2dec(const QString &text);
QString hex2dec(const QString &text);
QString dec2bin(const QString &decimal);
QString dec2bin(quint64 value);
QString dec2hex(const QString &decimal);
QString dec2hex(quint64 value);
QString hex2bin(const QString &text);
QString bin2hex(const QString &text);

// The same on Latin-1 byte texts, for callers that keep large files out of
// UTF-16.
QByteArray bin2dec(const QByteArray &text);
QByteArray bin2hex(const QByteArray &text);

// The value of one digit in the given radix (2, 10 or 16; hex digits in
// either case), or -1 when the character is no digit of that radix.
int digitValue(QChar c, int radix = 16);

} // namespace base_transform
