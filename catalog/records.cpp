/*
 * Reads and writes one JSON record per name in the output folder, and loads the optional SPI flash
 * table at start-up. Both paths go through readJsonFile, which turns every read, emptiness or
 * parse fault into a FileError text that names the file. save_to_local and read_from_local first
 * pass the name through recordFilePath. buildSpiFlashTable loads the table and then derives
 * spiFlashes from it, so the name list follows the table it was built with.
 */
#include "catalog/records.h"

#include "catalog/errors.h"
#include "catalog/regularfile.h"

#include <QFileInfo>
#include <QJsonParseError>
#include <QSaveFile>
#include <algorithm>

namespace qn {

QStringList spiFlashes;

namespace {

// One wording for every read fault, for example: Cannot read the record file
// "./data/output/a.uidb": the file is empty.
FileError fileError(const QString &what, const QString &path, const QString &fault)
{
    return FileError(QStringLiteral("Cannot read %1 \"%2\": %3").arg(what, path, fault));
}

} // namespace

QString recordFilePath(const QString &name)
{
    // The name comes from the caller; keep it a plain file name so that it
    // cannot point the record anywhere outside the output folder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.contains(QChar(0)))
        throw FileError(QStringLiteral("Record name \"%1\" is not a plain file name").arg(name));
    // For the name board1 this gives "./data/output/board1.uidb", relative to the working
    // directory.
    return QStringLiteral("./data/output/%1.uidb").arg(name);
}

void save_to_local(const QString &name, const QJsonObject &data)
{
    const QString path = recordFilePath(name);
    const QByteArray bytes = QJsonDocument(data).toJson(QJsonDocument::Indented);
    // QSaveFile writes beside the record and renames over it on commit, so a
    // failure leaves the earlier record whole. Unbuffered, because a short
    // write while flushing a buffer would go unnoticed by commit().
    QSaveFile file(path);
    // A failed open, a short write or a failed commit each throws. When no device error is set, as
    // after a short write, the text says that only part of the record was written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit())
        throw FileError(QStringLiteral("Cannot write the record file \"%1\": %2")
                            .arg(path, file.error() != QFileDevice::NoError
                                           ? file.errorString()
                                           : QStringLiteral("only part of the record was written")));
}

QJsonDocument readJsonFile(const QString &path, const QString &what)
{
    QByteArray bytes;
    const QString fault = readRegularFile(path, bytes);
    if (!fault.isEmpty())
        throw fileError(what, path, fault);
    // Content made only of whitespace counts as empty, so it gets its own fault text instead of a
    // JSON parse error.
    if (bytes.trimmed().isEmpty())
        throw fileError(what, path, QStringLiteral("the file is empty"));
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        throw fileError(what, path,
                        QStringLiteral("damaged JSON at byte %1 (%2)")
                            .arg(err.offset)
                            .arg(err.errorString()));
    return doc;
}

std::optional<QJsonObject> read_from_local(const QString &name, const std::optional<QJsonObject> &res)
{
    const QString path = recordFilePath(name);
    // A missing path or a folder yields res unchanged; only something QFileInfo sees as a file is
    // read.
    if (!QFileInfo(path).isFile())
        return res;
    const QJsonDocument doc = readJsonFile(path, QStringLiteral("the record file"));
    // A top-level JSON array is valid JSON but not a record, so it is refused.
    if (!doc.isObject())
        throw fileError(QStringLiteral("the record file"), path,
                        QStringLiteral("it holds no record (expected a JSON object)"));
    return doc.object();
}

// A key absent from entry gives an undefined QJsonValue; values are not checked for type.
ExFlashes::ExFlash::ExFlash(const QJsonObject &entry)
    : vendor(entry.value(ExFlash_cells.at(0))),
      device(entry.value(ExFlash_cells.at(1))),
      idcode(entry.value(ExFlash_cells.at(2))),
      page_count(entry.value(ExFlash_cells.at(3))),
      cmd_bulk_erase(entry.value(ExFlash_cells.at(4))),
      cmd_write_enable(entry.value(ExFlash_cells.at(5))),
      cmd_page_program(entry.value(ExFlash_cells.at(6))),
      cmd_write_disable(entry.value(ExFlash_cells.at(7))),
      cmd_read_id(entry.value(ExFlash_cells.at(8))),
      cmd_read_status(entry.value(ExFlash_cells.at(9))),
      cmd_read_data(entry.value(ExFlash_cells.at(10))),
      cmd_block_erase(entry.value(ExFlash_cells.at(11)))
{
}

const ExFlashes::ExFlash *ExFlashes::get(const QString &name)
{
    const auto it = exFlashes.find(name);
    return it == exFlashes.end() ? nullptr : &it->second;
}

ExFlashes::Table ExFlashes::load(const QString &path)
{
    Table table;
    // Any entry of that name counts, so a folder there is an error, not an
    // absent table.
    if (!QFileInfo::exists(path))
        return table;
    const QString what = QStringLiteral("the SPI flash table");
    const QJsonDocument doc = readJsonFile(path, what);
    if (!doc.isObject())
        throw fileError(what, path,
                        QStringLiteral("it holds no map from flash names to entries"));
    const QJsonObject root = doc.object();
    // Entries are taken in the QJsonObject's key order. One non-object entry rejects the whole
    // file, and the table built so far is dropped with the throw.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isObject())
            throw fileError(what, path,
                            QStringLiteral("the entry \"%1\" is not a map of keys to values")
                                .arg(it.key()));
        // QJsonObject keys are unique, so each emplace inserts a new row.
        table.emplace(it.key(), ExFlash(it.value().toObject()));
    }
    return table;
}

QStringList sortedFlashNames(const ExFlashes::Table &table)
{
    QStringList names;
    names.reserve(int(table.size()));
    for (const auto &row : table)
        names << row.first;
    // By code point, so that names beyond the basic plane sort after it.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    // The list now runs by code point: U+1F600 comes after U+FF01, though its first UTF-16 unit,
    // 0xD83D, is lower.
    return names;
}

void buildSpiFlashTable()
{
    // The path is relative to the working directory. A throw from load leaves exFlashes and
    // spiFlashes as they were, because nothing is assigned until load returns.
    ExFlashes::exFlashes = ExFlashes::load(QStringLiteral("data/spi/spi.db"));
    spiFlashes = sortedFlashNames(ExFlashes::exFlashes);
}

} // namespace qn
