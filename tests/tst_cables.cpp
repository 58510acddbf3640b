/*
 * Tests the cable catalog: the Frequency name table, Cable construction and defaults,
 * chooseCable's choice between a stored cable and the default, and the JSON record at
 * data/output/cable.uidb. init creates a temporary folder containing data/output and makes it the
 * working directory, so save_to_local and readCableRecord work on relative paths there; cleanup
 * switches back before deleting it. Record tests write the file directly or through save_to_local,
 * then check what readCableRecord returns or the FileError text it throws.
 */
#include "catalog/cables.h"
#include "catalog/errors.h"
#include "catalog/records.h"

#include <QtTest>

using namespace qn;

// Lets std::optional<QString> sit in a QTest data column for constructorNames.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString LPT = QStringLiteral("Parallel Port(LPT)");
const QString FTDI = QStringLiteral("Quarn USB Cable(VK7MB)");

// The values a default-constructed Cable carries; chooseCable is expected to fall back to exactly
// these.
void verifyDefaultCable(const Cable &c)
{
    QCOMPARE(c.type_cable, FTDI);
    QCOMPARE(c.index, 0);
    QCOMPARE(c.frequency, QString("2MHz"));
    QCOMPARE(c.location, 0);
    QCOMPARE(c.name, FTDI + "-0");
    QVERIFY(c.handle.isNull());
}

} // namespace

class TestCables : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void freqTable_data();
    void freqTable();
    void freqUnknownNames_data();
    void freqUnknownNames();

    void constructorNames_data();
    void constructorNames();
    void defaultCable();

    void chooseWithoutRecord();
    void chooseParallelPort();
    void chooseUsbCable();
    void chooseUnknownType_data();
    void chooseUnknownType();

    void recordRoundTrip();
    void recordAbsent();
    void damagedRecord_data();
    void damagedRecord();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_startDir;
};

void TestCables::init()
{
    m_startDir = QDir::currentPath();
    m_dir = new QTemporaryDir;
    // The record is read from the relative path data/output, so that folder must exist under the
    // new working directory.
    QVERIFY(QDir(m_dir->path()).mkpath("data/output"));
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestCables::cleanup()
{
    // The working directory is restored before the folder is deleted, so no later test starts
    // inside a removed folder.
    QDir::setCurrent(m_startDir);
    delete m_dir;
    m_dir = nullptr;
}

void TestCables::freqTable_data()
{
    QTest::addColumn<QString>("constant");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("low");
    QTest::addColumn<double>("mhz");
    QTest::newRow("30MHz") << Frequency::_30M << "30MHz" << "00" << "00" << 30.0;
    QTest::newRow("15MHz") << Frequency::_15M << "15MHz" << "00" << "01" << 15.0;
    QTest::newRow("2.5MHz") << Frequency::_2_5M << "2.5MHz" << "00" << "0B" << 2.5;
    QTest::newRow("2MHz") << Frequency::_2M << "2MHz" << "00" << "0E" << 2.0;
    QTest::newRow("1.5MHz") << Frequency::_1_5M << "1.5MHz" << "00" << "13" << 1.5;
    QTest::newRow("0.75MHz") << Frequency::_750K << "0.75MHz" << "00" << "27" << 0.75;
    // Divisor 0x012B = 299, and 30 / 300 = 0.1.
    QTest::newRow("0.1MHz") << Frequency::_100K << "0.1MHz" << "01" << "2B" << 0.1;
    // Divisor 0x05DB = 1499, and 30 / 1500 = 0.02.
    QTest::newRow("0.02MHz") << Frequency::_20K << "0.02MHz" << "05" << "DB" << 0.02;
}

void TestCables::freqTable()
{
    QFETCH(QString, constant);
    QFETCH(QString, name);
    QFETCH(QString, high);
    QFETCH(QString, low);
    QFETCH(double, mhz);
    // Each Frequency constant is the same text as its table name.
    QCOMPARE(constant, name);
    const Frequency::Freq *f = Frequency::get(name);
    QVERIFY(f);
    QCOMPARE(f->name, name);
    QCOMPARE(f->hight_value, high);
    QCOMPARE(f->low_value, low);
    // The divisor's two bytes give the clock: 30 MHz / (divisor + 1).
    const int divisor = (high + low).toInt(nullptr, 16);
    QVERIFY(qFuzzyCompare(30.0 / (divisor + 1), mhz));
}

void TestCables::freqUnknownNames_data()
{
    QTest::addColumn<QString>("name");
    // Lookup is by exact text, so spacing, letter case, a trailing blank, an empty name or another
    // unit all miss and return null.
    QTest::newRow("blank before unit") << "2 MHz";
    QTest::newRow("lower case") << "2mhz";
    QTest::newRow("trailing blank") << "2MHz ";
    QTest::newRow("empty") << "";
    QTest::newRow("in kHz") << "750KHz";
}

void TestCables::freqUnknownNames()
{
    QFETCH(QString, name);
    QVERIFY(!Frequency::get(name));
}

void TestCables::constructorNames_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("index");
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("parallel port 3") << LPT << 3 << std::optional<QString>() << "Parallel Port(LPT)-3";
    QTest::newRow("usb 1") << FTDI << 1 << std::optional<QString>() << "Quarn USB Cable(VK7MB)-1";
    // With no name or an empty one, the name becomes the type, a dash and the index; any other
    // given name, even a blank, is kept as it is.
    QTest::newRow("empty name") << LPT << 5 << std::optional<QString>(QString()) << "Parallel Port(LPT)-5";
    QTest::newRow("own name") << FTDI << 4 << std::optional<QString>("Bench cable") << "Bench cable";
    QTest::newRow("blank name kept") << FTDI << 4 << std::optional<QString>(" ") << " ";
    QTest::newRow("any type text") << "Other" << 7 << std::optional<QString>() << "Other-7";
    // The type is taken as text, never as a pattern for the index.
    QTest::newRow("type with %1") << "T%1" << 3 << std::optional<QString>() << "T%1-3";
    QTest::newRow("type with %2") << "T%2x" << 8 << std::optional<QString>() << "T%2x-8";
}

