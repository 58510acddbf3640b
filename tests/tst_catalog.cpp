/*
 * Tests for the qn catalogue: its one-time initialisation and shared globals, the single-slot
 * Mailbox that carries a quit token between threads, the message records, and the device, family
 * and package tables with their id-code and name lookups. initTestCase isolates the settings
 * folder, then runs qn::init and store::open once. Every later slot reads the same process-wide
 * globals, which is how initRunsOnce can check that a second init keeps them. The Mailbox tests
 * build their own boxes, apart from qn::QuitQueue. Lookup results are compared by address with
 * rows of qn::devices, so lookups must hand back the table's records, not copies.
 */
#include "catalog/qn.h"
#include "store/store.h"
#include "support/testenv.h"

#include <QThread>
#include <QtTest>
#include <atomic>

// QtTest runs these slots in declaration order after initTestCase, and all of them share the
// process-wide catalogue. A slot that changes qn::settings, as settingsStore does, therefore
// affects every slot after it.
class TestCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void initBuildsEverything();
    void initRunsOnce();
    void settingsStore();

    void mailboxPutGet();
    void mailboxSecondPutKeepsOne();
    void mailboxGetOnEmpty();
    void mailboxTwoThreads();

    void msgDataDefaults();
    void msgMakers_data();
    void msgMakers();
    void msgFlagListsAreIndependent();

    void deviceTableRows();
    void deviceRowFields();
    void idConstants();
    void lookupByIdcode_data();
    void lookupByIdcode();
    void lookupByName_data();
    void lookupByName();
    void familiesDict();
    void packagesTable();

private:
    // Settings folder returned by pktest::isolateSettings, kept so the store's file path can be
    // checked against it.
    QString m_configDir;
};

void TestCatalog::initTestCase()
{
    // Isolation comes first so that neither qn::init nor store::open touches the real settings.
    // The check before init confirms that nothing ran it during static start-up.
    m_configDir = pktest::isolateSettings();
    QVERIFY(!qn::initialized());
    qn::init();
    store::open();
}

void TestCatalog::initBuildsEverything()
{
    // After init the quit mailbox exists and is empty, the message list is empty, and the three
    // version strings have fixed values.
    QVERIFY(qn::initialized());
    QVERIFY(qn::settings);
    QVERIFY(qn::QuitQueue);
    QVERIFY(qn::QuitQueue->empty());
    QVERIFY(qn::msgList.empty());
    QCOMPARE(qn::version_pk, QString("1.7"));
    QCOMPARE(qn::version, QString("81113"));
    QCOMPARE(qn::version_cli, QString("81114"));
    QVERIFY(!qn::program.isEmpty());
    // The store of "QUARN" and "Programmer" lives in the isolated folder,
    // never in the real user's.
    QCOMPARE(store::userFile(), m_configDir + QStringLiteral("/QUARN/Programmer.conf"));
}

void TestCatalog::initRunsOnce()
{
    // These addresses are recorded before the second init. Equal addresses afterwards show that
    // the call returned without rebuilding the settings, the mailbox or the device table, and the
    // size check rules out rows appended behind the first.
    qn::Settings *store = qn::settings;
    qn::Mailbox *box = qn::QuitQueue;
    const qn::Device *first = &qn::devices.at(0).second;
    qn::init();
    QCOMPARE(qn::settings, store);
    QCOMPARE(qn::QuitQueue, box);
    QCOMPARE(&qn::devices.at(0).second, first);
    QCOMPARE(int(qn::devices.size()), 21);
}

void TestCatalog::settingsStore()
{
    // The isolated store starts empty. An unset key gives an invalid QVariant, and the
    // two-argument value() returns its fallback.
    QVERIFY(!qn::settings->value("Language").isValid());
    QCOMPARE(qn::settings->value("AESFSFILE", "fallback").toString(), QString("fallback"));
    qn::settings->setValue("Language", "en");
    QCOMPARE(qn::settings->value("Language").toString(), QString("en"));
}

void TestCatalog::mailboxPutGet()
{
    // A Mailbox holds at most one token: put fills it, get takes the token back and leaves the box
    // empty.
    qn::Mailbox box;
    QVERIFY(box.empty());
    box.put("to_quit");
    QVERIFY(!box.empty());
    QCOMPARE(box.get(), QString("to_quit"));
    QVERIFY(box.empty());
}

