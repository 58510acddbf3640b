#pragma once
// Local record files (one JSON record per name in "./data/output/") and the
// table of external SPI flashes read from the optional "data/spi/spi.db".
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace qn {

// "./data/output/{}.uidb" with the name in place of "{}". Throws
// qn::FileError for a name that would leave that folder.
QString recordFilePath(const QString &name);

// Writes data into the record file of name, replacing the whole earlier
// record in one step: a failed write leaves the earlier record as it was.
// The folder is not created. Throws qn::FileError.
void save_to_local(const QString &name, const QJsonObject &data);

// The record stored under name when its record file is a regular file, else
// res. Throws qn::FileError for a file that cannot be read or holds no record.
std::optional<QJsonObject> read_from_local(const QString &name,
                                           const std::optional<QJsonObject> &res = std::nullopt);

// Reads one JSON document from path. what names the file in error texts
// ("the SPI flash table", say). Throws qn::FileError naming the file and
// the fault: anything but a regular file, a file too large to hold, an
// unreadable, empty or damaged file.
QJsonDocument readJsonFile(const QString &path, const QString &what);

// The external SPI flash table; never instantiated.
class ExFlashes {
public:
    ExFlashes() = delete;

    static inline const QStringList ExFlash_cells = {
        QStringLiteral("vendor"),           QStringLiteral("device"),
        QStringLiteral("idcode"),           QStringLiteral("page_count"),
        QStringLiteral("cmd_bulk_erase"),   QStringLiteral("cmd_write_enable"),
        QStringLiteral("cmd_page_program"), QStringLiteral("cmd_write_disable"),
        QStringLiteral("cmd_read_id"),      QStringLiteral("cmd_read_status"),
        QStringLiteral("cmd_read_data"),    QStringLiteral("cmd_block_erase")};

    // One flash as the table file gives it: each field holds the entry's value
    // unchanged, or is undefined where the entry lacks the key.
    class ExFlash {
    public:
        // Takes the fields from entry in the order of ExFlash_cells; other
        // keys are ignored.
        explicit ExFlash(const QJsonObject &entry);

        const QJsonValue vendor;
        const QJsonValue device;
        const QJsonValue idcode;
        const QJsonValue page_count;
        const QJsonValue cmd_bulk_erase;
        const QJsonValue cmd_write_enable;
        const QJsonValue cmd_page_program;
        const QJsonValue cmd_write_disable;
        const QJsonValue cmd_read_id;
        const QJsonValue cmd_read_status;
        const QJsonValue cmd_read_data;
        const QJsonValue cmd_block_erase;
    };

    using Table = std::map<QString, ExFlash>;

    // Filled once by the catalogue's initialisation.
    static inline Table exFlashes;

    // The flash stored under exactly name, or nullptr.
    static const ExFlash *get(const QString &name);

    // The table in the file at path: empty when no entry of that name exists.
    // Throws qn::FileError when it exists but cannot be read, or does not
    // hold a map from flash names to entry maps.
    static Table load(const QString &path);
};

// The names of a flash table, ascending by character code.
QStringList sortedFlashNames(const ExFlashes::Table &table);

// Keys of ExFlashes::exFlashes in ascending order; built with it.
extern QStringList spiFlashes;

// The catalogue's step that reads "data/spi/spi.db" and builds the table and
// spiFlashes.
void buildSpiFlashTable();

} // namespace qn
