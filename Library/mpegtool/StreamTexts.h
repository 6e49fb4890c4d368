// The texts by which the encoder names MPEG stream types and formats: display names of the
// settings' enumerations, the extensions and file-dialog filters of each output type, the one-line
// description of an elementary stream, and the names of MPEG-2 profiles, levels and audio channel
// modes. Names and filters are resource strings, loaded on first use, so that a translated
// resource table registered before then changes them; extensions are fixed texts. Nothing throws.
#pragma once

#include <array>
#include <cstdint>

#include "Library/demux/ElementaryStreamInfo.h"
#include "platform/vcl/SysUtils.h"

// By TMPEGSystemEncoder_StreamType. An empty name hides the type from selection boxes.
const std::array<AnsiString, 9>& SystemStreamTypeName();
const std::array<AnsiString, 9>& SystemStreamExtension();
const std::array<AnsiString, 9>& SystemStreamFilter();
// By TMPEGVideoEncoder_StreamType.
const std::array<AnsiString, 2>& VideoStreamTypeName();
const std::array<AnsiString, 2>& VideoStreamExtension();
const std::array<AnsiString, 2>& VideoStreamFilter();
// By TMPEGAudioEncoder_StreamType.
const std::array<AnsiString, 5>& AudioStreamTypeName();
const std::array<AnsiString, 5>& AudioStreamExtension();
const std::array<AnsiString, 5>& AudioStreamFilter();
// The extensions tried, in this order, for an audio file beside a video file.
const std::array<AnsiString, 7>& AudioInputExtension();
// By TMPEGVideoEncoder_VideoEncodeMode, _RateControlMode, _MotionSearchSpeed and
// _VBRRelativeQuality.
const std::array<AnsiString, 4>& VideoEncodeModeName();
const std::array<AnsiString, 7>& RateControlModeName();
const std::array<AnsiString, 8>& MotionSearchSpeedName();
const std::array<AnsiString, 8>& MotionSearchSpeedLongName();
const std::array<AnsiString, 5>& VBRRelativeQualityName();

// The further filters of the MPEG tools window.
enum class TMPEGToolFilter : uint8_t {
    AnyVideo,       // video elementary and MPEG files
    AnyMPEGVideo,   // the same, named MPEG video
    AnyAudio,       // audio elementary and MPEG files
    AnyMPEGAudio,   // MPEG audio elementary and MPEG files
    MPEGStream,     // system and program streams
    VideoStream,    // video elementary files
    AudioStream,    // audio elementary files
    SubPicture,     // DVD sub-picture files
};
AnsiString MPEGToolFilter(TMPEGToolFilter filter);

struct TMPEGElementaryStreamInfoText {
    AnsiString Extension;  // without the dot
    AnsiString Filter;     // file-dialog filter for saving the stream
    AnsiString Description;  // one line for lists
};

// "Main Profile & Main Level (MP@ML)"; unknown codes as "#7 Profile", "#9 Level".
AnsiString GetProfileLevelName(int32_t profile, int32_t level);
// "Stereo", "Joint-stereo", "Dual channel", "Mono"; empty for any other mode.
AnsiString GetAudioChannelModeName(uint8_t mode);
// Extension, filter and description by the record's kind; all empty for a kind above 4.
void GetElementaryStreamInfoText(const TMPEGElementaryStreamInfo& info,
                                 TMPEGElementaryStreamInfoText& text);
