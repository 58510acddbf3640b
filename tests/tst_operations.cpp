/*
 * Qt Test cases for Operation and DeviceLine: their default field values, what reset restores or
 * keeps, and whether a line owns or shares its Operation. Operation::checkFile is tested with
 * generated file contents written into a temporary directory, one per data row. Malformed files
 * and directories are expected to raise qn::Error. The file helper verifyDefaultOperation is the
 * common yardstick for every reset and default check.
 */
#include "catalog/errors.h"
#include "catalog/operations.h"
#include "support/fsgen.h"

#include <QtTest>

using namespace qn;

namespace {

// Compares all seven Operation fields against a default-constructed Operation, so the same check
// covers construction, Operation::reset and the operation held by a DeviceLine.
void verifyDefaultOperation(const Operation &op)
{
    QCOMPARE(op.accessMode, QString("SRAM Mode"));
    QCOMPARE(op.operation, QString("Read Device Codes"));
    QCOMPARE(op.fsFileName, QString());
    QCOMPARE(op.flashType, QString("Winbond W25Q64"));
    QCOMPARE(op.spiStartAddr, QString("0x00000000"));
    QCOMPARE(op.checksum, QString());
    QCOMPARE(op.userCode, QString());
}

} // namespace

class TestOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void operationDefaults();
    void operationReset();
    void lineDefaults();
    void linesOwnTheirOperations();
    void sharedOperationIsReset();
    void lineResetKeepsSomeFields();
    void checkFile_data();
    void checkFile();
    void checkFileFailures();
};

void TestOperations::operationDefaults()
{
    verifyDefaultOperation(Operation());
    // The mode and operation constants come back as display strings, while checksum and userCode,
    // not passed to the constructor, stay empty.
    const Operation op(EXTEND_FLASH_MODE, EXTEND_FLASH_VERIFY, "a.fs", "Other 128", "0x00010000");
    QCOMPARE(op.accessMode, QString("External Flash Mode"));
    QCOMPARE(op.operation, QString("exFlash Verify"));
    QCOMPARE(op.fsFileName, QString("a.fs"));
    QCOMPARE(op.flashType, QString("Other 128"));
    QCOMPARE(op.spiStartAddr, QString("0x00010000"));
    QCOMPARE(op.checksum, QString());
    QCOMPARE(op.userCode, QString());
}

void TestOperations::operationReset()
{
    Operation op(JTAG_MODE, BYPASS, "x.fs", "Flash X", "0x10");
    op.checksum = "ABCD";
    op.userCode = "12345678";
    // Reset must clear the constructor-given fields as well as the checksum and userCode assigned
    // afterwards.
    op.reset();
    verifyDefaultOperation(op);
}

void TestOperations::lineDefaults()
{
    const DeviceLine line;
    QCOMPARE(line.enable, true);
    QCOMPARE(line.vendor, QString("GENERAL"));
    QCOMPARE(line.family, QString("General JTAG Device"));
    QCOMPARE(line.devName, QString("JTAG_NOP"));
    // A default line is expected to hold a non-null Operation of its own.
    QVERIFY(line.operation);
    verifyDefaultOperation(*line.operation);
    QCOMPARE(line.package, QString("All"));
    QCOMPARE(line.boundaryData, QString());
    QCOMPARE(line.bsdlFile, QString());
    QCOMPARE(line.idcode, QString());
    QCOMPARE(line.IRLength, 8);

    // A nullptr operation still yields the IRLength of 8, and the device and id constants are
    // expected to produce the shown name and hex string.
    const DeviceLine other(false, QUARN, QN1K, QN1K_4B, nullptr, LQFP144, "1010", "d.bsdl", QN1K_4B_ID);
    QCOMPARE(other.IRLength, 8);
    QCOMPARE(other.devName, QString("QN1K-4B"));
    QCOMPARE(other.idcode, QString("6E2C6175"));
}

void TestOperations::linesOwnTheirOperations()
{
    DeviceLine first;
    DeviceLine second;
    // Each default line gets a separate Operation, so changing the first must leave the second at
    // its defaults.
    QVERIFY(first.operation != second.operation);
    first.operation->operation = SRAM_PROGRAM;
    first.operation->checksum = "FFFF";
    verifyDefaultOperation(*second.operation);
}

void TestOperations::sharedOperationIsReset()
{
    auto mine = std::make_shared<Operation>(EMBEDED_FLASH_MODE, EMBEDED_FLASH_ERASE_ONLY);
    mine->userCode = "00C0FFEE";
    // A passed shared_ptr is stored as is, so the line and the test point at one object.
    DeviceLine line(true, QUARN, QN1K, QN1K_1, mine);
    QCOMPARE(line.operation, mine);
    line.reset();
    // The line keeps the same object and resets it in place.
    QCOMPARE(line.operation, mine);
    verifyDefaultOperation(*mine);
}

