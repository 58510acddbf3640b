/*
 * Tests FsFile's queries on .fs text images (encryption flag, id code, checksum, user code), its
 * line reading, its conversion of .fs, .bin and .ini files to lists of hex byte entries, and the
 * bitpack and line-reader helpers it depends on. Each data-driven slot has a _data partner whose
 * rows become fixture files, which write() puts into fresh numbered folders under one temporary
 * directory so names can repeat. Expected answers are strings, and outcome() turns a thrown
 * qn::Error into "!" plus its kind, so value rows and error rows share one column. The pipe tests
 * use pktest helpers to bound how long a read may block, so a blocking open fails the test instead
 * of hanging it.
 */
#include "bitstream/bitpack.h"
#include "bitstream/fsfile.h"
#include "bitstream/fslinereader.h"
#include "catalog/errors.h"
#include "support/fsgen.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <unistd.h>

namespace {

// Expands each hex digit to four binary digits, most significant first: "A" gives "1010" and "F0"
// gives "11110000"; a character that is not a hex digit parses as 0 and gives "0000".
QByteArray bits(const char *hex)
{
    QByteArray out;
    for (const char *p = hex; *p; ++p) {
        const int v = QString(QLatin1Char(*p)).toInt(nullptr, 16);
        for (int b = 3; b >= 0; --b)
            out += char('0' + ((v >> b) & 1));
    }
    return out;
}

// Appends eol after every line, the last one included; an empty list gives an empty array.
QByteArray joined(const QList<QByteArray> &lines, const QByteArray &eol = "\n")
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + eol;
    return out;
}

// The value, or "!" and the error kind.
QString outcome(const std::function<QString()> &f)
{
    try {
        return f();
    } catch (const qn::Error &e) {
        // Any qn::Error subclass is caught, so a row can expect, for example, "!IndexError" or
        // "!ConversionError" in the same column as a value.
        return QStringLiteral("!") + QLatin1String(e.typeName());
    }
}

// Joins n copies with single spaces; n of 0 gives an empty string, which the contents test reads
// as no entries.
QString repeated(const QString &entry, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << entry;
    return l.join(' ');
}

QString fillFF(int n) { return repeated(QStringLiteral("FF"), n); }

// Independent splitting: LF, CR LF or CR ends a line; blanks stripped;
// comment lines dropped.
QList<QByteArray> referenceLines(const QByteArray &all)
{
    QList<QByteArray> out;
    QByteArray cur;
    // pending is true while characters follow the last line end, so text without a final end still
    // makes a line, while a file that ends in a line end adds no empty line after it.
    bool pending = false;
    auto push = [&] {
        // Only trimmed lines that start with "//" are dropped; a blank line stays as an empty
        // entry and a line such as "/1" stays as data.
        const QByteArray t = cur.trimmed();
        if (!t.startsWith("//"))
            out.append(t);
        cur.clear();
    };
    for (int i = 0; i < all.size(); ++i) {
        const char c = all[i];
        if (c == '\n') {
            push();
            pending = false;
        } else if (c == '\r') {
            push();
            // CR LF is consumed as a single end, while LF CR and CR CR each stay two ends.
            if (i + 1 < all.size() && all[i + 1] == '\n')
                ++i;
            pending = false;
        } else {
            cur += c;
            pending = true;
        }
    }
    if (pending)
        push();
    return out;
}

const QByteArray L0 = "1111000010100101"; // checksum F0A5
const QByteArray L1 = "0000000011111111";
const QByteArray L2 = "0000111100001111";
const QByteArray L3 = QByteArray(32, '0') + bits("F032B238");
const QByteArray U = QByteArray(32, '1') + bits("12345678");
const QByteArray T = "0101010101010101";
const QList<QByteArray> kPlain = {"//header comment", "  // indented comment", L0, L1, L2, L3, "0110", U, T, T, T, T};

} // namespace

// Qt Test runs each slot once per row that its _data partner adds; initTestCase runs before all of
// them.
class TestFsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void questions_data();
    void questions();
    void readlinesExact_data();
    void readlinesExact();
    void readlinesAcrossPieces_data();
    void readlinesAcrossPieces();
    void unreadable_data();
    void unreadable();
    void pipeRefused_data();
    void pipeRefused();
    void swappedForPipe_data();
    void swappedForPipe();
    void contents_data();
    void contents();
    void contentsErrors_data();
    void contentsErrors();
    void bitPacking_data();
    void bitPacking();
    void undecodableByte_data();
    void undecodableByte();

private:
    QString write(const QString &name, const QByteArray &bytes);
    // Root for all fixtures; QTemporaryDir removes it with its contents when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    int m_count = 0;
};

