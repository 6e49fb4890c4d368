/*
 * Maps a scene pointer to the host its elements work through. AdvHostBinding objects add and
 * remove entries in one process-wide list, and HostOf searches it from the newest entry back. A
 * scene without an entry gets one shared do-nothing host, so HostOf can return a reference in
 * either case. The remaining functions build the full-screen colour plane and match a window
 * message to an object.
 */
#include "game/adv/AdvHost.h"

#include <algorithm>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvElement.h"

namespace kivo::game {
namespace {

// HostOf makes a single instance for all scenes without a binding, so elements created through it
// share one list whatever their scene pointer.
class NullHost final : public AdvHost {
  public:
    CGMan& GMan() override { return gman_; }
    const CIdxRead& AdvTable() override { return table_; }
    const CIdxRead& BgTable() override { return table_; }
    const CIdxRead& FaceTable() override { return table_; }
    const CIdxRead& SoundTable() override { return table_; }
    const CIdxRead& BaseTable() override { return table_; }
    const std::string& Folder() override { return folder_; }
    uint32_t Flags() override { return 0; }
    uint32_t Setting(uint32_t) override { return 0; }
    SoundChannel* Bgm() override { return nullptr; }
    CDS* Sound() override { return nullptr; }
    uint32_t ScaleTime(uint32_t ms) override { return ms; }
    void* CreateScreenRect(uint32_t) override { return nullptr; }
    void RequestTask(uint32_t, uint32_t, uint32_t) override {}
    AdvElementList& Elements() override { return elements_; }

  private:
    CGMan gman_;
    CIdxRead table_;
    std::string folder_;
    AdvElementList elements_;
};

struct Binding {
    const AdvScene* scene;
    AdvHost* host;
};

// Newest binding last; scenes are few, so a linear search from the end is enough.
std::vector<Binding>& Bindings() {
    static std::vector<Binding> bindings;
    return bindings;
}

}  // namespace

AdvHost& HostOf(const AdvScene* scene) {
    const auto& bindings = Bindings();
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (it->scene == scene) return *it->host;
    static NullHost* null = new NullHost;  // never destroyed: elements may outlive main
    return *null;
}

AdvHostBinding::AdvHostBinding(const AdvScene* scene, AdvHost* host) : scene_(scene), host_(host) {
    if (host_) Bindings().push_back({scene_, host_});
}

AdvHostBinding::~AdvHostBinding() {
    if (!host_) return;
    auto& bindings = Bindings();
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->scene == scene_ && it->host == host_) {
            // erase needs a forward iterator, and a reverse iterator's base() lies one past its
            // element. With three bindings and it at index 2, it.base() is the end and
            // std::next(it).base() is index 2.
            bindings.erase(std::next(it).base());
            return;
        }
    }
}

void* CreateColourPlane(const CGMan& gman, uint32_t argb) {
    IDirect3DDevice9* device = gman.Device();
    if (!device) return nullptr;
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer adds a reference to the surface; it is released as soon as the size is read,
    // because a back buffer still referenced makes a later device Reset fail.
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return nullptr;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    void* plane = gman.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, argb);
    if (!plane) return nullptr;
    gman.Show(plane, 0);
    tagVSprite* v = gman.LockPrimeVertex(plane, 1, 1);
    if (v) {
        const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
        // Corner order of a two-triangle strip: top left, top right, bottom left, bottom right.
        const float xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h};
        for (int i = 0; i < 4; ++i) v[i] = tagVSprite{xs[i], ys[i], 0.0f, 1.0f, argb, 0, 0, 0};
        gman.LockPrimeVertex(plane, 0, 1);
    }
    gman.SetPriority(plane, 0xFFFF0000u);
    return plane;
}

bool IsObjectMessage(const void* object, uint32_t wParam) {
    return object != nullptr &&
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)) == wParam;
}

}  // namespace kivo::game
