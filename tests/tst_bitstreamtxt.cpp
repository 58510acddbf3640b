/*
 * Drives BitStreamTxt through Qt Test. Each case writes a small file into a fresh temporary folder
 * and builds a BitStreamTxt on that path with a device id, optionally setting the bit type. It
 * then calls readBitStreamFileToDataBuffer or readBitstream_info and checks the returned optional,
 * the entries in bitStreamDataBuffer, CHECK_SUM in bitstream_info, or which qn::Error subtype is
 * thrown. Data-driven slots pair a _data table with a body that QFETCHes its columns. init and
 * cleanup give each test its own temporary folder, which write fills, and initTestCase runs
 * qn::init once beforehand.
 */
#include "bitstream/bitstreamtxt.h"
#include "catalog/errors.h"
#include "catalog/qn.h"
#include "support/testenv.h"

#include <QTextCodec>
#include <QtTest>

#include <functional>

namespace {

// Builds the expected runs of fill entries, for example repeat("FF", 256) for 256 copies; a count
// of zero or less gives an empty list.
QStringList repeat(const QString &entry, int count)
{
    QStringList l;
    for (int i = 0; i < count; ++i)
        l << entry;
    return l;
}

// The four entries that rows with bit types 3, 4 and 5 expect after their data, the same text as
// BITFILE_ENDING_FLAGS cut into two-character pieces.
const QStringList ENDING = {"77", "77", "77", "77"};

// The value, or "!" and the error kind.
QString outcome(const std::function<QString()> &f)
{
    try {
        return f();
    } catch (const qn::Error &e) {
        // Only qn::Error subtypes are caught, so any other exception still fails the test;
        // typeName gives the text compared in keptAsRead rows, such as "!ConversionError".
        return QStringLiteral("!") + QLatin1String(e.typeName());
    }
}

} // namespace

class TestBitStreamTxt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void newObject_data();
    void newObject();
    void missingFile();
    void otherEndings_data();
    void otherEndings();
    void images_data();
    void images();
    void fsLines_data();
    void fsLines();
    void addressLengthLines_data();
    void addressLengthLines();
    void fsFailures_data();
    void fsFailures();
    void failureKeepsEarlierEntries();
    void secondCallType3();
    void checksum_data();
    void checksum();
    void nonAsciiText();
    void keptAsRead_data();
    void keptAsRead();
    void folderInPlace();

private:
    QString write(const QString &name, const QByteArray &content);
    // Created in init and deleted in cleanup, so each test writes into an empty folder that is
    // removed afterwards.
    QTemporaryDir *m_dir = nullptr;
};

void TestBitStreamTxt::initTestCase()
{
    pktest::isolateSettings();
    // qn::init runs with a throwaway folder as the working directory, so relative paths it uses
    // resolve inside a folder removed when this function returns; the previous directory is
    // restored right after.
    QTemporaryDir start;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(start.path()));
    qn::init();
    QVERIFY(QDir::setCurrent(before));
}

void TestBitStreamTxt::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestBitStreamTxt::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

QString TestBitStreamTxt::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    // A failed open stops the whole run, since every later check in the case would read a missing
    // file.
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    return path;
}

void TestBitStreamTxt::newObject_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("addrLength");
    // Each row pairs a device id with the addrLength the constructor should derive; the lower-case
    // row shows the id lookup ignores letter case, and the last two rows give 0.
    QTest::newRow("QN2F-55") << qn::QN2F_55_ID << 5536;
    QTest::newRow("QN1K-1") << qn::QN1K_1_ID << 1216;
    QTest::newRow("lower case id") << qn::QN1K_2_ID.toLower() << 2296;
    QTest::newRow("unknown id") << "12345678" << 0;
    QTest::newRow("general device") << "00000000" << 0;
}

void TestBitStreamTxt::newObject()
{
    QFETCH(QString, id);
    QFETCH(int, addrLength);
    const BitStreamTxt b("x.fs", id);
    QCOMPARE(b.bitStreamFilePath, QString("x.fs"));
    QCOMPARE(b.bitType, 2);
    QCOMPARE(b.addrLength, addrLength);
    QVERIFY(b.bitStreamDataBuffer.isEmpty());
    // These defaults do not depend on the id: THE_TOTAL_BYTES_OF_ONE_ADDRESS stays 5536 even in
    // rows whose addrLength differs, and CHECK_SUM starts as "0000".
    const QVariantMap expected{{"USER_CODE", "00000000"}, {"CHECK_SUM", "0000"},
                               {"WITH_CRC", true},        {"ID_CODE", "00000000"},
                               {"DEVICE_ID", "00000000"}, {"THE_TOTAL_BYTES_OF_ONE_ADDRESS", 5536}};
    QCOMPARE(b.bitstream_info, expected);
    // 2038 decimal is 0x07F6, so both readers report the same total, with the hex form padded to
    // four digits.
    QCOMPARE(b.readDataTotalAddressDec(), 2038);
    QCOMPARE(b.readDataTotalAddressHex(), QString("07F6"));
    QCOMPARE(BITFILE_ENDING_FLAGS, QString("77777777"));
}