// Without a temporary directory no fixture could be written, so the run stops here.
void TestFsFile::initTestCase() { QVERIFY(m_dir.isValid()); }

// Each fixture in its own folder so that names may repeat across rows.
QString TestFsFile::write(const QString &name, const QByteArray &bytes)
{
    // m_count numbers the folders 1, 2, 3 in call order; the "absent/" folder used by some rows is
    // never one of them, so paths inside it never exist.
    const QString dir = m_dir.filePath(QString::number(++m_count));
    QDir().mkpath(dir);
    const QString path = dir + '/' + name;
    QFile f(path);
    // A fixture that cannot be written in full aborts the whole run instead of letting rows pass
    // on a partial file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

void TestFsFile::questions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("encrypted");
    QTest::addColumn<QString>("idcode");
    QTest::addColumn<QString>("chksum");
    QTest::addColumn<QString>("usercode");

    const QByteArray plain = joined(kPlain);
    // The CR LF and lone CR rows must give exactly the answers of the LF row.
    QTest::newRow("plain, LF") << "a.fs" << plain << "false" << "F032B238" << "F0A5" << "12345678";
    QTest::newRow("CR LF") << "a.fs" << joined(kPlain, "\r\n") << "false" << "F032B238" << "F0A5" << "12345678";
    QTest::newRow("lone CR") << "a.fs" << joined(kPlain, "\r") << "false" << "F032B238" << "F0A5" << "12345678";
    {
        QByteArray padded;
        for (const QByteArray &l : kPlain)
            padded += " \t" + l + "\t  \n";
        padded.chop(1); // no line end after the last line
        QTest::newRow("blanks around lines, no final line end")
            << "a.fs" << padded << "false" << "F032B238" << "F0A5" << "12345678";
    }
    // Only a name ending in lower-case .fs is read; another ending, a missing file, or a file with
    // no data lines answers encrypted with a zero id code, checksum and user code instead of an
    // error.
    QTest::newRow("upper-case .FS") << "a.FS" << plain << "true" << "00000000" << "0000" << "00000000";
    QTest::newRow("mixed-case .Fs") << "a.Fs" << plain << "true" << "00000000" << "0000" << "00000000";
    QTest::newRow("missing .fs") << "a.fs" << QByteArray() << "true" << "00000000" << "0000" << "00000000";
    QTest::newRow("only comments") << "a.fs" << QByteArray("//a\n  //b\r\n") << "true" << "00000000" << "0000" << "00000000";
    QTest::newRow("empty file") << "a.fs" << QByteArray("") << "true" << "00000000" << "0000" << "00000000";
    {
        QList<QByteArray> l = kPlain;
        l[4] = "0011" + QByteArray("1010010111001011") + "01";
        QTest::newRow("marker inside data line 2") << "a.fs" << joined(l) << "true" << "00000000" << "0000" << "00000000";
    }
    {
        QList<QByteArray> l = kPlain;
        l.insert(2, "");
        // Every place moves by one: data line 0 is empty, data line 3 is L2.
        QTest::newRow("blank line after the header")
            << "a.fs" << joined(l) << "false" << "!ConversionError" << "!ConversionError" << "12345678";
    }
    {
        QList<QByteArray> l = kPlain;
        l.insert(2, "/not a comment");
        QTest::newRow("single slash makes a data line")
            << "a.fs" << joined(l) << "false" << "!ConversionError" << "!ConversionError" << "12345678";
    }
    {
        const QByteArray first = QByteArray(32, '1') + bits("CAFEF00D");
        QTest::newRow("exactly five data lines: user code from data line 0")
            << "a.fs" << joined({first, L1, L2, L3, T}) << "false" << "F032B238" << "FFFFFFFFCAFEF00D" << "CAFEF00D";
    }
    QTest::newRow("four data lines") << "a.fs" << joined({L0, L1, L2, L3}) << "false" << "F032B238" << "F0A5" << "!IndexError";
    QTest::newRow("three data lines") << "a.fs" << joined({L0, L1, L2}) << "false" << "!IndexError" << "F0A5" << "!IndexError";
    QTest::newRow("two data lines") << "a.fs" << joined({"//c", L0, L1}) << "!IndexError" << "!IndexError" << "!IndexError" << "!IndexError";
    QTest::newRow("one data line") << "a.fs" << joined({L0}) << "!IndexError" << "!IndexError" << "!IndexError" << "!IndexError";
    {
        QList<QByteArray> l = kPlain;
        l[5] = QByteArray(32, '0');
        QTest::newRow("data line 3 of 32 characters") << "a.fs" << joined(l) << "false" << "!ConversionError" << "F0A5" << "12345678";
        l[5] = QByteArray(32, '0') + QByteArray(31, '0') + "2";
        QTest::newRow("bad digit in the id code") << "a.fs" << joined(l) << "false" << "!ConversionError" << "F0A5" << "12345678";
        // The first 32 characters may be anything, even non-digits.
        l[5] = "2" + QByteArray(31, 'x') + bits("F032B238");
        QTest::newRow("characters before 32 are not read") << "a.fs" << joined(l) << "false" << "F032B238" << "F0A5" << "12345678";
        // The four UTF-8 bytes of one character beyond U+FFFF count as a single character among
        // the 32.
        l[5] = "\xf0\x9f\x98\x80" + QByteArray(31, 'x') + bits("F032B238");
        QTest::newRow("a character beyond U+FFFF before 32 counts once")
            << "a.fs" << joined(l) << "false" << "F032B238" << "F0A5" << "12345678";
        // Every character from index 32 on must be 0 or 1; a non-ASCII character among them fails
        // conversion.
        l[5] = QByteArray(32, '0') + "0" + QByteArray("\xc3\xa9") + "1";
        QTest::newRow("non-ASCII in the id code") << "a.fs" << joined(l) << "false" << "!ConversionError" << "F0A5" << "12345678";
    }
    {
        // Every character of a line counts as read: a byte-order mark or a
        // NUL is no binary digit, and a mark before data line 3 is one of
        // the 32 characters before the id code.
        const QByteArray bom = "\xef\xbb\xbf";
        const QByteArray nul(1, '\0');
        QList<QByteArray> l = kPlain.mid(2);
        l[0] = bom + L0;
        QTest::newRow("byte-order mark before the checksum, no comments")
            << "a.fs" << joined(l) << "false" << "F032B238" << "!ConversionError" << "12345678";
        l = kPlain;
        l[5] = L3 + nul;
        QTest::newRow("NUL after the id code") << "a.fs" << joined(l) << "false" << "!ConversionError" << "F0A5" << "12345678";
        l[5] = L3 + nul + "\xc3\xa9";
        QTest::newRow("NUL and a non-ASCII character after the id code")
            << "a.fs" << joined(l) << "false" << "!ConversionError" << "F0A5" << "12345678";
        l[5] = bom + QByteArray(31, '0') + bits("F032B238");
        QTest::newRow("byte-order mark among the 32 characters before the id code")
            << "a.fs" << joined(l) << "false" << "F032B238" << "F0A5" << "12345678";
        l = kPlain;
        l[7] = U + nul + "\xc3\xa9";
        QTest::newRow("NUL after the user code") << "a.fs" << joined(l) << "false" << "F032B238" << "F0A5" << "!ConversionError";
    }
    {
        QList<QByteArray> l = kPlain;
        // This comment line holds bytes that do not decode as text, yet every query still
        // succeeds.
        l.insert(0, "// k\xc3\xa9y \xff\xfe not text");
        QTest::newRow("undecodable comment is never read") << "a.fs" << joined(l) << "false" << "F032B238" << "F0A5" << "12345678";
    }
    {
        // fsFileBytes builds the file from the shape and fsChecksum gives its expected checksum,
        // so this row checks FsFile against the generator with CR LF line ends and longer frames.
        pktest::FsShape shape;
        shape.idcode = "FCE403CB";
        shape.usercode = "0BADC0DE";
        shape.frameLines = 7;
        shape.frameWidth = 1000;
        shape.lineEnd = "\r\n";
        QTest::newRow("generated") << "g.fs" << pktest::fsFileBytes(shape) << "false" << "FCE403CB"
                                   << pktest::fsChecksum(shape) << "0BADC0DE";
        // The same shape with encrypted set must answer as an unreadable file does: true and
        // zeros.
        shape.encrypted = true;
        QTest::newRow("generated, encrypted") << "g.fs" << pktest::fsFileBytes(shape) << "true" << "00000000" << "0000" << "00000000";
    }
}

