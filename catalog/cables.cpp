/*
 * Holds the cable catalogue: the fixed table of clock speeds, the Cable record with its JSON round
 * trip, and the choice of the cable in use. buildCables() reads the optional stored record, checks
 * it field by field with fromJson, picks cable and cables with chooseCable, and stores the result
 * in the two globals.
 */
#include "catalog/cables.h"

#include "catalog/errors.h"
#include "catalog/records.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace qn {

std::shared_ptr<Cable> cable;
std::vector<std::shared_ptr<Cable>> cables;

// Keyed by the same texts as the Frequency constants, in order from the 30MHz entry down to the
// 0.02MHz entry; get() matches the key exactly.
const OrderedMap<Frequency::Freq> Frequency::FREQ_MAP = {
    {QStringLiteral("30MHz"), Freq(QStringLiteral("30MHz"), QStringLiteral("00"), QStringLiteral("00"))},
    {QStringLiteral("15MHz"), Freq(QStringLiteral("15MHz"), QStringLiteral("00"), QStringLiteral("01"))},
    {QStringLiteral("2.5MHz"), Freq(QStringLiteral("2.5MHz"), QStringLiteral("00"), QStringLiteral("0B"))},
    {QStringLiteral("2MHz"), Freq(QStringLiteral("2MHz"), QStringLiteral("00"), QStringLiteral("0E"))},
    {QStringLiteral("1.5MHz"), Freq(QStringLiteral("1.5MHz"), QStringLiteral("00"), QStringLiteral("13"))},
    {QStringLiteral("0.75MHz"), Freq(QStringLiteral("0.75MHz"), QStringLiteral("00"), QStringLiteral("27"))},
    {QStringLiteral("0.1MHz"), Freq(QStringLiteral("0.1MHz"), QStringLiteral("01"), QStringLiteral("2B"))},
    {QStringLiteral("0.02MHz"), Freq(QStringLiteral("0.02MHz"), QStringLiteral("05"), QStringLiteral("DB"))},
};

const Frequency::Freq *Frequency::get(const QString &freq)
{
    return FREQ_MAP.value(freq);
}

Cable::Cable(int index_, const QString &frequency_, int location_, const QString &type_cable_,
             const std::optional<QString> &name_)
    : handle(), index(index_), location(location_), frequency(frequency_)
{
    // A nullopt or empty name gives the type and the index joined by a hyphen, so index 2 of
    // type_FTDI ends in "-2".
    name = name_ && !name_->isEmpty() ? *name_ : QStringLiteral("%1-%2").arg(type_cable_, QString::number(index_));
    type_cable = type_cable_;
}

QJsonObject Cable::toJson() const
{
    return QJsonObject{{QStringLiteral("handle"), QJsonValue::Null},
                       {QStringLiteral("index"), index},
                       {QStringLiteral("location"), location},
                       {QStringLiteral("frequency"), frequency},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("type_cable"), type_cable}};
}

namespace {

[[noreturn]] void notACable(const QString &source, const QString &fault)
{
    throw FileError(
        QStringLiteral("Cannot read the cable record \"%1\": %2").arg(source, fault));
}

int wholeNumber(const QJsonObject &record, const QString &key, const QString &source)
{
    const QJsonValue v = record.value(key);
    // A non-number yields 0.5, which fails the whole-number test. The range is checked before the
    // int cast, so values such as 1.5 or 3e10 are refused rather than truncated.
    const double d = v.toDouble(0.5);
    if (!v.isDouble() || std::floor(d) != d || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        notACable(source, QStringLiteral("the field \"%1\" is missing or not a whole number").arg(key));
    return int(d);
}

QString text(const QJsonObject &record, const QString &key, const QString &source)
{
    const QJsonValue v = record.value(key);
    if (!v.isString())
        notACable(source, QStringLiteral("the field \"%1\" is missing or not a text").arg(key));
    return v.toString();
}

} // namespace

Cable Cable::fromJson(const QJsonObject &record, const QString &source)
{
    const QJsonValue handle = record.value(QStringLiteral("handle"));
    // Only null or an absent key is accepted; any stored handle value is refused.
    if (!handle.isNull() && !handle.isUndefined())
        notACable(source, QStringLiteral("the field \"handle\" must be null"));
    // Starts from the default cable and overwrites every field except handle; the first bad field
    // throws.
    Cable c;
    c.index = wholeNumber(record, QStringLiteral("index"), source);
    c.location = wholeNumber(record, QStringLiteral("location"), source);
    c.frequency = text(record, QStringLiteral("frequency"), source);
    c.name = text(record, QStringLiteral("name"), source);
    c.type_cable = text(record, QStringLiteral("type_cable"), source);
    return c;
}

CableChoice chooseCable(const std::optional<Cable> &stored)
{
    CableChoice choice;
    // A parallel-port record offers two cables, a fresh default USB cable first and the stored one
    // second, and the stored one is in use.
    if (stored && stored->type_cable == Cable::type_LPT) {
        choice.cable = std::make_shared<Cable>(*stored);
        choice.cables = {std::make_shared<Cable>(), choice.cable};
    } else if (stored && stored->type_cable == Cable::type_FTDI) {
        choice.cable = std::make_shared<Cable>(*stored);
        choice.cables = {choice.cable};
    } else {
        // No record, or a type that matches neither constant, falls back to the default cable.
        choice.cable = std::make_shared<Cable>();
        choice.cables = {choice.cable};
    }
    return choice;
}

std::optional<Cable> readCableRecord()
{
    const std::optional<QJsonObject> record = read_from_local(QStringLiteral("cable"));
    // Only a record that is present is checked; its absence means no stored cable.
    if (!record)
        return std::nullopt;
    return Cable::fromJson(*record, recordFilePath(QStringLiteral("cable")));
}

void buildCables()
{
    CableChoice choice = chooseCable(readCableRecord());
    // Both globals come from one choice, and every branch of chooseCable puts cable into cables.
    cable = choice.cable;
    cables = std::move(choice.cables);
}

} // namespace qn