void TestCatalog::mailboxSecondPutKeepsOne()
{
    qn::Mailbox box;
    box.put("first");
    box.put("second"); // returns at once; the waiting token stays
    QVERIFY(!box.empty());
    // The second put was dropped, neither queued nor written over the first: get returns the first
    // token and the box is then empty.
    QCOMPARE(box.get(), QString("first"));
    QVERIFY(box.empty());
}

void TestCatalog::mailboxGetOnEmpty()
{
    qn::Mailbox box;
    QVERIFY(box.get().isEmpty()); // never waits
    QVERIFY(box.empty());
}

// One thread posts, another polls and takes, as the window and a job do.
// Every token taken was posted, none is taken twice, and each put that found
// the mailbox empty is taken exactly once.
void TestCatalog::mailboxTwoThreads()
{
    qn::Mailbox box;
    constexpr int kPuts = 200000;
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::atomic<int> bad{0};

    // The taker reads done before it checks the box. Once it has seen done set, every put has
    // already happened, so an empty box means nothing is left. Reading done after the check could
    // let it leave while a last token still sat in the box.
    QThread *taker = QThread::create([&] {
        for (;;) {
            const bool finished = done.load();
            if (!box.empty()) {
                const QString t = box.get();
                if (t == QLatin1String("to_quit"))
                    ++taken;
                else
                    ++bad; // empty after !empty() or a foreign text: a lost or doubled token
            } else if (finished) {
                break;
            }
        }
    });
    taker->start();
    int accepted = 0;
    for (int i = 0; i < kPuts; ++i) {
        const bool wasEmpty = box.empty();
        box.put("to_quit");
        // The taker may empty the box between the check and the put, so only
        // count puts that were certainly accepted when we can tell.
        if (wasEmpty)
            ++accepted;
    }
    done = true;
    // The join is bounded at ten seconds, so a taker stuck in its loop fails the test instead of
    // hanging it.
    QVERIFY(taker->wait(10000));
    delete taker;
    QCOMPARE(bad.load(), 0);
    QVERIFY(box.empty());
    // At least the puts made into an empty box were taken, and never more
    // tokens than puts.
    QVERIFY(taken.load() >= accepted);
    QVERIFY(taken.load() <= kPuts);
}

void TestCatalog::msgDataDefaults()
{
    const qn::MsgData m;
    QCOMPARE(m.level, 0);
    QCOMPARE(m.msg, QString(""));
    QCOMPARE(m.detail, false);
    // The default flag list holds the three level names in order, followed by an empty fourth
    // entry.
    QCOMPARE(m.flag, (QStringList{"Info", "Warn", "Error", ""}));
}

void TestCatalog::msgMakers_data()
{
    // maker picks the function under test: 0 is qn::msg, 1 is qn::msg_warn and 2 is qn::msg_error.
    // The level must match that choice, and the text is the argument as a string, so QVariant(42)
    // gives "42".
    QTest::addColumn<int>("maker");
    QTest::addColumn<QVariant>("arg");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("msg") << 0 << QVariant("hello") << 0 << "hello";
    QTest::newRow("msg integer") << 0 << QVariant(42) << 0 << "42";
    QTest::newRow("msg_warn") << 1 << QVariant("careful") << 1 << "careful";
    QTest::newRow("msg_error") << 2 << QVariant("broken") << 2 << "broken";
}

void TestCatalog::msgMakers()
{
    QFETCH(int, maker);
    QFETCH(QVariant, arg);
    QFETCH(int, level);
    QFETCH(QString, text);
    const qn::MsgData m = maker == 0 ? qn::msg(arg) : maker == 1 ? qn::msg_warn(arg) : qn::msg_error(arg);
    QCOMPARE(m.level, level);
    QCOMPARE(m.msg, text);
    QCOMPARE(m.detail, false);
}

