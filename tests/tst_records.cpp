/*
 * Checks the catalogue's flash table loader, its name sorting and its per-name record files, with
 * every test working inside a fresh temporary folder that is made the current folder. initTestCase
 * loads the table once through qn::init from a prepared folder, and tableAtStart checks the global
 * spiFlashes list and ExFlashes table it leaves behind. The other tests call ExFlashes::load,
 * sortedFlashNames, save_to_local and read_from_local directly on relative paths, so init must set
 * the current folder before each test and cleanup must restore it before that folder is deleted.
 * Failures are expected as FileError, whose text must hold the quoted path and a reason fragment.
 */
#include "catalog/errors.h"
#include "catalog/qn.h"
#include "catalog/records.h"
#include "catalog/regularfile.h"
#include "support/testenv.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace qn;

namespace {

// Replaces whatever the file held; the QFile closes it when it goes out of scope, so the bytes are
// on disk before the code under test reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// A file that cannot be opened gives an empty array, so the callers compare whole contents rather
// than telling absent from empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tableAtStart();
    void sortedNames_data();
    void sortedNames();

    void loadTable();
    void loadTableFailures_data();
    void loadTableFailures();
    void loadTableNotReadable_data();
    void loadTableNotReadable();

    void roundTrip();
    void readAbsentOrNotRegular();
    void readFailures_data();
    void readFailures();
    void saveWithoutFolder();
    void failedSaveKeepsEarlierRecord();
    void namesStayInFolder_data();
    void namesStayInFolder();

private:
    // Made anew by init for each test and deleted by cleanup, so no record file carries over from
    // one test to the next.
    QTemporaryDir *m_dir = nullptr;
    // The current folder before any test ran; initTestCase and cleanup switch back to it.
    QString m_startDir;
};

void TestRecords::initTestCase()
{
    pktest::isolateSettings();
    m_startDir = QDir::currentPath();
    // The catalogue reads the table from the current folder at start.
    QTemporaryDir startDir;
    QVERIFY(QDir(startDir.path()).mkpath("data/spi"));
    // Three entries in a deliberately unsorted order, one empty map, and an unknown key that
    // loading must skip without failing.
    writeFile(startDir.path() + "/data/spi/spi.db",
              R"({"b": {"vendor": "V", "page_count": 4096},
                  "A": {},
                  "a": {"vendor": "Maker", "device": "M25", "idcode": "EF4017",
                        "cmd_read_id": 159, "unknown_key": [1, 2]}})");
    QVERIFY(QDir::setCurrent(startDir.path()));
    qn::init();
    // The temporary start folder is deleted when this function returns, so the table must already
    // have been read by qn::init.
    QVERIFY(QDir::setCurrent(m_startDir));
}

void TestRecords::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("data/output"));
    // All paths in the tests are relative, so they resolve inside this test's own folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestRecords::cleanup()
{
    // The folder is left before it is deleted, so deletion never removes the current folder.
    QDir::setCurrent(m_startDir);
    delete m_dir;
    m_dir = nullptr;
}

void TestRecords::tableAtStart()
{
    // The names are ordered by code point: 'A' (0x41) comes before 'a' (0x61), which comes before
    // 'b' (0x62).
    QCOMPARE(spiFlashes, (QStringList{"A", "a", "b"}));
    QCOMPARE(ExFlashes::exFlashes.size(), std::size_t(3));

    const ExFlashes::ExFlash *a = ExFlashes::get("a");
    QVERIFY(a);
    QCOMPARE(a->vendor, QJsonValue("Maker"));
    QCOMPARE(a->device, QJsonValue("M25"));
    QCOMPARE(a->idcode, QJsonValue("EF4017"));
    QCOMPARE(a->cmd_read_id, QJsonValue(159));
    // Keys missing from an entry stay undefined rather than null or zero.
    QVERIFY(a->page_count.isUndefined());
    QVERIFY(a->cmd_block_erase.isUndefined());

    const ExFlashes::ExFlash *b = ExFlashes::get("b");
    QVERIFY(b);
    QCOMPARE(b->page_count, QJsonValue(4096));

    // Lookup is exact: a different case, a leading blank or a null name all find nothing.
    QVERIFY(!ExFlashes::get("B"));
    QVERIFY(!ExFlashes::get(" a"));
    QVERIFY(!ExFlashes::get(QString()));
}

