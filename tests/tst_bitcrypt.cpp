/*
 * Tests the encryption of bitstream text files into a cipher image. Each check rebuilds the
 * expected image on its own. The digits of the data lines, without comment lines or blanks, are
 * cut into 128-digit blocks, and the last block is filled with '1'. The digits are then packed
 * eight to a byte, with the first digit as the top bit, and encrypted with AES-128 ECB under the
 * key from cipherKey. The tests cover the key's parsing, hand-worked small files, large generated
 * files against a slow reference, errors with the progress calls made before them, and the
 * packer's size limit.
 */
#include "bitstream/base_transform.h"
#include "bitstream/bitpack.h"
#include "catalog/errors.h"
#include "link/aes128.h"
#include "link/bitcrypt.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kKey = QStringLiteral("2B7E151628AED2A6ABF7158809CF4F3C");

// The image the box must receive for a bit text, built the slow way: 128
// digits a block filled with "1", every 8 digits one byte through bin2dec.
QByteArray referenceImage(const QString &bits)
{
    QByteArray plain;
    for (int i = 0; i < bits.size(); i += 128) {
        // Only the last block can be short, and it is padded on the right with '1'. For example,
        // 200 digits give a second block of 72 digits plus 56 ones.
        const QString block = bits.mid(i, 128).leftJustified(128, QLatin1Char('1'));
        for (int g = 0; g < 128; g += 8)
            plain += char(base_transform::bin2dec(block.mid(g, 8)).toInt());
    }
    return Aes128Ecb(bitcrypt::cipherKey(kKey)).encrypt(plain);
}

QList<double> referenceProgress(qint64 total)
{
    QList<double> out;
    for (qint64 i = 0; i < total; i += 128)
        out << static_cast<double>(i) / static_cast<double>(total) * 100.0;
    return out;
}

QString randomBits(int n, quint32 variant)
{
    QString s(n, QLatin1Char('0'));
    for (int i = 0; i < n; ++i) {
        // Takes one linear congruential step per digit and uses bit 19 of the state. The variant
        // seeds it, so each line differs.
        variant = variant * 1664525u + 1013904223u;
        s[i] = QLatin1Char(char('0' + (variant >> 19 & 1)));
    }
    return s;
}

} // namespace

class TestBitcrypt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cipherKey_data();
    void cipherKey();
    void plaintext_data();
    void plaintext();
    void bitText_data();
    void bitText();
    void failures_data();
    void failures();
    void packerLimit_data();
    void packerLimit();

private:
    QString write(const QByteArray &content)
    {
        // Uses a new name on each call (f1.fs, f2.fs and so on), so no row overwrites another's
        // file.
        const QString path = m_dir.filePath(QStringLiteral("f%1.fs").arg(++m_count));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write fixture");
        return path;
    }
    QTemporaryDir m_dir;
    int m_count = 0;
};

void TestBitcrypt::cipherKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("bytes"); // hex, or "!" for a conversion error
    QTest::newRow("capitals") << "000102030405060708090A0B0C0D0E0F" << "000102030405060708090a0b0c0d0e0f";
    QTest::newRow("small letters") << "ffeeddccbbaa99887766554433221100" << "ffeeddccbbaa99887766554433221100";
    // Only the first 32 characters are read, and what follows them is not checked.
    QTest::newRow("characters from 32 ignored") << QString(32, 'F') + "not hex at all" << QString(32, 'f');
    // One character short is an error, as is an empty key.
    QTest::newRow("31 characters") << QString(31, 'F') << "!";
    QTest::newRow("empty") << QString() << "!";
    QTest::newRow("G inside") << "0001020304G5060708090A0B0C0D0E0F" << "!";
    QTest::newRow("blank inside") << "00010203040506070809 A0B0C0D0E0F" << "!";
    // The 'x' lies within the first 32 characters, so the prefix is rejected rather than skipped.
    QTest::newRow("0x prefix") << "0x0102030405060708090A0B0C0D0E0F00" << "!";
}

