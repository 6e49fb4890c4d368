/*
 * Gathers the readers a program can use, from plug-in paths in the registry, plug-in files in the
 * module folder and classes registered by code, and keeps them in order of preference. An item
 * loads its reader on demand and counts the loads; Probe does one trial load and remembers the
 * outcome, while the reader's info and masks outlive the unloading. Changes of priority only raise
 * needsSort_, so code that reads byPriority_ in order calls SortIfNeeded first. The items share
 * the recursive lock of their list, which lets a reader call back into it on the same thread.
 */
#include "Library/source/FsrvPluginList.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "Library/source/PluginFileCheck.h"
#include "platform/vcl/Registry.h"

namespace {

// Below HKEY_CURRENT_USER. The data of each value is a plug-in path; the value's name serves only
// to read it.
constexpr const char* kRegistryKey = "\\Software\\FsrvPlugin";

[[noreturn]] void NotAPlugin() { throw EFsrvFileError("This is not Framesrv plug-in."); }

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Bytes outside A to Z stay as they are, so UTF-8 text is not damaged and the result does not
// depend on the locale.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The text from the last "." of a mask or file name ("" when there is none).
std::string ExtensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

// The program calls every entry of the table but OpenFile (a reader may open identifiers only)
// without asking: a reader that leaves one empty is refused when it loads.
void CheckFuncTable(const TFsrv_PluginFuncTable& funcs, const std::string& name) {
    if (funcs.CloseFile == nullptr || funcs.GetFileInfo == nullptr ||
        funcs.GetStreamInfo == nullptr || funcs.ReadData == nullptr)
        throw EFsrvFileError("The plug-in " + name + " leaves an entry of its function table empty.");
}

}  // namespace

std::string FsrvModuleFolder() {
    Dl_info info{};
    std::string module;
    // Asking for the address of a function in this module finds the file that holds this code, be
    // it the program or a shared library.
    if (dladdr(reinterpret_cast<void*>(&FsrvPluginList), &info) != 0 && info.dli_fname != nullptr)
        module = info.dli_fname;
    char resolved[PATH_MAX];
    // The main program may be named relative to the start folder: resolve through /proc.
    if (module.empty() || module.find('/') == std::string::npos ||
        realpath(module.c_str(), resolved) == nullptr) {
        // One byte is held back for the closing zero, which readlink does not write.
        const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n <= 0) return {};
        resolved[n] = 0;
    }
    std::string path = resolved;
    return path.substr(0, path.rfind('/'));
}

// ---- items

TFsrvPluginListItem::TFsrvPluginListItem(TFsrvPluginList& list, const TFsrv_PluginClass* cls,
                                         std::string path)
    : list_(list), isFile_(cls == nullptr), path_(std::move(path)) {
    if (cls != nullptr) {
        cls_ = *cls;
        enabled_ = !cls->Disabled;
        name_ = cls->Name;
        defaultPriority_ = cls->Priority;
    } else {
        // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is the
        // base. Only the last extension goes: "/x/b.c.fsp" gives "b.c".
        std::string base = path_.substr(path_.rfind('/') + 1);
        const size_t dot = base.rfind('.');
        name_ = dot == std::string::npos ? base : base.substr(0, dot);
    }
}

TFsrvPluginListItem::~TFsrvPluginListItem() { FreeLibraryFile(); }

// Clearing module_ makes a second call harmless, as when the destructor follows an Unload.
void TFsrvPluginListItem::FreeLibraryFile() {
    if (module_ != nullptr) FreePluginModule(module_);
    module_ = nullptr;
}

// Either completes with the info and function table filled, or throws with the library freed
// again. The extended entry is optional, so funcEx_ may stay null after a success.
void TFsrvPluginListItem::LoadLibraryFile() {
    module_ = LoadPluginModule(path_);
    if (module_ == nullptr) throw EFsrvFileError("The file can not be loaded.");
    try {
        TFPUStateGuard fpu;
        info_ = TFsrv_PluginInfoRecord{};
        info_.Size = sizeof(TFsrv_PluginInfoRecord);
        auto getInfo =
            reinterpret_cast<TFsrv_GetPluginInfoFunc>(dlsym(module_, FSRV_EXPORT_GETPLUGININFO));
        if (getInfo == nullptr || getInfo(&info_) != FSRV_S_OK) NotAPlugin();
        infoFilled_ = true;
        funcs_ = TFsrv_PluginFuncTable{};
        funcs_.Size = sizeof(TFsrv_PluginFuncTable);
        auto getFunc =
            reinterpret_cast<TFsrv_GetPluginFuncFunc>(dlsym(module_, FSRV_EXPORT_GETPLUGINFUNC));
        if (getFunc == nullptr || getFunc(&funcs_) != FSRV_S_OK) NotAPlugin();
        CheckFuncTable(funcs_, path_);
        funcEx_ = reinterpret_cast<TFsrv_GetPluginFuncExFunc>(
            dlsym(module_, FSRV_EXPORT_GETPLUGINFUNCEX));
    } catch (...) {
        // These pointers lead into the library and must not outlive it.
        funcs_ = TFsrv_PluginFuncTable{};
        funcEx_ = nullptr;
        FreeLibraryFile();
        throw;
    }
}