void TestCables::constructorNames()
{
    QFETCH(QString, type);
    QFETCH(int, index);
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, expected);
    const Cable c(index, Frequency::_15M, 9, type, name);
    QCOMPARE(c.name, expected);
    QCOMPARE(c.index, index);
    QCOMPARE(c.location, 9);
    QCOMPARE(c.frequency, QString("15MHz"));
    QCOMPARE(c.type_cable, type);
    QVERIFY(c.handle.isNull());
}

void TestCables::defaultCable()
{
    QCOMPARE(Cable::type_FTDI, FTDI);
    QCOMPARE(Cable::type_LPT, LPT);
    verifyDefaultCable(Cable());
}

void TestCables::chooseWithoutRecord()
{
    // Without a record the choice is a single default cable, which is both the list entry and the
    // cable in use.
    const CableChoice choice = chooseCable(std::nullopt);
    QVERIFY(choice.cable);
    verifyDefaultCable(*choice.cable);
    QCOMPARE(choice.cables.size(), std::size_t(1));
    QCOMPARE(choice.cables[0], choice.cable);
}

void TestCables::chooseParallelPort()
{
    const Cable stored(2, Frequency::_750K, 1, LPT, QString("Lab LPT"));
    const CableChoice choice = chooseCable(stored);
    QCOMPARE(choice.cable->type_cable, LPT);
    QCOMPARE(choice.cable->index, 2);
    QCOMPARE(choice.cable->name, QString("Lab LPT"));
    QCOMPARE(choice.cable->frequency, QString("0.75MHz"));
    // A stored parallel-port cable keeps its own settings and is placed after the default USB
    // cable, giving two entries.
    QCOMPARE(choice.cables.size(), std::size_t(2));
    verifyDefaultCable(*choice.cables[0]);
    // The list holds the cable in use itself, not a copy.
    QCOMPARE(choice.cables[1], choice.cable);
    QVERIFY(choice.cables[0] != choice.cable);
}

void TestCables::chooseUsbCable()
{
    const Cable stored(1, Frequency::_15M, 0, FTDI, QString("My probe"));
    const CableChoice choice = chooseCable(stored);
    QCOMPARE(choice.cable->name, QString("My probe"));
    QCOMPARE(choice.cable->frequency, QString("15MHz"));
    QCOMPARE(choice.cable->index, 1);
    // A stored USB cable takes the default's place instead of joining it, so the list keeps one
    // entry.
    QCOMPARE(choice.cables.size(), std::size_t(1));
    QCOMPARE(choice.cables[0], choice.cable);
}