void TestBitcrypt::cipherKey()
{
    QFETCH(QString, key);
    QFETCH(QString, bytes);
    try {
        // If a "!" row throws nothing, the hex bytes can never equal "!", so this comparison
        // fails.
        QCOMPARE(QString::fromLatin1(bitcrypt::cipherKey(key).toHex()), bytes);
    } catch (const qn::ConversionError &e) {
        // Reaching the catch is correct only for a row that expects an error.
        QCOMPARE(QStringLiteral("!"), bytes);
        // The text tells what is wrong without quoting the key.
        QVERIFY2(key.size() < 8 || !e.text().contains(key.left(8)), qPrintable(e.text()));
    }
}

// Small files whose plaintext bytes are worked out by hand.
void TestBitcrypt::plaintext_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("plain"); // hex
    QTest::addColumn<QList<double>>("progress");

    // The digits 00000001 and 10000000 give the bytes 01 and 80. The 112 zeros that follow
    // complete one 128-digit block, so there is no fill and one progress value, 0.
    QTest::newRow("a group's first digit is the top bit")
        << "00000001\n10000000\n" + QByteArray(112, '0') + "\n" << "0180" + QByteArray(28, '0') << QList<double>{0.0};
    // Eight zeros give the byte 00. The block's other 120 digits are fill ones, which make fifteen
    // FF bytes.
    QTest::newRow("last block filled with ones") << QByteArray("00000000\n") << "00" + QByteArray(30, 'f') << QList<double>{0.0};
    // 200 zeros give 25 bytes of 00, then 56 fill ones give 7 FF bytes. That makes 32 bytes in two
    // blocks, with progress values 0 and 128/200*100 = 64.
    QTest::newRow("200 digits: two blocks") << QByteArray(200, '0') << QByteArray(50, '0') + QByteArray(14, 'f')
                                           << QList<double>{0.0, 64.0};
    QTest::newRow("exactly 128 digits: no fill") << QByteArray(64, '1') + "\r\n" + QByteArray(64, '1')
                                                 << QByteArray(32, 'f') << QList<double>{0.0};
    // Only the two lines of eight zeros survive, since any line holding '/' is dropped, even after
    // digits. The 16 zero digits give 0000, followed by the fill.
    QTest::newRow("a slash anywhere drops the line")
        << QByteArray("//head\n00000000\n0000/0000\n1111 // note\n/\n  /1\n00000000")
        << "0000" + QByteArray(28, 'f') << QList<double>{0.0};
    QTest::newRow("blank lines and white space")
        << QByteArray("  1010\t\r\n\n \n \t1010 \v\f\n") << "aa" + QByteArray(30, 'f') << QList<double>{0.0};
    // Digits join across line ends: 1 and 0000000 give 10000000 (80), and 11 and 000000 give
    // 11000000 (C0).
    QTest::newRow("groups run across lines") << QByteArray("1\n0000000\n11\n000000\n") << "80c0" + QByteArray(28, 'f')
                                             << QList<double>{0.0};
    // A bare CR also ends a line, and the last line needs no line end.
    QTest::newRow("lone CR, CR LF, no final end") << QByteArray("0000\r1111\r\n00000000") << "0f00" + QByteArray(28, 'f')
                                                  << QList<double>{0.0};
    // Undecodable bytes are allowed in a line that is dropped anyway.
    QTest::newRow("undecodable text in a dropped line") << QByteArray("// caf\xe9 \xff\n11110000\n") << "f0" + QByteArray(30, 'f')
                                                        << QList<double>{0.0};
    // With no digits there is no block at all, so there is no fill, no image and no progress call.
    QTest::newRow("nothing but comments: no image") << QByteArray("//a\n\n   \n") << QByteArray() << QList<double>{};
    QTest::newRow("empty file: no image") << QByteArray("") << QByteArray() << QList<double>{};
}

