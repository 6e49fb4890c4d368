// Fuzz target: a map built from an arbitrary MAP table and event table. The input is split at its
// first zero byte into the two tables (text or compiled, packed or not). Whatever they hold, the
// floors come out ascending and unique, every event sits under its own room, and every icon state
// is one the screen can draw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "game/screens/MapTables.h"

namespace {

void OpenBytes(CIdxRead& table, const std::string& bytes) {
    CMem data;
    if (bytes.empty()) return;
    std::memcpy(data.Alloc(static_cast<unsigned>(bytes.size())), bytes.data(), bytes.size());
    try {
        table.Open(data);
    } catch (const std::logic_error&) {
        // The table reader's one documented refusal: an old binary table (also inside a packed
        // one). The table stays empty.
    }
}

// Every variable reads 1 when its id is odd, so that conditions both hold and fail.
class OddVariables final : public kivo::game::VariableProvider {
  public:
    kivo::game::ScriptVariable* GetVariable(uint32_t word) override {
        return new Value(word & 1);
    }

  private:
    class Value final : public kivo::game::ScriptVariable {
      public:
        explicit Value(uint32_t v) : v_(v) {}
        void Set(uint32_t v) override { v_ = v; }
        uint32_t Get() const override { return v_; }
        ScriptVariable* Clone() const override { return new Value(v_); }

      private:
        uint32_t v_;
    };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::game;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    CIdxRead map, events;
    OpenBytes(map, input.substr(0, cut));
    if (cut != std::string::npos) OpenBytes(events, input.substr(cut + 1));

    for (const int chapter : {0, 1, 2}) {
        const MapLayout layout = ReadMapLayout(map, chapter);
        for (size_t i = 1; i < layout.floors.size(); ++i)
            if (layout.floors[i - 1].id >= layout.floors[i].id) std::abort();
        for (const MapFloor& f : layout.floors)
            if (f.lines.size() != 3) std::abort();
    }
    std::vector<HeroineParam> heroines(3);
    heroines[1].words[3] = 0xFFFFFFFF;
    OddVariables variables;
    for (const uint32_t minute : {0u, 754u, 1439u}) {
        const MapEvents chosen = ReadMapEvents(events, MapConditions{&variables, minute, &heroines});
        for (const auto& [room, e] : chosen.byRoom) {
            if (e.room != room || e.lines.size() != 3 || e.icons.size() != kMapCharacters)
                std::abort();
            for (const int8_t state : e.icons)
                if (state < 0 || state > 5) std::abort();
        }
    }
    return 0;
}