void TestBitStreamTxt::missingFile()
{
    // For a path that does not exist, both readers return false rather than throwing, and the
    // buffer and default checksum stay as constructed.
    for (const QString name : {"none.fs", "none.bin", "none.ini", "none.txt"}) {
        BitStreamTxt b(m_dir->filePath(name), qn::QN2F_55_ID);
        QCOMPARE(b.readBitstream_info(), std::optional<bool>(false));
        QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>(false));
        QVERIFY(b.bitStreamDataBuffer.isEmpty());
        QCOMPARE(b.bitstream_info.value("CHECK_SUM"), QVariant("0000"));
    }
}

void TestBitStreamTxt::otherEndings_data()
{
    QTest::addColumn<QString>("name");
    // Endings are matched exactly and case-sensitively, so .txt, other letter case, a missing dot
    // or a trailing blank all fall outside the image endings.
    QTest::newRow(".FS") << "a.FS";
    QTest::newRow(".Bin") << "a.Bin";
    QTest::newRow(".INI") << "a.INI";
    QTest::newRow(".txt") << "a.txt";
    QTest::newRow("no dot") << "afs";
    QTest::newRow("trailing blank") << "a.fs ";
}

void TestBitStreamTxt::otherEndings()
{
    QFETCH(QString, name);
    const QString path = write(name, "0001001000110100\n1000000001000000\n");
    BitStreamTxt b(path, qn::QN2F_55_ID);
    // An empty optional, not false, marks a file that exists but whose ending is not read as an
    // image.
    QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>());
    QVERIFY(b.bitStreamDataBuffer.isEmpty());
    QCOMPARE(b.bitstream_info.value("CHECK_SUM"), QVariant("0000"));
    // The checksum read looks at the first line whatever the ending.
    QCOMPARE(b.readBitstream_info(), std::optional<bool>());
    QCOMPARE(b.bitstream_info.value("CHECK_SUM"), QVariant("1234"));
}

// Raw and hex-text images: the entries before the 256 fill entries, which
// come whatever the bit type and however many entries the image has.
void TestBitStreamTxt::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bitType");
    QTest::addColumn<QStringList>("image");

    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.append(char(i));
    // Raw bytes are reversed within each four-byte group: 00 01 02 03 comes out as 03 02 01 00.
    const QStringList sixteenImage{"03", "02", "01", "00", "07", "06", "05", "04",
                                   "0B", "0A", "09", "08", "0F", "0E", "0D", "0C"};
    QTest::newRow("bin 16 bytes") << "a.bin" << sixteen << 2 << sixteenImage;
    // The 17th byte starts a group padded with zeros and reversed, so AB lands last; twelve more
    // "00" entries bring the image to 32 bytes.
    QTest::newRow("bin 17 bytes") << "a.bin" << (sixteen + char(0xAB)) << 3
                                  << (sixteenImage + QStringList{"00", "00", "00", "AB"} + repeat("00", 12));
    // 256 bytes is already a whole number of 16-byte blocks, so no padding is added.
    QTest::newRow("bin 256 bytes") << "a.bin" << QByteArray(256, char(0xC3)) << 1 << repeat("C3", 256);
    QTest::newRow("bin empty") << "a.bin" << QByteArray() << 4 << QStringList();
    // Hex text keeps byte order inside each four-byte group but reverses the order of the four
    // groups in each 16 bytes, so CC DD EE FF comes first.
    QTest::newRow("ini full line") << "a.ini" << QByteArray("00112233445566778899aabbccddeeff\n") << 3
                                   << QStringList{"CC", "DD", "EE", "FF", "88", "99", "AA", "BB",
                                                  "44", "55", "66", "77", "00", "11", "22", "33"};
    // Blanks are trimmed, CR and empty lines are ignored, and letters come out upper case.
    QTest::newRow("ini one word, blanks, CRLF")
        << "a.ini" << QByteArray("  deadBEEF  \r\n\r\n0123456789ABCDEF0123456789ABCDEF99") << 2
        << QStringList{"DE", "AD", "BE", "EF", "89", "AB", "CD", "EF",
                       "01", "23", "45", "67", "89", "AB", "CD", "EF", "01", "23", "45", "67"};
    // An odd digit count leaves a one-character last entry instead of failing.
    QTest::newRow("ini odd length") << "a.ini" << QByteArray("ABC") << 2 << QStringList{"AB", "C"};
}