void TestFsFile::questions()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, encrypted);
    QFETCH(QString, idcode);
    QFETCH(QString, chksum);
    QFETCH(QString, usercode);

    // A null content names a file in the never-created "absent" folder; an empty but non-null one
    // is written as a zero-byte file.
    const QString path = content.isNull() ? m_dir.filePath("absent/" + name) : write(name, content);
    const FsFile f(path);
    QCOMPARE(f.fsFileName, path);
    // Each query is wrapped on its own, so an error in one still lets the others be compared.
    QCOMPARE(outcome([&] { return f.isEncrypted() ? QStringLiteral("true") : QStringLiteral("false"); }), encrypted);
    QCOMPARE(outcome([&] { return f.idcode(); }), idcode);
    QCOMPARE(outcome([&] { return f.chksum(); }), chksum);
    QCOMPARE(outcome([&] { return f.usercode(); }), usercode);
}

void TestFsFile::readlinesExact_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("empty") << QByteArray("") << QList<QByteArray>{};
    QTest::newRow("one line with end") << QByteArray("01\n") << QList<QByteArray>{"01"};
    QTest::newRow("one line without end") << QByteArray("01") << QList<QByteArray>{"01"};
    // Blank lines come back as empty entries; a final line end adds no empty line, but trailing
    // blanks with no end after them add one.
    QTest::newRow("blank lines kept") << QByteArray("01\n\n  \n10\n\n") << QList<QByteArray>{"01", "", "", "10", ""};
    // The "//c" and tab-indented "// c2" lines drop after trimming, the CR LF pair after "0101"
    // gives an empty line, "/1" stays as data, and the trailing two spaces give the last empty
    // line.
    QTest::newRow("mixed line ends") << QByteArray("//c\r\n  0101  \r\n\r\n\t// c2\n/1\r11\n  ")
                                     << QList<QByteArray>{"0101", "", "/1", "11", ""};
    QTest::newRow("CR CR is two ends") << QByteArray("1\r\r0") << QList<QByteArray>{"1", "", "0"};
    QTest::newRow("LF CR is two ends") << QByteArray("1\n\r0") << QList<QByteArray>{"1", "", "0"};
    QTest::newRow("a slash inside is data") << QByteArray("0/1\n") << QList<QByteArray>{"0/1"};
    QTest::newRow("non-ASCII data kept as UTF-8") << QByteArray("0\xc3\xa9" "1\n") << QList<QByteArray>{"0\xc3\xa9" "1"};
}