void TestRecords::sortedNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("upper before lower") << QStringList{"b", "A", "a"} << QStringList{"A", "a", "b"};
    QTest::newRow("prefix first") << QStringList{"W25Q64", "W25", "W25Q"}
                                  << QStringList{"W25", "W25Q", "W25Q64"};
    // In code points '1' is 0x31, '_' is 0x5F and 'a' is 0x61, which gives this order.
    QTest::newRow("digits before letters") << QStringList{"a", "1", "_"} << QStringList{"1", "_", "a"};
    // By code point: a character beyond the basic plane sorts after U+FFxx,
    // although its first UTF-16 unit is smaller.
    QTest::newRow("beyond basic plane") << QStringList{QString::fromUcs4(U"\U0001F600"), QString(QChar(0xFF21))}
                                        << QStringList{QString(QChar(0xFF21)), QString::fromUcs4(U"\U0001F600")};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestRecords::sortedNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    ExFlashes::Table table;
    for (const QString &n : names)
        table.emplace(n, ExFlashes::ExFlash(QJsonObject{}));
    QCOMPARE(sortedFlashNames(table), expected);
}

void TestRecords::loadTable()
{
    // An absent file is not an error: it yields an empty table.
    QCOMPARE(ExFlashes::load("data/spi/spi.db").size(), std::size_t(0));

    QVERIFY(QDir().mkpath("data/spi"));
    writeFile("data/spi/spi.db", "{}");
    QCOMPARE(ExFlashes::load("data/spi/spi.db").size(), std::size_t(0));

    // The key need not equal the record's device field.
    writeFile("data/spi/spi.db", R"({"Maker X1": {"vendor": "Maker", "device": "X1-B", "x": null}})");
    const ExFlashes::Table t = ExFlashes::load("data/spi/spi.db");
    QCOMPARE(t.size(), std::size_t(1));
    const ExFlashes::ExFlash &x = t.at("Maker X1");
    QCOMPARE(x.vendor, QJsonValue("Maker"));
    QCOMPARE(x.device, QJsonValue("X1-B"));
    for (const QJsonValue &v : {x.idcode, x.page_count, x.cmd_bulk_erase, x.cmd_write_enable,
                                x.cmd_page_program, x.cmd_write_disable, x.cmd_read_id,
                                x.cmd_read_status, x.cmd_read_data, x.cmd_block_erase})
        QVERIFY(v.isUndefined());
}

// content written at data/spi/spi.db (null: a folder there), a fragment the
// error text must hold.
void TestRecords::loadTableFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    // A null QByteArray marks the folder row; the next row's QByteArray("") is empty but not null,
    // so the two stay apart in loadTableFailures.
    QTest::newRow("folder") << QByteArray() << "it is a folder, not a file";
    QTest::newRow("empty file") << QByteArray("") << "the file is empty";
    QTest::newRow("only blanks") << QByteArray(" \n\t") << "the file is empty";
    QTest::newRow("damaged") << QByteArray(R"({"a": {"vendor": "V")") << "damaged JSON";
    // The explicit length 6 keeps the bytes after the embedded zero byte, which the C-string
    // constructor would cut off.
    QTest::newRow("not JSON") << QByteArray("\x80\x02}q\x00.", 6) << "damaged JSON";
    QTest::newRow("list at top") << QByteArray(R"([{"vendor": "V"}])") << "no map from flash names";
    QTest::newRow("entry a list") << QByteArray(R"({"a": {}, "b": [1, 2]})") << "the entry \"b\" is not a map";
    QTest::newRow("entry a number") << QByteArray(R"({"a": 7})") << "the entry \"a\" is not a map";
    QTest::newRow("entry a text") << QByteArray(R"({"a": "W25Q64"})") << "the entry \"a\" is not a map";
}

