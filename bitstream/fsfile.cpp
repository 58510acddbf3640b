#include "bitstream/fsfile.h"

#include "bitstream/base_transform.h"
#include "catalog/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCodec>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kMaxPiece = 1 << 20;
const char kEncryptionMarker[] = "1010010111001011";

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// "00" to "FF", shared by every image entry.
const QString &byteText(int value)
{
    static const std::vector<QString> table = [] {
        std::vector<QString> t;
        t.reserve(256);
        for (int v = 0; v < 256; ++v)
            t.push_back(QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper());
        return t;
    }();
    return table[static_cast<size_t>(value)];
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return c - 'A' + 10; // bin2hex writes capitals only
}

// Appends a capital hexadecimal text cut into pieces of two from the left;
// an odd last piece has one digit.
void appendPairs(QStringList &out, const QByteArray &hex)
{
    const int n = hex.size();
    int i = 0;
    for (; i + 1 < n; i += 2)
        out.append(byteText(hexValue(hex[i]) * 16 + hexValue(hex[i + 1])));
    if (i < n)
        out.append(QString(QLatin1Char(hex[i])));
}

QByteArray readWhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw qn::FileError(QStringLiteral("Cannot open \"%1\": %2").arg(shown(path), f.errorString()));
    QByteArray all;
    char piece[65536];
    for (;;) {
        const qint64 n = f.read(piece, sizeof piece);
        if (n < 0)
            throw qn::FileError(QStringLiteral("Cannot read \"%1\": %2").arg(shown(path), f.errorString()));
        if (n == 0)
            break;
        all.append(piece, static_cast<int>(n));
    }
    return all;
}

bool startsWithComment(const char *p, int n) { return n >= 2 && p[0] == '/' && p[1] == '/'; }

// A line's characters as the file has them: one per code point, so that a
// character beyond U+FFFF counts once and is never cut in two.
class Chars {
public:
    explicit Chars(const QString &text) : m_text(text)
    {
        for (QChar c : text)
            if (c.isSurrogate()) {
                m_ucs4 = text.toUcs4();
                m_wide = true;
                break;
            }
    }
    int size() const { return m_wide ? m_ucs4.size() : m_text.size(); }
    // Like QString::mid, counted in characters.
    QString mid(int from, int n = -1) const
    {
        if (!m_wide)
            return m_text.mid(from, n);
        if (from >= m_ucs4.size())
            return QString();
        const int avail = m_ucs4.size() - from;
        const int len = n < 0 || n > avail ? avail : n;
        return QString::fromUcs4(m_ucs4.constData() + from, len);
    }

private:
    QString m_text;
    QVector<uint> m_ucs4;
    bool m_wide = false;
};

} // namespace

// ---------------------------------------------------------------------------