void TestCatalog::msgFlagListsAreIndependent()
{
    // a and b are built separately. Changing a's first flag must leave b and a freshly built
    // MsgData untouched, so no instance shares or alters the default list.
    qn::MsgData a, b;
    a.flag[0] = "changed";
    QCOMPARE(b.flag.at(0), QString("Info"));
    QCOMPARE(qn::MsgData().flag.at(0), QString("Info"));
    QCOMPARE(qn::Messages::no_devices_found, QString("No devices found!"));
    QCOMPARE(qn::Messages::device_open_failed, QString("Device open failed!"));
}

void TestCatalog::deviceTableRows()
{
    // Expected table order of qn::devices. Each R variant follows its base model, and JTAG_NOP is
    // last.
    const QStringList expected = {
        "QN2F-55", "QN2F-18", "QN2FR-18", "QN1KZ-1", "QN1K-1", "QN1KS-2", "QN1KSR-2",
        "QN1KS-2C", "QN1KSR-2C", "QN1K-2", "QN1K-4B", "QN1KR-4B", "QN1K-4", "QN1KR-4",
        "QN1K-6ES", "QN1K-9ES", "QN1KR-9ES", "QN1K-6", "QN1K-9", "QN1KR-9", "JTAG_NOP"};
    QStringList keys;
    QSet<QString> ids;
    // Each row's key must equal its record's device_name. The set of ids ends up with 14 codes
    // from 21 rows, because R variants reuse their base model's code and JTAG_NOP adds 00000000.
    for (const auto &row : qn::devices) {
        keys << row.first;
        QCOMPARE(row.second.device_name, row.first);
        ids.insert(row.second.idcode);
        QVERIFY2(QRegularExpression("^[0-9A-F]{8}$").match(row.second.idcode).hasMatch(),
                 qPrintable(row.second.idcode));
        // Every device row's family is its model name up to the dash, but QN1KSR-2.
        if (row.first != "JTAG_NOP" && row.first != "QN1KSR-2")
            QCOMPARE(row.second.family_name, row.first.section('-', 0, 0));
    }
    QCOMPARE(keys, expected);
    QCOMPARE(ids.size(), 14);
    // QN1KSR-2 is the exception to the dash rule: its family is QN1KS, not QN1KSR.
    QCOMPARE(qn::devices.value("QN1KSR-2")->family_name, QString("QN1KS"));
}

void TestCatalog::deviceRowFields()
{
    // The QN2F-55 record leaves every embedded-flash field and info_x_address_count unset. The
    // QN1K rows below have them set, and the test dereferences them.
    const qn::Device *big = qn::devices.value("QN2F-55");
    QVERIFY(big);
    QCOMPARE(big->idcode, qn::QN2F_55_ID);
    QCOMPARE(big->addr_length, 5536);
    QCOMPARE(big->addr_count, 2038);
    QCOMPARE(big->ebr_addr_count, 1280);
    QVERIFY(!big->embflash_type && !big->embflash_autoboot_pattern && !big->embflash_read_pattern);
    QCOMPARE(big->bsdl_length, 1208);
    QCOMPARE(big->efuse_length, 128);
    QVERIFY(!big->info_x_address_count);

    const qn::Device *one = qn::devices.value("QN1K-1");
    QCOMPARE(*one->embflash_type, qn::EFlash::HUALI);
    QCOMPARE(*one->embflash_autoboot_pattern, QString("51 4E 31 4B"));
    QCOMPARE(*one->embflash_read_pattern, QString("07 07 30 40"));
    QCOMPARE(*one->info_x_address_count, 4);
    QCOMPARE(one->bsdl_length, 232);

    const qn::Device *z = qn::devices.value("QN1KZ-1");
    QCOMPARE(*z->embflash_type, qn::EFlash::TSMC);
    QCOMPARE(z->bsdl_length, 88);
    QCOMPARE(*qn::devices.value("QN1KS-2C")->embflash_type, qn::EFlash::SMIC);

    // JTAG_NOP has the all-zero code and the "General JTAG Device" family. It is the last row,
    // index 20, and the lookups below fall back to it.
    const qn::Device *nop = qn::devices.value("JTAG_NOP");
    QCOMPARE(nop->idcode, QString("00000000"));
    QCOMPARE(nop->family_name, QString("General JTAG Device"));
    QCOMPARE(*nop->info_x_address_count, 0); // 0 here, none for the QN2F rows
    QCOMPARE(&qn::devices.at(20).second, nop);
}

