/*
 * Tests the text conversions between binary, decimal and hexadecimal digit strings. Most cases are
 * rows of function name, input and expected text, dispatched by name through call. Error rows
 * check that the ConversionError text names the function and the base it reads, and shows the
 * offending character and its position. Further tests cover the quint64 overloads, the digit
 * table, bin2hex's output widths, round trips over tens of thousands of digits, and the QByteArray
 * overloads.
 */
#include "bitstream/base_transform.h"
#include "catalog/errors.h"

#include <QtTest>

using namespace base_transform;

class TestBaseTransform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversions_data();
    void conversions();
    void badInput_data();
    void badInput();
    void integerArguments();
    void digitTable();
    void bin2hexWidths_data();
    void bin2hexWidths();
    void longTexts();
    void byteArrayOverloads();
};

// func, input, expected
void TestBaseTransform::conversions_data()
{
    QTest::addColumn<QString>("func");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bin2dec 0101") << "bin2dec" << "0101" << "5";
    QTest::newRow("bin2dec 0") << "bin2dec" << "0" << "0";
    QTest::newRow("bin2dec 0000") << "bin2dec" << "0000" << "0";
    QTest::newRow("bin2dec 255") << "bin2dec" << "11111111" << "255";
    // 2^64 is a 1 followed by 64 zeros, which a 64-bit integer cannot hold. The expected text is
    // the exact value.
    QTest::newRow("bin2dec 2^64") << "bin2dec" << ("1" + QString(64, '0')) << "18446744073709551616";
    QTest::newRow("hex2dec ff") << "hex2dec" << "ff" << "255";
    QTest::newRow("hex2dec 07F6") << "hex2dec" << "07F6" << "2038";
    QTest::newRow("hex2dec 000") << "hex2dec" << "000" << "0";
    QTest::newRow("hex2dec 2^128-1") << "hex2dec" << QString(32, 'F') << "340282366920938463463374607431768211455";
    QTest::newRow("dec2hex 0") << "dec2hex" << "0" << "0";
    QTest::newRow("dec2hex 2038") << "dec2hex" << "2038" << "7F6";
    QTest::newRow("dec2hex 255") << "dec2hex" << "255" << "FF";
    // Decimal-to-hex results drop leading zeros. hex2bin below does not: it keeps four digits per
    // input digit, so "0F" gives "00001111".
    QTest::newRow("dec2hex leading zeros") << "dec2hex" << "000255" << "FF";
    QTest::newRow("dec2hex 2^128-1") << "dec2hex" << "340282366920938463463374607431768211455" << QString(32, 'F');
    QTest::newRow("dec2hex 10^9") << "dec2hex" << "1000000000" << "3B9ACA00";
    QTest::newRow("dec2bin 5") << "dec2bin" << "5" << "101";
    QTest::newRow("dec2bin 1024") << "dec2bin" << "1024" << "10000000000";
    QTest::newRow("hex2bin 0") << "hex2bin" << "0" << "0000";
    QTest::newRow("hex2bin a") << "hex2bin" << "a" << "1010";
    QTest::newRow("hex2bin 0F") << "hex2bin" << "0F" << "00001111";
    QTest::newRow("hex2bin 00") << "hex2bin" << "00" << "00000000";
    QTest::newRow("hex2bin mixed case") << "hex2bin" << "aB" << "10101011";
    // bin2hex gives n/4 digits, rounded down, but never fewer than the value needs and never fewer
    // than one. So "0000" gives "0", nine digits with value 1 give "01", ten ones give "3FF", and
    // "0" gives "0".
    QTest::newRow("bin2hex 0000") << "bin2hex" << "0000" << "0";
    QTest::newRow("bin2hex 00000000") << "bin2hex" << "00000000" << "00";
    QTest::newRow("bin2hex 111") << "bin2hex" << "111" << "7";
    QTest::newRow("bin2hex n=9") << "bin2hex" << "000000001" << "01";
    QTest::newRow("bin2hex ten ones") << "bin2hex" << "1111111111" << "3FF";
    QTest::newRow("bin2hex A5CB") << "bin2hex" << "1010010111001011" << "A5CB";
    QTest::newRow("bin2hex 0") << "bin2hex" << "0" << "0";
    QTest::newRow("bin2hex 1") << "bin2hex" << "1" << "1";
}

// Maps a row's function name to the QString overload. An unknown name stops the run through
// qFatal.
static QString call(const QString &func, const QString &in)
{
    if (func == "bin2dec") return bin2dec(in);
    if (func == "hex2dec") return hex2dec(in);
    if (func == "dec2hex") return dec2hex(in);
    if (func == "dec2bin") return dec2bin(in);
    if (func == "hex2bin") return hex2bin(in);
    if (func == "bin2hex") return bin2hex(in);
    qFatal("unknown function");
}