void TestRecords::loadTableFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    QVERIFY(QDir().mkpath("data/spi"));
    // isNull is true only for the folder row, so "empty file" still gets a real zero-length file.
    if (content.isNull())
        QVERIFY(QDir().mkpath("data/spi/spi.db"));
    else
        writeFile("data/spi/spi.db", content);
    try {
        ExFlashes::load("data/spi/spi.db");
        QFAIL("no error");
    } catch (const FileError &e) {
        // The path appears in double quotes in the error text.
        QVERIFY2(e.text().contains("\"data/spi/spi.db\""), qPrintable(e.text()));
        QVERIFY2(e.text().contains(fault), qPrintable(e.text()));
    }
}

// Files the table cannot be read from at all, and a fragment the error text
// must hold. The size is checked before anything is read, so the large files
// are sparse and cost no disk. Past the byte array's limit a file is too
// large, also below 2 GiB, where Qt's own read would give nothing.
void TestRecords::loadTableNotReadable_data()
{
    QTest::addColumn<qint64>("size"); // -1: a pipe
    QTest::addColumn<QString>("fault");
    // Only the prefix up to the byte count is built, so whatever text follows the count in the
    // message is not pinned.
    const auto tooLarge = [](qint64 size) { return QStringLiteral("too large (%1 bytes").arg(size); };
    QTest::newRow("pipe") << qint64(-1) << "not a regular file";
    QTest::newRow("one byte past the limit") << kMaxByteArraySize + 1 << tooLarge(kMaxByteArraySize + 1);
    // 2147483647 bytes, the largest size below 2 GiB.
    QTest::newRow("2 GiB less one byte") << (qint64(1) << 31) - 1 << tooLarge((qint64(1) << 31) - 1);
    QTest::newRow("2 GiB") << (qint64(1) << 31) << tooLarge(qint64(1) << 31);
}

void TestRecords::loadTableNotReadable()
{
    QFETCH(qint64, size);
    QFETCH(QString, fault);
    const QString path = "data/spi/spi.db";
    QVERIFY(QDir().mkpath("data/spi"));
    if (size < 0) {
        QVERIFY(pktest::makePipe(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // resize on a new file extends it without writing data, which is how the sparse files are
        // made.
        QVERIFY(f.resize(size));
    }
    // A load that returns without throwing leaves "no error" here, and that fails the final check.
    QString text = "no error";
    QVERIFY2(pktest::endsWithin(5, path, [&] {
                 try {
                     ExFlashes::load(path);
                 } catch (const FileError &e) {
                     text = e.text();
                 }
             }),
             "reading the table blocked");
    QVERIFY2(text.contains("\"data/spi/spi.db\"") && text.contains(fault), qPrintable(text));
}

void TestRecords::roundTrip()
{
    // The record covers a null, a number, non-ASCII text and a nested list, so every JSON kind
    // must survive a save and a read.
    const QJsonObject first{{"handle", QJsonValue::Null}, {"index", 2}, {"name", "Käbel ✓"},
                            {"nested", QJsonObject{{"list", QJsonArray{1, "two", true}}}}};
    save_to_local("cable", first);
    QCOMPARE(read_from_local("cable"), std::optional<QJsonObject>(first));

    // A second save replaces the whole record, also a longer one by a shorter.
    const QJsonObject second{{"index", 3}};
    save_to_local("cable", second);
    QCOMPARE(read_from_local("cable"), std::optional<QJsonObject>(second));
    QVERIFY(QFileInfo::exists("./data/output/cable.uidb"));
    // Hidden files are listed too, so any temporary or backup file left beside the record would
    // fail this.
    QCOMPARE(QDir("data/output").entryList(QDir::Files | QDir::Hidden), QStringList{"cable.uidb"});

    // Each read goes back to the file.
    writeFile("data/output/cable.uidb", R"({"index": 4})");
    QCOMPARE(read_from_local("cable")->value("index"), QJsonValue(4));
}

void TestRecords::readAbsentOrNotRegular()
{
    const QJsonObject fallback{{"x", 1}};
    QCOMPARE(read_from_local("cable"), std::optional<QJsonObject>());
    QCOMPARE(read_from_local("cable", fallback), std::optional<QJsonObject>(fallback));

    // A folder at the record's path counts as no record, not as an error.
    QVERIFY(QDir().mkpath("data/output/cable.uidb"));
    QCOMPARE(read_from_local("cable"), std::optional<QJsonObject>());
    QCOMPARE(read_from_local("cable", fallback), std::optional<QJsonObject>(fallback));
}

void TestRecords::readFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    QTest::newRow("empty") << QByteArray() << "the file is empty";
    QTest::newRow("damaged") << QByteArray("{\"index\": ") << "damaged JSON";
    QTest::newRow("list") << QByteArray("[1, 2]") << "it holds no record";
}

void TestRecords::readFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    writeFile("data/output/cable.uidb", content);
    try {
        // A fallback is passed, yet an unreadable file must still throw: the fallback stands only
        // for a missing record.
        read_from_local("cable", QJsonObject{{"x", 1}});
        QFAIL("no error");
    } catch (const FileError &e) {
        // Record paths appear with the leading "./", unlike the table path in the load errors.
        QVERIFY2(e.text().contains("\"./data/output/cable.uidb\""), qPrintable(e.text()));
        QVERIFY2(e.text().contains(fault), qPrintable(e.text()));
    }
}

