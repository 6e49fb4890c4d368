/*
 * Turns stream types, encoder settings and parsed stream records into the text shown in lists and
 * file dialogs. Each table accessor holds a function-local static array, filled on the first call
 * and then returned by const reference, so callers share one copy and index it with the matching
 * enumeration value. Translatable tables go through Load, which resolves resource strings;
 * extensions are plain literals. GetElementaryStreamInfoText sits on top: it picks an entry from
 * these tables by stream kind and formats the description from the record's fields. Array order is
 * therefore the contract, because nothing here checks a table entry against its enumerator.
 */
#include "Library/mpegtool/StreamTexts.h"

#include "Library/core/EncoderTypes.h"
#include "Library/core/FrameRate.h"

namespace {

VR_RESOURCESTRING(SElementaryStream, 4700, u"Elementary stream");
VR_RESOURCESTRING(SMPEG1System, 4701, u"MPEG-1 System (automatic)");
VR_RESOURCESTRING(SMPEG1SystemVBR, 4702, u"MPEG-1 System (VBR)");
VR_RESOURCESTRING(SMPEG1VideoCD, 4703, u"MPEG-1 Video-CD");
VR_RESOURCESTRING(SMPEG1VideoCDIllegal, 4704, u"MPEG-1 Video-CD (non-standard)");
VR_RESOURCESTRING(SMPEG2Program, 4705, u"MPEG-2 Program (VBR)");
VR_RESOURCESTRING(SMPEG2SuperVideoCD, 4706, u"MPEG-2 Super VideoCD (VBR)");
// In a filter string the part before the bar is the label the user sees and the part after it
// holds the masks that select files, separated by semicolons. The label repeats the masks as text,
// so a changed extension has to be edited on both sides of the bar.
VR_RESOURCESTRING(SMPEG1SystemFilter, 4707, u"MPEG-1 System stream(*.mpg;*.mpeg)|*.mpg;*.mpeg");
VR_RESOURCESTRING(SMPEG2ProgramFilter, 4708,
                  u"MPEG-2 Program stream(*.mpg;*.mpeg;*.m2p)|*.mpg;*.mpeg;*.m2p");

VR_RESOURCESTRING(SMPEG1Video, 4710, u"MPEG-1 Video");
VR_RESOURCESTRING(SMPEG2Video, 4711, u"MPEG-2 Video");
VR_RESOURCESTRING(SMPEG1VideoFilter, 4712, u"MPEG-1 Video stream(*.m1v)|*.m1v");
VR_RESOURCESTRING(SMPEG2VideoFilter, 4713, u"MPEG-2 Video stream (*.m2v)|*.m2v");

VR_RESOURCESTRING(SLayer1, 4720, u"MPEG-1 Audio Layer I");
VR_RESOURCESTRING(SLayer2, 4721, u"MPEG-1 Audio Layer II");
VR_RESOURCESTRING(SLayer3, 4722, u"MPEG-1 Audio Layer III");
VR_RESOURCESTRING(SDolbyDigital, 4723, u"Dolby Digital");
VR_RESOURCESTRING(SLinearPCM, 4724, u"Linear PCM");
VR_RESOURCESTRING(SLayer1Filter, 4725, u"MPEG Audio stream(*.mpa)|*.mpa");
VR_RESOURCESTRING(SLayer2Filter, 4726, u"MPEG Audio stream(*.mp2)|*.mp2");
VR_RESOURCESTRING(SLayer3Filter, 4727, u"MPEG Audio stream(*.mp3)|*.mp3");
VR_RESOURCESTRING(SDolbyDigitalFilter, 4728, u"Dolby Digital stream(*.ac3)|*.ac3");
VR_RESOURCESTRING(SLinearPCMFilter, 4729, u"Linear PCM stream(*.wav)|*.wav");

VR_RESOURCESTRING(SProgressive, 4730, u"Progressive");
VR_RESOURCESTRING(SInterlace, 4731, u"Interlace");
VR_RESOURCESTRING(SPulldown, 4732, u"3:2 pulldown when playback");
VR_RESOURCESTRING(SInversePulldown, 4733, u"Inverse 3:2 pulldown");

VR_RESOURCESTRING(SCBR, 4740, u"Constant bitrate (CBR)");
VR_RESOURCESTRING(SVBR2Pass, 4741, u"2-pass VBR(VBR)");
VR_RESOURCESTRING(SManualVBR, 4742, u"Manual VBR (MVBR)");
VR_RESOURCESTRING(SAutoVBR, 4743, u"Automatic VBR (CQ_VBR)");
VR_RESOURCESTRING(SCQ, 4744, u"Constant quality (CQ)");

VR_RESOURCESTRING(SSpeedFast, 4750, u"lowest quality (very fast)");
VR_RESOURCESTRING(SSpeedFastWide, 4751, u"Low quality (fast)");
VR_RESOURCESTRING(SSpeedNormal, 4752, u"Normal");
VR_RESOURCESTRING(SSpeedSlow, 4753, u"High quality (slow)");
VR_RESOURCESTRING(SSpeedHighCQ, 4754, u"Highest quality (very slow)");
VR_RESOURCESTRING(SSpeedMotionEstimate, 4755, u"Motion estimate search (fast)");
VR_RESOURCESTRING(SSpeedNormalLong, 4756, u"Normal quality");

VR_RESOURCESTRING(SQualityLowest, 4760, u"Lowest");
VR_RESOURCESTRING(SQualityBelow, 4761, u"Less than normal");
VR_RESOURCESTRING(SQualityNormal, 4762, u"Normal");
VR_RESOURCESTRING(SQualityAbove, 4763, u"More than normal");
VR_RESOURCESTRING(SQualityHighest, 4764, u"Highest");

// This filter and the next carry the same masks and differ only in their label. The two audio
// filters after them differ in content too: the MPEG one leaves out *.ac3 and *.wav.
VR_RESOURCESTRING(SAnyVideoFilter, 4770,
                  u"Video stream(*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p)|"
                  u"*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p");
VR_RESOURCESTRING(SAnyMPEGVideoFilter, 4771,
                  u"MPEG Video stream(*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p)|"
                  u"*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p");
VR_RESOURCESTRING(SAnyAudioFilter, 4772,
                  u"Audio stream(*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;*.wav;*.mpg;*.mpeg;*.m2p)|"
                  u"*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;*.wav;*.mpg;*.mpeg;*.m2p");
VR_RESOURCESTRING(SAnyMPEGAudioFilter, 4773,
                  u"MPEG Audio stream(*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p)|"
                  u"*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p");
VR_RESOURCESTRING(SMPEGStreamFilter, 4774, u"MPEG stream(*.mpg;*.mpeg;*.m2p)|*.mpg;*.mpeg;*.m2p");
VR_RESOURCESTRING(SVideoStreamFilter, 4775,
                  u"Video stream(*.m1v;*.m2v;*.mpv;*.vbs)|*.m1v;*.m2v;*.mpv;*.vbs");
VR_RESOURCESTRING(SAudioStreamFilter, 4776,
                  u"Audio stream(*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;*.wav)|"
                  u"*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;*.wav");
VR_RESOURCESTRING(SSubPictureFilter, 4777, u"DVD Sub-picture stream(*.tds)|*.tds");

VR_RESOURCESTRING(SStereo, 4780, u"Stereo");
VR_RESOURCESTRING(SJointStereo, 4781, u"Joint-stereo");
VR_RESOURCESTRING(SDualChannel, 4782, u"Dual channel");
VR_RESOURCESTRING(SMono, 4783, u"Mono");

// Resolves a whole table at once, keeping positions: entry i of the result belongs to entry i of
// refs. N is given explicitly by the callers, since a bare braced list offers no type to deduce it
// from. A list shorter than N still compiles and its tail becomes null, so a forgotten entry shows
// up as an empty text, not as a build error.
template <size_t N>
std::array<AnsiString, N> Load(const std::array<PResStringRec, N>& refs) {
    std::array<AnsiString, N> texts;
    // A null reference marks a slot that has no text; it becomes an empty string and never reaches
    // LoadResString.
    for (size_t i = 0; i < N; ++i) texts[i] = refs[i] != nullptr ? LoadResString(refs[i]) : "";
    return texts;
}

}  // namespace