void TestBitcrypt::plaintext()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, plain);
    QFETCH(QList<double>, progress);
    QList<double> seen;
    const QByteArray image = bitcrypt::encryptFsFile(write(content), kKey, [&](double p) { seen << p; });
    // The expected bytes go through the same AES class, so this compares plaintexts. An empty
    // plaintext gives an empty image.
    QCOMPARE(image.toHex(), Aes128Ecb(bitcrypt::cipherKey(kKey)).encrypt(QByteArray::fromHex(plain)).toHex());
    QCOMPARE(seen, progress);
}

// Larger files against the slow reference: every byte and every progress
// value.
void TestBitcrypt::bitText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("bits");
    // The widths run from a full line of the largest device down to a single byte's worth of
    // digits.
    for (int width : {44288, 1001, 77, 8}) {
        QByteArray content = "// generated\n";
        QString bits;
        quint32 variant = quint32(width);
        // Lines are added until there are at least 600000 digits, so the last line may overshoot.
        while (bits.size() < 600000) {
            const QString line = randomBits(width, ++variant);
            bits += line;
            // Some lines get a leading space or CR LF endings, and every fifth variant adds a
            // comment line and a blank line. None of these enter bits.
            content += (variant % 3 ? " " : "") + line.toLatin1() + (variant % 2 ? "\r\n" : "\n");
            if (variant % 5 == 0)
                content += "// " + QByteArray::number(variant) + "\n\n";
        }
        QTest::newRow(qPrintable(QStringLiteral("lines of %1").arg(width))) << content << bits;
    }
}

void TestBitcrypt::bitText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, bits);
    QList<double> seen;
    const QByteArray image = bitcrypt::encryptFsFile(write(content), kKey, [&](double p) { seen << p; });
    // The digit count is rounded up to whole blocks of 128 digits, 16 bytes each. For example,
    // 600000 digits give 4688 blocks.
    QCOMPARE(image.size(), int((bits.size() + 127) / 128 * 16));
    QVERIFY(image == referenceImage(bits));
    QVERIFY(seen == referenceProgress(bits.size()));
}

void TestBitcrypt::failures_data()
{
    // A null array means no file is written. An empty literal would write an empty file instead.
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("progressBefore");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("bad digit in the first block") << QByteArray("//c\n0101x\n") << kKey << "ConversionError" << 0 << "Line 2 ";
    // The first full 128-digit block is reported once before the '2' on the next line fails.
    QTest::newRow("bad digit in the second block") << QByteArray(128, '0') + "\n0120\n" << kKey << "ConversionError" << 1 << "'2'";
    QTest::newRow("bad digit in the short last block")
        << QByteArray(100, '0') + "\n" + QByteArray(100, '1') + "\n" + QByteArray(100, '0') + "\n2\n" << kKey
        << "ConversionError" << 2 << "Line 4 ";
    // The UTF-8 bytes decode to one accented letter, which the message quotes whole.
    QTest::newRow("non-ASCII character") << QByteArray("01\xc3\xa9" "1\n") << kKey << "ConversionError" << 0 << "'\xc3\xa9'";
    QTest::newRow("character beyond U+FFFF") << QByteArray("01\xf0\x9f\x98\x80" "1\n") << kKey << "ConversionError" << 0
                                             << QString::fromUcs4(U"'\U0001F600'");
    QTest::newRow("no-break space between digits") << QByteArray("01\xc2\xa0" "1\n") << kKey << "ConversionError" << 0 << "U+00A0";
    QTest::newRow("ideographic space between digits") << QByteArray("01\xe3\x80\x80" "1\n") << kKey << "ConversionError" << 0 << "U+3000";
    QTest::newRow("line separator between digits") << QByteArray("01\xe2\x80\xa8" "1\n") << kKey << "ConversionError" << 0 << "U+2028";
    QTest::newRow("byte-order mark before the digits") << QByteArray("\xef\xbb\xbf" "0101\n") << kKey << "ConversionError" << 0 << "U+FEFF";
    // No progress is expected even though 1000 valid digits come first. The undecodable line must
    // be found before any block is reported.
    QTest::newRow("undecodable data line, late") << QByteArray(1000, '0') + "\n01\xff\n" << kKey << "FileError" << 0 << "line 2";
    QTest::newRow("missing file") << QByteArray() << kKey << "FileError" << 0 << "absent.fs";
    // The file is missing, yet a key error is expected, so the key is checked before the file is
    // opened.
    QTest::newRow("key of 30 digits, before the file") << QByteArray() << QString(30, 'A') << "ConversionError" << 0 << "key";
    QTest::newRow("key with a foreign character") << QByteArray("0101\n") << "0011223344556677Z899AABBCCDDEEFF"
                                                  << "ConversionError" << 0 << "key";
}

