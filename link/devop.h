#pragma once
// The Pellmark's command set. Each operation opens its own connection,
// sends its frames, pauses and waits where the command needs it, closes the
// port on every path and reports failure only by throwing qn::Error.
#include "catalog/regularfile.h"
#include "link/serialw.h"

#include <QByteArray>
#include <QString>

namespace qn {
class Device;
}

class DevOp {
public:
    // The largest firmware image that updateFW sends: it is read whole.
    static constexpr qint64 kMaxFirmwareSize = qn::kMaxByteArraySize;

    // 08 <line> <value> <05 when enhance, else 00>; acknowledged.
    void setVCC(int line, int value, bool enhance = false);
    // 09 <value>; acknowledged.
    void setVerification(int value);
    // 02 02 02 <value>; acknowledged.
    void setDelay(const QString &value);
    // 02 02 <32-bit count>; acknowledged. The frame is built before opening.
    void writeProgedCounter(quint64 value);
    // 02 03; acknowledged.
    void clearProgedCounter();
    // 03 03 <16 key bytes>, 1 s pause; acknowledged. The frame is built
    // before opening.
    void writeKey(const QString &key);
    // 01 02, 0.1 s pause; acknowledged.
    void clearSpi();
    // Header 01 01 <length> <id code>, 0.5 s, the blocks, 0.5 s, 05 05.
    void programBitStreamFile(const QByteArray &contents, const qn::Device *device,
                              const ProgressCallback &call_back);
    // 04 04, 0.1 s, acknowledged; then the file's blocks, 0.5 s, 06 06. The
    // file is read only after the box acknowledged 04 04.
    void updateFW(const QString &binfile, const ProgressCallback &call_back = {});
    // 08 00 00 00; nothing is read.
    void resetVCC();
};
