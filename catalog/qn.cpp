#include "catalog/qn.h"

#include "catalog/cables.h"
#include "catalog/operations.h"
#include "catalog/records.h"
#include "catalog/vocabulary.h"

namespace qn {

Settings *settings = nullptr;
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