// The count rises only after everything has succeeded, so a Load that throws must not be paired
// with an Unload. For a plug-in file the open module decides whether to load, for a class the
// count does.
void TFsrvPluginListItem::Load() {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    if (isFile_) {
        if (module_ == nullptr) LoadLibraryFile();
    } else if (loadCount_ == 0) {
        TFPUStateGuard fpu;
        info_ = TFsrv_PluginInfoRecord{};
        info_.Size = sizeof(TFsrv_PluginInfoRecord);
        if (cls_.GetPluginInfo == nullptr || cls_.GetPluginInfo(&info_) != FSRV_S_OK) NotAPlugin();
        infoFilled_ = true;
        funcs_ = TFsrv_PluginFuncTable{};
        funcs_.Size = sizeof(TFsrv_PluginFuncTable);
        if (cls_.GetPluginFunc == nullptr || cls_.GetPluginFunc(&funcs_) != FSRV_S_OK) NotAPlugin();
        try {
            CheckFuncTable(funcs_, name_);
        } catch (...) {
            funcs_ = TFsrv_PluginFuncTable{};
            throw;
        }
        funcEx_ = cls_.GetPluginFuncEx;
        openIdentifier_ =
            funcEx_ != nullptr
                ? reinterpret_cast<TFsrv_OpenIdentifierFunc>(funcEx_(FSRV_FUNC_OPENIDENTIFIER))
                : nullptr;
    }
    ++loadCount_;
    // Done once per item: the masks stay through Unload, and a later Load must not add them a
    // second time.
    if (!masksFilled_) {
        masksFilled_ = true;
        // The reader may fill the whole array and leave no closing zero, hence the bounded length.
        const std::string filter(info_.Filter, strnlen(info_.Filter, sizeof info_.Filter));
        // Description and mask parts alternate: skip a description, split the mask part.
        size_t pos = 0;
        // For "MPEG|*.mpg; *.mpeg|All|*.*" the first bar is at 4 and end at 18, which yields
        // "*.mpg" and "*.mpeg" after trimming. pos then becomes 19, the next bar is at 22, and end
        // is the length 26, so "*.*" is the last mask.
        while (true) {
            const size_t bar = filter.find('|', pos);
            if (bar == std::string::npos) break;
            // find gives npos when no bar follows; min turns that into the end of the text.
            const size_t end = std::min(filter.find('|', bar + 1), filter.size());
            const std::string part = filter.substr(bar + 1, end - bar - 1);
            size_t start = 0;
            while (start <= part.size()) {
                const size_t semi = std::min(part.find(';', start), part.size());
                const std::string mask = Trim(part.substr(start, semi - start));
                if (!mask.empty()) fileMasks_.push_back(mask);
                start = semi + 1;
            }
            if (end >= filter.size()) break;
            pos = end + 1;
        }
    }
}

// The last Unload frees the library and clears what pointed into it. info_ and fileMasks_ are the
// item's own copies and stay, so the list can sort and filter readers that are not loaded.
void TFsrvPluginListItem::Unload() {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    if (--loadCount_ > 0) return;
    loadCount_ = 0;
    FreeLibraryFile();
    funcs_ = TFsrv_PluginFuncTable{};
    funcEx_ = nullptr;
    openIdentifier_ = nullptr;
}

// A failure is remembered like a success: the reader is not tried again here, and its message is
// kept for GetPluginInfo and GetFileMasks to throw.
bool TFsrvPluginListItem::Probe() {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    if (probed_) return probeOK_;
    probed_ = true;
    try {
        Load();
        Unload();
        probeOK_ = true;
    } catch (const std::exception& e) {
        errorText_ = e.what();
    }
    return probeOK_;
}

TFsrv_PluginInfoRecord TFsrvPluginListItem::GetPluginInfo() {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    if (!Probe()) throw EFsrvFileError(errorText_);
    if (!infoFilled_) {
        try {
            Load();
            Unload();
        } catch (...) {
        }
    }
    return info_;
}

// The reference points into the item and must not be kept beyond it. The first successful Load
// fills the list, and Probe has seen to that by the time this returns.
const std::vector<std::string>& TFsrvPluginListItem::GetFileMasks() {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    if (!Probe()) throw EFsrvFileError(errorText_);
    return fileMasks_;
}

void TFsrvPluginListItem::SetPriority(int32_t value) {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    priority_ = value;
    list_.needsSort_ = true;
}

