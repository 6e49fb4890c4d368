// Archive indexes from outside: any bytes as an index file, with one small part file.
#include <cstdio>

#include "engine/base/archive/IpfRead.h"
#include "tests/engine/base/FuzzSupport.h"

namespace {
class Reader : public CIpfRead {
  public:
    using CIpfRead::EnumEntry;
    using CIpfRead::GetNumFileEntry;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string index = fundara_fuzz::Scratch("index.ipf");
    // Bytes past the eighth are zero. A part file is named after its index with the part number as
    // extension, so this one is part 0.
    const uint8_t part[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    fundara_fuzz::WriteFile(index, data, size);
    fundara_fuzz::WriteFile(fundara_fuzz::Scratch("index.p00"), part, sizeof part);
    Reader r;
    if (r.OpenIPF(index.c_str())) {
        for (unsigned i = 0; i < r.GetNumFileEntry(); ++i) {
            const FundaraImpl::tagFileEntry* e = r.EnumEntry(i);
            // The top four bits of a location pick the part: 0xE0000000 gives 14 and passes,
            // 0xF0000000 gives 15 and traps.
            if ((e->location >> 28) >= 15) __builtin_trap();  // refused at open
        }
        for (const char* name : {"a", "m", "data.bin", "\x01"}) {
            if (FundaraImpl::tagInternalFile* h = r.OpenInternalFile(name)) {
                int got = 0;
                // The lock may fail when the index claims more bytes than the part holds, so its
                // result is not looked at.
                r.LockInternalFile(h, &got);
                r.UnlockInternalFile(h);
                char buffer[16];
                uint32_t read = 0;
                r.ReadInternalFile(h, buffer, sizeof buffer, &read);
                if (read > sizeof buffer) __builtin_trap();
                r.CloseInternalFile(h);
            }
        }
    }
    std::remove(index.c_str());
    std::remove(fundara_fuzz::Scratch("index.p00").c_str());
    return 0;
}