void TestBaseTransform::conversions()
{
    QFETCH(QString, func);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(call(func, input), expected);
}

void TestBaseTransform::badInput_data()
{
    QTest::addColumn<QString>("func");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown"); // how the text shows the foreign character
    // Every one of the six functions rejects empty input with the same wording.
    for (const char *f : {"bin2dec", "hex2dec", "dec2hex", "dec2bin", "hex2bin", "bin2hex"})
        QTest::newRow(qPrintable(QString("%1 empty").arg(f))) << f << "" << "empty text";
    // Positions count from 0, so the '2' in "0120" is at position 2.
    QTest::newRow("bin2hex digit 2") << "bin2hex" << "0120" << "'2' at position 2";
    QTest::newRow("bin2hex inner blank") << "bin2hex" << "01 10" << "' ' at position 2";
    QTest::newRow("bin2dec letter") << "bin2dec" << "10a" << "'a' at position 2";
    QTest::newRow("hex2dec G") << "hex2dec" << "1G" << "'G' at position 1";
    QTest::newRow("hex2bin 0x prefix") << "hex2bin" << "0x1F" << "'x' at position 1";
    QTest::newRow("dec2hex minus") << "dec2hex" << "-5" << "'-' at position 0";
    QTest::newRow("dec2hex hex digit") << "dec2hex" << "1A" << "'A' at position 1";
    QTest::newRow("dec2bin blank") << "dec2bin" << " 5" << "' ' at position 0";
    QTest::newRow("bin2hex non-latin") << "bin2hex" << QString::fromUtf8("01一") << QString::fromUtf8("'一' at position 2");
    // A character beyond U+FFFF is shown whole; one without a picture of its
    // own by its code point.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // The emoji takes two QChars, at indices 2 and 3. The position given is that of the first.
    QTest::newRow("bin2hex beyond U+FFFF") << "bin2hex" << "01" + smile + "1" << "'" + smile + "' at position 2";
    QTest::newRow("hex2dec beyond U+FFFF, first") << "hex2dec" << smile + "A" << "'" + smile + "' at position 0";
    // U+E0041 has no picture of its own, so the text gives its code point instead of the
    // character.
    QTest::newRow("dec2hex beyond U+FFFF, not printable")
        << "dec2hex" << "1" + QString::fromUcs4(U"\U000E0041") << "U+E0041 at position 1";
    QTest::newRow("bin2hex NUL") << "bin2hex" << QStringLiteral("01") + QChar(0) << "U+0000 at position 2";
    QTest::newRow("bin2hex byte-order mark") << "bin2hex" << QChar(0xFEFF) + QStringLiteral("01") << "U+FEFF at position 0";
    // A lone surrogate is also shown by its U+ code rather than quoted.
    QTest::newRow("hex2bin lone high surrogate") << "hex2bin" << "0" + QString(QChar(0xD83D)) + "1" << "U+D83D at position 1";
    QTest::newRow("hex2bin lone low surrogate") << "hex2bin" << "0" + QString(QChar(0xDE00)) << "U+DE00 at position 1";
    // A blank other than the plain space, and a line or paragraph separator,
    // by its code point too: quoted, it would pass for the space or break
    // the line.
    QTest::newRow("bin2hex no-break space") << "bin2hex" << "01" + QString(QChar(0x00A0)) + "1" << "U+00A0 at position 2";
    QTest::newRow("hex2dec em space") << "hex2dec" << "A" + QString(QChar(0x2003)) << "U+2003 at position 1";
    QTest::newRow("dec2hex ideographic space") << "dec2hex" << QString(QChar(0x3000)) + "5" << "U+3000 at position 0";
    QTest::newRow("bin2dec ogham space mark") << "bin2dec" << "1" + QString(QChar(0x1680)) << "U+1680 at position 1";
    QTest::newRow("dec2bin narrow no-break space") << "dec2bin" << "1" + QString(QChar(0x202F)) + "0" << "U+202F at position 1";
    QTest::newRow("hex2bin line separator") << "hex2bin" << "F" + QString(QChar(0x2028)) + "F" << "U+2028 at position 1";
    QTest::newRow("bin2hex paragraph separator") << "bin2hex" << "1" + QString(QChar(0x2029)) << "U+2029 at position 1";
    QTest::newRow("bin2hex zero-width space") << "bin2hex" << "1" + QString(QChar(0x200B)) << "U+200B at position 1";
}