void TestCatalog::idConstants()
{
    // The thirteen base-model id constants. Each differs from the others and none equals the
    // fallback 00000000, while the R-variant constants checked below equal their base model's.
    const QStringList distinct = {qn::QN1K_9ES_ID, qn::QN1K_6ES_ID, qn::QN1K_9_ID, qn::QN1K_6_ID,
                                  qn::QN1K_4B_ID, qn::QN1K_4_ID, qn::QN1K_2_ID, qn::QN1K_1_ID,
                                  qn::QN1KS_2_ID, qn::QN1KS_2C_ID, qn::QN1KZ_1_ID, qn::QN2F_55_ID,
                                  qn::QN2F_18_ID};
    QCOMPARE(QSet<QString>(distinct.begin(), distinct.end()).size(), 13);
    QVERIFY(!distinct.contains("00000000"));
    QCOMPARE(qn::QN1KR_4B_ID, qn::QN1K_4B_ID);
    QCOMPARE(qn::QN1KR_4_ID, qn::QN1K_4_ID);
    QCOMPARE(qn::QN2FR_18_ID, qn::QN2F_18_ID);
    // quarn_device_ids holds exactly these thirteen codes, once each. It starts with QN1KZ-1's
    // code and ends with QN2F-55's.
    QCOMPARE(QSet<QString>(qn::quarn_device_ids.begin(), qn::quarn_device_ids.end()),
             QSet<QString>(distinct.begin(), distinct.end()));
    QCOMPARE(qn::quarn_device_ids.size(), 13);
    QCOMPARE(qn::quarn_device_ids.first(), qn::QN1KZ_1_ID);
    QCOMPARE(qn::quarn_device_ids.last(), qn::QN2F_55_ID);
    QCOMPARE(qn::QN1K_4B, QString("QN1K-4B"));
    QCOMPARE(qn::PBGA256, QString("PBGA256"));
}

void TestCatalog::lookupByIdcode_data()
{
    QTest::addColumn<QString>("idcode");
    QTest::addColumn<QString>("device");
    // Shared id codes always give the base model, which stands first.
    QTest::newRow("QN2F-18 shared") << qn::QN2F_18_ID << "QN2F-18";
    QTest::newRow("QN1KS-2 shared") << qn::QN1KS_2_ID << "QN1KS-2";
    QTest::newRow("QN1KS-2C shared") << qn::QN1KS_2C_ID << "QN1KS-2C";
    QTest::newRow("QN1K-4B shared") << qn::QN1K_4B_ID << "QN1K-4B";
    QTest::newRow("QN1K-4 shared") << qn::QN1K_4_ID << "QN1K-4";
    QTest::newRow("QN1K-9ES shared") << qn::QN1K_9ES_ID << "QN1K-9ES";
    QTest::newRow("QN1K-9 shared") << qn::QN1K_9_ID << "QN1K-9";
    QTest::newRow("QN2F-55") << qn::QN2F_55_ID << "QN2F-55";
    // Lower case still matches. Surrounding blanks, a 0x prefix, one digit too few or too many, an
    // unknown code and an empty string all give JTAG_NOP instead of a null pointer.
    QTest::newRow("lower case") << qn::QN2F_55_ID.toLower() << "QN2F-55";
    QTest::newRow("general") << "00000000" << "JTAG_NOP";
    QTest::newRow("unknown") << "12345678" << "JTAG_NOP";
    QTest::newRow("blanks") << " " + qn::QN1K_1_ID + " " << "JTAG_NOP";
    QTest::newRow("0x prefix") << "0x" + qn::QN1K_1_ID << "JTAG_NOP";
    QTest::newRow("short") << qn::QN1K_1_ID.left(7) << "JTAG_NOP";
    QTest::newRow("long") << "0" + qn::QN1K_1_ID << "JTAG_NOP";
    QTest::newRow("empty") << "" << "JTAG_NOP";
}

void TestCatalog::lookupByIdcode()
{
    QFETCH(QString, idcode);
    QFETCH(QString, device);
    const qn::Device *d = qn::getDeviceByIdcode(idcode);
    QVERIFY(d);
    QCOMPARE(d->device_name, device);
    // Pointer equality shows the lookup returns the record inside qn::devices, not a copy.
    QCOMPARE(d, qn::devices.value(device)); // the table's own record
}

