#pragma once
// JTAG clock speeds and cables, and the cable in use, chosen once from the
// optional cable record.
#include "catalog/ordered.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

// Clock speeds of a JTAG cable; never instantiated.
class Frequency {
public:
    Frequency() = delete;

    static inline const QString _30M = QStringLiteral("30MHz");
    static inline const QString _15M = QStringLiteral("15MHz");
    static inline const QString _2_5M = QStringLiteral("2.5MHz");
    static inline const QString _2M = QStringLiteral("2MHz");
    static inline const QString _1_5M = QStringLiteral("1.5MHz");
    static inline const QString _750K = QStringLiteral("0.75MHz");
    static inline const QString _100K = QStringLiteral("0.1MHz");
    static inline const QString _20K = QStringLiteral("0.02MHz");

    // One clock speed: the two bytes of its divisor as hex digit pairs. The
    // clock is 30 MHz / (divisor + 1).
    class Freq {
    public:
        Freq(QString name, QString hight_value, QString low_value)
            : name(std::move(name)), hight_value(std::move(hight_value)), low_value(std::move(low_value))
        {
        }
        const QString name;
        const QString hight_value;
        const QString low_value;
    };

    static const OrderedMap<Freq> FREQ_MAP;

    // The speed stored under exactly freq, or nullptr.
    static const Freq *get(const QString &freq);
};

// One JTAG cable; a plain mutable record.
class Cable {
public:
    static inline const QString type_FTDI = QStringLiteral("Quarn USB Cable(VK7MB)");
    static inline const QString type_LPT = QStringLiteral("Parallel Port(LPT)");

    // An empty or absent name is formed as "<type_cable>-<index>".
    explicit Cable(int index = 0, const QString &frequency = Frequency::_2M, int location = 0,
                   const QString &type_cable = type_FTDI, const std::optional<QString> &name = std::nullopt);

    QVariant handle; // the open connection; null: nothing opens a cable
    int index;
    int location;
    QString frequency;
    QString name;
    QString type_cable;

    // The record as stored in a record file: the six fields, handle as null.
    QJsonObject toJson() const;
    // The cable a stored record describes, its fields taken as they stand.
    // Throws qn::FileError naming source when record is no cable record.
    static Cable fromJson(const QJsonObject &record, const QString &source);
};

// The cable in use and the cables offered; cables holds cable itself.
struct CableChoice {
    std::shared_ptr<Cable> cable;
    std::vector<std::shared_ptr<Cable>> cables;
};

// A stored parallel-port cable is offered after a default USB cable; a
// stored USB cable alone; anything else gives the default cable.
CableChoice chooseCable(const std::optional<Cable> &stored);

// The cable record "cable" when its record file is a regular file. Throws
// qn::FileError when it cannot be read or holds no cable record.
std::optional<Cable> readCableRecord();

// Built by the catalogue's initialisation and never replaced.
extern std::shared_ptr<Cable> cable;
extern std::vector<std::shared_ptr<Cable>> cables;

// The catalogue's step that chooses cable and cables.
void buildCables();

} // namespace qn
