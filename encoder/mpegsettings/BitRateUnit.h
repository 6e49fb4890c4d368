// The unit text of the main window's bit-rate edits: "bits/sec" for a step of 1 bit/s per shown
// unit, "kbits/sec" for every other step (the program offers 1 and 1000).
#pragma once

#include <cstdint>
#include <string>

std::string GetBitRateUnitText(int32_t bitRateEditStep);
