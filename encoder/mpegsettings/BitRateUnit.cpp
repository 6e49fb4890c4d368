/*
 * Chooses the unit label that matches a bit-rate edit step.
 */
#include "encoder/mpegsettings/BitRateUnit.h"

std::string GetBitRateUnitText(int32_t bitRateEditStep) {
    return bitRateEditStep == 1 ? "bits/sec" : "kbits/sec";
}
