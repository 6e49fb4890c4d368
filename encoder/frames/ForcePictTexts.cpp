/*
 * Turns one forced-picture entry, or the figures of a bit-rate summary, into the strings the
 * dialog displays. The list text and the thumbnail captions are built from the same pieces:
 * BitRateDetails supplies the rate, AppendOwnDetails the remaining settings, and Join strings
 * together whatever is not empty. The functions keep no state and change no entry, so they can be
 * called in any order and on every redraw.
 */
#include "encoder/frames/ForcePictTexts.h"

#include <array>
#include <vector>

#include "platform/vcl/SysUtils.h"

namespace {

using ForceItem = TMPEGEncodeJob_Source_Video_ForceIPictItem;

// Empty parts are skipped, so an entry without a bit rate gets no stray comma: {"", "Quantize
// matrix"} gives "Quantize matrix".
std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

// The frame's own details after any bit rate: quality, matrix, motion search, VBR quality.
void AppendOwnDetails(const ForceItem& item, std::vector<std::string>& parts) {
    // Zero or less means no quality is set. %g drops trailing zeros, so 1.50 shows as "1.5 x".
    if (item.FrameQuality > 0) parts.push_back(Format("%g x", {item.FrameQuality}));
    if (item.ForceQuantizeMatrix) parts.push_back("Quantize matrix");
    if (item.ForceMotionSearchType) parts.push_back(MotionSearchName(item.MotionSearchType));
    if (item.ForceVBRRelativeQuality) parts.push_back(VBRQualityName(item.VBRRelativeQuality));
}

}  // namespace

std::string PictTypeName(int type) {
    static constexpr std::array<const char*, 3> kNames{"I", "P", "B"};
    // The range is tested before the cast, because a negative value would turn into a huge index.
    return type >= 0 && type < 3 ? kNames[static_cast<size_t>(type)] : std::to_string(type);
}

std::string MotionSearchName(int type) {
    static constexpr std::array<const char*, kNamedMotionSearchTypes> kNames{
        "lowest quality (very fast)",
        "Low quality (fast)",
        "Normal quality",
        "High quality (slow)",
        "Highest quality (very slow)",
        "Motion estimate search (fast)"};
    return type >= 0 && type < kNamedMotionSearchTypes ? kNames[static_cast<size_t>(type)]
                                                       : std::to_string(type);
}

std::string VBRQualityName(int quality) {
    static constexpr std::array<const char*, kNamedVBRQualities> kNames{
        "Lowest", "Less than normal", "Normal", "More than normal", "Highest"};
    return quality >= 0 && quality < kNamedVBRQualities ? kNames[static_cast<size_t>(quality)]
                                                        : std::to_string(quality);
}

std::string BitRateDetails(const ForceItem& item) {
    if (item.BitRate <= 0) return {};
    std::string text;
    // In these two modes BitRate is in bit/s and the integer division rounds down: 6000000 gives
    // "6000 kbps". In the other modes the same field is printed unscaled, as a percentage.
    if (item.BitRateType == MPEGVideoEncoder_RateControlMode_CBR ||
        item.BitRateType == MPEGVideoEncoder_RateControlMode_VBR_Manual)
        text = Format("%d kbps", {item.BitRate / 1000});
    else if (item.ForceQualityPB)
        text = Format("CQ %d%% (%g,%g)", {item.BitRate, item.Quality_P, item.Quality_B});
    else
        text = Format("CQ %d%%", {item.BitRate});
    if (item.ForceMinBitRate) text += ", " + Format("Min %d kbps", {item.MinBitRate / 1000});
    return text;
}

std::string FormatEntryText(const ForceItem& item) {
    std::string head = item.ForcePictType
                           ? Format("%d(%s)", {item.FrameNumber, PictTypeName(item.PictType)})
                           : Format("%d", {item.FrameNumber});
    if (item.IPStillImage) head += " Copy";
    // BitRateDetails returns an empty string when there is no rate; Join drops it later.
    std::vector<std::string> parts{BitRateDetails(item)};
    AppendOwnDetails(item, parts);
    if (item.NewGroup) parts.push_back("New group");
    const std::string details = Join(parts);
    return details.empty() ? head : head + " - " + details;
}

std::string ThumbnailTypeLine(int32_t frame, const ForceItem* entry) {
    // An entry that carries, say, a bit rate but forces no type also reads "(none)".
    if (!entry || !entry->ForcePictType) return Format("%d (none)", {frame});
    return Format(entry->IPStillImage ? "%d (%s copy)" : "%d (%s picture)",
                  {frame, PictTypeName(entry->PictType)});
}

std::string ThumbnailDetailLine(const ForceItem* effectiveRate, const ForceItem* entry) {
    std::vector<std::string> parts;
    // The rate may come from an earlier entry that still applies, whereas the other details are
    // taken from the frame's own entry.
    if (effectiveRate) parts.push_back(BitRateDetails(*effectiveRate));
    if (entry) AppendOwnDetails(*entry, parts);
    return Join(parts);
}

std::string BitRateInfoText(int32_t minimum, int32_t maximum, int32_t average) {
    return Format("Current bitrate is as following.\r\rRange: %d-%d kbps\r\rAverage: %d kbps",
                  {minimum / 1000, maximum / 1000, average / 1000});
}