namespace bitpack {

int pack(const char *digits, int n, unsigned char *out)
{
    int i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, digits + i, 8);
        // Every byte 0x30 or 0x31; then gather the eight low bits, the first
        // character into the top bit.
        if ((w & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull)
            break;
        *out++ = static_cast<unsigned char>(((w & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
    }
#endif
    unsigned acc = 0;
    int k = 0;
    for (; i < n; ++i) {
        const char c = digits[i];
        if (c != '0' && c != '1')
            return i;
        acc = (acc << 1) | unsigned(c - '0');
        if (++k == 8) {
            *out++ = static_cast<unsigned char>(acc);
            acc = 0;
            k = 0;
        }
    }
    if (k)
        *out = static_cast<unsigned char>(acc << (8 - k));
    return -1;
}

void unpack(const unsigned char *bytes, int n, char *digits)
{
    static const auto table = [] {
        std::vector<char> t(256 * 8);
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                t[static_cast<size_t>(v * 8 + b)] = char('0' + ((v >> (7 - b)) & 1));
        return t;
    }();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        std::memcpy(digits + i, table.data() + *bytes++ * 8, 8);
    if (i < n)
        std::memcpy(digits + i, table.data() + *bytes * 8, static_cast<size_t>(n - i));
}

} // namespace bitpack

void FsLines::reserveText(qint64 bytes)
{
    const qint64 want = bytes / 8 + 4096;
    if (want < std::numeric_limits<int>::max() / 2)
        m_store.reserve(static_cast<int>(want));
}

bool FsLines::appendBinary(const char *data, int size)
{
    const qint64 offset = m_store.size();
    const int packedSize = (size + 7) / 8;
    if (offset + packedSize >= std::numeric_limits<int>::max())
        throw qn::FileError(QStringLiteral("The bitstream file is too large"));
    m_store.resize(static_cast<int>(offset) + packedSize);
    auto *out = reinterpret_cast<unsigned char *>(m_store.data() + offset);
    if (bitpack::pack(data, size, out) >= 0) {
        m_store.resize(static_cast<int>(offset));
        return false;
    }
    m_entries.push_back({offset, size, true});
    return true;
}

void FsLines::append(const char *data, int size)
{
    if (appendBinary(data, size))
        return;
    const qint64 offset = m_store.size();
    if (offset + size >= std::numeric_limits<int>::max())
        throw qn::FileError(QStringLiteral("The bitstream file is too large"));
    m_store.append(data, size);
    m_entries.push_back({offset, size, false});
}

QByteArray FsLines::at(int i) const
{
    const Entry &e = m_entries.at(static_cast<size_t>(i));
    if (!e.packed)
        return m_store.mid(static_cast<int>(e.offset), e.length);
    QByteArray text(e.length, Qt::Uninitialized);
    bitpack::unpack(reinterpret_cast<const unsigned char *>(m_store.constData() + e.offset), e.length, text.data());
    return text;
}

QList<QByteArray> FsLines::toList() const
{
    QList<QByteArray> out;
    out.reserve(size());
    for (int i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}

// ---------------------------------------------------------------------------

FsLineReader::FsLineReader(const QString &path) : m_path(path), m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw qn::FileError(QStringLiteral("Cannot open \"%1\": %2").arg(shown(path), m_file.errorString()));
    m_buf.resize(static_cast<size_t>(std::clamp<qint64>(m_file.size() + 1, 4096, kMaxPiece)));
}

bool FsLineReader::fill()
{
    const int cap = static_cast<int>(m_buf.size());
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        m_lf = m_cr = -1;
        m_lfFrom = m_crFrom = 0;
    } else if (cap - m_end < cap / 4 && m_begin > 0) {
        const int shift = m_begin;
        std::memmove(m_buf.data(), m_buf.data() + shift, static_cast<size_t>(m_end - shift));
        m_end -= shift;
        m_begin = 0;
        m_lf = m_lf >= shift ? m_lf - shift : -1;
        m_cr = m_cr >= shift ? m_cr - shift : -1;
        m_lfFrom = std::max(0, m_lfFrom - shift);
        m_crFrom = std::max(0, m_crFrom - shift);
    }
    if (static_cast<int>(m_buf.size()) - m_end < static_cast<int>(m_buf.size()) / 4) {
        if (m_buf.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2))
            throw qn::FileError(QStringLiteral("Cannot read \"%1\": a line is too long").arg(shown(m_path)));
        m_buf.resize(m_buf.size() * 2);
    }
    const qint64 n = m_file.read(m_buf.data() + m_end, static_cast<qint64>(m_buf.size()) - m_end);
    if (n < 0)
        throw qn::FileError(QStringLiteral("Cannot read \"%1\": %2").arg(shown(m_path), m_file.errorString()));
    if (n == 0) {
        m_eof = true;
        return false;
    }
    m_end += static_cast<int>(n);
    return true;
}

