// The run-time data the build lays out beside the program: the resource
// bundle, the connector diagram and the Chinese translation.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

const QString runtimeDir = QStringLiteral(PK_RUNTIME_DIR);
const QString sourceDir = QStringLiteral(PK_SOURCE_DIR);
const QString tsPath = sourceDir + QStringLiteral("/data/lang/zh_CN.ts");

struct TsMessage {
    QString context;
    QString source;
    QString translation;
    QString type; // the translation's type attribute, empty when finished
};

// Reads every message of a .ts file; a parse error fails the calling test.
QList<TsMessage> readTs(const QString &path, QString *error)
{
    QList<TsMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            current = TsMessage{context, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            current.type = xml.attributes().value(QLatin1String("type")).toString();
            current.translation = xml.readElementText();
            messages.append(current);
        }
    }
    if (xml.hasError())
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return messages;
}

bool leadingBlank(const QString &s) { return !s.isEmpty() && s.front().isSpace(); }
bool trailingBlank(const QString &s) { return !s.isEmpty() && s.back().isSpace(); }

// The place markers (%1, %2, ...) a text carries, sorted.
QStringList placeMarkers(const QString &s)
{
    static const QRegularExpression marker(QStringLiteral("%L?\\d+"));
    QStringList found;
    auto it = marker.globalMatch(s);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestRunData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void runtimeFiles_data();
    void runtimeFiles();
    void bundlePictures();
    void bundleIconFrames();
    void bundleMatchesSources_data();
    void bundleMatchesSources();
    void interfaceDiagram();

    void tsWellFormed();
    void translationLoadsByStartupName();
    void requiredTexts_data();
    void requiredTexts();
    void qmMatchesTs_data();
    void qmMatchesTs();
    void codeTextsCovered();

private:
    QString m_oldCwd;
    bool m_registered = false;
    QTranslator m_translator;
};

void TestRunData::initTestCase()
{
    // Start-up works from the program's folder with relative names; so do we.
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(runtimeDir));
    m_registered = QResource::registerResource(QStringLiteral("./data/resource/resource.zip"));
    QVERIFY2(m_registered, "the resource bundle does not register");
}

void TestRunData::cleanupTestCase()
{
    if (m_registered)
        QResource::unregisterResource(QStringLiteral("./data/resource/resource.zip"));
    QDir::setCurrent(m_oldCwd);
}

void TestRunData::runtimeFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("bundle") << "data/resource/resource.zip";
    QTest::newRow("diagram") << "data/resource/pk_interface_cn.png";
    QTest::newRow("translation") << "data/lang/zh_CN.qm";
}

void TestRunData::runtimeFiles()
{
    QFETCH(QString, path);
    const QFileInfo info(QDir(runtimeDir).filePath(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath() + " is missing"));
    QVERIFY(info.size() > 0);
}

void TestRunData::bundlePictures()
{
    const QIcon icon(QStringLiteral(":/quarn.ico"));
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.pixmap(16, 16).isNull());
    QVERIFY(!icon.pixmap(32, 32).isNull());

    const QImage splash(QStringLiteral(":/splash.png"));
    QVERIFY(!splash.isNull());
    // The about box stretches the banner over a wide, low strip.
    QVERIFY(splash.width() > 2 * splash.height());
}

// A title bar asks for 16 px, a task bar for 32 or 48 and a large view for
// 256; every frame of the icon must decode, the large PNG-packed one too.
void TestRunData::bundleIconFrames()
{
    QImageReader reader(QStringLiteral(":/quarn.ico"));
    QCOMPARE(reader.format(), QByteArray("ico"));
    QSet<int> sizes;
    const int count = reader.imageCount();
    QVERIFY(count > 0);
    for (int i = 0; i < count; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage frame = reader.read();
        QVERIFY2(!frame.isNull(), qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(reader.errorString())));
        QCOMPARE(frame.width(), frame.height());
        QVERIFY(frame.hasAlphaChannel());
        sizes.insert(frame.width());
    }
    for (int wanted : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(wanted), qPrintable(QStringLiteral("no %1 px frame").arg(wanted)));
}

