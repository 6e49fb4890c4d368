/*
 * Keeps one library-wide copy of the service pointers, all null until set and replaced together.
 */
#include "engine/graphics3d/core/EngineServices.h"

namespace Farhollow {
namespace {
EngineServices g_services;
}

void SetEngineServices(const EngineServices& services) { g_services = services; }
const EngineServices& GetEngineServices() { return g_services; }

}  // namespace Farhollow
