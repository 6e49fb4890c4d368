// Uses the library's pool after the library's static objects are gone: an exit handler
// registered before any library was initialised, and with no module of its own (so that no
// module's finalisation runs it early), runs after the library's tear-down. A late
// release must neither rebuild the pool nor hand the pool's memory to the heap, and a late
// allocation must come from the heap. Prints "late release ok" when all holds.
#include <cstdio>
#include <cstdlib>

#include "engine/graphics3d/core/MemoryPool.h"

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* module);

namespace {

void* g_poolBlock = nullptr;

void LateUse(void*) {
    Farhollow::EngineRelease(g_poolBlock);  // the pool's storage went back with the pool
    void* late = Farhollow::EngineAllocate(64);
    if (Farhollow::EngineBlockClass(late) != 0) {
        std::fputs("a second pool was built\n", stdout);
        std::fflush(stdout);
        std::_Exit(3);
    }
    Farhollow::EngineRelease(late);
    std::fputs("late release ok\n", stdout);
    std::fflush(stdout);
}

void RegisterLateUse() { __cxa_atexit(LateUse, nullptr, nullptr); }

// Runs before the initialisation of every shared library, so the handler runs after their
// finalisation.
__attribute__((section(".preinit_array"),
               used)) void (*const g_registerLateUse)() = RegisterLateUse;

}  // namespace

int main() {
    g_poolBlock = Farhollow::EngineAllocate(64);
    if (Farhollow::EngineBlockClass(g_poolBlock) != 5) {
        std::puts("the library's pool did not serve the block");
        return 2;
    }
    return 0;
}