void TestFsFile::readlinesExact()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, expected);
    const QString path = write("r.fs", content);
    QCOMPARE(FsFile::readlines(path).toList(), expected);
    // The constructor fills lines with the same result that readlines gives.
    QCOMPARE(FsFile(path).lines.toList(), expected);
    // A name not ending in .fs, here also a file that does not exist, and a missing .fs file both
    // give no lines rather than an error.
    QVERIFY(FsFile(path + ".txt").lines.isEmpty());
    QVERIFY(FsFile::readlines(m_dir.filePath("absent.fs")).isEmpty());
}

// Files larger than one read, with line ends and long lines placed across
// the reader's piece boundaries.
void TestFsFile::readlinesAcrossPieces_data()
{
    QTest::addColumn<QByteArray>("content");
    // piece is 1048576 bytes; with piece - 1 zeros the CR is the last byte of the first piece and
    // the LF the first byte of the next, and the pair must still make a single line end.
    const int piece = 1 << 20;
    QTest::newRow("CR LF split by the first piece")
        << QByteArray(piece - 1, '0') + "\r\n1\r\n" + QByteArray(piece, '1') + "\r\n0";
    // The CR ends the first piece and a digit begins the next, so the reader must not wait for an
    // LF that never comes.
    QTest::newRow("lone CR at the end of a piece") << QByteArray(piece - 1, '0') + "\r1\n";
    QTest::newRow("line longer than two pieces") << "//c\n" + QByteArray(3 * piece + 17, '1') + "\n  0 \n";
    {
        QByteArray many;
        // Each "0101\r" is five bytes, so the line ends land at shifting offsets relative to the
        // piece boundaries.
        while (many.size() < 3 * piece)
            many += "0101\r";
        QTest::newRow("many short CR lines") << many;
    }
    {
        QByteArray mixed;
        // A fixed seed makes the same file every run; each step picks a length under 70000, an
        // optional two-space indent, the digit, an optional trailing "//x" and one of three ends.
        // A zero-length line with "//x" becomes a comment, and a CR end followed by an empty LF
        // line forms one CR LF end; referenceLines treats both as the reader must.
        quint32 s = 12345;
        const char *ends[] = {"\n", "\r\n", "\r"};
        while (mixed.size() < 3 * piece) {
            s = s * 1103515245u + 12345u;
            const int len = int((s >> 8) % 70000);
            mixed += (s & 1 ? "  " : "") + QByteArray(len, char('0' + (s >> 3 & 1))) + ((s >> 4) % 7 == 0 ? "//x" : "");
            mixed += ends[(s >> 5) % 3];
        }
        QTest::newRow("random lines and ends") << mixed;
    }
}

