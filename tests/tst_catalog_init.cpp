// Start-up of the catalogue with and without its optional data files. The
// catalogue initialises once per process, so each case runs this same test
// program again in child mode, in a fresh working folder.
#include "catalog/cables.h"
#include "catalog/qn.h"
#include "store/store.h"
#include "catalog/records.h"
#include "support/testenv.h"

#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

// When this is the first argument, main switches to child mode before QCoreApplication or QtTest
// see the arguments.
const char CHILD_FLAG[] = "--catalog-init-child";

// Child mode: initialise in the current folder; on success print what was
// built as JSON, on failure the error text on standard error and exit 1.
int runChild()
{
    // The child is a new process, so it isolates its own settings before init and never writes the
    // real user's.
    pktest::isolateSettings();
    try {
        qn::init();
        store::open(); // as start-up does right after
    } catch (const qn::Error &e) {
        std::fprintf(stderr, "%s: %s\n", e.typeName(), e.what());
        return 1;
    }
    // Each offered cable is serialised with toJson, so the parent can compare it with Cable
    // objects it builds itself.
    QJsonArray cables;
    for (const auto &c : qn::cables)
        cables << c->toJson();
    // cableIsLastOffered compares pointers: the selected cable must be the very object at the end
    // of qn::cables, not just an equal one.
    const QJsonObject out{
        {"spiFlashes", QJsonArray::fromStringList(qn::spiFlashes)},
        {"flashCount", int(qn::ExFlashes::exFlashes.size())},
        {"cable", qn::cable ? qn::cable->toJson() : QJsonObject()},
        {"cables", cables},
        {"cableIsLastOffered", !qn::cables.empty() && qn::cables.back() == qn::cable},
        {"settings", qn::settings != nullptr},
        {"quitQueueEmpty", qn::QuitQueue && qn::QuitQueue->empty()},
        {"devices", int(qn::devices.size())},
        {"initialized", qn::initialized()},
    };
    // Compact JSON without a trailing newline. The parent parses the whole of stdout as one
    // document.
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// exitCode is -1 when the child timed out and -2 when it did not exit normally. err holds stderr
// or the timeout note.
struct ChildResult {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

ChildResult runIn(const QString &folder, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    ChildResult r;
    // A child still running after 60 s is killed and waited for, so no stray process outlives the
    // test.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = "child did not finish";
        return r;
    }
    // A crash leaves no usable exit code, so it is mapped to -2, which no case expects.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestCatalogInit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void withoutDataFiles();
    void withTableAndCable_data();
    void withTableAndCable();
    void damagedFiles_data();
    void damagedFiles();
    void tableFailsBeforeCable();
    void realStartUpStops_data();
    void realStartUpStops();

private:
    void put(const QString &relPath, const QByteArray &content);
    // Runs this same test executable with CHILD_FLAG inside the case's temporary folder, so the
    // child's init reads that folder's data files.
    ChildResult child() { return runIn(m_dir->path(), QCoreApplication::applicationFilePath(), {CHILD_FLAG}); }
    // Created in init and deleted in cleanup, so each case starts from a fresh folder.
    QTemporaryDir *m_dir = nullptr;
};

void TestCatalogInit::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // Only the two data folders exist, and they are empty, so a case that writes nothing gives the
    // child no data files at all.
    QVERIFY(QDir(m_dir->path()).mkpath("data/spi"));
    QVERIFY(QDir(m_dir->path()).mkpath("data/output"));
}

void TestCatalogInit::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

void TestCatalogInit::put(const QString &relPath, const QByteArray &content)
{
    // A null QByteArray, as QByteArray() gives, makes a folder at relPath instead of a file. An
    // empty but non-null QByteArray("") writes an empty file. The case tables rely on this
    // difference.
    if (content.isNull()) {
        QVERIFY(QDir(m_dir->path()).mkpath(relPath));
        return;
    }
    QFile f(m_dir->filePath(relPath));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

void TestCatalogInit::withoutDataFiles()
{
    // With no data files, init still succeeds: no SPI flashes, a single default Cable offered and
    // selected, and the full 21-row device table.
    const ChildResult r = child();
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("spiFlashes").toArray(), QJsonArray());
    QCOMPARE(o.value("flashCount").toInt(-1), 0);
    QCOMPARE(o.value("cable").toObject(), qn::Cable().toJson());
    QCOMPARE(o.value("cables").toArray(), QJsonArray{qn::Cable().toJson()});
    QVERIFY(o.value("cableIsLastOffered").toBool());
    QVERIFY(o.value("settings").toBool());
    QVERIFY(o.value("quitQueueEmpty").toBool());
    QCOMPARE(o.value("devices").toInt(), 21);
    QVERIFY(o.value("initialized").toBool());
}

// A valid table and cable record (null: a folder in the cable record's
// place) and the cables offered afterwards.
void TestCatalogInit::withTableAndCable_data()
{
    // cable holds the raw bytes written to cable.uidb. offered is the list the child must report,
    // and its last entry must be the selected cable.
    QTest::addColumn<QByteArray>("cable");
    QTest::addColumn<QJsonArray>("offered");
    const qn::Cable lpt(2, qn::Frequency::_750K, 1, qn::Cable::type_LPT);
    const qn::Cable usb(1, qn::Frequency::_15M, 0, qn::Cable::type_FTDI, QString("Probe"));
    QJsonObject odd = lpt.toJson();
    // The trailing blank makes the type unrecognised, and the expected list then holds only the
    // default cable.
    odd["type_cable"] = "Parallel Port(LPT) ";
    // A valid LPT record is offered after the default cable, while a valid USB record replaces it.
    QTest::newRow("parallel port") << QJsonDocument(lpt.toJson()).toJson()
                                   << QJsonArray{qn::Cable().toJson(), lpt.toJson()};
    QTest::newRow("usb") << QJsonDocument(usb.toJson()).toJson() << QJsonArray{usb.toJson()};
    QTest::newRow("unknown type") << QJsonDocument(odd).toJson() << QJsonArray{qn::Cable().toJson()};
    QTest::newRow("folder") << QByteArray() << QJsonArray{qn::Cable().toJson()};
}

