/*
 * Pins the exact text of the catalog's keys, mode and operation names and help texts, so that any
 * edit to one of these strings fails here. Each `_data` slot fills rows of a value and the text it
 * must equal, and its paired slot fetches one row and compares; QtTest runs that slot once per
 * row. The help-text rows are checked as lists of lines split at newlines, which shows both how
 * many lines each text has and which shared line closes it. `recurringLines` checks the shared
 * `help_lines` strings directly, including two lengths. No application object is created.
 */
#include "catalog/vocabulary.h"

#include <QtTest>

using namespace qn;

class TestVocabulary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each `_data` slot runs before the slot of the same name, which then runs once for every row
    // it added.
    void keys_data();
    void keys();
    void oddTexts_data();
    void oddTexts();
    void helpTextLines_data();
    void helpTextLines();
    void recurringLines();
};

void TestVocabulary::keys_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // The row name and the expected text differ here: `fsFilename` must read "fsFile", unlike the
    // other keys, whose text equals their name.
    QTest::newRow("fsFilename") << QNKeys::fsFilename << "fsFile";
    QTest::newRow("spiDevice") << QNKeys::spiDevice << "spiDevice";
    QTest::newRow("spiStartAddr") << QNKeys::spiStartAddr << "spiStartAddr";
    QTest::newRow("accessMode") << QNKeys::accessMode << "accessMode";
    QTest::newRow("operation") << QNKeys::operation << "operation";
    QTest::newRow("enable") << QNKeys::enable << "enable";
    QTest::newRow("family") << QNKeys::family << "family";
    QTest::newRow("device") << QNKeys::device << "device";
    QTest::newRow("package") << QNKeys::package << "package";
    QTest::newRow("shiftIR_len") << QNKeys::shiftIR_len << "shiftIR_len";
    QTest::newRow("bsdlFilename") << QNKeys::bsdlFilename << "bsdlFilename";
}

void TestVocabulary::keys()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // `QCOMPARE` on `QString` is exact, so case, blanks and punctuation all count.
    QCOMPARE(value, expected);
}

// Texts whose odd spelling, spacing or wording a tidy-up would easily "fix".
void TestVocabulary::oddTexts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // `NONQUARN_MODE` reads "General JTAG", while `GENERAL` below reads "GENERAL"; both are pinned
    // so neither is mistaken for the other.
    QTest::newRow("NONQUARN_MODE") << NONQUARN_MODE << "General JTAG";
    QTest::newRow("EMBEDED_FLASH_BACKGROUND_MODE") << EMBEDED_FLASH_BACKGROUND_MODE
                                                   << "Embedded Flash Backgroud Mode";
    QTest::newRow("EXTEND_FLASH_MODE") << EXTEND_FLASH_MODE << "External Flash Mode";
    QTest::newRow("READ_ID_CODE") << READ_ID_CODE << "Read Device Codes";
    QTest::newRow("SRAM_PROGRAM_VERIFY_PURE_JTAG") << SRAM_PROGRAM_VERIFY_PURE_JTAG
                                                   << "SRAM Program,Verify JTAG 1149";
    // The expected text ends in a blank; `recurringLines` also checks its length of 30 for the
    // same reason.
    QTest::newRow("EMBEDED_FLASH_ERASE_ONLY_BK") << EMBEDED_FLASH_ERASE_ONLY_BK
                                                 << "embFlash Backgroud Erase Only ";
    QTest::newRow("EXTEND_FLASH_ERASE_ONLY") << EXTEND_FLASH_ERASE_ONLY << "exFlash Erase";
    QTest::newRow("SLAVE_SPI_PROGRAM") << SLAVE_SPI_PROGRAM << "Salve SPI Program";
    QTest::newRow("REPORRAM") << REPORRAM << "Reprogram";
    QTest::newRow("BSDL_READ") << BSDL_READ << "bsdl read";
    // The text ends in "! " with a trailing blank, and has no blank after either comma.
    QTest::newRow("SRAM_PROGRAM_DES") << SRAM_PROGRAM_DES
                                      << "Configure SRAM from Programmer(external host) without "
                                         "compression,encryption and security! ";
    // This description holds two lines, with line A as the second, but it is compared whole here
    // rather than split in `helpTextLines`.
    QTest::newRow("EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_DES")
        << EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_DES
        << "Erase and program the embedded flash and verify,\n"
           "Make sure the config frequency in fs-file is less than 25Mhz.";
    QTest::newRow("EMBEDED_FLASH2ND_ERASE_ONLY_DES") << EMBEDED_FLASH2ND_ERASE_ONLY_DES
                                                     << "Erase the embedded the 2nd flash only.";
    QTest::newRow("QUARN") << QUARN << "QUARN";
    QTest::newRow("GENERAL") << GENERAL << "GENERAL";
}

void TestVocabulary::oddTexts()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(value, expected);
}