bool FsLineReader::next(const char *&data, int &size)
{
    for (;;) {
        const char *buf = m_buf.data();
        // Line-end positions are remembered between calls, so a file with
        // only one kind of line end is searched once, not once per line.
        if (m_lf < m_begin) {
            const int from = std::max(m_lfFrom, m_begin);
            const void *p = std::memchr(buf + from, '\n', static_cast<size_t>(m_end - from));
            if (p) {
                m_lf = static_cast<int>(static_cast<const char *>(p) - buf);
            } else {
                m_lf = -1;
                m_lfFrom = m_end;
            }
        }
        if (m_cr < m_begin) {
            const int from = std::max(m_crFrom, m_begin);
            const void *p = std::memchr(buf + from, '\r', static_cast<size_t>(m_end - from));
            if (p) {
                m_cr = static_cast<int>(static_cast<const char *>(p) - buf);
            } else {
                m_cr = -1;
                m_crFrom = m_end;
            }
        }
        int eol = m_lf >= m_begin ? m_lf : -1;
        if (m_cr >= m_begin && (eol < 0 || m_cr < eol))
            eol = m_cr;
        if (eol >= 0) {
            int after = eol + 1;
            if (buf[eol] == '\r') {
                if (after == m_end && !m_eof) {
                    fill(); // an LF may follow in the next piece
                    continue;
                }
                if (after < m_end && buf[after] == '\n')
                    ++after;
            }
            data = buf + m_begin;
            size = eol - m_begin;
            m_begin = after;
            ++m_lineNumber;
            return true;
        }
        if (m_eof) {
            if (m_begin == m_end)
                return false;
            data = buf + m_begin;
            size = m_end - m_begin;
            m_begin = m_end;
            ++m_lineNumber;
            return true;
        }
        fill();
    }
}

void FsLineReader::trim(const char *&data, int &size)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (size > 0 && blank(data[0])) {
        ++data;
        --size;
    }
    while (size > 0 && blank(data[size - 1]))
        --size;
}

bool FsLineReader::isAscii(const char *data, int size)
{
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) & 0x80)
            return false;
    return true;
}

QByteArray FsLineReader::decodeLine(const char *data, int size) const
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    // A byte-order mark is a character like any other here.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(data, size, &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw qn::FileError(QStringLiteral("Cannot read \"%1\": line %2 is not valid %3 text")
                                .arg(shown(m_path))
                                .arg(m_lineNumber)
                                .arg(QString::fromLatin1(codec->name())));
    return text.toUtf8();
}

// ---------------------------------------------------------------------------

FsFile::FsFile(const QString &fsFileName)
    : fsFileName(fsFileName),
      lines(fsFileName.endsWith(QLatin1String(".fs")) ? readlines(fsFileName) : FsLines())
{
}

FsLines FsFile::readlines(const QString &fsFileName)
{
    FsLines out;
    if (!QFileInfo::exists(fsFileName))
        return out;
    FsLineReader reader(fsFileName);
    out.reserveText(reader.fileSize());
    const char *p;
    int n;
    while (reader.next(p, n)) {
        FsLineReader::trim(p, n);
        if (startsWithComment(p, n))
            continue;
        if (out.appendBinary(p, n))
            continue;
        if (FsLineReader::isAscii(p, n))
            out.append(p, n);
        else
            out.append(reader.decodeLine(p, n));
    }
    return out;
}

bool FsFile::isEncrypted() const
{
    if (lines.isEmpty())
        return true;
    if (lines.size() < 3)
        throw qn::IndexError(QStringLiteral("The bitstream file \"%1\" has only %2 data line(s); "
                                            "its encryption marker belongs in data line 2")
                                 .arg(shown(fsFileName))
                                 .arg(lines.size()));
    return lines.at(2).contains(kEncryptionMarker);
}

QString FsFile::binaryField(int index, int from, const char *what) const
{
    const QString part = Chars(QString::fromUtf8(lines.at(index))).mid(from);
    try {
        return base_transform::bin2hex(part);
    } catch (const qn::ConversionError &e) {
        throw qn::ConversionError(QStringLiteral("The %1 in data line %2 of the bitstream file \"%3\" "
                                                 "is not a binary number (%4)")
                                      .arg(QLatin1String(what))
                                      .arg(index)
                                      .arg(shown(fsFileName), e.text()));
    }
}

