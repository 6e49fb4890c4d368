// The banner data file decoder on arbitrary bytes, checked with a fixed public key: every input
// is accepted or refused with EBannerCheckError, never read past.
#include <cstddef>
#include <cstdint>
#include <string>

#include "encoder/banner/BannerData.h"

namespace {

// The public half of a key pair whose private half signed the seeds and was then discarded, so
// the seeds reach past the decryption into the payload and entry checks.
const TBannerKey kKey{
    "CA7F0B0E0912855CDBAB1BEBB95F5E4EBF3CBB911BD33E4F02C358FFC374DB2A7DB747672D80D0D5CB3EB2DE1643A7"
    "6D82A71F95C6E7500B0C8CDC709F30DBE6B41F467347AED6DAC1E03DFCFB1EB165B705CD2E275C54D19CF41DF1D527"
    "85A60966F545A8036F67C9D3CC84E81E66078A40C898461DC27F150C5032F8FA90A5",
    std::string(250, '0') + "010001"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        DecodeBannerData(data, size, kKey);
    } catch (const EBannerCheckError&) {
    }
    return 0;
}
