#include "catalog/qn.h"

#include "catalog/cables.h"
#include "catalog/operations.h"
#include "catalog/records.h"
#include "catalog/vocabulary.h"

namespace qn {

QSettings *settings = nullptr;
std::vector<MsgData> msgList;
Mailbox *QuitQueue = nullptr;

namespace {
bool g_initialized = false;
}

bool initialized() { return g_initialized; }

void init()
{
    if (g_initialized)
        return;
    // 1. The bitstream readers need no initialisation of their own.
    // 2. The version texts are constants.
    // 3. The settings store takes its names from here, not from the
    //    application object, which does not exist yet.
    settings = new QSettings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
    // 4.
    msgList.clear();
    // 5. Job-model vocabulary: compile-time texts (catalog/vocabulary.h).
    // 6. Device constants are compile-time texts.
    // 7. Record files and embedded-flash tags are code and constants; the
    //    SPI flash table is read from its optional file.
    buildSpiFlashTable();
    // 8.
    buildDeviceTables();
    // 9. Clocks are constants; the cable comes from its optional record.
    buildCables();
    // 10. Message records are plain types.
    // 11.
    QuitQueue = new Mailbox;
    // 12. Operation and chain-line records are plain types
    //     (catalog/operations.h).
    g_initialized = true;
}

} // namespace qn