// The last two types have null names and so come out empty, yet they still have an extension and a
// filter in the two tables below. Type 0, the elementary stream, is the reverse: it has a name but
// neither extension nor filter here, as those depend on the kind of video or audio.
const std::array<AnsiString, 9>& SystemStreamTypeName() {
    // The static is initialised once, and the language makes concurrent first calls wait for it.
    // The texts are fixed from then on for the rest of the run.
    static const auto t = Load<9>({SElementaryStream, SMPEG1System, SMPEG1SystemVBR,
                                   SMPEG1VideoCD, SMPEG1VideoCDIllegal, SMPEG2Program,
                                   SMPEG2SuperVideoCD, nullptr, nullptr});
    return t;
}

const std::array<AnsiString, 9>& SystemStreamExtension() {
    static const std::array<AnsiString, 9> t = {"", "mpg", "mpg", "mpg", "mpg",
                                                 "mpg", "mpg", "mpg", "mpg"};
    return t;
}

// Several types share one filter: 1 to 4 and 8 use the MPEG-1 System one, 5 to 7 the MPEG-2
// Program one, which also accepts *.m2p.
const std::array<AnsiString, 9>& SystemStreamFilter() {
    static const auto t = Load<9>({nullptr, SMPEG1SystemFilter, SMPEG1SystemFilter,
                                   SMPEG1SystemFilter, SMPEG1SystemFilter, SMPEG2ProgramFilter,
                                   SMPEG2ProgramFilter, SMPEG2ProgramFilter, SMPEG1SystemFilter});
    return t;
}

