/*
 * Keeps the single installed context pointer, which it does not own, and reads window settings
 * from the scene's tables.
 */
#include "game/adv/AdvMessageContext.h"

#include "engine/base/table/IdxRead.h"

namespace kivo::game {
namespace {

AdvMessageContext* gContext = nullptr;

}  // namespace

AdvMessageContext* GetAdvMessageContext() { return gContext; }

void SetAdvMessageContext(AdvMessageContext* context) { gContext = context; }

const char* AdvTableValue(const CIdxRead& table, const char* section, const char* key) {
    // The section stays selected afterwards, so a caller may read further keys of it directly from
    // the table.
    if (!table.OpenSection(section)) return nullptr;
    return table.GetStrFromKey(key);
}

std::string AdvWindowFolder(AdvMessageContext& context) {
    const char* path = AdvTableValue(context.AdvTable(), "ADV", "PATH");
    return context.ProgramFolder() + (path ? path : "");
}

}  // namespace kivo::game