void TestBaseTransform::badInput()
{
    QFETCH(QString, func);
    QFETCH(QString, input);
    QFETCH(QString, shown);
    // The base the function reads, as its name begins.
    const QString base = func.startsWith("bin") ? "binary" : func.startsWith("dec") ? "decimal" : "hexadecimal";
    try {
        call(func, input);
        QFAIL("no conversion error");
    } catch (const qn::ConversionError &e) {
        // The text names the function, so a user can tell where it failed,
        // and the base it expected.
        QVERIFY2(e.text().startsWith(func + ":"), qPrintable(e.text()));
        QVERIFY2(e.text().contains(shown), qPrintable(e.text()));
        // The phrase is matched with its trailing space, for example "not a hexadecimal " for
        // hex2bin.
        QVERIFY2(e.text().contains("not a " + base + " "), qPrintable(e.text()));
    }
}

void TestBaseTransform::integerArguments()
{
    QCOMPARE(dec2hex(quint64(0)), QString("0"));
    QCOMPARE(dec2hex(quint64(2038)), QString("7F6"));
    QCOMPARE(dec2hex(quint64(99999999)), QString("5F5E0FF"));
    // The largest quint64 gives 16 F digits, the full 64 bits.
    QCOMPARE(dec2hex(std::numeric_limits<quint64>::max()), QString(16, 'F'));
    QCOMPARE(dec2bin(quint64(5)), QString("101"));
    // The integer and text forms of zero must give the same binary text.
    QCOMPARE(dec2bin(quint64(0)), dec2bin(QString("0")));
}

void TestBaseTransform::digitTable()
{
    // base is the namespace's table of 16 upper-case digits.
    QCOMPARE(base.size(), 16);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(base.at(i), QString(QLatin1Char("0123456789ABCDEF"[i])));
}

void TestBaseTransform::bin2hexWidths_data()
{
    QTest::addColumn<int>("bits");
    // 31 and 33 lie on either side of a multiple of four, and 100 is not a multiple of four.
    for (int bits : {4, 8, 16, 31, 32, 33, 64, 100, 128})
        QTest::newRow(qPrintable(QString::number(bits))) << bits;
}

// Whatever the value, a text of n bits gives at least n/4 digits, and exactly
// n/4 when n is a multiple of four.
void TestBaseTransform::bin2hexWidths()
{
    QFETCH(int, bits);
    // All zeros, all ones, only the lowest bit and only the top bit cover the extremes of value
    // for each width.
    for (const QString &t : {QString(bits, '0'), QString(bits, '1'), QString(bits - 1, '0') + "1",
                             "1" + QString(bits - 1, '0')}) {
        const QString hex = bin2hex(t);
        // For example, 33 ones need nine hex digits, which is more than 33/4 = 8.
        QVERIFY(hex.size() >= bits / 4);
        if (bits % 4 == 0)
            QCOMPARE(hex.size(), bits / 4);
        // The value itself is checked through decimal, independent of how many digits were
        // produced.
        QCOMPARE(hex2dec(hex), bin2dec(t));
    }
}

void TestBaseTransform::longTexts()
{
    // A whole data line of the largest device and more: no loss either way.
    QString bits;
    for (int i = 0; i < 44288; ++i)
        bits += QLatin1Char((i * 7919 % 13) < 6 ? '1' : '0');
    const QString hex = bin2hex(bits);
    // 44288 is a multiple of four, so the result is exactly 11072 digits and hex2bin must restore
    // every leading zero.
    QCOMPARE(hex.size(), 44288 / 4);
    QCOMPARE(hex2bin(hex), bits);
    // Decimal round trip through a few thousand digits.
    const QString dec = bin2dec(bits.left(8000));
    QCOMPARE(hex2dec(dec2hex(dec)), dec);
    // dec2bin drops leading zeros, so its result is padded back to 8000 digits before comparing.
    QCOMPARE(dec2bin(dec).rightJustified(8000, '0'), bits.left(8000));
}

void TestBaseTransform::byteArrayOverloads()
{
    QCOMPARE(bin2hex(QByteArray("1010010111001011")), QByteArray("A5CB"));
    QCOMPARE(bin2dec(QByteArray("11111111")), QByteArray("255"));
    // The byte-array overloads throw the same ConversionError as the string ones, both for a
    // foreign digit and for empty input.
    QVERIFY_EXCEPTION_THROWN(bin2hex(QByteArray("10x1")), qn::ConversionError);
    QVERIFY_EXCEPTION_THROWN(bin2dec(QByteArray()), qn::ConversionError);
}

QTEST_APPLESS_MAIN(TestBaseTransform)
#include "tst_base_transform.moc"