const std::array<AnsiString, 2>& VideoStreamTypeName() {
    static const auto t = Load<2>({SMPEG1Video, SMPEG2Video});
    return t;
}

const std::array<AnsiString, 2>& VideoStreamExtension() {
    static const std::array<AnsiString, 2> t = {"m1v", "m2v"};
    return t;
}

const std::array<AnsiString, 2>& VideoStreamFilter() {
    static const auto t = Load<2>({SMPEG1VideoFilter, SMPEG2VideoFilter});
    return t;
}

// The order Layer I, II, III, Dolby Digital, Linear PCM has to agree across this table, the
// extensions and the filters, because GetElementaryStreamInfoText uses one index for both of the
// latter.
const std::array<AnsiString, 5>& AudioStreamTypeName() {
    static const auto t = Load<5>({SLayer1, SLayer2, SLayer3, SDolbyDigital, SLinearPCM});
    return t;
}

const std::array<AnsiString, 5>& AudioStreamExtension() {
    static const std::array<AnsiString, 5> t = {"mpa", "mp2", "mp3", "ac3", "wav"};
    return t;
}

const std::array<AnsiString, 5>& AudioStreamFilter() {
    static const auto t = Load<5>(
        {SLayer1Filter, SLayer2Filter, SLayer3Filter, SDolbyDigitalFilter, SLinearPCMFilter});
    return t;
}

// Unlike AudioStreamExtension this is a search list and is not indexed by stream type, so it can
// hold mp1 and abs, which no output type uses. Reordering it changes which extension is tried
// first.
const std::array<AnsiString, 7>& AudioInputExtension() {
    static const std::array<AnsiString, 7> t = {"mp1", "mp2", "mp3", "mpa", "abs", "ac3", "wav"};
    return t;
}

const std::array<AnsiString, 4>& VideoEncodeModeName() {
    static const auto t = Load<4>({SProgressive, SInterlace, SPulldown, SInversePulldown});
    return t;
}

// The two trailing modes have no name and yield empty strings; the slots remain so that their
// enumeration values are still valid indexes.
const std::array<AnsiString, 7>& RateControlModeName() {
    static const auto t =
        Load<7>({SCBR, SVBR2Pass, SManualVBR, SAutoVBR, SCQ, nullptr, nullptr});
    return t;
}