void TestFsFile::readlinesAcrossPieces()
{
    QFETCH(QByteArray, content);
    const QString path = write("big.fs", content);
    // The expected lines come from referenceLines, which splits the bytes independently of FsFile.
    const QList<QByteArray> expected = referenceLines(content);
    const QList<QByteArray> got = FsFile::readlines(path).toList();
    // Counts are compared first so that a mismatch reports both sizes.
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
}

void TestFsFile::unreadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder named .fs") << "folder";
    QTest::newRow("no read permission") << "noperm";
    QTest::newRow("undecodable data line") << "badtext";
}

// A path that names something which cannot be read as text fails at once,
// with the path in the text.
void TestFsFile::unreadable()
{
    QFETCH(QString, kind);
    QString path;
    if (kind == "folder") {
        // A folder whose name ends in .fs passes the name check yet cannot be read as a file.
        path = m_dir.filePath("folder.fs");
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "noperm") {
        // An effective user id of 0 is the superuser, for whom a missing read bit does not stop
        // the open.
        if (geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        path = write("noperm.fs", joined(kPlain));
        // Leaving only the owner write bit removes every read permission.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else {
        QList<QByteArray> l = kPlain;
        l[7] = "01\xff\xfe";
        path = write("badtext.fs", joined(l));
    }
    try {
        // The constructor itself reads the file, so the error comes before any query is made.
        FsFile f(path);
        QFAIL("no error");
    } catch (const qn::FileError &e) {
        // The message must contain the path in native separators.
        QVERIFY2(e.text().contains(QDir::toNativeSeparators(path)), qPrintable(e.text()));
    }
    QVERIFY_EXCEPTION_THROWN(FsFile::readlines(path), qn::FileError);
}

// A pipe named like an input file would block the open until a writer came;
// every reader refuses it at once.
void TestFsFile::pipeRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("questions"); // FsFile(path).idcode(), else contents
    QTest::newRow(".fs, id code") << "q.fs" << true;
    QTest::newRow(".fs") << "p.fs" << false;
    QTest::newRow(".bin") << "p.bin" << false;
    QTest::newRow(".ini") << "p.ini" << false;
}

void TestFsFile::pipeRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, questions);
    const QString path = m_dir.filePath(name);
    // endsWithin returns false when the lambda does not finish within the given bound, which is
    // reported as "the read blocked".
    QVERIFY(pktest::makePipe(path));
    QString text = "no error";
    QVERIFY2(pktest::endsWithin(5, path, [&] {
                 try {
                     if (questions)
                         FsFile(path).idcode();
                     else
                         FsFile::contents(path);
                 } catch (const qn::FileError &e) {
                     text = e.text();
                 }
             }),
             "the read blocked");
    // The refusal must name the path and say that it is not a regular file.
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains("not a regular file"),
             qPrintable(text));
}

// A pipe swapped in for the file at any moment, also between a look at the
// path and its open, is refused at once; the file itself is read whole.
void TestFsFile::swappedForPipe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("questions"); // FsFile(path).idcode(), else contents
    QTest::addColumn<QString>("read");   // what a read of the file gives
    QTest::newRow(".fs, id code") << "s.fs" << joined(kPlain) << true << "F032B238";
    QTest::newRow(".fs") << "s.fs" << joined({"0000000100000010"}) << false << "01 02";
    QTest::newRow(".bin") << "s.bin" << QByteArray("\x01\x02\x03\x04", 4) << false << "04 03 02 01";
    QTest::newRow(".ini") << "s.ini" << QByteArray("11223344\n") << false << "11 22 33 44";
}

void TestFsFile::swappedForPipe()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, questions);
    QFETCH(QString, read);
    // The empty regular file is written first so that a file exists at path before the swapper
    // starts, and the swapper is given the bytes a read of the file should see.
    const QString path = write(name, QByteArray());
    pktest::PipeSwapper swapper(path, content);
    // A non-empty fault stops the row before any read.
    QVERIFY2(swapper.fault().isEmpty(), qPrintable(swapper.fault()));
    // The .fs image begins with 20 fill entries.
    const auto readOnce = [&] {
        if (questions)
            return FsFile(path).idcode();
        // The number of entries taken is the number of spaces in read plus one, for example 2 for
        // "01 02", after skipping the 20 fill entries for .fs.
        return FsFile::contents(path).mid(name.endsWith(".fs") ? 20 : 0, read.count(' ') + 1).join(' ');
    };
    int reads = 0;
    int refusals = 0;
    QString odd;
    QVERIFY2(pktest::endsWithin(10, path, [&] {
                 // Until both kinds were met often; the time bound only keeps
                 // a starved swapper from running the loop for ever.
                 QElapsedTimer time;
                 time.start();
                 while ((reads < 2000 || refusals < 2000) && odd.isEmpty() && time.elapsed() < 5000) {
                     try {
                         const QString got = readOnce();
                         // Any read that does not give the whole expected value means part of a
                         // file was seen, and it stops the loop.
                         if (got != read)
                             odd = got;
                         ++reads;
                     } catch (const qn::FileError &e) {
                         // An error with any other text is recorded as well and stops the loop.
                         if (!e.text().contains("not a regular file"))
                             odd = e.text();
                         ++refusals;
                     }
                 }
             }),
             "a read blocked");
    QVERIFY2(odd.isEmpty(), qPrintable(odd));
    // Both outcomes must occur at least once, or the swap was never seen by a read.
    QVERIFY(reads > 0 && refusals > 0);
}

