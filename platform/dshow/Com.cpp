// Initialisation count, the in-process class table and task memory.
#include "platform/dshow/Com.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace dshow {
void RegisterStandInClasses();  // the graph's classes (FilterGraph.cpp)
}

namespace {

// Each thread has its own count, so initialising one thread leaves the others at 0.
thread_local int gInitCount = 0;

struct TClassEntry {
    CLSID clsid;
    com::TClassMaker maker;
};

std::mutex& TableLock() {
    // Built on first use, so a class may be registered from a static initialiser in another
    // source.
    static std::mutex lock;
    return lock;
}
std::vector<TClassEntry>& Table() {
    static std::vector<TClassEntry> table;
    return table;
}

}  // namespace

std::string GUIDToString(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Both results pass SUCCEEDED: the first call on a thread returns S_OK, nested ones S_FALSE.
HRESULT CoInitialize(void*) { return gInitCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (gInitCount > 0) --gInitCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    // Runs before the lock below is taken, because RegisterClass locks the same non-recursive
    // mutex.
    dshow::RegisterStandInClasses();
    com::TClassMaker maker = nullptr;
    {
        std::lock_guard guard(TableLock());
        for (const auto& e : Table())
            if (e.clsid == clsid) maker = e.maker;
    }
    if (!maker) return REGDB_E_CLASSNOTREG;
    // Called outside the lock, so a maker may itself use the table.
    IUnknown* created = maker();
    if (!created) return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(iid, object);
    // Drops the maker's reference. After a successful query the caller's reference remains; after
    // a failed one this destroys the object.
    created->Release();
    return hr;
}

// malloc(0) may return null, which a caller would take for exhausted memory, so at least one byte
// is requested.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace com {
void RegisterClass(const CLSID& clsid, TClassMaker maker) {
    std::lock_guard guard(TableLock());
    // A second registration replaces the maker, keeping one entry per class.
    for (auto& e : Table()) {
        if (e.clsid == clsid) {
            e.maker = maker;
            return;
        }
    }
    Table().push_back({clsid, maker});
}

bool IsClassRegistered(const CLSID& clsid) {
    dshow::RegisterStandInClasses();
    std::lock_guard guard(TableLock());
    for (const auto& e : Table())
        if (e.clsid == clsid) return true;
    return false;
}
}  // namespace com