// A bundle that went stale would show yesterday's pictures.
void TestRunData::bundleMatchesSources_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("source");
    QTest::newRow("icon") << ":/quarn.ico" << "data/resource/quarn.ico";
    QTest::newRow("about picture") << ":/splash.png" << "data/resource/splash.png";
    QTest::newRow("diagram") << runtimeDir + "/data/resource/pk_interface_cn.png"
                             << "data/resource/pk_interface_cn.png";
}

void TestRunData::bundleMatchesSources()
{
    QFETCH(QString, built);
    QFETCH(QString, source);
    const QByteArray want = readAll(QDir(sourceDir).filePath(source));
    QVERIFY(!want.isEmpty());
    QVERIFY(readAll(built) == want);
}

void TestRunData::interfaceDiagram()
{
    const QImage diagram(QStringLiteral("data/resource/pk_interface_cn.png"));
    QVERIFY(!diagram.isNull());
    // The viewer scales it into 640 x 480 keeping its shape; a picture that
    // does not fill that box would show with wide empty borders.
    QCOMPARE(diagram.width() * 3, diagram.height() * 4);
}

void TestRunData::tsWellFormed()
{
    QString error;
    const QList<TsMessage> messages = readTs(tsPath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!messages.isEmpty());

    const QSet<QString> contexts{QStringLiteral("MainWindow"), QStringLiteral("AboutDlg")};
    QSet<QString> seen;
    for (const TsMessage &m : messages) {
        const QString where = m.context + " / \"" + m.source + "\"";
        QVERIFY2(contexts.contains(m.context), qPrintable("unexpected context: " + where));
        QVERIFY2(!seen.contains(m.context + '\n' + m.source), qPrintable("twice: " + where));
        seen.insert(m.context + '\n' + m.source);
        // unfinished, obsolete or vanished entries are dropped or stale
        QVERIFY2(m.type.isEmpty(), qPrintable(m.type + ": " + where));
        QVERIFY2(!m.translation.trimmed().isEmpty(), qPrintable("empty: " + where));
        // The blanks carry layout: the title's trailing blank parts it from
        // the version, the tab captions are padded on both sides.
        QVERIFY2(leadingBlank(m.translation) == leadingBlank(m.source), qPrintable("leading blank: " + where));
        QVERIFY2(trailingBlank(m.translation) == trailingBlank(m.source), qPrintable("trailing blank: " + where));
        // A dropped marker loses what the code fills in.
        QVERIFY2(placeMarkers(m.translation) == placeMarkers(m.source), qPrintable("place markers: " + where));
        // A lone '&' would turn the next character into a mnemonic.
        if (!m.source.contains('&'))
            QVERIFY2(!m.translation.contains('&'), qPrintable("ampersand: " + where));
    }
    QVERIFY(!readAll(tsPath).contains("type=\"unfinished\""));
}

void TestRunData::translationLoadsByStartupName()
{
    // Start-up loads "data/lang/" + language, without suffix.
    QVERIFY(m_translator.load(QStringLiteral("data/lang/zh_CN")));
    QCOMPARE(m_translator.language(), QStringLiteral("zh_CN"));
    QVERIFY(!m_translator.isEmpty());
}

