// A stand-in for the outside AC-3 library that records what it is given and reports a chosen
// word count, so that the encoder's side of the protocol can be checked exactly.
#pragma once

#include <cstdint>

#include "platform/ac3enc/DolbySub.h"

struct FakeDolbySubLog {
    int opens = 0;
    int encodes = 0;
    TDolbySubEncodeParams last{};
    int16_t strides[kDolbySubChannelSlots] = {};
    int16_t zeroWords[kDolbySubChannelSlots] = {};
    // The first and the last sample each slot read in the last encode command.
    double first[kDolbySubChannelSlots] = {};
    double final[kDolbySubChannelSlots] = {};
    int16_t wordsToReport = 4;  // output words i hold 0x0B77 + i
};

constexpr const char* kFakeDolbySubLibraryName = "VrAC3Fake.dll";
using TFakeDolbySubLogProc = FakeDolbySubLog* (*)();