const std::array<AnsiString, 8>& MotionSearchSpeedName() {
    static const auto t = Load<8>({SSpeedFast, SSpeedFastWide, SSpeedNormal, SSpeedSlow,
                                   SSpeedHighCQ, SSpeedMotionEstimate, nullptr, nullptr});
    return t;
}

// Differs from MotionSearchSpeedName only at index 2, which reads "Normal quality" instead of
// "Normal". A change to the set of speeds has to be made in both tables.
const std::array<AnsiString, 8>& MotionSearchSpeedLongName() {
    static const auto t = Load<8>({SSpeedFast, SSpeedFastWide, SSpeedNormalLong, SSpeedSlow,
                                   SSpeedHighCQ, SSpeedMotionEstimate, nullptr, nullptr});
    return t;
}

const std::array<AnsiString, 5>& VBRRelativeQualityName() {
    static const auto t = Load<5>(
        {SQualityLowest, SQualityBelow, SQualityNormal, SQualityAbove, SQualityHighest});
    return t;
}

// The list must follow the declaration order of TMPEGToolFilter, since the enumerator's value is
// the index. The index is not range-checked, so the argument has to be one of the eight
// enumerators.
AnsiString MPEGToolFilter(TMPEGToolFilter filter) {
    static const auto t = Load<8>({SAnyVideoFilter, SAnyMPEGVideoFilter, SAnyAudioFilter,
                                   SAnyMPEGAudioFilter, SMPEGStreamFilter, SVideoStreamFilter,
                                   SAudioStreamFilter, SSubPictureFilter});
    return t[static_cast<size_t>(filter)];
}

// Names profile and level independently, joins them, and then adds the short form if that exact
// pair is in the table. For example, 1 and 4 give "High Profile & High Level (HP@HL)", while 4 and
// 6 give just "Main Profile & High-1440 Level", as that pair has no entry. These texts are
// literals and are not translated.
AnsiString GetProfileLevelName(int32_t profile, int32_t level) {
    AnsiString profileName;
    switch (profile) {
        case 1: profileName = "High Profile"; break;
        case 2: profileName = "Spatial Profile"; break;
        case 3: profileName = "SNR Profile"; break;
        case 4: profileName = "Main Profile"; break;
        case 5: profileName = "Simple Profile"; break;
        case 133: profileName = "4:2:2 Profile"; break;
        default: profileName = Format("#%d Profile", {profile});
    }
    AnsiString levelName;
    switch (level) {
        case 4: levelName = "High Level"; break;
        case 6: levelName = "High-1440 Level"; break;
        case 8: levelName = "Main Level"; break;
        case 10: levelName = "Low Level"; break;
        default: levelName = Format("#%d Level", {level});
    }
    AnsiString result = profileName + " & " + levelName;
    struct Abbreviation {
        int32_t profile, level;
        const char* text;
    };
    static constexpr Abbreviation kAbbreviations[] = {
        {1, 4, "HP@HL"}, {4, 4, "MP@HL"}, {4, 8, "MP@ML"}, {4, 10, "MP@LL"}, {133, 8, "422P@ML"}};
    // Both codes must match, because a level such as 8 occurs under more than one profile.
    for (const Abbreviation& a : kAbbreviations) {
        if (a.profile == profile && a.level == level)
            return Format("%s (%s)", {result, a.text});
    }
    return result;
}

AnsiString GetAudioChannelModeName(uint8_t mode) {
    static const auto t = Load<4>({SStereo, SJointStereo, SDualChannel, SMono});
    // The bound comes from the table itself, so modes of 4 and above return an empty string
    // without an out-of-range read.
    return mode < t.size() ? t[mode] : AnsiString();
}

