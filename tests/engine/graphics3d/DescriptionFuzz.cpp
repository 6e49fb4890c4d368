// Billboard and particle descriptions (index tables) read by a billboard and by a particle system
// on the recording device, then animated, stepped and copied: no crash, no hang, nothing leaked.
// The input goes through a file of this process's own, as descriptions are read by name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/graphics3d/objects/Billboard.h"
#include "engine/graphics3d/objects/ParticleSystem.h"
#include "tests/engine/graphics3d/support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::string path =
        "/tmp/vr-description-fuzz-" + std::to_string(::getpid()) + ".tbl";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    fuzz_device::WithEngineServices([&](Farhollow::CDCMgr& manager) {
        Farhollow::CMBillboard billboard(manager);
        if (billboard.Load(path.c_str()) == 0) {
            for (unsigned long a = 0; a < 3; ++a) {
                billboard.SetAnimation(a, Farhollow::Animation_Play, 0);
                billboard.UpdateMotion(0.3f);
                (void)billboard.CurrentQuad();
            }
            billboard.Release();
        }
        Farhollow::CParticleSystem system;
        (void)system.Load(path.c_str());
        system.Start(0.5f);
        XMath::Matrix world{};
        for (int i = 0; i < 4; ++i) world.m[i][i] = 1;
        // Bursts are bounded by the counts the reader clamps; a few short steps.
        for (int step = 0; step < 3 && system.particles.size() < 200000; ++step)
            system.Update(0.05f, world);
        Farhollow::CParticleSystem copy;
        system.CopyTo(copy);
    });
    return 0;
}
