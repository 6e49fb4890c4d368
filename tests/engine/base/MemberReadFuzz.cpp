// Archives from outside read through the file-access procedure: the first byte splits the input
// into index bytes and part bytes; the rest drives reads and seeks of one member.
#include <cstdio>

#include "engine/base/archive/FileAccess.h"
#include "tests/engine/base/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t indexSize = std::min<size_t>(data[0] * 4u, size - 1);
    const std::string index = fundara_fuzz::Scratch("arc.pak"),
                      part = fundara_fuzz::Scratch("arc.p00");
    fundara_fuzz::WriteFile(index, data + 1, indexSize);
    fundara_fuzz::WriteFile(part, data + 1 + indexSize, size - 1 - indexSize);
    InstallIPFProc();
    for (const char* member : {"+m", "+a", "+\x01"}) {
        const std::string name = index + member;
        CMem whole;
        LoadToCMem(name.c_str(), &whole);
        if (HMMIO file = mmioOpenA(name.c_str(), nullptr, MMIO_READ)) {
            char buffer[64];
            const LONG size32 = mmioSeek(file, 0, SEEK_END_ORIGIN);
            mmioSeek(file, size32 / 2, SEEK_SET_ORIGIN);
            while (mmioRead(file, buffer, sizeof buffer) > 0) {
            }
            mmioSeek(file, -3, SEEK_CUR_ORIGIN);
            mmioClose(file, 0);
        }
    }
    UnInstallIPFProc();
    std::remove(index.c_str());
    std::remove(part.c_str());
    return 0;
}