void TestFsFile::contents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("head"); // the entries before the "FF" fill
    QTest::addColumn<int>("size");

    QByteArray b16;
    for (int i = 0; i < 16; ++i)
        b16 += char(i);
    // .bin bytes are reversed within each 4-byte word, so 00 01 02 03 reads as 03 02 01 00, and
    // the list is filled to 256 entries with FF.
    QTest::newRow("bin, 16 bytes") << "a.bin" << b16 << "03 02 01 00 07 06 05 04 0B 0A 09 08 0F 0E 0D 0C" << 256;
    // A 17th byte starts a new word padded with zeros, 00 00 00 10, and zeros continue to 32
    // entries before the FF fill, so .bin data is zero-filled to a multiple of 16 bytes.
    QTest::newRow("bin, 17 bytes") << "a.bin" << b16 + char(0x10)
                                   << "03 02 01 00 07 06 05 04 0B 0A 09 08 0F 0E 0D 0C 00 00 00 10 "
                                      "00 00 00 00 00 00 00 00 00 00 00 00"
                                   << 256;
    {
        QByteArray b256;
        QStringList head;
        // Builds 64 words of bytes 4w to 4w+3 together with their reversed expected entries; 256
        // bytes fill the list exactly, so no FF follows.
        for (int w = 0; w < 64; ++w) {
            for (int k = 0; k < 4; ++k)
                b256 += char(w * 4 + k);
            for (int k = 3; k >= 0; --k)
                head << QStringLiteral("%1").arg(w * 4 + k, 2, 16, QLatin1Char('0')).toUpper();
        }
        QTest::newRow("bin, 256 bytes: no fill") << "a.bin" << b256 << head.join(' ') << 256;
    }
    // An empty .bin gives no entries at all, not a page of fill.
    QTest::newRow("bin, empty: stays empty") << "a.bin" << QByteArray("") << "" << 0;
    // A 32-character .ini line is cut into four 8-character words, taken last word first, and then
    // split into pairs, so CCDDEEFF comes first and 00112233 last.
    QTest::newRow("ini, full line") << "a.ini" << QByteArray("00112233445566778899AABBCCDDEEFF\n")
                                    << "CC DD EE FF 88 99 AA BB 44 55 66 77 00 11 22 33" << 256;
    // Lines are trimmed, blank lines are skipped and letters are upper-cased; the second line's
    // single word adds 0A 0B 0C 0D.
    QTest::newRow("ini, small letters, CR LF, blank line")
        << "a.ini" << QByteArray("  00112233445566778899aabbccddeeff \r\n\r\n0a0b0c0d")
        << "CC DD EE FF 88 99 AA BB 44 55 66 77 00 11 22 33 0A 0B 0C 0D" << 256;
    QTest::newRow("ini, one word") << "a.ini" << QByteArray("01234567\n") << "01 23 45 67" << 256;
    // Pairs are not checked as hex, and each line is paired on its own: "ABC" gives AB and C, and
    // the "//x" line is data, giving // and X.
    QTest::newRow("ini, odd length, no check") << "a.ini" << QByteArray("ABC\n//x\n") << "AB C // X" << 256;
    QTest::newRow("ini, a character beyond U+FFFF is one character")
        << "a.ini" << QByteArray("\xf0\x9f\x98\x80" "1234567\n") << QString::fromUtf8("\xf0\x9f\x98\x80" "1 23 45 67") << 256;
    // The nine characters form the word made of the mark and digits 0 to 6, and a second word "7";
    // taking the last word first gives 7, the mark, then 0 to 6, paired as 7 with the mark, 01,
    // 23, 45 and 6.
    QTest::newRow("ini, a byte-order mark is a character")
        << "a.ini" << QByteArray("\xef\xbb\xbf" "01234567\n") << QString("7") + QChar(0xFEFF) + " 01 23 45 6" << 256;
    // The six characters 0, 1, 2, 3, NUL and the non-ASCII character form one word; the last entry
    // pairs the NUL with that character upper-cased to U+00C9.
    QTest::newRow("ini, NUL is a character")
        << "a.ini" << QByteArray("0123\0" "\xc3\xa9" "\n", 8) << QStringLiteral("01 23 ") + QChar(0) + QChar(0xC9) << 256;
    // Only the first 32 characters of a line are read, so the trailing FFFF adds nothing.
    QTest::newRow("ini, characters from 32 ignored") << "a.ini" << QByteArray("00000000111111112222222233333333FFFF\n")
                                                    << "33 33 33 33 22 22 22 22 11 11 11 11 00 00 00 00" << 256;
    // .fs contents begin with 20 FF fill entries even when the file has no data line.
    QTest::newRow("fs, only comments") << "a.fs" << QByteArray("//a\n//b\n") << fillFF(20) << 256;
    // Each group of 8 binary digits makes one entry: 00000001 gives 01, and 1111111100000000 gives
    // FF and 00.
    QTest::newRow("fs, data lines") << "a.fs" << QByteArray("//c\n00000001\r\n  1111111100000000\n")
                                    << fillFF(20) + " 01 FF 00" << 256;
    // A remainder shorter than 8 digits makes a shorter entry: the last 1111 gives the single
    // digit F.
    QTest::newRow("fs, 12 digits give a one-digit entry") << "a.fs" << QByteArray("101010101111\n") << fillFF(20) + " AA F" << 256;
    // 236 entries after the 20 of fill make exactly 256, so no FF is added; 237 make 257, and the
    // fill then runs to 512, the next multiple of 256.
    QTest::newRow("fs, exactly 256: no fill") << "a.fs" << QByteArray(236 * 8, '1') + "\n" << fillFF(256) << 256;
    QTest::newRow("fs, 257 entries") << "a.fs" << QByteArray(237 * 8, '0') + "\n" << fillFF(20) + " " + repeated("00", 237) << 512;
    // Upper-case .FS and other endings give an empty list, not an error.
    QTest::newRow("upper-case .FS: nothing read") << "a.FS" << QByteArray("0101\n") << "" << 0;
    QTest::newRow("other ending") << "a.txt" << QByteArray("0101\n") << "" << 0;
    // The last ending decides, so a.fs.bin is read as .bin and zero-filled to 16 entries.
    QTest::newRow("bin before fs: .fs.bin") << "a.fs.bin" << QByteArray("\x01\x02\x03\x04", 4) << "04 03 02 01 " + repeated("00", 12) << 256;
}