void TestBitStreamTxt::images()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, bitType);
    QFETCH(QStringList, image);
    BitStreamTxt b(write(name, content), qn::QN2F_55_ID);
    b.setBitType(bitType);
    QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    QCOMPARE(b.bitStreamDataBuffer, image + repeat("FF", 256));
    // An image read leaves the checksum at its default "0000".
    QCOMPARE(b.bitstream_info.value("CHECK_SUM"), QVariant("0000"));
}

// .fs files by bit type: the whole buffer after one read, and the checksum.
void TestBitStreamTxt::fsLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bitType");
    QTest::addColumn<QStringList>("buffer");
    QTest::addColumn<QString>("checksum");

    // The first line gives checksum 1234; the second is the data, the bytes 10000000 and 01000000.
    const QByteArray twoBytes = "0001001000110100\n1000000001000000\n";
    // Type 2 reverses each 8-digit group, so 10000000 becomes 00000001 = 01 and 01000000 becomes
    // 00000010 = 02, joined into one entry per line; types 0 and -3 follow the same path.
    QTest::newRow("type 2 reverses bits") << twoBytes << 2 << QStringList{"0102"} << "1234";
    QTest::newRow("type 0 as type 2") << twoBytes << 0 << QStringList{"0102"} << "1234";
    QTest::newRow("type -3 as type 2") << twoBytes << -3 << QStringList{"0102"} << "1234";
    // Type 4 keeps bit order and gives one entry per byte, followed by the ending.
    QTest::newRow("type 4 one entry per byte") << twoBytes << 4 << (QStringList{"80", "40"} + ENDING) << "1234";
    // Type 3 adds 20 "FF" entries before the data and 256 after the ending.
    QTest::newRow("type 3 with fill")
        << twoBytes << 3 << (repeat("FF", 20) + QStringList{"80", "40"} + ENDING + repeat("FF", 256)) << "1234";
    // Type 5 keeps no data entries, only the ending.
    QTest::newRow("type 5 only ending") << twoBytes << 5 << ENDING << "1234";
    // With this device, type 1 passes over data lines shorter than 500 characters, so nothing is
    // stored.
    QTest::newRow("type 1 skips short lines") << twoBytes << 1 << QStringList() << "1234";
    QTest::newRow("first line all ones is data")
        << QByteArray("11111111\n10000000\n") << 2 << QStringList{"FF", "01"} << "0000";
    // 0000 gives checksum "0" with no padding, and the three digits 101 reversed are 101 = 5.
    QTest::newRow("three characters") << QByteArray("0000\n101\n") << 2 << QStringList{"5"} << "0";
    // A two-digit line and a blank line are passed over, whereas three digits were enough in the
    // row above.
    QTest::newRow("two characters, blank lines")
        << QByteArray("0000\n\n10\n   \n") << 2 << QStringList() << "0";
    // 1111111101 splits into 11111111 = FF and a short group 01, which type 4 keeps unreversed as
    // 1.
    QTest::newRow("short last group, type 4")
        << QByteArray("0000\n1111111101\n") << 4 << (QStringList{"FF", "1"} + ENDING) << "0";
    // Surrounding blanks are trimmed and a lone CR also ends a line, so this parses like the first
    // row.
    QTest::newRow("blanks and CR line ends")
        << QByteArray("  0001001000110100 \r 1000000001000000\r\n") << 2 << QStringList{"0102"} << "1234";
    // An empty file still gets type 3's fill entries and ending, with the default checksum.
    QTest::newRow("empty file, type 3")
        << QByteArray() << 3 << (repeat("FF", 20) + ENDING + repeat("FF", 256)) << "0000";
    // Here the 500-character line becomes one empty entry, while the 499-character line is passed
    // over.
    QTest::newRow("type 1, general device, 500 characters")
        << QByteArray("0000\n" + QByteArray(500, '1') + "\n" + QByteArray(499, '1') + "\n") << 1
        << QStringList{QString()} << "0";
}

