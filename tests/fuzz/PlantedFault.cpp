// Built only into the planted-fault copy of one fuzz target (-DVR_FUZZ_PLANTED_FAULT=<target>):
// a known out-of-bounds read in front of the real target, so that `scripts/fuzz --self-test` can
// show that the libFuzzer build finds a crash, keeps its reproducer and replays it. The target's
// own entry point is compiled under the name VrFuzzTargetUnderTest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#undef LLVMFuzzerTestOneInput

extern "C" int VrFuzzTargetUnderTest(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The kind of fault a header reader has: a length trusted without a check. Inputs that start
    // with "VRFZ" are read one byte past their end, whatever follows the tag.
    if (size >= 4 && std::memcmp(data, "VRFZ", 4) == 0) {
        std::vector<uint8_t> copy(data, data + size);
        volatile uint8_t sink = 0;
        for (size_t i = 0; i <= size; ++i) sink = sink + copy.data()[i];
    }
    return VrFuzzTargetUnderTest(data, size);
}