void TestFsFile::contents()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, head);
    QFETCH(int, size);
    const QStringList got = FsFile::contents(write(name, content));
    const QStringList expectedHead = head.isEmpty() ? QStringList() : head.split(' ');
    QCOMPARE(got.size(), size);
    QCOMPARE(got.mid(0, expectedHead.size()), expectedHead);
    // Every entry after the expected head must be the FF fill.
    for (int i = expectedHead.size(); i < got.size(); ++i)
        QCOMPARE(got.at(i), QStringLiteral("FF"));
}

void TestFsFile::contentsErrors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("error");
    // A missing file is a FileError for all three kinds, unlike the queries, which answer a
    // missing .fs as encrypted.
    QTest::newRow("missing .fs") << "a.fs" << QByteArray() << "FileError";
    QTest::newRow("missing .bin") << "a.bin" << QByteArray() << "FileError";
    QTest::newRow("missing .ini") << "a.ini" << QByteArray() << "FileError";
    QTest::newRow("fs, single slash line") << "a.fs" << QByteArray("0101\n/0101\n") << "ConversionError";
    // In contents a blank line counts as a data line and fails conversion, as a line starting with
    // a single slash does.
    QTest::newRow("fs, blank data line") << "a.fs" << QByteArray("0101\n\n0101\n") << "ConversionError";
    QTest::newRow("fs, digit 2") << "a.fs" << QByteArray("01210000\n") << "ConversionError";
    QTest::newRow("fs, byte-order mark before the digits") << "a.fs" << QByteArray("\xef\xbb\xbf" "01010000\n") << "ConversionError";
    QTest::newRow("fs, NUL and a non-ASCII character after the digits")
        << "a.fs" << QByteArray("01010000\0" "\xc3\xa9" "\n", 12) << "ConversionError";
    // Bytes that do not decode give a FileError, not a ConversionError.
    QTest::newRow("fs, undecodable") << "a.fs" << QByteArray("01\xff\n") << "FileError";
}