void TestBitStreamTxt::fsLines()
{
    QFETCH(QByteArray, content);
    QFETCH(int, bitType);
    QFETCH(QStringList, buffer);
    QFETCH(QString, checksum);
    BitStreamTxt b(write("a.fs", content), "00000000");
    b.setBitType(bitType);
    QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    QCOMPARE(b.bitStreamDataBuffer, buffer);
    QCOMPARE(b.bitstream_info.value("CHECK_SUM").toString(), checksum);
}

// Bit type 1 with a device of address length 1216 (9728 digits): a longer
// line loses its last 64 characters, a shorter one yields a short group.
void TestBitStreamTxt::addressLengthLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("entry");
    const int take = 1216 * 8;
    // 1216 bytes of 10000000, each reversed under type 1 to 01, so the full entry is 2432
    // characters.
    const QByteArray data = QByteArray("10000000").repeated(1216);
    const QString full = QString("01").repeated(1216);
    QTest::newRow("exact length") << data << full;
    QTest::newRow("64 extra cut off") << (data + QByteArray(64, '0')) << full;
    // 60 extra: the cut takes the last 4 digits of the data as well.
    QTest::newRow("60 extra") << (data + QByteArray(60, '1')) << full.left(1215 * 2) + "1";
    // 9723 digits are 1215 whole groups and 100, which reversed is 001, again a final "1".
    QTest::newRow("5 short") << data.left(take - 5) << full.left(1215 * 2) + "1";
}

void TestBitStreamTxt::addressLengthLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, entry);
    BitStreamTxt b(write("a.fs", "0000\n" + line + "\n"), qn::QN1K_1_ID);
    // The row data assume this address length.
    QCOMPARE(b.addrLength, 1216);
    b.setBitType(1);
    QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    QCOMPARE(b.bitStreamDataBuffer.size(), 1);
    QCOMPARE(b.bitStreamDataBuffer.first().size(), entry.size());
    QCOMPARE(b.bitStreamDataBuffer.first(), entry);
}

void TestBitStreamTxt::fsFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bitType");
    QTest::addColumn<QString>("device");
    // Each row must throw ConversionError: a comment or blank first line cannot give a checksum,
    // and any non-binary character in a data line fails.
    QTest::newRow("comment first line") << QByteArray("// made by hand\n10000000\n") << 2 << "00000000";
    QTest::newRow("blank first line") << QByteArray("\n10000000\n") << 4 << "00000000";
    QTest::newRow("comment as data") << QByteArray("0000\n// note\n") << 3 << "00000000";
    QTest::newRow("letter in data") << QByteArray("0000\n1000000x\n") << 2 << "00000000";
    QTest::newRow("digit 2 in data") << QByteArray("0000\n10000002\n") << 4 << "00000000";
    // Eight digits short of 9728 fails, whereas five short gave a short last group in
    // addressLengthLines.
    QTest::newRow("type 1, 8 short")
        << QByteArray("0000\n" + QByteArray(1216 * 8 - 8, '1') + "\n") << 1 << qn::QN1K_1_ID;
    // 9731 digits minus the 64-digit cut leaves 9667, which is 61 short of 9728.
    QTest::newRow("type 1, cut leaves too little")
        << QByteArray("0000\n" + QByteArray(1216 * 8 + 3, '1') + "\n") << 1 << qn::QN1K_1_ID;
}

void TestBitStreamTxt::fsFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, bitType);
    QFETCH(QString, device);
    BitStreamTxt b(write("a.fs", content), device);
    b.setBitType(bitType);
    QVERIFY_EXCEPTION_THROWN(b.readBitStreamFileToDataBuffer(), qn::ConversionError);
}

void TestBitStreamTxt::failureKeepsEarlierEntries()
{
    BitStreamTxt b(write("a.fs", "0001001000110100\n10000000\n01000000\n1x000000\n00000001\n"), "00000000");
    b.setBitType(4);
    QVERIFY_EXCEPTION_THROWN(b.readBitStreamFileToDataBuffer(), qn::ConversionError);
    // Entries converted before the bad fourth line stay in the buffer, no ending is added, and the
    // first-line checksum is already set.
    QCOMPARE(b.bitStreamDataBuffer, (QStringList{"80", "40"}));
    QCOMPARE(b.bitstream_info.value("CHECK_SUM"), QVariant("1234"));
}

