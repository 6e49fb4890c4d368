// The sound element table on arbitrary bytes (text or compiled form), then one request of every
// element through an update, on an output that opens nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "engine/base/table/IdxRead.h"
#include "game/battle/sound/BattleSoundManager.h"

namespace {

class SilentOutput : public kivo::game::BattleSoundOutput {
  public:
    void* OpenWave(const char*, uint32_t) override { return nullptr; }
    int PlayWave(void*, uint32_t, uint32_t) override { return 0; }
    int CloseWave(void*) override { return 1; }
    int IsPlaying(void*) override { return 0; }
    int SetFadeOut(void*, uint32_t) override { return 1; }
    int SetVolume(void*, int32_t, int, uint32_t) override { return 1; }
    int GetFrequency(void*, uint32_t* hz) override {
        *hz = 22050;
        return 1;
    }
    int SetFrequency(void*, uint32_t) override { return 1; }
    int SetBufferParams(void*, const DS3DBUFFER&, uint32_t) override { return 1; }
    int SetListenerParams(const DS3DLISTENER&, uint32_t) override { return 1; }
    int CommitDeferredSettings() override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CMem bytes;
    if (size != 0) std::memcpy(bytes.Alloc(static_cast<unsigned>(size)), data, size);
    CIdxRead table;
    try {
        if (table.Open(bytes) == 0) return 0;
    } catch (const std::exception&) {
        return 0;  // an old binary table: refused, as the game's loader refuses it
    }
    SilentOutput out;
    kivo::game::BattleSoundManager manager(&out, 0);
    manager.LoadSoundElementTable(table, "data/");
    const D3DXVECTOR3 zero(0, 0, 0), ahead(0, 0, 1);
    const auto count = static_cast<uint32_t>(manager.Elements().size());
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t handle = 0;
        manager.BattleSoundPlay(&handle, i, kivo::game::kSoundModePositional, i & 1, zero, zero,
                                ahead);
        if (handle == 0) __builtin_trap();  // every element in the table takes a request
    }
    manager.BattleSoundUpdate(1.0f);
    return 0;
}