// The help texts built from recurring lines: how many lines, and which line
// closes them.
void TestVocabulary::helpTextLines_data()
{
    // A to D are the shared closing lines; C and D differ only in the blank before the closing
    // parenthesis, so a row using the wrong one fails.
    const QString A = "Make sure the config frequency in fs-file is less than 25Mhz.";
    const QString B = "Make sure the config mode is \"011\".";
    const QString C = "Make sure the config frequency in fs-file is less than 60Mhz ( >30Mhz must set FASTREAD_N pin ).";
    const QString D = "Make sure the config frequency in fs-file is less than 60Mhz ( >30Mhz must set FASTREAD_N pin).";
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // A one-element list means the text holds no newline at all.
    QTest::newRow("REPORRAM_DES") << REPORRAM_DES
                                  << QStringList{"Reprogram(reconfig) FPGA SRAM from (ex)flash."};
    QTest::newRow("EMBEDED_FLASH_ERASE_ONLY_DES") << EMBEDED_FLASH_ERASE_ONLY_DES
                                                  << QStringList{"Erase the embedded flash only."};
    QTest::newRow("EMBEDED_FLASH2ND_ERASE_PROGRAM_DES")
        << EMBEDED_FLASH2ND_ERASE_PROGRAM_DES
        << QStringList{"Erase and program the embedded the 2nd flash.", A};
    QTest::newRow("EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_DES_BK")
        << EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_DES_BK
        << QStringList{"Backgroud erase and program the embedded flash and verify,", A};
    QTest::newRow("EMBEDED_FLASH_ERASE_ONLY_DES_BK")
        << EMBEDED_FLASH_ERASE_ONLY_DES_BK << QStringList{"Backgroud erase the embedded flash only."};
    QTest::newRow("EXTEND_FLASH_ERASE_PROGRAM_DES")
        << EXTEND_FLASH_ERASE_PROGRAM_DES
        << QStringList{"Erase and program the external SPI flash.", B, C};
    QTest::newRow("EXTEND_FLASH_PROGRAM_DES")
        << EXTEND_FLASH_PROGRAM_DES << QStringList{"Program the external SPI flash.", B, C};
    QTest::newRow("EXTEND_FLASH_ERASE_PROGRAM_VERIFY_DES")
        << EXTEND_FLASH_ERASE_PROGRAM_VERIFY_DES
        << QStringList{"Erase,program and verify the external SPI flash.", B, C};
    // Erase-only ends with B alone, while the other external-flash texts add C after it.
    QTest::newRow("EXTEND_FLASH_ERASE_ONLY_DES")
        << EXTEND_FLASH_ERASE_ONLY_DES << QStringList{"Erase the whole external SPI flash.", B};
    QTest::newRow("EXTEND_FLASH_VERIFY_DES")
        << EXTEND_FLASH_VERIFY_DES << QStringList{"Verify the external SPI flash.", B, C};
    QTest::newRow("EXTEND_FLASH_PROGRAM_IN_BSCAN_DES")
        << EXTEND_FLASH_PROGRAM_IN_BSCAN_DES
        << QStringList{"Program the external SPI flash in any config mode.", D};
    // The boundary-scan erase-only text has no closing line, unlike the other boundary-scan texts,
    // which close with D.
    QTest::newRow("EXTEND_FLASH_ERASE_ONLY_IN_BSCAN_DES")
        << EXTEND_FLASH_ERASE_ONLY_IN_BSCAN_DES
        << QStringList{"Erase the whole external SPI flash in any config mode."};
    QTest::newRow("EXTEND_FLASH_ERASE_PROGRAM_IN_BSCAN_DES")
        << EXTEND_FLASH_ERASE_PROGRAM_IN_BSCAN_DES
        << QStringList{"Erase and program the external SPI flash in any config mode.", D};
    QTest::newRow("EXTEND_FLASH_ERASE_PROGRAM_VERIFY_IN_BSCAN_DES")
        << EXTEND_FLASH_ERASE_PROGRAM_VERIFY_IN_BSCAN_DES
        << QStringList{"Erase,program and verify the external SPI flash in any config mode.", D};
    QTest::newRow("EXTEND_FLASH_VERIFY_IN_BSCAN_DES")
        << EXTEND_FLASH_VERIFY_IN_BSCAN_DES
        << QStringList{"Verify the external SPI flash in any config mode.", D};
}

void TestVocabulary::helpTextLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(text.split('\n'), lines);
    QVERIFY(!text.endsWith('\n'));
}

void TestVocabulary::recurringLines()
{
    // "embFlash Backgroud Erase Only " is 8+1+9+1+5+1+4+1 = 30 characters, the last one the
    // trailing blank.
    QCOMPARE(EMBEDED_FLASH_ERASE_ONLY_BK.size(), 30);
    // "Make sure the config mode is " is 29 characters, plus the quoted "011" (5) and the full
    // stop, giving 35.
    QCOMPARE(help_lines::mode011.size(), 35);
    // The quotes are built from `QChar('"')`, so `mode011` must hold plain straight double quotes.
    QCOMPARE(help_lines::mode011, QString("Make sure the config mode is ") + QChar('"') + "011" + QChar('"') + ".");
    // C and D differ only in the blank before the closing parenthesis.
    QVERIFY(help_lines::freq60.endsWith("pin )."));
    // Removing the one blank in " )." must turn `freq60` into exactly `freq60Bscan`.
    QCOMPARE(QString(help_lines::freq60).replace(" ).", ")."), help_lines::freq60Bscan);
}

QTEST_APPLESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
