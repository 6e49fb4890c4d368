/*
 * Raises the two WAVE errors from resource strings and supplies the INFO id table and emptiness
 * test.
 */
#include "Library/wave/WaveFile.h"

#include "Library/base/WideText.h"

namespace {
VR_RESOURCESTRING(SIllegalWaveFile, 4600, u"Illegal WAVE file");
VR_RESOURCESTRING(SWaveStreamWritingError, 4601, u"Stream writing error");
}  // namespace

// Must stay in TWaveInfoTag order: the position of an id here is also its index in
// TWaveFileContentInfoHeader::Text.
const std::array<const char*, kWaveInfoTagCount> kWaveInfoTagIds = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY",
    "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH"};

void RaiseIllegalWaveFile() { throw EWaveFileError(LoadResWideString(SIllegalWaveFile)); }

void RaiseWaveStreamWritingError() {
    throw EWaveFileError(LoadResWideString(SWaveStreamWritingError));
}

bool TWaveFileContentInfoHeader::Empty() const {
    for (const std::string& text : Text) {
        if (!text.empty()) return false;
    }
    return true;
}
