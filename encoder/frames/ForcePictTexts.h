// What the forced-picture dialog shows of an entry: the list text, the two caption lines under a
// thumbnail and the names of picture types, motion searches and VBR qualities.
#pragma once

#include <cstdint>
#include <string>

#include "Library/job/ForceIPict.h"

// "I", "P", "B"; other values as their number.
std::string PictTypeName(int type);
// Types 0 .. 5 have names; any other value shows as its number, never read past the table.
std::string MotionSearchName(int type);
// Qualities 0 .. 4 have names; any other value shows as its number.
std::string VBRQualityName(int quality);
inline constexpr int kNamedMotionSearchTypes = 6;
inline constexpr int kNamedVBRQualities = 5;

// The list box text of an entry: "120(I) - 6000 kbps, Min 2000 kbps, New group" and the like.
std::string FormatEntryText(const TMPEGEncodeJob_Source_Video_ForceIPictItem& item);

// The bit-rate part of a thumbnail caption and of entry texts ("6000 kbps", "CQ 85% (3,5)",
// then "Min %d kbps" when given), joined by ", "; empty without a bit rate.
std::string BitRateDetails(const TMPEGEncodeJob_Source_Video_ForceIPictItem& item);

// The thumbnail's first line: "%d (none)", "%d (I picture)", "%d (P copy)".
std::string ThumbnailTypeLine(int32_t frame,
                              const TMPEGEncodeJob_Source_Video_ForceIPictItem* entry);
// The second line: the effective bit rate, then the frame's own quality, matrix, motion search
// and VBR quality, joined by ", ".
std::string ThumbnailDetailLine(const TMPEGEncodeJob_Source_Video_ForceIPictItem* effectiveRate,
                                const TMPEGEncodeJob_Source_Video_ForceIPictItem* entry);

// The text of "Bitrate info" for the given range figures in bit/s.
std::string BitRateInfoText(int32_t minimum, int32_t maximum, int32_t average);
