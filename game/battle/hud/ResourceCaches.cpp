// The world's two name-keyed caches: file images (CMem, process heap) and opened 2D objects.
// Every caller of LoadSpriteSet gets its own copy of the cached object and closes it; only the
// cache closes the object it holds, when it evicts it or when the stage is released.
#include <cctype>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/ObjectCache.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr uint32_t kEntryCost = 1;

bool IsLiveValue(ObjectCache::Value v) { return v > 1; }

// The stage loader's file-name hash: lower-cased bytes taken as signed; h folded by 65521 while
// it would outgrow 23 bits; the byte sum in the top 8 bits.
uint32_t FileNameHash(const char* name) {
    uint32_t sum = 0;
    uint32_t h = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(lower)));
        sum += c;
        h = (h << 8) + c;
        if ((h & 0xFF800000u) != 0) h %= 0xFFF1u;
    }
    return (sum << 24) | h;
}

void DestroyImage(ObjectCache::Value v) { delete reinterpret_cast<CMem*>(v); }

// Inserts with cost 1, disposing of every evicted value; false when the value stayed uncached.
template <class Dispose>
bool InsertEvicting(ObjectCache& cache, uint32_t key, ObjectCache::Value value, Dispose dispose) {
    ObjectCache::Value evicted = 0;
    int32_t result = cache.Insert(key, value, kEntryCost, &evicted);
    while (result == ObjectCache::kEvicted) {
        dispose(evicted);
        result = cache.Insert(key, value, kEntryCost, &evicted);
    }
    return result == ObjectCache::kInserted;
}

// A new file image of the named file (empty when it does not load).
CMem* LoadImage(const char* name) {
    auto* image = new CMem();
    (void)LoadToCMem(name, image);
    return image;
}

}  // namespace

void SlgWorld::PreloadFile(const char* name) {
    if (name == nullptr || *name == '\0') return;
    const uint32_t key = FileNameHash(name);
    ObjectCache::Value cached = 0;
    if (fileCache.Find(key, &cached) != 0) return;
    CMem* image = LoadImage(name);
    if (!InsertEvicting(fileCache, key, reinterpret_cast<ObjectCache::Value>(image), DestroyImage)) {
        delete image;
    }
}

void* SlgWorld::LoadSpriteSet(const char* name) {
    if (name == nullptr || *name == '\0' || cgman == nullptr) return nullptr;
    const uint32_t key = FileNameHash(name);
    ObjectCache::Value cached = 0;
    if (spriteCache.Find(key, &cached) != 0) {
        return cached != 0 ? cgman->CopyGObj(reinterpret_cast<void*>(cached), 0) : nullptr;
    }
    CMem* uncachedImage = nullptr;
    const CMem* image = nullptr;
    if (fileCache.Find(key, &cached) != 0) {
        image = reinterpret_cast<const CMem*>(cached);
    } else {
        CMem* loaded = LoadImage(name);
        if (InsertEvicting(fileCache, key, reinterpret_cast<ObjectCache::Value>(loaded),
                           DestroyImage)) {
            image = loaded;
        } else {
            uncachedImage = loaded;
            image = loaded;
        }
    }
    void* object = cgman->OpenGObjFromCMem(name, *image, 0);
    delete uncachedImage;
    if (object == nullptr) return nullptr;
    CGMan* manager = cgman;
    const bool cachedObject =
        InsertEvicting(spriteCache, key, reinterpret_cast<ObjectCache::Value>(object),
                       [manager](ObjectCache::Value v) {
                           if (IsLiveValue(v)) manager->CloseGObj(reinterpret_cast<void*>(v));
                       });
    // An object the cache could not take is nobody else's: the caller gets it itself.
    return cachedObject ? cgman->CopyGObj(object, 0) : object;
}

void SlgWorld::CloseCachedSprites() {
    ObjectCache::Value v = 0;
    while (spriteCache.PopOldest(&v) != 0) {
        if (IsLiveValue(v) && cgman != nullptr) cgman->CloseGObj(reinterpret_cast<void*>(v));
    }
}

void SlgWorld::CloseCachedFiles() {
    ObjectCache::Value v = 0;
    while (fileCache.PopOldest(&v) != 0) DestroyImage(v);
}

}  // namespace kivo::game