// Every text the window passes through the translator, exactly as it writes
// it (blanks and spelling included): each must come out translated.
void TestRunData::requiredTexts_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    const char *mainWindow[] = {
        "Quarn FPGA Pellmark Manager ",
        "  Configuration  ",
        "  Firmware Update    ",
        "By Reading Back",
        "By Status Code",
        "File",
        "Language",
        "Help",
        "Exit",
        "About",
        "Show Interface",
        "Key && File:",
        "Programming File:",
        "...",
        "Keys:",
        "Vcc Output Setting: ",
        "Vcc1 Value: ",
        "Vcc2 Value: ",
        "  Show Interface Diagram.",
        "Others: ",
        "Verification: ",
        "Max. programming: ",
        "(0 for no limits, blank for no changes)",
        "Clear programming times",
        "Retry Times if failed: ",
        "Delay (?) second(s) after programmed: ",
        "Config P.K.",
        "Factory reset",
        "Firmware File",
        "Select...",
        " * Update after restart",
        "Firmware Update",
        "Select .FS file",
        "Select firmware file",
        "Whole bits are 0/1, continue?",
        "Not found bitStream(.fs) file",
        "Unknown FPGA bitStream(.fs) file Selected, continue?",
        "Firmware file not found",
        "Done. ",
        "Finished, Please reboot Pellmark. ",
        "Error Found      ",
    };
    for (const char *s : mainWindow)
        QTest::newRow(qPrintable(QStringLiteral("MainWindow: \"%1\"").arg(s))) << "MainWindow" << QString(s);
    QTest::newRow("AboutDlg: \"Pellmark Manager\"") << "AboutDlg" << "Pellmark Manager";
}

void TestRunData::requiredTexts()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    if (m_translator.isEmpty())
        QVERIFY(m_translator.load(QStringLiteral("data/lang/zh_CN")));
    const QString t = m_translator.translate(qPrintable(context), qPrintable(source));
    QVERIFY2(!t.isEmpty(), "not translated");
    if (source != QLatin1String("..."))
        QVERIFY2(t != source, qPrintable("left in English: " + t));
    // Chinese texts stay Chinese whichever way round; the product name does not.
    if (source.contains(QLatin1String("Pellmark")))
        QVERIFY2(t.contains(QLatin1String("Pellmark")), qPrintable(t));
}

// The compiled file says what the source file says, for every entry.
void TestRunData::qmMatchesTs_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QString error;
    const QList<TsMessage> messages = readTs(tsPath, &error);
    for (const TsMessage &m : messages)
        QTest::newRow(qPrintable(m.context + ": \"" + m.source + "\"")) << m.context << m.source << m.translation;
}

void TestRunData::qmMatchesTs()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, translation);
    if (m_translator.isEmpty())
        QVERIFY(m_translator.load(QStringLiteral("data/lang/zh_CN")));
    QCOMPARE(m_translator.translate(qPrintable(context), source.toUtf8().constData()), translation);
}

// Every text that the window's code passes through the translator has a
// finished translation: lupdate lists what the code asks for.
void TestRunData::codeTextsCovered()
{
    QString lupdate = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
    if (!QFileInfo(lupdate).isExecutable())
        lupdate = QStandardPaths::findExecutable(QStringLiteral("lupdate"));
    if (lupdate.isEmpty())
        QSKIP("lupdate is not installed");

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString codeTs = tmp.filePath(QStringLiteral("code.ts"));
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // Every folder of the program: a reader's or the key layer's reason may
    // reach the window inside one of its texts.
    QStringList args{QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                     QStringLiteral("-I"), sourceDir};
    for (const char *folder : {"app", "catalog", "bitstream", "link", "store"})
        args << sourceDir + QLatin1Char('/') + QLatin1String(folder);
    args << QStringLiteral("-ts") << codeTs;
    proc.start(lupdate, args);
    QVERIFY(proc.waitForFinished(60000));
    QVERIFY2(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0, proc.readAll().constData());

    QString error;
    const QList<TsMessage> wanted = readTs(codeTs, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<TsMessage> have = readTs(tsPath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QSet<QString> translated;
    for (const TsMessage &m : have)
        if (m.type.isEmpty() && !m.translation.isEmpty())
            translated.insert(m.context + '\n' + m.source);
    QStringList missing;
    for (const TsMessage &m : wanted)
        if (!translated.contains(m.context + '\n' + m.source))
            missing << m.context + QStringLiteral(" / \"") + m.source + '"';
    QVERIFY2(missing.isEmpty(), qPrintable("not in data/lang/zh_CN.ts: " + missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestRunData)
#include "tst_rundata.moc"
