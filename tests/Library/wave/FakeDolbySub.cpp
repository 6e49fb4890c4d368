/*
 * Exports a C entry point that answers open and encode commands without encoding anything, keeping
 * what it was given in one global log that tests reach through fake_dolby_sub_log.
 */
#include "tests/Library/wave/FakeDolbySub.h"

namespace {
FakeDolbySubLog g_log;
// Static because the caller gets a pointer to it; the next command overwrites it.
TDolbySubStatus g_status;
}  // namespace

extern "C" __attribute__((visibility("default"))) FakeDolbySubLog* fake_dolby_sub_log() {
    return &g_log;
}

extern "C" __attribute__((visibility("default"))) void dolby_sub(TDolbySubResult* result,
                                                                 TDolbySubCommand command) {
    g_status = TDolbySubStatus{};
    if (command.Command == kDolbySubCommandOpen) {
        ++g_log.opens;
    } else if (command.Command == kDolbySubCommandEncode) {
        ++g_log.encodes;
        const auto& p = *static_cast<const TDolbySubEncodeParams*>(command.Params);
        g_log.last = p;
        for (int i = 0; i < kDolbySubChannelSlots; ++i) {
            g_log.strides[i] = p.Strides[i];
            g_log.zeroWords[i] = p.ZeroWords[i];
            g_log.first[i] = p.Channels[i][0];
            // Strides count samples, not bytes: at stride 2, sample n lies at index 2n.
            g_log.final[i] = p.Channels[i][p.Strides[i] * (kDolbySubSamplesPerFrame - 1)];
        }
        for (int i = 0; i < g_log.wordsToReport; ++i) {
            p.Output[i] = static_cast<uint16_t>(0x0B77 + i);
        }
        g_status.WordCount = g_log.wordsToReport;
    }
    result->Status = &g_status;
}