void TestBitcrypt::failures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, error);
    QFETCH(int, progressBefore);
    QFETCH(QString, mentions);
    // Rows with null content use a path that is never written.
    const QString path = content.isNull() ? m_dir.filePath("absent.fs") : write(content);
    int seen = 0;
    try {
        bitcrypt::encryptFsFile(path, key, [&](double) { ++seen; });
        QFAIL("no error");
    } catch (const qn::Error &e) {
        QCOMPARE(QString::fromLatin1(e.typeName()), error);
        QVERIFY2(e.text().contains(mentions), qPrintable(e.text()));
        // The message must not contain the key's first 16 characters, in any case.
        QVERIFY2(!e.text().contains(key.left(16), Qt::CaseInsensitive), qPrintable(e.text()));
    }
    // The count includes only progress calls made before the throw.
    QCOMPARE(seen, progressBefore);
}

// The packed bit text stops at the packer's limit, the byte array's by
// default, with the same error as the line store, also where only the fill
// of the last block passes it; a small limit stands in for the 2 GB one.
void TestBitcrypt::packerLimit_data()
{
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QList<int>>("runs"); // digits in each run
    QTest::addColumn<int>("image");       // bytes after the fill; 0: too large
    // 100 + 100 + 56 = 256 digits, which is 32 bytes, exactly the limit. That is a whole number of
    // blocks, so there is no fill.
    QTest::newRow("runs up to the limit") << 32 << QList<int>{100, 100, 56} << 32;
    // 257 digits need 33 bytes, one over the limit of 32.
    QTest::newRow("one digit over, in a later run") << 32 << QList<int>{256, 1} << 0;
    QTest::newRow("one digit over, in one run") << 32 << QList<int>{257} << 0;
    // 300 digits are filled up to 384, which is three blocks of 16 bytes, 48 bytes in all, equal
    // to the limit.
    QTest::newRow("the fill reaches the limit") << 48 << QList<int>{300} << 48;
    // The 300 digits fit in 38 bytes, under 40, but the fill to 48 bytes passes the limit.
    QTest::newRow("only the fill passes the limit") << 40 << QList<int>{300} << 0;
}

void TestBitcrypt::packerLimit()
{
    QFETCH(int, maxBytes);
    QFETCH(QList<int>, runs);
    QFETCH(int, image);
    // The second argument is the byte limit, kept small in every row.
    bitpack::Packer packer(0, maxBytes);
    try {
        for (int n : runs)
            QCOMPARE(packer.append(QByteArray(n, '1').constData(), n), -1);
        packer.fillOnes(128);
        QCOMPARE(packer.bytes(), QByteArray(image, '\xFF'));
    } catch (const qn::FileError &e) {
        QVERIFY2(image == 0, qPrintable(e.text()));
        QCOMPARE(e.text(), QStringLiteral("The bitstream file is too large"));
        return;
    }
    // Reached only when nothing threw, which a row expecting 0 must not do.
    QVERIFY2(image > 0, "no error");
}

QTEST_APPLESS_MAIN(TestBitcrypt)
#include "tst_bitcrypt.moc"
