// A debris field: a fixed number of small particles floating round the camera, each drawn as a
// short screen-space streak along its apparent motion and faded by its distance, so that moving
// through space shows. Particles left too far behind are moved ahead again; a camera jump (a cut)
// scatters the whole field afresh after two frames without debris.
//
// Settings come from an index table (section "Debris", entries 0 to 10); absent entries keep the
// defaults. The lines go straight to the render device's Direct3D device as pre-transformed
// coloured vertices in one line-list draw. Randomness comes from SharedRandom. Single-threaded.
#pragma once

#include <cstdint>
#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/objects/ScreenVertex.h"

class Camera;

namespace Farhollow {

struct DebrisRecord;

class TESSARINE_API CDebris {
  public:
    explicit CDebris(const std::string& name = std::string());
    ~CDebris();
    CDebris(const CDebris&) = delete;
    CDebris& operator=(const CDebris&) = delete;

    // Reads the file when the path is given and opens, then makes room for the particles (the
    // vertex array grows when the count grew; a negative count is 0). Always 0.
    long Initialize(const char* path);
    // Scatters every particle round the camera. 0.
    long Reset(Camera& camera);
    // Moves, wraps and prepares the lines for the camera after dt. 0.
    long Update(Camera& camera, float dt);
    // Draws the prepared lines; nothing when none were prepared. 0.
    long Render(Camera& camera);
    // Frees the vertex array; Initialize must run again before the next Update. 0.
    long Release();
    const std::string& GetName() const;

    // For tests and tools: lines prepared by the last Update and their vertices.
    unsigned long GetDrawnCount() const;
    const ScreenVertex* GetVertices() const;
    int GetCount() const;
    // World positions of particle i (i below GetCount()).
    void GetPiecePosition(int i, float& x, float& y, float& z) const;
    void SetPiecePosition(int i, float x, float y, float z);

  private:
    DebrisRecord* record_;
};

}  // namespace Farhollow