QString FsFile::idcode() const
{
    if (isEncrypted())
        return QStringLiteral("00000000");
    if (lines.size() < 4)
        throw qn::IndexError(QStringLiteral("The bitstream file \"%1\" has only %2 data lines; "
                                            "its id code belongs in data line 3")
                                 .arg(shown(fsFileName))
                                 .arg(lines.size()));
    return binaryField(3, 32, "id code");
}

QString FsFile::chksum() const
{
    if (isEncrypted())
        return QStringLiteral("0000");
    return binaryField(0, 0, "checksum");
}

QString FsFile::usercode() const
{
    if (isEncrypted())
        return QStringLiteral("00000000");
    if (lines.size() < 5)
        throw qn::IndexError(QStringLiteral("The bitstream file \"%1\" has only %2 data lines; "
                                            "its user code belongs in the fifth data line from the end")
                                 .arg(shown(fsFileName))
                                 .arg(lines.size()));
    return binaryField(lines.size() - 5, 32, "user code");
}

QStringList FsFile::binEntries(const QString &binFileName)
{
    QByteArray bytes = readWhole(binFileName);
    if (bytes.size() % 16)
        bytes.append(QByteArray(16 - bytes.size() % 16, '\0'));
    QStringList out;
    out.reserve(bytes.size());
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int word = 0; word < bytes.size(); word += 4)
        for (int k = 3; k >= 0; --k)
            out.append(byteText(b[word + k]));
    return out;
}

QStringList FsFile::iniEntries(const QString &iniFileName)
{
    QStringList out;
    FsLineReader reader(iniFileName);
    const char *p;
    int n;
    while (reader.next(p, n)) {
        FsLineReader::trim(p, n);
        const Chars line(FsLineReader::isAscii(p, n) ? QString::fromLatin1(p, n)
                                                     : QString::fromUtf8(reader.decodeLine(p, n)));
        const Chars formed(line.mid(24, 8) + line.mid(16, 8) + line.mid(8, 8) + line.mid(0, 8));
        for (int i = 0; i < formed.size(); i += 2)
            out.append(formed.mid(i, 2).toUpper());
    }
    return out;
}

QStringList FsFile::contents(const QString &fsFileName)
{
    QStringList out;
    if (fsFileName.endsWith(QLatin1String(".bin"))) {
        out = binEntries(fsFileName);
    } else if (fsFileName.endsWith(QLatin1String(".ini"))) {
        out = iniEntries(fsFileName);
    } else if (fsFileName.endsWith(QLatin1String(".fs"))) {
        for (int i = 0; i < 20; ++i)
            out.append(byteText(0xFF));
        FsLineReader reader(fsFileName);
        const char *p;
        int n;
        while (reader.next(p, n)) {
            FsLineReader::trim(p, n);
            if (startsWithComment(p, n))
                continue;
            try {
                if (FsLineReader::isAscii(p, n))
                    appendPairs(out, base_transform::bin2hex(QByteArray::fromRawData(p, n)));
                else
                    appendPairs(out, base_transform::bin2hex(QString::fromUtf8(reader.decodeLine(p, n))).toLatin1());
            } catch (const qn::ConversionError &e) {
                throw qn::ConversionError(QStringLiteral("Line %1 of the bitstream file \"%2\" is not a "
                                                         "binary data line (%3)")
                                              .arg(reader.lineNumber())
                                              .arg(shown(fsFileName), e.text()));
            }
        }
    } else {
        return out;
    }
    if (out.size() % 256) {
        const int fill = 256 - out.size() % 256;
        out.reserve(out.size() + fill);
        for (int i = 0; i < fill; ++i)
            out.append(byteText(0xFF));
    }
    return out;
}
