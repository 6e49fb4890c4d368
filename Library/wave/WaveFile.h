// What the WAVE reader and writer share: their exception class and the text tags of a LIST/INFO
// chunk.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Library/base/Exceptions.h"

// Raised for a file that is not a usable WAVE file ("Illegal WAVE file") and for output that
// could not be written ("Stream writing error").
VR_DECLARE_WIDE_EXCEPTION(EWaveFileError, EWideException);

[[noreturn]] void RaiseIllegalWaveFile();
[[noreturn]] void RaiseWaveStreamWritingError();

// The 23 INFO tags, in the order they are stored and written.
enum class TWaveInfoTag : uint8_t {
    ArchivalLocation,  // IARL
    Artist,            // IART
    Commissioned,      // ICMS
    Comments,          // ICMT
    Copyright,         // ICOP
    CreationDate,      // ICRD
    Cropped,           // ICRP
    Dimensions,        // IDIM
    DotsPerInch,       // IDPI
    Engineer,          // IENG
    Genre,             // IGNR
    Keywords,          // IKEY
    Lightness,         // ILGT
    Medium,            // IMED
    Name,              // INAM
    Palette,           // IPLT
    Product,           // IPRD
    Subject,           // ISBJ
    Software,          // ISFT
    Sharpness,         // ISHP
    Source,            // ISRC
    SourceForm,        // ISRF
    Technician,        // ITCH
};
constexpr int kWaveInfoTagCount = 23;
// The four-character ids, by TWaveInfoTag.
extern const std::array<const char*, kWaveInfoTagCount> kWaveInfoTagIds;

// The text of every INFO tag (8-bit characters, without the terminating zero); empty when the
// tag is absent.
struct TWaveFileContentInfoHeader {
    std::array<std::string, kWaveInfoTagCount> Text;

    std::string& operator[](TWaveInfoTag tag) { return Text[static_cast<size_t>(tag)]; }
    const std::string& operator[](TWaveInfoTag tag) const { return Text[static_cast<size_t>(tag)]; }
    bool Empty() const;
};
