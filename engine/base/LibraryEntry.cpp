// What the library does when a process loads it, beyond the static set-up of its pools, the
// block lock and the counter frequency: announce itself on the debugger output.
#include "engine/base/LoadBanner.h"

namespace {

__attribute__((constructor)) void AnnounceLibrary() {
    fundara::AnnounceLoadedLibrary(reinterpret_cast<const void*>(&AnnounceLibrary), "libFundara.so",
                                   "Fundara base library");
}

}  // namespace
