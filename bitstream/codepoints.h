#pragma once
// The characters of one line as the file has them: counted by code point,
// so that a character beyond U+FFFF counts once and is never cut in two. An
// ASCII line is held as bytes, any other as one code point an entry.
#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVector>

class CodePoints {
public:
    CodePoints() = default;
    // Any text.
    explicit CodePoints(const QString &text);
    // ASCII bytes, looked at in place: they must outlive the object.
    static CodePoints ascii(const char *data, int size);
    // UTF-8 text, every character kept as read: a leading byte-order mark
    // and a NUL are characters like any other.
    static CodePoints fromUtf8(const QByteArray &utf8);

    int size() const { return m_size; }
    // Drops the last n characters.
    void chop(int n) { m_size = qMax(0, m_size - n); }
    // The bytes of an ASCII line; null for any other.
    const char *asciiData() const { return m_isWide ? nullptr : bytes(); }
    uint at(int i) const;
    bool operator==(QLatin1String text) const;

    // Like QString::mid, counted in characters; reversed gives the
    // characters last first.
    QString mid(int from, int n = -1, bool reversed = false) const;

private:
    const char *bytes() const { return m_view ? m_view : m_own.constData(); }

    const char *m_view = nullptr; // ASCII looked at in place
    QByteArray m_own;             // ASCII held here
    QVector<uint> m_wide;         // any other text
    bool m_isWide = false;
    int m_size = 0;
};

// A character as an error text shows it: quoted when it has a picture of its
// own ('2', 'é', or one beyond U+FFFF, whole) or is the plain space, else by
// its code point (U+0000, U+FEFF, a lone surrogate, and every other blank
// or separator: U+00A0, U+3000, U+2028).
QString describeCharacter(uint codePoint);