// Fills text according to info.Kind and reads only the member of info that belongs to that kind.
// The caller's object is overwritten completely, so it can be reused from one stream to the next.
void GetElementaryStreamInfoText(const TMPEGElementaryStreamInfo& info,
                                 TMPEGElementaryStreamInfoText& text) {
    // Clearing first keeps texts of an earlier stream from surviving in the branches that set only
    // some fields or none.
    text = {};
    switch (info.Kind) {
        case stream_kind::kMPEGVideo: {
            const TMPEGVideoStreamInfo& v = info.Video;
            const size_t type = v.MPEG2 ? MPEGVideoEncoder_StreamType_MPEG2
                                        : MPEGVideoEncoder_StreamType_MPEG1;
            text.Extension = VideoStreamExtension()[type];
            text.Filter = VideoStreamFilter()[type];
            const int32_t version = v.MPEG2 ? 2 : 1;
            // v.FrameRate is a code that GetFrameRate turns into frames per second. With five
            // significant digits, a rate of 30000/1001 prints as 29.97.
            const long double fps = GetFrameRate(static_cast<uint32_t>(v.FrameRate));
            // A variable-rate stream has no single figure to show, so its description ends in
            // "VBR" in place of a bit rate.
            if (v.VariableBitRate) {
                text.Description = Format("MPEG-%d Video %dx%d %.5gfps VBR",
                                          {version, v.HorizontalSize, v.VerticalSize, fps});
            } else {
                // The video bit rate counts units of 400 bit/s, unlike the other kinds, which are
                // divided by 1000 directly. A stored 2875 gives 2875 * 400 / 1000 = 1150 kbps.
                // Multiplying before dividing keeps precision, and the product fits 32 bits for
                // values up to 10,737,418.
                const uint32_t kbps = static_cast<uint32_t>(v.BitRate) * 400u / 1000u;
                text.Description = Format("MPEG-%d Video %dx%d %.5g fps %d kbps",
                                          {version, v.HorizontalSize, v.VerticalSize, fps, kbps});
            }
            break;
        }
        case stream_kind::kMPEGAudio: {
            const TMPEGAudioStreamInfo& a = info.Audio;
            // -1 means that no output type matches. It has to be tested before the cast to size_t,
            // which would turn it into a huge index.
            int type = -1;
            // The layer field runs opposite to the layer's number: 1 is Layer III, 2 is Layer II
            // and 3 is Layer I. With any other value the extension and filter stay empty.
            if (a.Layer == 1) type = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
            if (a.Layer == 2) type = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
            if (a.Layer == 3) type = MPEGAudioEncoder_StreamType_MPEG1_Layer1;
            if (type >= 0) {
                text.Extension = AudioStreamExtension()[static_cast<size_t>(type)];
                text.Filter = AudioStreamFilter()[static_cast<size_t>(type)];
            }
            // Both numbers are derived by subtraction from the header codes: Id 1 gives MPEG-1 and
            // Id 0 gives MPEG-2, and layer code 1 gives 4 - 1 = Layer-3. The integer division
            // drops any fraction of a kilobit.
            text.Description =
                Format("MPEG-%d Audio Layer-%d %d Hz %d kbps",
                       {2 - a.Id, 4 - a.Layer, a.SamplingFrequency, a.BitRate / 1000});
            break;
        }
        case stream_kind::kDolbyAC3:
            text.Extension = "ac3";
            text.Filter = AudioStreamFilter()[MPEGAudioEncoder_StreamType_Dolby_AC3];
            text.Description = Format("Dolby Digital %d Hz %d kbps",
                                      {info.DolbyAC3.SamplingFrequency,
                                       info.DolbyAC3.BitRate / 1000});
            break;
        case stream_kind::kLinearPCM:
            text.Extension = "wav";
            text.Filter = AudioStreamFilter()[MPEGAudioEncoder_StreamType_LinearPCM];
            // The rate is truncated to whole kilobits, so 1411200 bit/s is shown as 1411 kbps.
            text.Description =
                Format("Linear PCM %d Hz %d ch %d kbps",
                       {info.LinearPCM.SamplingFrequency, info.LinearPCM.Channels,
                        info.LinearPCM.BitRate / 1000});
            break;
        case stream_kind::kSubPicture:
            text.Extension = "tds";
            // Sub-pictures have no entry in the audio or video output tables, so the filter comes
            // from the tools window's set.
            text.Filter = MPEGToolFilter(TMPEGToolFilter::SubPicture);
            text.Description = "DVD Sub-picture";
            break;
        // An unknown kind is not an error; the caller gets the three empty strings set at the
        // start.
        default:
            break;
    }
}
