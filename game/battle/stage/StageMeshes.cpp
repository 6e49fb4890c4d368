// The world's collision meshes, read from the game's files by name (loose files or archive
// members).
#include "engine/base/archive/FileAccess.h"
#include "game/battle/stage/CollisionMesh.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

template <class Mesh, class Reader>
uint32_t LoadMesh(const char* path, Mesh* mesh, Reader read) {
    const std::string name = CollisionMeshName(path);
    mesh->Clear();
    mesh->name = name;
    CMem image;
    if (LoadToCMem(path, &image) != 0) return 0;
    return read(name, static_cast<const char*>(image.GetPtr()), image.GetSize(), mesh);
}

}  // namespace

uint32_t SlgWorld::LoadFootprintMesh(const char* path) {
    return LoadMesh(path, &footprint, ReadFootprintMesh);
}

uint32_t SlgWorld::LoadQuadMesh(const char* path) {
    return LoadMesh(path, &walls, ReadQuadMesh);
}

}  // namespace kivo::game