// ---- the list

TFsrvPluginList::TFsrvPluginList(const std::string& moduleFolder) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Scan(moduleFolder.empty() ? FsrvModuleFolder() : moduleFolder);
}

TFsrvPluginList::~TFsrvPluginList() {
    // Files go before items, because Destroy closes them through the reader and unloads it. Each
    // Destroy takes its file out of both lists, which ends the loops; the second one catches the
    // files that are children of others. byPriority_ holds bare pointers and is emptied before
    // their owners go.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    while (!topFiles_.empty()) topFiles_.back()->Destroy();
    while (!allFiles_.empty()) allFiles_.back()->Destroy();
    byPriority_.clear();
    while (!registered_.empty()) registered_.pop_back();
    while (!hidden_.empty()) hidden_.pop_back();
}

// Comparing normalized paths keeps a plug-in that is both in the registry and beside the program
// from being listed twice.
void TFsrvPluginList::AddPluginFile(const std::string& path) {
    const std::string normal = NormalPluginPath(path);
    for (const auto& item : registered_)
        if (item->isFile_ && item->path_ == normal) return;
    registered_.push_back(std::make_unique<TFsrvPluginListItem>(*this, nullptr, normal));
    // A single entry is already in order, so only a list that had entries needs sorting.
    if (!byPriority_.empty()) needsSort_ = true;
    byPriority_.push_back(registered_.back().get());
}

void TFsrvPluginList::Scan(const std::string& moduleFolder) {
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (registry.OpenKeyReadOnly(kRegistryKey)) {
            TStringList names;
            registry.GetValueNames(names);
            for (int32_t i = 0; i < names.Count(); ++i) {
                try {
                    const std::string path = registry.ReadString(names[i]);
                    if (!path.empty()) AddPluginFile(path);
                } catch (const ERegistryException&) {
                    // A value that is no text names no plug-in.
                }
            }
        }
    } catch (const std::exception&) {
        // An unreadable store lists nothing; the files beside the program still count.
    }
    if (moduleFolder.empty()) return;
    std::vector<std::string> found;
    if (DIR* dir = opendir(moduleFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (LowerAscii(ExtensionOf(name)) != ".fsp") continue;
            const std::string path = moduleFolder + "/" + name;
            struct stat st {};
            // Only a known folder is skipped. An entry that stat can not read stays listed, and
            // its failure shows when it is probed.
            if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            found.push_back(path);
        }
        closedir(dir);
    }
    // readdir promises no order. Sorting makes the registration order, on which ties in the
    // priority order rest, the same from run to run.
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) AddPluginFile(path);
}

int32_t TFsrvPluginList::GetCount() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return static_cast<int32_t>(registered_.size());
}

TFsrvPluginListItem* TFsrvPluginList::GetItem(int32_t index) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (index < 0 || static_cast<size_t>(index) >= registered_.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return registered_[index].get();
}

// The index counts in order of preference, unlike GetItem, which counts in order of registration;
// the same number may name different readers.
TFsrvPluginListItem* TFsrvPluginList::GetPriorityItem(int32_t index) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SortIfNeeded();
    if (index < 0 || static_cast<size_t>(index) >= byPriority_.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return byPriority_[index];
}

// A hidden class stays out of byPriority_, so Open and the dialog filter pass it by and
// OpenByPluginGUID is the way to it. The list owns the item, and the returned pointer is valid
// until the class is unregistered or the list ends. SetPriority also raises needsSort_.
TFsrvPluginListItem* TFsrvPluginList::RegisterPluginClass(const TFsrv_PluginClass& cls,
                                                          bool hidden) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto item = std::make_unique<TFsrvPluginListItem>(*this, &cls, std::string());
    TFsrvPluginListItem* result = item.get();
    if (hidden) {
        hidden_.push_back(std::move(item));
    } else {
        registered_.push_back(std::move(item));
        byPriority_.push_back(result);
    }
    result->SetPriority(cls.Priority);
    return result;
}

// A class is recognized by its two entry functions, not by name or GUID. Files opened through the
// item must be released first, since they keep a reference to it.
void TFsrvPluginList::UnregisterPluginClass(const TFsrv_PluginClass& cls) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Going backwards keeps the indexes still to be visited valid after an erase.
    for (size_t i = registered_.size(); i-- > 0;) {
        TFsrvPluginListItem* item = registered_[i].get();
        if (item->isFile_ || item->cls_.GetPluginInfo != cls.GetPluginInfo ||
            item->cls_.GetPluginFunc != cls.GetPluginFunc)
            continue;
        // The find succeeds because a registered item is entered in both lists. The bare pointer
        // is removed before the erase below deletes the item.
        byPriority_.erase(std::find(byPriority_.begin(), byPriority_.end(), item));
        registered_.erase(registered_.begin() + static_cast<ptrdiff_t>(i));
    }
}

