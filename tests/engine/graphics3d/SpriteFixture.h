// The frame fixture with "Billboard" techniques in the model effect, a texture on disk, and
// instance lists built in the layout sprite containers read.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics3d/models/SpriteContainer.h"
#include "tests/engine/graphics3d/FrameFixture.h"

namespace spritetest {

// The two techniques have the same shaders and pass flags and differ only in name, which is enough
// for tests that check which technique a material picks.
inline const char kSpriteEffect[] = R"(
float4x4 WVP : WORLDVIEWPROJ;
shader vs_2_0 V { in vec4 POSITION; void main() { gl_Position = WVP * POSITION; } }
shader ps_2_0 P { out vec4 c; void main() { c = vec4(1.0); } }
technique Billboard { pass P0 <int PassFlags = 0x78;> { VertexShader = V; PixelShader = P; } }
technique Billboard_Additive { pass P0 <int PassFlags = 0x78;> { VertexShader = V; PixelShader = P; } }
)";

// A count followed by the records, as the drawing slot reads it.
class InstanceList {
  public:
    void Add(uint32_t quad, const XMath::Matrix& world, const XMath::Color& color) {
        records_.push_back({quad, world, color});
    }
    // Rebuilds the whole buffer on each call: a 4-byte count, then the records from byte 4 on. The
    // pointer belongs to the list and holds until the next Data call or the end of the list, so
    // finish adding before calling it.
    const void* Data() {
        bytes_.resize(4 + records_.size() * sizeof(Farhollow::SpriteInstance));
        const auto count = static_cast<uint32_t>(records_.size());
        std::memcpy(bytes_.data(), &count, 4);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!records_.empty())
            std::memcpy(bytes_.data() + 4, records_.data(), records_.size() * sizeof records_[0]);
        return bytes_.data();
    }

  private:
    std::vector<Farhollow::SpriteInstance> records_;
    std::vector<uint8_t> bytes_;
};

// The translation sits in the fourth row, as row vectors need. The scale applies to all three axes
// and leaves the translation alone.
inline XMath::Matrix At(float x, float y, float z, float scale = 1) {
    XMath::Matrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    m.m[3][3] = 1;
    return m;
}

class SpriteFixture : public frametest::FrameFixture {
  protected:
    // The base set-up must run first, because the render device record changed here belongs to
    // render_. The old effect is deleted only when Release drops its last reference.
    void SetUp() override {
        frametest::FrameFixture::SetUp();
        Farhollow::RenderDeviceRecord& r = Access::Record(render_);
        if (r.modelEffect->Release() == 0) delete r.modelEffect;
        r.modelEffect = MakeShader(kSpriteEffect);
        // The left four columns and the right four get different colours.
        texture_ = WriteBmp("sprite.bmp", 8, 8, [](int x, int) { return x < 4 ? 0xFF0000u : 0x00FF00u; });
    }
    // Every operation queued for `camera` in every phase and priority.
    std::vector<Farhollow::RenderOperation*> AllOperations(const char* camera = "main") {
        // The order is by phase, then priority, then place in the queue. The pointers refer to
        // queue entries, so read them before the queues are emptied.
        std::vector<Farhollow::RenderOperation*> ops;
        for (int phase = 0; phase < Farhollow::kRenderPhaseCount; ++phase)
            for (int p = 0; p < Farhollow::kRenderPriorityCount; ++p) {
                Farhollow::RenderQueue* q = QueueOf(static_cast<Farhollow::RenderPhase>(phase),
                                                    static_cast<Farhollow::RenderPriority>(p), camera);
                for (int i = 0; q && i < q->GetCount(); ++i) ops.push_back(&q->At(i));
            }
        return ops;
    }
    // The screen vertices an operation draws.
    static const Farhollow::SpriteScreenVertex* Vertices(const Farhollow::RenderOperation& op) {
        return static_cast<const Farhollow::SpriteScreenVertex*>(op.vertexBuffer->GetSystemCopy());
    }
    // No camera is named, so only the queues of QueueOf's default camera are cleared.
    void ClearQueues() {
        for (int phase = 0; phase < Farhollow::kRenderPhaseCount; ++phase)
            for (int p = 0; p < Farhollow::kRenderPriorityCount; ++p)
                QueueOf(static_cast<Farhollow::RenderPhase>(phase),
                        static_cast<Farhollow::RenderPriority>(p))->Clear();
    }

    std::string texture_;
};

}  // namespace spritetest