void TestCatalog::lookupByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("idcode");
    // Name lookup is exact and case-sensitive. An R variant gives its base model's shared code,
    // while the constant's spelling, lower case, JTAG_NOP itself and unknown names all give
    // 00000000.
    QTest::newRow("R variant") << "QN1KR-9" << qn::QN1K_9_ID;
    QTest::newRow("QN2FR-18") << "QN2FR-18" << qn::QN2F_18_ID;
    QTest::newRow("constant name") << "QN1K_9" << "00000000";
    QTest::newRow("lower case") << "qn1k-9" << "00000000";
    QTest::newRow("general") << "JTAG_NOP" << "00000000";
    QTest::newRow("unknown") << "nothing" << "00000000";
}

void TestCatalog::lookupByName()
{
    QFETCH(QString, name);
    QFETCH(QString, idcode);
    QCOMPARE(qn::getIdcodeByName(name), idcode);
}

void TestCatalog::familiesDict()
{
    // keys() keeps insertion order rather than sorting: "General JTAG Device" comes first, and
    // QN1KSR comes before QN1KR.
    const std::vector<QString> keys = qn::familiesDict.keys();
    QCOMPARE(QStringList(keys.begin(), keys.end()),
             (QStringList{"General JTAG Device", "QN1K", "QN1KZ", "QN1KS", "QN1KSR", "QN1KR", "QN2F", "QN2FR"}));
    QCOMPARE(*qn::familiesDict.value("General JTAG Device"), QStringList{"JTAG_NOP"});
    QCOMPARE(*qn::familiesDict.value("QN1K"),
             (QStringList{"QN1K-1", "QN1K-2", "QN1K-4B", "QN1K-4", "QN1K-6ES", "QN1K-9ES", "QN1K-6", "QN1K-9"}));
    // QN1KSR-2 sits under QN1KS, as its family_name says, while QN1KSR-2C forms the QN1KSR family
    // alone.
    QCOMPARE(*qn::familiesDict.value("QN1KS"), (QStringList{"QN1KS-2", "QN1KSR-2", "QN1KS-2C"}));
    QCOMPARE(*qn::familiesDict.value("QN1KSR"), QStringList{"QN1KSR-2C"});
    QCOMPARE(*qn::familiesDict.value("QN1KR"), (QStringList{"QN1KR-4B", "QN1KR-4", "QN1KR-9ES", "QN1KR-9"}));
    QCOMPARE(*qn::familiesDict.value("QN2F"), (QStringList{"QN2F-55", "QN2F-18"}));
    QCOMPARE(*qn::familiesDict.value("QN2FR"), QStringList{"QN2FR-18"});
}

void TestCatalog::packagesTable()
{
    // Only 14 of the 21 models have a packages row, from JTAG_NOP to QN2FR-18. Every list starts
    // with "All", and the seven models in the loop below have no row.
    QCOMPARE(int(qn::packages.size()), 14);
    QCOMPARE(qn::packages.at(0).first, QString("JTAG_NOP"));
    QCOMPARE(qn::packages.at(13).first, QString("QN2FR-18"));
    for (const auto &row : qn::packages)
        QCOMPARE(row.second.first(), QString("All"));
    for (const char *absent : {"QN1KS-2", "QN1KSR-2", "QN1KS-2C", "QN1KSR-2C", "QN1K-6", "QN1K-9", "QN1KR-9"})
        QVERIFY2(!qn::packages.contains(absent), absent);
    QCOMPARE(*qn::packages.value("QN1KR-9ES"),
             (QStringList{"All", "PBGA256", "MBGA160", "LQFP144", "LQFP100", "WLCSP72", "QFN32"}));
    QCOMPARE(*qn::packages.value("QN1K-1"),
             (QStringList{"All", "PBGA204", "MBGA160", "LQFP144", "LQFP100", "QFN32", "WLCSP30"}));
    QCOMPARE(*qn::packages.value("QN2F-18"), (QStringList{"All", "PBGA484", "PBGA256", "LQFP144"}));
    QCOMPARE(*qn::packages.value("QN2FR-18"), (QStringList{"All", "QFN88", "LQFP144"}));
}

QTEST_APPLESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
