/*
 * Builds message records; msg, msg_warn and msg_error fix the level at 0, 1 or 2 and leave detail
 * false.
 */
#include "catalog/msgdata.h"

namespace qn {

// msg keeps the variant's text; flag lists Info, Warn, Error, then an empty text.
MsgData::MsgData(const QVariant &msg_, int level_, bool detail_)
    : level(level_),
      flag({QStringLiteral("Info"), QStringLiteral("Warn"), QStringLiteral("Error"), QString()}),
      msg(msg_.toString()),
      detail(detail_)
{
}

MsgData msg(const QVariant &text) { return MsgData(text, 0); }
MsgData msg_warn(const QVariant &text) { return MsgData(text, 1); }
MsgData msg_error(const QVariant &text) { return MsgData(text, 2); }

} // namespace qn
