// What the library does when a process loads it, beside the static registrations of its object
// kinds: announce itself on the debugger output.
#include "engine/base/LoadBanner.h"

namespace {

__attribute__((constructor)) void AnnounceLibrary() {
    fundara::AnnounceLoadedLibrary(reinterpret_cast<const void*>(&AnnounceLibrary), "libPlanisca.so",
                                   "Planisca 2D graphics library");
}

}  // namespace
