// "Z0" containers from outside, through the memory reader and the file reader.
#include <cstdio>
#include <cstring>

#include "engine/base/archive/ZContainer.h"
#include "tests/engine/base/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CMem out;
    const int result = ZUncompressMem2CMem(data, static_cast<int>(size), out);
    if (result == 0) {
        // Whatever unpacked must pack and unpack to itself.
        CMem again, back;
        if (ZCompMem2CMem(static_cast<const unsigned char*>(out.GetPtr()),
                          static_cast<int>(out.GetSize()), again, 1) != 0 ||
            ZUncompressMem2CMem(static_cast<const unsigned char*>(again.GetPtr()),
                                static_cast<int>(again.GetSize()), back) != 0 ||
            back.GetSize() != out.GetSize() ||
            std::memcmp(back.GetPtr(), out.GetPtr(), out.GetSize()) != 0)
            __builtin_trap();
    } else if (out.GetPtr() && result != -4) {
        __builtin_trap();  // failures other than "not a container" leave no block
    }
    const std::string in = fundara_fuzz::Scratch("in.z0"), plain = fundara_fuzz::Scratch("out");
    fundara_fuzz::WriteFile(in, data, size);
    ZUncompFn2Fn(in.c_str(), plain.c_str());
    std::remove(in.c_str());
    std::remove(plain.c_str());
    return 0;
}