void TestCatalogInit::withTableAndCable()
{
    QFETCH(QByteArray, cable);
    QFETCH(QJsonArray, offered);
    // The names come back as "A", "a", "b", sorted by code point with upper case first. Entries
    // with no fields or with extra fields are accepted.
    put("data/spi/spi.db", R"({"b": {"vendor": "V"}, "A": {}, "a": {"device": "D", "extra": 1}})");
    put("data/output/cable.uidb", cable);
    const ChildResult r = child();
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("spiFlashes").toArray(), (QJsonArray{"A", "a", "b"}));
    QCOMPARE(o.value("cables").toArray(), offered);
    QCOMPARE(o.value("cable").toObject(), offered.last().toObject());
    QVERIFY(o.value("cableIsLastOffered").toBool());
}

// Which file is damaged and how (null content: a folder in its place), and
// a fragment the error text must hold.
void TestCatalogInit::damagedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    const QString spi = "data/spi/spi.db";
    const QString cable = "data/output/cable.uidb";
    QTest::newRow("table folder") << spi << QByteArray() << "it is a folder";
    QTest::newRow("table empty") << spi << QByteArray("") << "the file is empty";
    QTest::newRow("table damaged") << spi << QByteArray(R"({"a": {)") << "damaged JSON";
    // The table must be a JSON object whose entries are objects. A top-level list, or an entry
    // that is a number, is rejected.
    QTest::newRow("table a list") << spi << QByteArray("[]") << "no map from flash names";
    QTest::newRow("table entry a number") << spi << QByteArray(R"({"a": 1})") << "\"a\" is not a map";
    QTest::newRow("cable empty") << cable << QByteArray("") << "the file is empty";
    QTest::newRow("cable damaged") << cable << QByteArray("{\"index\"") << "damaged JSON";
    // A cable record must be a JSON object, and it needs an "index" field even when every other
    // field is present.
    QTest::newRow("cable a list") << cable << QByteArray("[1]") << "it holds no record";
    QTest::newRow("cable without index")
        << cable << QByteArray(R"j({"location": 0, "frequency": "2MHz", "name": "x", "type_cable": "Parallel Port(LPT)"})j")
        << "\"index\" is missing";
}

void TestCatalogInit::damagedFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    put(file, content);
    const ChildResult r = child();
    // Each damaged file gives exit code 1, no JSON on stdout, and an error naming both the file's
    // relative path and the fault.
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(file), qPrintable(r.err));
    QVERIFY2(r.err.contains(fault), qPrintable(r.err));
}

void TestCatalogInit::tableFailsBeforeCable()
{
    // Both files are damaged, yet the error names only the table. The table is read first, and a
    // failure there stops start-up before the cable record is read.
    put("data/spi/spi.db", "{");
    put("data/output/cable.uidb", "[");
    const ChildResult r = child();
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("data/spi/spi.db") && !r.err.contains("cable.uidb"), qPrintable(r.err));
}

namespace {

// Copies a folder tree recursively, creating each target folder before its contents.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo &e : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (e.isDir())
            copyTree(e.filePath(), to + "/" + e.fileName());
        else
            QFile::copy(e.filePath(), to + "/" + e.fileName());
    }
}

} // namespace

// The program itself: it makes its own folder current, so it runs from a
// copy placed beside its run-time data and the damaged file.
void TestCatalogInit::realStartUpStops_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    QTest::newRow("table") << "data/spi/spi.db" << QByteArray("not a table") << "damaged JSON";
    QTest::newRow("cable record") << "data/output/cable.uidb" << QByteArray("{\"index\": 1") << "damaged JSON";
    // A pipe would block the open until a writer came.
    QTest::newRow("table a pipe") << "data/spi/spi.db" << QByteArray() << "not a regular file";
}

void TestCatalogInit::realStartUpStops()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    // The real run-time data is copied in, then both files under test are removed, so only the
    // case's own content stands in their place.
    copyTree(QString(PK_RUNTIME_DIR) + "/data", m_dir->filePath("data"));
    QFile::remove(m_dir->filePath("data/spi/spi.db"));
    QFile::remove(m_dir->filePath("data/output/cable.uidb"));
    // The binary sits beside the copied data, but it is started with the system temp folder as its
    // working folder.
    const QString bin = m_dir->filePath("pkmanager");
    QVERIFY(QFile::copy(PK_MANAGER_BIN, bin));
    // Null content makes a named pipe here, not a folder as put would.
    if (content.isNull())
        QVERIFY(pktest::makePipe(m_dir->filePath(file)));
    else
        put(file, content);
    const ChildResult r = runIn(QDir::tempPath(), bin, {});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(file) && r.err.contains(fault), qPrintable(r.err));
}

int main(int argc, char *argv[])
{
    // The child's mode is chosen from the raw arguments before any Qt object exists, so the child
    // runs its single init without the test harness.
    if (argc > 1 && std::strcmp(argv[1], CHILD_FLAG) == 0)
        return runChild();
    QCoreApplication app(argc, argv);
    TestCatalogInit t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_catalog_init.moc"
