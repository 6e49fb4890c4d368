/*
 * Opens the pictures, child sets and other objects that a load names, and checks and joins those
 * names. Loads nest, so a use count decides when the shared cache is made and deleted. Open looks
 * up the name's file ID first and clones the stored prototype; otherwise it reads the file, lets
 * the registry pick a creator by tag and loads the result. Loading a set can come back into Open
 * for its children.
 */
#include "engine/graphics2d/buttonset/GObjImageCache.h"

#include <cstring>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/text/ShiftJis.h"

using PlaniscaImpl::IsLeadByte;

namespace {

GObjImageCache* g_cache = nullptr;
// Starts at -1 so that the first Acquire is the one that reaches 0; it then adds one more, so the
// count stands at 1 for one user and 2 for two. Release mirrors this and returns it to -1.
LONG g_imageCacheUsers = -1;

}  // namespace

GObjImageCache* GObjImageCache::Acquire(IDirect3DDevice9* device, const int imageSize[2]) {
    if (InterlockedIncrement(&g_imageCacheUsers) == 0) {
        InterlockedIncrement(&g_imageCacheUsers);
        g_cache = new GObjImageCache;
    }
    // A nested Acquire rebinds the shared cache too, so later opens use the latest device and
    // size.
    g_cache->device_ = device;
    g_cache->imageSize_[0] = imageSize[0];
    g_cache->imageSize_[1] = imageSize[1];
    return g_cache;
}

void GObjImageCache::Release() {
    if (InterlockedDecrement(&g_imageCacheUsers) == 0) {
        InterlockedDecrement(&g_imageCacheUsers);
        delete g_cache;
        g_cache = nullptr;
    }
}

GObjImageCache::~GObjImageCache() {
    for (auto& [id, prototype] : first_) delete prototype;
}

CGTexObj* GObjImageCache::Open(const char* name) {
    if (!name || !*name) return nullptr;
    const uint32_t id = MakeFileID(name);
    if (auto it = first_.find(id); it != first_.end())
        if (CGTexObj* copy = it->second->Clone()) return copy;
    CMem data;
    if (LoadToCMem(name, &data) != 0 || data.GetSize() < 4) return nullptr;
    const auto* b = static_cast<const uint8_t*>(data.GetPtr());
    const uint32_t tag = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    const GObjCreator creator = GObjKindRegistry::Find(tag);
    CGTexObj* object = creator ? creator(device_, imageSize_) : nullptr;
    if (!object) return nullptr;
    if (object->Load(data, name, 1) != 0) {
        delete object;
        return nullptr;
    }
    // The cache keeps the first object as its own prototype and hands out copies, so that no
    // caller's deletion (a failed load nested in this one) leaves it pointing at nothing. Kinds
    // that cannot be copied are handed out themselves and loaded again when met again.
    CGTexObj* copy = object->Clone();
    if (!copy) return object;
    // A nested load may have stored this name in the meantime; the older prototype is deleted
    // before its slot is overwritten, or it would leak.
    if (auto it = first_.find(id); it != first_.end()) delete it->second;
    first_[id] = object;
    return copy;
}

bool IsSafeDataName(const char* name) {
    if (!name || !*name) return false;
    if (name[0] == '\\' || name[0] == '/') return false;
    if (std::strlen(name) >= 2 && name[1] == ':') return false;
    // Components are split at '\', '/' and the archive separator '+', trail bytes excepted.
    size_t start = 0;
    const size_t n = std::strlen(name);
    for (size_t i = 0; i <= n; ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        if (i < n && IsLeadByte(c) && i + 1 < n) {
            ++i;
            continue;
        }
        if (i == n || c == '\\' || c == '/' || c == '+') {
            // Just a component of exactly two dots fails: in a\..\b start is 2 and i is 4, while
            // ..a has length 3 and passes.
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
            start = i + 1;
        }
    }
    return true;
}

std::string FolderPrefix(const char* name) {
    if (!name) return {};
    size_t cut = 0;
    const size_t n = strnlen(name, 260);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        if (IsLeadByte(c) && i + 1 < n) {
            ++i;
            continue;
        }
        if ((c == '\\' || c == '+') && i > 0) cut = i + 1;
    }
    return std::string(name, cut);
}

std::string JoinDataName(const std::string& prefix, const char* name) {
    if (!IsSafeDataName(name)) return {};
    return prefix + name;
}
