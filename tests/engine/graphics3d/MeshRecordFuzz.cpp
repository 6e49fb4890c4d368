// Mesh records read by the draw container manager on the recording device: no crash, no
// overread, nothing leaked. The first byte picks the format (bit 0) and collision-only (bit 1);
// the rest is the record, whose size word is held to the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/graphics3d/models/MeshContainer.h"
#include "tests/engine/graphics3d/support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const int format = data[0] & 1;
    const bool collisionOnly = (data[0] & 2) != 0;
    std::vector<uint8_t> record(data + 1, data + size);
    uint32_t total;
    std::memcpy(&total, record.data(), 4);
    if (total > record.size()) {
        total = static_cast<uint32_t>(record.size());
        std::memcpy(record.data(), &total, 4);
    }

    fuzz_device::WithEngineServices([&](Farhollow::CDCMgr& manager) {
        unsigned long recordSize = 0;
        const auto handle =
            manager.LoadMesh(format, record.data(), "fuzz/", &recordSize, collisionOnly);
        if (!handle.IsNull()) {
            bool hit = false;
            unsigned long face = 0;
            float u, v, t;
            manager.Intersect(handle, {0.5f, 0.5f, 10}, {0, 0, -1}, &hit, &face, &u, &v, &t);
            manager.PlaneDistance(handle, XMath::PlaneNormal({0, 0, 1}, {0, 0, 0}));
            manager.DeleteContainer(handle);
        }
    });
    return 0;
}
