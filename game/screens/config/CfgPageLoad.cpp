// Loading a page's button sets from the page table.
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/TableName.h"
#include "game/screens/config/CfgManager.h"
#include "game/screens/config/ConfigSettings.h"

namespace kivo::game::zu_config {

namespace {

IRat* LoadSet(CfgManager& manager, const std::string& format, int number) {
    // The format is the table's: only plain number conversions are accepted.
    const auto name = FormatTableName(format.c_str(), {number});
    CGMan* objects = manager.Objects();
    void* object = objects && name
                       ? objects->OpenGObj((manager.Frame().GetDataFolder() + *name).c_str(), 1)
                       : nullptr;
    IRat* rat = object ? objects->GetRatInterface(object) : nullptr;
    if (!rat) throw std::runtime_error("zu_config::CfgPage::LoadPage - 構成ファイルのロードに失敗");
    return rat;
}

}  // namespace

bool IsNumberFormat(const std::string& format) {
    const size_t percent = format.find('%');
    if (percent == std::string::npos) return false;
    size_t end = percent + 1;
    while (end < format.size() && std::isdigit(uint8_t(format[end]))) ++end;
    return end < format.size() && format[end] == 'd' && end - percent <= 3 &&
           format.find('%', end) == std::string::npos;
}

std::string PictureEntry(CfgManager& manager, const char* key) {
    const CIdxRead& table = manager.PageTable();
    // The picture section follows the depth the game runs at, not the edited one.
    const int depth = int(manager.Frame().GetCore().GetSetting(cfgid::kColorDepth));
    std::string format;
    if (table.OpenSection("BASE")) {
        int n = 0;
        const char* pictures = nullptr;
        for (unsigned i = 0; const char* v = table.EnumIndexes(i, n); ++i)
            if (n == depth) pictures = v;
        if (pictures && table.OpenSection(pictures))
            if (const char* f = table.GetStrFromKey(key)) format = f;
    }
    return format;
}

std::string PictureFormat(CfgManager& manager, const char* key) {
    const std::string format = PictureEntry(manager, key);
    // The format comes from a data file: exactly one conversion, a "%d" with at most a zero
    // flag and a width, is allowed.
    return IsNumberFormat(format) ? format : std::string();
}

void CfgPage::LoadPage(std::vector<IRat*>& out, const char* section, bool noDisable) {
    CfgManager& manager = *holder_->manager;
    const CIdxRead& table = manager.PageTable();
    const std::string format = PictureFormat(manager, "BASE");
    if (format.empty())
        throw std::runtime_error("zu_config::CfgPage::LoadPage - ファイル名の取得に失敗");

    if (!table.OpenSection(section)) return;
    std::vector<int> numbers;
    int n = 0;
    for (unsigned i = 0; table.EnumIndexes(i, n); ++i) numbers.push_back(n);
    const int disable = table.GetIntFromKey("DISABLE");
    for (int number : numbers) out.push_back(LoadSet(manager, format, number));
    if (!noDisable && disable != 0) out.push_back(LoadSet(manager, format, disable));
}

}  // namespace kivo::game::zu_config