void TestOperations::lineResetKeepsSomeFields()
{
    // Reset is expected to keep enable, boundaryData, bsdlFile and idcode, while restoring vendor,
    // family, devName, package, IRLength and the operation.
    DeviceLine line(false, QUARN, QN1K, QN1K_2, nullptr, QFN32, "0110", "chip.bsdl", QN1K_2_ID);
    line.IRLength = 10;
    line.operation->flashType = "Other";
    line.reset();
    QCOMPARE(line.enable, false);
    QCOMPARE(line.boundaryData, QString("0110"));
    QCOMPARE(line.bsdlFile, QString("chip.bsdl"));
    QCOMPARE(line.idcode, QString("8C5DF406"));
    QCOMPARE(line.vendor, QString("GENERAL"));
    QCOMPARE(line.family, QString("General JTAG Device"));
    QCOMPARE(line.devName, QString("JTAG_NOP"));
    QCOMPARE(line.package, QString("All"));
    QCOMPARE(line.IRLength, 8);
    verifyDefaultOperation(*line.operation);
}

// The file (by name and content; an empty content: no file), the id code
// asked for, and whether it matches.
void TestOperations::checkFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("idcode");
    QTest::addColumn<bool>("matches");
    // The encrypted shape is a copy of the plain one that differs only in its encrypted flag, so
    // both carry the same id code.
    pktest::FsShape plain;
    plain.idcode = QN1K_4B_ID;
    pktest::FsShape encrypted = plain;
    encrypted.encrypted = true;
    const QByteArray plainBytes = pktest::fsFileBytes(plain);
    QTest::newRow("same id") << "a.fs" << plainBytes << "6E2C6175" << true;
    // Matching is expected to be case-sensitive, so the lower-case form of the same id gives
    // false.
    QTest::newRow("lower case asked") << "a.fs" << plainBytes << "6e2c6175" << false;
    QTest::newRow("other id") << "a.fs" << plainBytes << QN1K_2_ID << false;
    QTest::newRow("unknown asked for") << "a.fs" << plainBytes << "00000000" << false;
    QTest::newRow("encrypted, its id") << "a.fs" << pktest::fsFileBytes(encrypted) << "6E2C6175" << false;
    // For encrypted, missing and upper-case-ending files, only the all-zero id is expected to
    // match.
    QTest::newRow("encrypted, unknown") << "a.fs" << pktest::fsFileBytes(encrypted) << "00000000" << true;
    QTest::newRow("missing, unknown") << "none.fs" << QByteArray() << "00000000" << true;
    QTest::newRow("missing, an id") << "none.fs" << QByteArray() << "6E2C6175" << false;
    QTest::newRow("upper-case ending") << "a.FS" << plainBytes << "00000000" << true;
    QTest::newRow("upper-case ending, its id") << "a.FS" << plainBytes << "6E2C6175" << false;
}

void TestOperations::checkFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, idcode);
    QFETCH(bool, matches);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // An empty content means the row describes a file that does not exist, so nothing is written.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The QFile closes at the end of this block, so its bytes are on disk before checkFile
        // reads them.
        f.write(content);
    }
    // The path comes from the argument alone; the fields stay as they are.
    Operation op(SRAM_MODE, SRAM_PROGRAM, dir.filePath("other.fs"));
    op.checksum = "ABCD";
    // The path argument is checked instead of fsFileName, and the three comparisons after this
    // call confirm that checkFile changes no field.
    QCOMPARE(op.checkFile(path, idcode), matches);
    QCOMPARE(op.fsFileName, dir.filePath("other.fs"));
    QCOMPARE(op.checksum, QString("ABCD"));
    QCOMPARE(op.operation, QString("SRAM Program"));
}

void TestOperations::checkFileFailures()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("short.fs");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0000\n0000\n0000\n");
    f.close();
    // Three data lines without the marker: the id code's line is missing.
    QVERIFY_EXCEPTION_THROWN(Operation().checkFile(path, "00000000"), qn::Error);
    QVERIFY(QDir(dir.path()).mkpath("folder.fs"));
    // A directory whose name ends in .fs must also raise qn::Error.
    QVERIFY_EXCEPTION_THROWN(Operation().checkFile(dir.filePath("folder.fs"), "00000000"), qn::Error);
}

// Runs the tests without a QApplication; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_APPLESS_MAIN(TestOperations)
#include "tst_operations.moc"