void TestCables::chooseUnknownType_data()
{
    QTest::addColumn<QString>("type");
    // Types that differ from the constants only by a blank or letter case are not recognised, so
    // the stored cable is dropped for the default.
    QTest::newRow("trailing blank") << "Parallel Port(LPT) ";
    QTest::newRow("letter case") << "parallel port(lpt)";
    QTest::newRow("usb letter case") << "QUARN USB Cable(VK7MB)";
    QTest::newRow("empty") << "";
}

void TestCables::chooseUnknownType()
{
    QFETCH(QString, type);
    const CableChoice choice = chooseCable(Cable(3, Frequency::_30M, 2, type, QString("Stored")));
    verifyDefaultCable(*choice.cable);
    QCOMPARE(choice.cables.size(), std::size_t(1));
    QCOMPARE(choice.cables[0], choice.cable);
}

void TestCables::recordRoundTrip()
{
    // A stored name is taken as it stands, even an empty one.
    Cable stored(2, Frequency::_100K, 6, LPT);
    stored.name = QString();
    // The record is saved under the key cable, which readCableRecord then reads back.
    save_to_local("cable", stored.toJson());
    const std::optional<Cable> read = readCableRecord();
    QVERIFY(read);
    QCOMPARE(read->index, 2);
    QCOMPARE(read->location, 6);
    QCOMPARE(read->frequency, QString("0.1MHz"));
    QCOMPARE(read->name, QString());
    QCOMPARE(read->type_cable, LPT);
    QVERIFY(read->handle.isNull());
}

void TestCables::recordAbsent()
{
    // No file means no record, and a folder in its place also reads as absent instead of throwing.
    QVERIFY(!readCableRecord());
    QVERIFY(QDir().mkpath("data/output/cable.uidb"));
    QVERIFY(!readCableRecord());
}

void TestCables::damagedRecord_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    // The fields after index, shared by rows that change only index or add handle.
    const QByteArray rest = R"j("location": 0, "frequency": "2MHz", "name": "n", "type_cable": "Parallel Port(LPT)")j";
    QTest::newRow("empty file") << QByteArray() << "the file is empty";
    QTest::newRow("damaged") << QByteArray(R"({"index": 1,)") << "damaged JSON";
    QTest::newRow("a list") << QByteArray("[]") << "it holds no record";
    QTest::newRow("index missing") << "{" + rest + "}" << "\"index\" is missing or not a whole number";
    // A text, a fraction and a number too large all fail the whole-number check; these rows match
    // only the start of the message.
    QTest::newRow("index a text") << R"({"index": "1", )" + rest + "}" << "\"index\" is missing";
    QTest::newRow("index a fraction") << R"({"index": 1.5, )" + rest + "}" << "\"index\" is missing";
    QTest::newRow("index too large") << R"({"index": 1e12, )" + rest + "}" << "\"index\" is missing";
    QTest::newRow("name null") << QByteArray(R"j({"index": 1, "location": 0, "frequency": "2MHz",
                                  "name": null, "type_cable": "Parallel Port(LPT)"})j")
                               << "\"name\" is missing or not a text";
    QTest::newRow("type missing") << QByteArray(R"({"index": 1, "location": 0, "frequency": "2MHz", "name": "n"})")
                                  << "\"type_cable\" is missing or not a text";
    QTest::newRow("handle set") << R"({"handle": 5, "index": 1, )" + rest + "}" << "\"handle\" must be null";
}

void TestCables::damagedRecord()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    {
        QFile f("data/output/cable.uidb");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    try {
        readCableRecord();
        QFAIL("no error");
    } catch (const FileError &e) {
        // The message must quote the path as ./data/output/cable.uidb and contain the row's fault
        // text.
        QVERIFY2(e.text().contains("\"./data/output/cable.uidb\""), qPrintable(e.text()));
        QVERIFY2(e.text().contains(fault), qPrintable(e.text()));
    }
}

QTEST_APPLESS_MAIN(TestCables)
#include "tst_cables.moc"
