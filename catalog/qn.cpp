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
    // The store takes its names from here, not from the application object,
    // which does not exist yet.
    settings = new QSettings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
    msgList.clear();
    // The optional files are read in this order, so a start with both damaged
    // reports the flash table.
    buildSpiFlashTable();
    buildDeviceTables();
    buildCables();
    QuitQueue = new Mailbox;
    g_initialized = true;
}

} // namespace qn