void TestFsFile::contentsErrors()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    const QString path = content.isNull() ? m_dir.filePath("absent/" + name) : write(name, content);
    // The lambda returns an empty string, so a call that succeeds gives "" and fails the
    // comparison.
    QCOMPARE(outcome([&] { FsFile::contents(path); return QString(); }), "!" + error);
}

void TestFsFile::bitPacking_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bad"); // position of a foreign character, or -1
    // Lengths sit on both sides of the 8-digit byte boundary and of 64 digits, plus one long odd
    // length.
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1001})
        QTest::newRow(qPrintable(QStringLiteral("%1 digits").arg(n))) << n << -1;
    QTest::newRow("bad first") << 64 << 0;
    QTest::newRow("bad inside a word") << 64 << 13;
    QTest::newRow("bad in the tail") << 67 << 65;
    QTest::newRow("bad last") << 64 << 63;
}

// Packed digits read back unchanged, and the first foreign character is
// found wherever it stands.
void TestFsFile::bitPacking()
{
    QFETCH(int, length);
    QFETCH(int, bad);
    QByteArray digits(length, '0');
    quint32 s = 99;
    for (char &c : digits) {
        // A fixed seed gives the same mix of digits every run, with bit 17 of each step choosing 0
        // or 1.
        s = s * 1664525u + 1013904223u;
        c = char('0' + (s >> 17 & 1));
    }
    if (bad >= 0)
        digits[bad] = '2';
    // One byte per 8 digits rounded up, plus one guard byte, all set to 0xEE; 9 digits take 2
    // bytes and the guard.
    std::vector<unsigned char> packed(static_cast<size_t>((length + 7) / 8) + 1, 0xEE);
    // pack returns the index of the first character that is not 0 or 1, or -1 when every character
    // is a digit.
    QCOMPARE(bitpack::pack(digits.constData(), length, packed.data()), bad);
    QCOMPARE(packed.back(), static_cast<unsigned char>(0xEE)); // nothing written past the end
    // After a foreign character only the returned index and the untouched guard are checked.
    if (bad >= 0)
        return;
    for (int i = 0; i < length; ++i)
        QCOMPARE(bool(packed[static_cast<size_t>(i / 8)] & (0x80 >> (i % 8))), digits[i] == '1');
    QByteArray back(length, 'x');
    bitpack::unpack(packed.data(), length, back.data());
    QCOMPARE(back, digits);

    // A line of digits and a line holding a non-digit both come back unchanged, and length(0)
    // reports the first line's digit count.
    FsLines lines;
    lines.append(digits);
    lines.append("01x");
    QCOMPARE(lines.toList(), (QList<QByteArray>{digits, "01x"}));
    QCOMPARE(lines.length(0), length);
}

void TestFsFile::undecodableByte_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bad"); // index of the byte 0xFF; -1: none
    // Rows put the byte 0xFF at the end of an 8-byte word, inside one, in a tail after whole words
    // and in a line shorter than a word.
    QTest::newRow("none") << 23 << -1;
    QTest::newRow("first") << 16 << 0;
    QTest::newRow("last of the first word") << 8 << 7;
    QTest::newRow("last of a word, a tail after") << 13 << 7;
    QTest::newRow("last of the second word") << 16 << 15;
    QTest::newRow("last of the eighth word") << 64 << 63;
    QTest::newRow("inside a word") << 24 << 10;
    QTest::newRow("last, after two words") << 23 << 22;
    QTest::newRow("in the tail") << 13 << 12;
    QTest::newRow("line shorter than a word") << 5 << 3;
}

// A byte that does not decode fails the read wherever it stands in the
// line, though ASCII lines are told apart a word at a time.
void TestFsFile::undecodableByte()
{
    QFETCH(int, length);
    QFETCH(int, bad);
    // The line is 1s with a 0 at every third place, so both digits occur.
    QByteArray line(length, '1');
    for (int i = 0; i < length; i += 3)
        line[i] = '0';
    if (bad >= 0)
        line[bad] = '\xFF';
    // isAscii must find the byte wherever it stands, and readlines of that line must fail exactly
    // when it does.
    QCOMPARE(FsLineReader::isAscii(line.constData(), line.size()), bad < 0);
    const QString path = write("b.fs", line + "\n");
    try {
        QCOMPARE(FsFile::readlines(path).toList(), QList<QByteArray>{line});
        QVERIFY2(bad < 0, "no error");
    } catch (const qn::FileError &e) {
        QVERIFY2(bad >= 0 && e.text().contains("line 1 is not valid"), qPrintable(e.text()));
    }
}

// The test runs without creating a QApplication, and the .moc include supplies the Q_OBJECT code
// for the class defined in this file.
QTEST_APPLESS_MAIN(TestFsFile)
#include "tst_fsfile.moc"