void TestBitStreamTxt::secondCallType3()
{
    BitStreamTxt b(write("a.fs", "0000\n10000000\n"), "00000000");
    b.setBitType(3);
    QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    const QStringList once = QStringList{"80"} + ENDING;
    // A second read appends instead of clearing, and each type 3 read puts its 20 leading fill
    // entries at the very front, so 40 come first, then each read's data, ending and 256 trailing
    // fills.
    QCOMPARE(b.bitStreamDataBuffer,
             repeat("FF", 40) + once + repeat("FF", 256) + once + repeat("FF", 256));

    // A raw image read afterwards is appended after all of it.
    b.bitStreamFilePath = write("b.bin", QByteArray(4, '\x01'));
    QCOMPARE(b.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    // 40 + 2 × 261 = 562 earlier entries, then the four-byte image padded to 16 and its 256 fills:
    // 834 in all.
    QCOMPARE(b.bitStreamDataBuffer.size(), 40 + 2 * (5 + 256) + 16 + 256);
    QCOMPARE(b.bitStreamDataBuffer.mid(40 + 2 * (5 + 256), 5), (QStringList{"01", "01", "01", "01", "00"}));
}

void TestBitStreamTxt::checksum_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("checksum");
    // Blanks are trimmed, and 1010010111001011 is 0xA5CB.
    QTest::newRow("binary line") << QByteArray(" 1010010111001011 \n0101\n") << "A5CB";
    // Eight ones leave the default "0000", while nine ones give 0x1FF, unpadded.
    QTest::newRow("all ones kept") << QByteArray("11111111\n0101\n") << "0000";
    QTest::newRow("nine ones") << QByteArray("111111111\n") << "1FF";
    QTest::newRow("empty file") << QByteArray() << "0000";
}

void TestBitStreamTxt::checksum()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, checksum);
    BitStreamTxt b(write("a.fs", content), "00000000");
    // For a readable file the checksum read returns an empty optional and leaves the buffer empty.
    QCOMPARE(b.readBitstream_info(), std::optional<bool>());
    QCOMPARE(b.bitstream_info.value("CHECK_SUM").toString(), checksum);
    QVERIFY(b.bitStreamDataBuffer.isEmpty());

    BitStreamTxt comment(write("c.fs", "// header\n0101\n"), "00000000");
    // A comment as first line makes the checksum read throw instead of keeping the default.
    QVERIFY_EXCEPTION_THROWN(comment.readBitstream_info(), qn::ConversionError);
}

