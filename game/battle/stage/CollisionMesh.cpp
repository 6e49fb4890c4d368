/*
 * Reads named mesh blocks out of .x text held in memory. Both mesh readers share one path:
 * FindMeshBlock moves a LineReader past the block header, ReadCount and ReadVectors take the
 * vertices, and the faces follow line by line with their indexes checked. The quad reader goes on
 * to the vertex normals and derives one normal per quad. The reader's position carries over from
 * step to step, so the steps must run in file order.
 */
#include "game/battle/stage/CollisionMesh.h"

#include <cstdio>
#include <cstring>

namespace kivo::game {

std::string CollisionMeshName(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\+");
    std::string_view base = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // "maps\wall01.x" gives "Mesh_wall01"; a base name of two characters or fewer leaves just
    // "Mesh_".
    base = base.substr(0, base.size() >= 2 ? base.size() - 2 : 0);
    return "Mesh_" + std::string(base);
}

std::size_t ReadTextLine(const char* text, std::size_t size, char (&line)[kMeshLineBytes]) {
    const void* cr = std::memchr(text, '\r', size);
    if (cr == nullptr) return 0;
    const std::size_t length = static_cast<const char*>(cr) - text;
    // The 2 stands for the CR LF in the text and also for the two zero bytes in the buffer. A line
    // of 510 characters just fits the 512 bytes; one of 511 does not.
    if (length + 2 > kMeshLineBytes || length + 2 > size) return 0;
    std::memcpy(line, text, length);
    line[length] = '\0';
    line[length + 1] = '\0';
    return length + 2;
}

namespace {

// A cursor over the file text that never steps past its end.
class LineReader {
  public:
    LineReader(const char* text, std::size_t size) : text_(text), size_(size) {}

    bool Next() {
        const std::size_t used = ReadTextLine(text_ + pos_, size_ - pos_, line_);
        if (used == 0) return false;
        pos_ += used;
        return true;
    }
    const char* Line() const { return line_; }
    std::size_t Position() const { return pos_; }
    void Seek(std::size_t pos) { pos_ = pos; }
    // Each entry of a list takes a line of at least CR LF.
    bool CanHold(int count) const { return count >= 0 && static_cast<std::size_t>(count) <= (size_ - pos_) / 2; }

  private:
    const char* text_;
    std::size_t size_;
    std::size_t pos_ = 0;
    char line_[kMeshLineBytes] = {};
};

bool FindMeshBlock(LineReader& reader, std::string_view meshName) {
    while (reader.Next()) {
        // White space in a sscanf format matches any run of white space, even none, so the exact
        // indent is compared here first.
        if (std::strncmp(reader.Line(), "  Mesh ", 7) != 0) continue;
        char name[261] = {};
        if (std::sscanf(reader.Line(), "  Mesh %260s {", name) == 1 && meshName == name) return true;
    }
    return false;
}

bool ReadCount(LineReader& reader, int* count) {
    if (!reader.Next()) return false;
    *count = 0;
    // A line that does not parse leaves the count at 0, which reads as an empty list. CanHold is
    // asked before the callers size their vectors, so a huge count fails here instead of causing a
    // huge allocation.
    std::sscanf(reader.Line(), "   %d;", count);
    return reader.CanHold(*count);
}

bool ReadVectors(LineReader& reader, std::vector<Vec3>* out, std::size_t count) {
    out->assign(count, Vec3(0.0f, 0.0f, 0.0f));
    for (Vec3& v : *out) {
        if (!reader.Next()) return false;
        // Components that do not parse keep the zeros from assign; only a missing line fails the
        // read.
        std::sscanf(reader.Line(), "   %f;%f;%f;,", &v.x, &v.y, &v.z);
    }
    return true;
}

bool ValidIndex(int index, std::size_t vertexCount) {
    return index >= 0 && static_cast<std::size_t>(index) < vertexCount;
}

}  // namespace

uint32_t ReadFootprintMesh(std::string_view meshName, const char* text, std::size_t size,
                           FootprintMesh* mesh) {
    mesh->Clear();
    mesh->name = meshName;
    LineReader reader(text, size);
    if (!FindMeshBlock(reader, meshName)) return 0;
    int vertexCount = 0;
    if (!ReadCount(reader, &vertexCount)) return 0;
    if (!ReadVectors(reader, &mesh->vertices, vertexCount)) return 0;
    int triangleCount = 0;
    if (!ReadCount(reader, &triangleCount)) return 0;
    mesh->triangles.assign(triangleCount, {0, 0, 0});
    for (auto& triangle : mesh->triangles) {
        if (!reader.Next()) return 0;
        int n = 0, i[3] = {0, 0, 0};
        std::sscanf(reader.Line(), "   %d;%d,%d,%d;,", &n, &i[0], &i[1], &i[2]);
        if (n != 3) return 0;
        for (int k = 0; k < 3; ++k) {
            // This has to come before the narrowing cast, which would turn -1 into 65535.
            if (!ValidIndex(i[k], mesh->vertices.size())) return 0;
            triangle[k] = static_cast<uint16_t>(i[k]);
        }
    }
    return 1;
}

uint32_t ReadQuadMesh(std::string_view meshName, const char* text, std::size_t size,
                      QuadMesh* mesh) {
    mesh->Clear();
    mesh->name = meshName;
    LineReader reader(text, size);
    if (!FindMeshBlock(reader, meshName)) return 0;
    const std::size_t afterHeader = reader.Position();
    int vertexCount = 0;
    if (!ReadCount(reader, &vertexCount)) return 0;
    if (!ReadVectors(reader, &mesh->vertices, vertexCount)) return 0;
    int quadCount = 0;
    if (!ReadCount(reader, &quadCount)) return 0;
    mesh->quads.assign(quadCount, {0, 0, 0, 0});
    for (auto& quad : mesh->quads) {
        if (!reader.Next()) return 0;
        int n = 0, i[4] = {0, 0, 0, 0};
        std::sscanf(reader.Line(), "   %d;%d,%d,%d,%d;,", &n, &i[0], &i[1], &i[2], &i[3]);
        if (n != 4) return 0;
        for (int k = 0; k < 4; ++k) {
            if (!ValidIndex(i[k], mesh->vertices.size())) return 0;
            quad[k] = static_cast<uint16_t>(i[k]);
        }
    }
    // The search restarts just below the block header; the vertex and face lines fail the
    // comparison and are passed over.
    reader.Seek(afterHeader);
    bool found = false;
    while (!found && reader.Next()) {
        found = std::strncmp(reader.Line(), "   MeshNormals {", 16) == 0;
    }
    if (!found) return 0;
    int normalCount = 0;
    if (!ReadCount(reader, &normalCount)) return 0;
    if (normalCount != vertexCount) return 0;
    if (!ReadVectors(reader, &mesh->vertexNormals, normalCount)) return 0;
    mesh->quadNormals.reserve(mesh->quads.size());
    for (const auto& q : mesh->quads) {
        // The indexes were checked above, so they are used directly. With v0 at the origin, v1 at
        // (1,0,0) and v3 at (0,1,0) the normal is (0,0,1); swapping v1 and v3 would flip it. v2
        // plays no part, so the quad is taken as flat.
        const Vec3& v0 = mesh->vertices[q[0]];
        mesh->quadNormals.push_back(
            Normalize(Cross(mesh->vertices[q[1]] - v0, mesh->vertices[q[3]] - v0)));
    }
    return 1;
}

}  // namespace kivo::game