// A negative result puts a first. Higher priority wins: with -1 for a and 0 for b the result is 1,
// so b comes first. Then come readers with specific masks before catch-all ones, built-in before
// files, higher GroupOrder within a group, and last the name without regard to case. Asking for
// masks or names may load a reader.
int TFsrvPluginList::Compare(TFsrvPluginListItem* a, TFsrvPluginListItem* b) {
    if (a->priority_ != b->priority_) return b->priority_ > a->priority_ ? 1 : -1;
    const auto catchAll = [](TFsrvPluginListItem* item, int onError) {
        try {
            for (const std::string& mask : item->GetFileMasks()) {
                const std::string ext = ExtensionOf(mask);
                if (ext.empty() || ext == ".*") return 1;
            }
            return 0;
        } catch (const std::exception&) {
            return onError;
        }
    };
    // An exception for A sorts A last, one for B sorts B last.
    const int catchA = catchAll(a, 2);
    if (catchA == 2) return 1;
    const int catchB = catchAll(b, 2);
    if (catchB == 2) return -1;
    if (catchA != catchB) return catchA - catchB;
    if (a->isFile_ != b->isFile_) return a->isFile_ ? 1 : -1;
    if (a->cls_.GroupGUID == b->cls_.GroupGUID && a->cls_.GroupOrder != b->cls_.GroupOrder)
        return b->cls_.GroupOrder > a->cls_.GroupOrder ? 1 : -1;
    std::string nameA, nameB;
    try {
        nameA = a->GetPluginInfo().Name;
    } catch (const std::exception&) {
        return 1;
    }
    try {
        nameB = b->GetPluginInfo().Name;
    } catch (const std::exception&) {
        return -1;
    }
    return LowerAscii(nameA).compare(LowerAscii(nameB));
}

void TFsrvPluginList::SortIfNeeded() {
    if (!needsSort_) return;
    // Cleared before sorting because Compare may run reader code: a nested call returns at once,
    // and a priority changed meanwhile raises the flag again for the next call.
    needsSort_ = false;
    // A bubble sort: equal items keep their registration order.
    const size_t n = byPriority_.size();
    // The number of passes is fixed, so the loop ends even for two failing readers, for which
    // Compare gives 1 either way round; std::sort requires a consistent order.
    for (size_t pass = 0; pass < n; ++pass)
        for (size_t i = 0; i + 1 < n; ++i)
            if (Compare(byPriority_[i], byPriority_[i + 1]) > 0)
                std::swap(byPriority_[i], byPriority_[i + 1]);
}

std::string TFsrvPluginList::GetOpenDialogFilter(int32_t kindMask, const std::string& allFormat,
                                                 const std::string& tail) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SortIfNeeded();
    std::vector<TFsrvPluginListItem*> items;
    for (TFsrvPluginListItem* item : byPriority_)
        if (item->IsUsable() && (item->GetPluginInfo().Support & kindMask) != 0)
            items.push_back(item);
    std::string filter, all;
    std::vector<std::string> seen;
    for (TFsrvPluginListItem* item : items)
        for (const std::string& mask : item->GetFileMasks()) {
            // Case is ignored only for the comparison. Of "*.MPG" and "*.mpg" the joined list
            // keeps the spelling of the reader that comes first in priority order.
            const std::string lower = LowerAscii(mask);
            if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
            seen.push_back(lower);
            all += (all.empty() ? "" : ";") + mask;
        }
    if (!all.empty()) {
        // allFormat holds two %s, both the joined list.
        std::string text = allFormat;
        // With "*.avi;*.mpg" joined, "Media (%s)|%s" becomes "Media (*.avi;*.mpg)|*.avi;*.mpg". A
        // format with fewer places ends the loop early.
        for (int k = 0; k < 2; ++k) {
            const size_t at = text.find("%s");
            if (at == std::string::npos) break;
            text.replace(at, 2, all);
        }
        filter = text;
    }
    std::vector<std::string> filters;
    for (TFsrvPluginListItem* item : items) {
        const TFsrv_PluginInfoRecord info = item->GetPluginInfo();
        const std::string text(info.Filter, strnlen(info.Filter, sizeof info.Filter));
        // Whole filter texts are compared, so readers with the same text share one entry, while a
        // text that differs in its description is added even if its masks repeat.
        if (std::find(filters.begin(), filters.end(), LowerAscii(text)) != filters.end()) continue;
        filters.push_back(LowerAscii(text));
        filter += (filter.empty() ? "" : "|") + text;
    }
    if (!tail.empty()) filter += "|" + tail;
    return filter;
}

// The first call builds the list and thereby scans the registry and the module folder; later calls
// return the same object.
TFsrvPluginList& FsrvPluginList() {
    static TFsrvPluginList list;
    return list;
}