void TestBitStreamTxt::nonAsciiText()
{
    // The bytes below are meant as invalid or multi-byte UTF-8, so these checks hold only under a
    // UTF-8 locale codec.
    if (QTextCodec::codecForLocale()->mibEnum() != 106)
        QSKIP("needs a UTF-8 locale");
    BitStreamTxt fs(write("a.fs", "0000\n10\xff\xfe\n"), "00000000");
    // Bytes that do not decode make both readers throw FileError, and the buffer stays empty.
    QVERIFY_EXCEPTION_THROWN(fs.readBitStreamFileToDataBuffer(), qn::FileError);
    QVERIFY_EXCEPTION_THROWN(fs.readBitstream_info(), qn::FileError);
    BitStreamTxt ini(write("a.ini", "0011\xc3"), "00000000");
    QVERIFY_EXCEPTION_THROWN(ini.readBitStreamFileToDataBuffer(), qn::FileError);
    QVERIFY(fs.bitStreamDataBuffer.isEmpty());
    QVERIFY(ini.bitStreamDataBuffer.isEmpty());

    // Decoded text counts characters: a line of two accented letters is
    // short and passed over; one inside a group is no binary digit.
    BitStreamTxt shortLine(write("s.fs", "0000\n\xc3\xa9\xc3\xa9\n10000000\n"), "00000000");
    QCOMPARE(shortLine.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    QCOMPARE(shortLine.bitStreamDataBuffer, QStringList{"01"});
    BitStreamTxt inGroup(write("g.fs", "0000\n1000000\xc3\xa9\n"), "00000000");
    QVERIFY_EXCEPTION_THROWN(inGroup.readBitStreamFileToDataBuffer(), qn::ConversionError);

    // Two characters beyond the basic plane are two characters, not four.
    const QByteArray smiles = QString::fromUcs4(U"\U0001F600\U0001F600").toUtf8();
    BitStreamTxt wide(write("w.fs", "0000\n" + smiles + "\n10000000\n"), "00000000");
    QCOMPARE(wide.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    QCOMPARE(wide.bitStreamDataBuffer, QStringList{"01"});

    // Bit type 1 passes over a line shorter than 500 characters, counted so.
    BitStreamTxt longWide(write("t.fs", "0000\n" + smiles.repeated(125) + "\n"), "00000000");
    longWide.setBitType(1);
    QCOMPARE(longWide.readBitStreamFileToDataBuffer(), std::optional<bool>(true));
    QCOMPARE(longWide.bitStreamDataBuffer, QStringList());

    // The whole file is read before the first line's checksum is taken.
    BitStreamTxt late(write("l.fs", "1010010111001011\n0101\n10\xff\n"), "00000000");
    QVERIFY_EXCEPTION_THROWN(late.readBitstream_info(), qn::FileError);
    // The decode failure comes first, so the checksum stays at its default.
    QCOMPARE(late.bitstream_info.value("CHECK_SUM"), QVariant("0000"));
}

// A byte-order mark or a NUL is a character like any other: no binary
// digit, and counted in a line's length.
void TestBitStreamTxt::keptAsRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bitType");
    QTest::addColumn<QString>("checksum"); // after readBitstream_info
    QTest::addColumn<QString>("buffer");   // entries after a read, joined by blanks
    const QByteArray bom = "\xef\xbb\xbf";
    // Before the first line, the mark makes the checksum line unreadable as binary, so both reads
    // fail.
    QTest::newRow("byte-order mark before the first line")
        << bom + "0001001000110100\n10000000\n" << 4 << "!ConversionError" << "!ConversionError";
    // After a valid first line the checksum is "0", but a data line carrying the mark fails under
    // either bit type.
    QTest::newRow("byte-order mark before a data line, type 4")
        << "0000\n" + bom + "10000000\n" << 4 << "0" << "!ConversionError";
    QTest::newRow("byte-order mark before a data line, type 2")
        << "0000\n" + bom + "10000000\n" << 2 << "0" << "!ConversionError";
    // With the mark the line is three characters long, so it is no longer passed over and fails on
    // the mark.
    QTest::newRow("byte-order mark lengthens a short line")
        << "0000\n" + bom + "10\n" << 2 << "0" << "!ConversionError";
    QTest::newRow("NUL and a non-ASCII character after the digits")
        << QByteArray("0000\n10000000\0" "\xc3\xa9" "\n", 17) << 4 << "0" << "!ConversionError";
    QTest::newRow("NUL in the first line")
        << QByteArray("0101\0" "\xc3\xa9" "\n10000000\n", 17) << 4 << "!ConversionError" << "!ConversionError";
    // 0101 gives checksum 5, and type 4 gives 80 followed by the ending.
    QTest::newRow("plain, for comparison") << QByteArray("0101\n10000000\n") << 4 << "5" << "80 77 77 77 77";
}

void TestBitStreamTxt::keptAsRead()
{
    QFETCH(QByteArray, content);
    QFETCH(int, bitType);
    QFETCH(QString, checksum);
    QFETCH(QString, buffer);
    if (QTextCodec::codecForLocale()->mibEnum() != 106)
        QSKIP("needs a UTF-8 locale");
    const QString path = write("k.fs", content);
    BitStreamTxt info(path, "00000000");
    // Each reader gets its own object, so a failure in the checksum read cannot change what the
    // buffer read sees.
    QCOMPARE(outcome([&] {
                 info.readBitstream_info();
                 return info.bitstream_info.value("CHECK_SUM").toString();
             }),
             checksum);
    BitStreamTxt b(path, "00000000");
    b.setBitType(bitType);
    QCOMPARE(outcome([&] {
                 b.readBitStreamFileToDataBuffer();
                 return b.bitStreamDataBuffer.join(' ');
             }),
             buffer);
}

void TestBitStreamTxt::folderInPlace()
{
    // Unlike a missing path, a folder with an image ending exists but cannot be read as a file, so
    // the read throws FileError instead of returning false.
    for (const QString name : {"d.fs", "d.bin", "d.ini"}) {
        QVERIFY(QDir(m_dir->path()).mkpath(name));
        BitStreamTxt b(m_dir->filePath(name), "00000000");
        QVERIFY_EXCEPTION_THROWN(b.readBitStreamFileToDataBuffer(), qn::FileError);
        QVERIFY(b.bitStreamDataBuffer.isEmpty());
    }
    BitStreamTxt b(m_dir->filePath("d.fs"), "00000000");
    QVERIFY_EXCEPTION_THROWN(b.readBitstream_info(), qn::FileError);
}

QTEST_GUILESS_MAIN(TestBitStreamTxt)
#include "tst_bitstreamtxt.moc"
