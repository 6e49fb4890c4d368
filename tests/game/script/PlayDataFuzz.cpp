// Fuzz target: a play-data body. What reads is written again, and the written body must read
// and write to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/script/PlayDataBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::game;
    PlayState state;
    try {
        StreamReader in(data, data + size);
        ReadPlayData(in, state);
    } catch (const std::out_of_range&) {
        return 0;
    }
    StreamWriter first;
    WritePlayData(first, state);
    PlayState back;
    StreamReader again(first.Data().data(), first.Data().data() + first.Data().size());
    ReadPlayData(again, back);
    StreamWriter second;
    WritePlayData(second, back);
    if (second.Data() != first.Data()) std::abort();
    return 0;
}
