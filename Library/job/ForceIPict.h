// The forced-picture list of a job's video source: per-frame picture types, rate changes and
// matrices, with the plain text file users edit by hand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Library/core/EncoderTypes.h"

struct TMPEGEncodeJob_Source_Video_ForceIPictItem {
    int32_t FrameNumber = 0;  // in source frames, also when a field-rate deinterlace doubles them
    bool ForcePictType = true;
    TMPEGVideoEncoder_PictType PictType = MPEGVideoEncoder_PictType_I;
    bool IPStillImage = false;
    bool NewGroup = false;
    int32_t BitRate = 0;  // bit/s for CBR, a quality for CQ
    TMPEGVideoEncoder_RateControlMode BitRateType = MPEGVideoEncoder_RateControlMode_CBR;
    bool ForceQualityPB = false;
    bool ForceMinBitRate = false;
    int32_t MinBitRate = 0;  // bit/s
    bool ForceQuantizeMatrix = false;
    bool ForceMotionSearchType = false;
    TMPEGVideoEncoder_MotionSearchSpeed MotionSearchType = MPEGVideoEncoder_MotionSearchSpeed_Fast;
    bool ForceVBRRelativeQuality = false;
    TMPEGVideoEncoder_VBRRelativeQuality VBRRelativeQuality = MPEGVideoEncoder_VBRRelativeQuality_Low;
    double FrameQuality = 0;
    double Quality_P = 0;
    double Quality_B = 0;
    std::array<uint8_t, 64> QuantizeMatrix_Intra{};     // row by row
    std::array<uint8_t, 64> QuantizeMatrix_NonIntra{};  // row by row

    // True when the entry asks for anything at all.
    bool HasSettings() const;
    // Clears what the picture type makes meaningless; returns the resulting NewGroup.
    bool Normalize();

    bool operator==(const TMPEGEncodeJob_Source_Video_ForceIPictItem&) const = default;
};

class TMPEGEncodeJob_Source_Video_ForceIPict {
public:
    using Item = TMPEGEncodeJob_Source_Video_ForceIPictItem;

    int Count() const { return static_cast<int>(items_.size()); }
    Item& Items(int index) { return items_.at(static_cast<size_t>(index)); }
    const Item& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
    Item& Add();  // the reference lasts until the next Add or Delete
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOfFrame(int32_t frameNumber) const;  // -1 when no entry has that frame

    // Entries ordered by FrameNumber; equal numbers keep no particular order.
    void Sort();

    // The frame-weighted average, largest and smallest CBR rate over frameCount frames that start
    // at defaultBitRate and change at each CBR entry (rates above the default are capped to it).
    void GetBitRateStats(int32_t defaultBitRate, int32_t frameCount, int32_t& avg, int32_t& max,
                         int32_t& min) const;

    // The text form, one entry a line, CR LF line ends. Numbers use "." as decimal separator
    // whatever the locale, so a file reads back the same anywhere.
    std::string SaveToText() const;
    static std::string ItemToLine(const Item& item);
    // Replaces the list. A MinBitRate that is not a whole number raises EConvertError
    // ("'%s' is not integer."); the list then keeps the entries read before it.
    void LoadFromText(std::string_view text);

    // File forms of the above. Loading reads into a copy, so a file that fails half way leaves
    // the list as it was; open and create failures raise EFOpenError / EFCreateError.
    void LoadFromTextFile(const std::string& fileName);
    void SaveToTextFile(const std::string& fileName) const;

    bool operator==(const TMPEGEncodeJob_Source_Video_ForceIPict&) const = default;

private:
    std::vector<Item> items_;
};
