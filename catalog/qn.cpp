#include "catalog/qn.h"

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
    // 5. Job-model vocabulary.
    // 6. Device constants are compile-time texts.
    // 7. Record files, embedded-flash tags and the SPI flash table.
    // 8.
    buildDeviceTables();
    // 9. Clocks and cables.
    // 10. Message records are plain types.
    // 11.
    QuitQueue = new Mailbox;
    // 12. Operation and chain-line records.
    g_initialized = true;
}

} // namespace qn
