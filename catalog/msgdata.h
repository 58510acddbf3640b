/*
 * Declares the message record with its level and texts, a helper that builds one for each level,
 * and fixed message texts shown to the user.
 */
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qn {

// A message record: level 0 info, 1 warning, 2 error.
class MsgData {
public:
    explicit MsgData(const QVariant &msg = QString(), int level = 0, bool detail = false);

    int level;
    // Every record gets the same four labels, in level order, so flag[level] is the label for that
    // record.
    QStringList flag;
    QString msg;
    bool detail;
};

MsgData msg(const QVariant &text);
MsgData msg_warn(const QVariant &text);
MsgData msg_error(const QVariant &text);

class Messages {
public:
    Messages() = delete;
    static inline const QString no_devices_found = QStringLiteral("No devices found!");
    static inline const QString device_open_failed = QStringLiteral("Device open failed!");
};

} // namespace qn