void TestRecords::saveWithoutFolder()
{
    QVERIFY(QDir("data/output").removeRecursively());
    // Saving does not create data/output, and the check below makes sure no folder was left
    // behind.
    QVERIFY_EXCEPTION_THROWN(save_to_local("cable", QJsonObject{{"index", 1}}), FileError);
    QVERIFY(!QFileInfo::exists("data/output"));
}

void TestRecords::failedSaveKeepsEarlierRecord()
{
    const QJsonObject earlier{{"index", 1}};
    save_to_local("cable", earlier);
    const QByteArray earlierBytes = readFile("data/output/cable.uidb");

    // Files may not grow past a few bytes: the write of a large record fails
    // part-way, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 64 bytes is far below the 4096-character record saved next.
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        save_to_local("cable", QJsonObject{{"name", QString(4096, 'x')}});
    } catch (const FileError &e) {
        threw = e.text().contains("\"./data/output/cable.uidb\"");
    }
    // The limit and the signal are put back before any QVERIFY, because a failing check returns at
    // once and would leave them in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(threw);
    QCOMPARE(readFile("data/output/cable.uidb"), earlierBytes);
    QCOMPARE(read_from_local("cable"), std::optional<QJsonObject>(earlier));
    // The failed save must leave no partial or temporary file in the folder.
    QCOMPARE(QDir("data/output").entryList(QDir::Files | QDir::Hidden), QStringList{"cable.uidb"});
}

void TestRecords::namesStayInFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../cable";
    QTest::newRow("two up") << "../../escaped";
    QTest::newRow("dots only") << "..";
    QTest::newRow("sub folder") << "sub/cable";
    QTest::newRow("absolute") << "/tmp/cable";
    QTest::newRow("backslash") << "..\\cable";
    QTest::newRow("nul") << QString("cable") + QChar(0) + "x";
}

void TestRecords::namesStayInFolder()
{
    QFETCH(QString, name);
    // data/output/sub exists, so "sub/cable" can only fail because the name is refused.
    QVERIFY(QDir().mkpath("data/output/sub"));
    // A decoy one level above data/output, where "../cable" would land; it must keep its content.
    writeFile("data/cable.uidb", R"({"index": 9})");
    QVERIFY_EXCEPTION_THROWN(save_to_local(name, QJsonObject{{"index", 1}}), FileError);
    QVERIFY_EXCEPTION_THROWN(read_from_local(name), FileError);
    QCOMPARE(readFile("data/cable.uidb"), QByteArray(R"({"index": 9})"));
    QVERIFY(QDir("data/output/sub").isEmpty());
    // Checks that the absolute name wrote nothing outside the test folder.
    QVERIFY(!QFileInfo::exists("/tmp/cable.uidb"));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
