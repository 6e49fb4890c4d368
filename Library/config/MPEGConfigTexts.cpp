// The summary, wizard texts, target media, record times and category order of the settings.
#include "Library/config/MPEGConfigTexts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <strings.h>
#include <vector>

#include "Library/config/MPEGConfigTextsLocal.h"
#include "Library/core/FrameRate.h"
#include "Library/mpegtool/StreamTexts.h"

using config_text::Res;

namespace {

// The media names carry ids 5200 to 5207 in the order of the media ordinals, the same order as the
// rows of kMedia.
VR_RESOURCESTRING(SMediaUnknown, 5200, u"Unknown media");
VR_RESOURCESTRING(SMediaCD650, 5201, u"CD-R 650MB (ISO)");
VR_RESOURCESTRING(SMediaCD700, 5202, u"CD-R 700MB (ISO)");
VR_RESOURCESTRING(SMediaCD800, 5203, u"CD-R 800MB (ISO)");
VR_RESOURCESTRING(SMediaCD74, 5204, u"CD-R 74min (VCD/SVCD)");
VR_RESOURCESTRING(SMediaCD80, 5205, u"CD-R 80min (VCD/SVCD)");
VR_RESOURCESTRING(SMediaDVD47, 5206, u"DVD 4.7 GB (UDF)");
VR_RESOURCESTRING(SMediaDVD85, 5207, u"DVD 8.5 GB (UDF)");

// Indexed by media ordinal. Row 0 serves unknown media and holds zeros, so CalcRecordSeconds gives
// 0 for it. The DVD rows hold values above 4294967295, which do not fit in 32 bits, so code that
// takes sizes from here needs 64-bit arithmetic.
const TMPEGConfig_TargetMediaTypeInfo kMedia[] = {
    {SMediaUnknown, 0, 0, 0, 0, "", 0},
    {SMediaCD650, 676331520, 838860800, 52428800, 104857600, "%dMB", 1048576},
    {SMediaCD700, 728760320, 943718400, 52428800, 104857600, "%dMB", 1048576},
    {SMediaCD800, 833617920, 1048576000, 52428800, 209715200, "%dMB", 1048576},
    {SMediaCD74, 763363328, 941220000, 52428800, 104857600, "%dMB", 1048576},
    {SMediaCD80, 825229312, 1045800000, 52428800, 104857600, "%dMB", 1048576},
    {SMediaDVD47, 4404019200, 5242880000, 262144000, 524288000, "%dMB", 1048576},
    {SMediaDVD85, 8283750400, 10485760000, 524288000, 1048576000, "%dMB", 1048576},
};

// Indexed by output type ordinal, in the same order as kOutputStreamTypeNames; ES marks the plain
// streams and System the multiplexed ones.
const TResStringRec kOutputStreamTypeTexts[] = {
    {5210, u"ES (Video only)"},     {5211, u"ES (Audio only)"},
    {5212, u"ES (Video+Audio)"},    {5213, u"System (Video only)"},
    {5214, u"System (Audio only)"}, {5215, u"System (Video+Audio)"},
};

// Wizard category words in their sort order.
const TResStringRec kCategoryWords[] = {
    {5220, u"Video-CD"},
    {5221, u"Super Video-CD"},
    {5222, u"DVD"},
    {5223, u"MPEG-1"},
    {5224, u"MPEG-2"},
    {5225, u"NTSC"},
    {5226, u"NTSC Film"},
    {5227, u"NTSC (Low resolution)"},
    {5228, u"NTSC (4:3)"},
    {5229, u"NTSC (4:3 low resolution)"},
    {5230, u"NTSC (16:9)"},
    {5231, u"PAL"},
    {5232, u"PAL (Low resolution)"},
    {5233, u"PAL (4:3)"},
    {5234, u"PAL (4:3 low resolution)"},
    {5235, u"PAL (16:9)"},
    {5236, u"Illegal"},
    {5237, u"Other"},
    {5238, u"CBR   standard format"},
    {5239, u"CBR   long-sustained format (out of standard)"},
    {5240, u"VBR   standard format"},
    {5241, u"VBR   long-sustained format (out of standard)"},
};
// Index 17 is "Other", id 5237. Inserting or removing a word above it shifts the index, and this
// line must then follow. Pointing into the table, not to a second string, makes the prefix that
// GetWizardCategory adds a word CompareCategoryName can rank.
constexpr PResStringRec SOther = &kCategoryWords[17];

// The format codes must match the argument types passed below: %d for integer rates already
// divided by 1000, %g for the double quality values. %.5g keeps five significant digits, so
// 29.97003 prints as 29.97.
VR_RESOURCESTRING(SSummaryVideo, 5250, u"MPEG-%d %dx%d %.5gfps");
VR_RESOURCESTRING(SSummaryCBR, 5251, u"CBR %d kbps");
VR_RESOURCESTRING(SSummaryVBR, 5252, u"VBR %d kbps");
VR_RESOURCESTRING(SSummaryMVBR, 5253, u"MVBR %d kbps");
VR_RESOURCESTRING(SSummaryAVBR, 5254, u"CQ_VBR %g");
VR_RESOURCESTRING(SSummaryCQ, 5255, u"CQ %g");
VR_RESOURCESTRING(SSummaryRTCBR, 5256, u"RT_CBR %d kbps");
VR_RESOURCESTRING(SSummaryRTCQ, 5257, u"RT_CQ %g");
VR_RESOURCESTRING(SSummaryLayer, 5258, u"Layer-%d %dHz %d kbps");
VR_RESOURCESTRING(SSummaryAC3, 5259, u"Dolby Digital %d Hz %d kbps");
VR_RESOURCESTRING(SSummaryLPCM, 5260, u"Linear PCM %d Hz %d kbps");

// The dot before the extension is part of the text, so the argument is the bare extension.
VR_RESOURCESTRING(SDescMPEG1Video, 5270, u"Creates MPEG-1 Video file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescMPEG2Video, 5271, u"Creates MPEG-2 Video file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescMPEG1System, 5272, u"Creates MPEG-1 file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescMPEG2System, 5273, u"Creates MPEG-2 file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescLayer1, 5274, u"Creates MPEG-Audio layer I file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescLayer2, 5275, u"Creates MPEG-Audio layer II file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescLayer3, 5276, u"Creates MPEG-Audio layer III file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescAC3, 5277, u"Creates Dolby Digital file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescLPCM, 5278, u"Creates Linear PCM file.\rThe file extension is \".%s\".");
VR_RESOURCESTRING(SDescVideoInfo, 5279, u"Video Information");
VR_RESOURCESTRING(SDescResolution, 5280, u"    Resolution: %dx%d pixel");
VR_RESOURCESTRING(SDescFrameRate, 5281, u"    Framerate: %.5g fps");
VR_RESOURCESTRING(SDescVideoAvg, 5282, u"    Bitrate: average %.0f kbps");
VR_RESOURCESTRING(SDescVideoMax, 5283, u"    Bitrate: MAX %.0f kbps");
VR_RESOURCESTRING(SDescNoVideo, 5284, u"Video part will not be included in the file.");
VR_RESOURCESTRING(SDescAudioInfo, 5285, u"Audio Information");
VR_RESOURCESTRING(SDescSampling, 5286, u"    Sampling Frequency: %d Hz");
VR_RESOURCESTRING(SDescChannels, 5287, u"    Number of channels: %dch %s");
VR_RESOURCESTRING(SDescAudioRate, 5288, u"    Bitrate: %.0f kbps");
VR_RESOURCESTRING(SDescNoAudio, 5289, u"Audio part will not be included in the file.");
// Four variants, for average or maximum and for MB or KB; GetWizardDescription picks one from the
// total bit rate.
VR_RESOURCESTRING(SDescMBAvg, 5290, u"Produces %.2f MB (average) per 1 minute.");
VR_RESOURCESTRING(SDescMBMax, 5291, u"Produces %.2f MB (MAX) per 1 minute.");
VR_RESOURCESTRING(SDescKBAvg, 5292, u"Produces %.0f KB (average) per 1 minute.");
VR_RESOURCESTRING(SDescKBMax, 5293, u"Produces %.0f KB (MAX) per 1 minute.");

AnsiString ResFmt(PResStringRec res, TVarRecs args) { return Format(Res(res), args); }

// The file's name without folder and extension.
AnsiString BaseName(const AnsiString& fileName) {
    // The folder goes first, so that a dot in a folder name is not taken for the start of an
    // extension: "set.1\PAL" gives "PAL", not "set". Only the last dot counts, so "PAL.old.tpl"
    // gives "PAL.old".
    AnsiString name = fileName;
    const size_t slash = name.find_last_of("/\\");
    if (slash != AnsiString::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != AnsiString::npos) name.erase(dot);
    return name;
}

void EndLine(AnsiString& text) {
    // A text that already ends in either line-end character is left alone, so repeated calls add
    // one line end at most. Empty text does get one.
    if (text.empty() || (text.back() != '\r' && text.back() != '\n')) text += "\r\n";
}

// Closes the current line if needed and adds an empty one: "abc" becomes "abc" followed by two
// line ends.
void EndParagraph(AnsiString& text) {
    EndLine(text);
    text += "\r\n";
}

int32_t CompareNoCase(const AnsiString& a, const AnsiString& b) {
    // strcasecmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    const int r = ::strcasecmp(a.c_str(), b.c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

const TMPEGConfig_TargetMediaTypeInfo& GetTargetMediaTypeInfo(TMPEGConfig_TargetMediaType type) {
    // Ordinals past the table fall back to the unknown medium, so the returned reference is valid
    // for any stored value and refers to static data.
    return type < std::size(kMedia) ? kMedia[type] : kMedia[0];
}

AnsiString GetTargetMediaTypeName(TMPEGConfig_TargetMediaType type) {
    return Res(GetTargetMediaTypeInfo(type).Name);
}

AnsiString GetOutputStreamTypeName(TMPEGConfig_OutputStreamType type) {
    // Unlike the media lookup, an ordinal out of range gives an empty string and not a substitute
    // name.
    return type < std::size(kOutputStreamTypeTexts) ? Res(&kOutputStreamTypeTexts[type]) : "";
}

// Collects the video part, then the audio part, each only if the output type contains it, and puts
// the expanded Text in front. With the default audio settings the audio part reads "Layer-2
// 44100Hz 192 kbps".
void TMPEGConfig::GetConfigSummary(AnsiString& text) const {
    const TMPEGVideoConfig& v = Video();
    const TMPEGAudioConfig& a = Audio();
    AnsiString s;
    if (OutputHasVideo(OutputStreamType)) {
        s = ResFmt(SSummaryVideo, {v.StreamType == MPEGVideoEncoder_StreamType_MPEG2 ? 2 : 1,
                                   v.Width, v.Height,
                                   GetFrameRate(static_cast<uint32_t>(v.FrameRate))});
        s += ' ';
        switch (v.RateControlMode) {
            case MPEGVideoEncoder_RateControlMode_CBR:
                // Integer division drops the remainder, so 1150000 gives 1150 and 1150900 does
                // too.
                s += ResFmt(SSummaryCBR, {v.CBR_BitRate / 1000});
                break;
            case MPEGVideoEncoder_RateControlMode_VBR_2PASS:
                s += ResFmt(SSummaryVBR, {v.VBR_AvgBitRate / 1000});
                break;
            case MPEGVideoEncoder_RateControlMode_VBR_Manual:
                // Manual VBR is shown by its upper limit, while two-pass VBR above is shown by its
                // average.
                s += ResFmt(SSummaryMVBR, {v.MVBR_MaxBitRate / 1000});
                break;
            case MPEGVideoEncoder_RateControlMode_VBR_Auto:
                s += ResFmt(SSummaryAVBR, {v.AVBR_Quality});
                break;
            case MPEGVideoEncoder_RateControlMode_CQ:
                s += ResFmt(SSummaryCQ, {v.CQ_Quality});
                break;
            case MPEGVideoEncoder_RateControlMode_Realtime_CBR:
                // The realtime modes have no fields of their own here; they read the same rate and
                // quality as CBR and CQ.
                s += ResFmt(SSummaryRTCBR, {v.CBR_BitRate / 1000});
                break;
            case MPEGVideoEncoder_RateControlMode_Realtime_CQ:
                s += ResFmt(SSummaryRTCQ, {v.CQ_Quality});
                break;
            default:
                break;
        }
    }
    if (OutputHasAudio(OutputStreamType)) {
        // The separator is needed only after a video part; audio-only output starts directly with
        // the audio text.
        if (!s.empty()) s += ",  ";
        switch (a.StreamType) {
            case MPEGAudioEncoder_StreamType_MPEG1_Layer1:
            case MPEGAudioEncoder_StreamType_MPEG1_Layer2:
            case MPEGAudioEncoder_StreamType_MPEG1_Layer3:
                // Ordinals start at 0 and layers at 1, hence the added one.
                s += ResFmt(SSummaryLayer,
                            {a.StreamType + 1, a.SamplingFrequency, a.BitRate / 1000});
                break;
            case MPEGAudioEncoder_StreamType_Dolby_AC3:
                s += ResFmt(SSummaryAC3, {a.SamplingFrequency, a.BitRate / 1000});
                break;
            case MPEGAudioEncoder_StreamType_LinearPCM:
                s += ResFmt(SSummaryLPCM, {a.SamplingFrequency, a.BitRate / 1000});
                break;
            default:
                break;
        }
    }
    AnsiString name;
    ExpandSymbolTables(Text, name);
    // Brackets appear only if there is a name to stand before them; otherwise the technical
    // summary stands alone.
    text = name.empty() ? s : Format("%s (%s)", {name, s});
}

void TMPEGConfig::GetWizardCategory(const AnsiString& templateFileName, AnsiString& text) const {
    // Looks at the stored name before macros are expanded, and the marker may stand anywhere in
    // it. An empty result means hidden and nothing else, because the other paths always leave a
    // backslash in the text.
    if (WizardCategoryName.find("$$HIDE") != AnsiString::npos) {
        text.clear();
        return;
    }
    ExpandTemplateMacros(*this, WizardCategoryName, text);
    // Makes sure that the result has at least two levels. "My set" becomes "Other\My set", and
    // "DVD\" with a template file PAL.tpl becomes "DVD\PAL". The call to back() is valid because a
    // backslash was found, so the text is not empty.
    if (text.find('\\') == AnsiString::npos) {
        text.insert(0, Res(SOther) + "\\");
    } else if (text.back() == '\\') {
        text += BaseName(templateFileName);
    }
}

void TMPEGConfig::GetWizardSubFormatName(AnsiString& text) const {
    ExpandTemplateMacros(*this, WizardSubFormatName, text);
}

void TMPEGConfig::GetWizardCaption(const AnsiString& templateFileName, AnsiString& text) const {
    // Tests the stored caption, not the expanded one, so the file name is used only if no caption
    // was entered.
    if (WizardCaption.empty()) {
        text = BaseName(templateFileName);
    } else {
        ExpandTemplateMacros(*this, WizardCaption, text);
    }
}

void TMPEGConfig::GetWizardDescription(AnsiString& text) const {
    // A description entered by the user replaces the generated one completely. Otherwise the text
    // is built from up to four blocks: file type, video, audio and size per minute.
    if (!WizardDescription.empty()) {
        ExpandTemplateMacros(*this, WizardDescription, text);
        return;
    }
    const TMPEGVideoConfig& v = Video();
    const TMPEGAudioConfig& a = Audio();
    AnsiString ext;
    GetFileExtension(ext);
    AnsiString s;
    // Stays null if no sentence fits, and the block is then skipped. That happens for separate
    // video and audio streams, which the switch leaves to its default, and for a system stream of
    // type 0.
    PResStringRec head = nullptr;
    switch (OutputStreamType) {
        case MPEG_OutputStreamType_VideoOnly:
            head = v.StreamType == MPEGVideoEncoder_StreamType_MPEG2 ? SDescMPEG2Video
                                                                     : SDescMPEG1Video;
            break;
        case MPEG_OutputStreamType_AudioOnly: {
            static constexpr PResStringRec kAudio[] = {SDescLayer1, SDescLayer2, SDescLayer3,
                                                       SDescAC3, SDescLPCM};
            if (a.StreamType < std::size(kAudio)) head = kAudio[a.StreamType];
            break;
        }
        case MPEG_OutputStreamType_System_VideoOnly:
        case MPEG_OutputStreamType_System_AudioOnly:
        case MPEG_OutputStreamType_System_VideoAudio: {
            const uint8_t sys = System().StreamType;
            // Ordinal 8 is the MPEG-1 still picture type, numbered after the MPEG-2 types, so it
            // needs its own test.
            if ((sys >= 1 && sys <= 4) || sys == 8) head = SDescMPEG1System;
            if (sys >= 5 && sys <= 7) head = SDescMPEG2System;
            break;
        }
        default:
            break;
    }
    if (head != nullptr) {
        s = ResFmt(head, {ext});
        EndParagraph(s);
    }

    TMPEGVideoConfig_RateControlParams rate{};
    v.GetRateControlParams(rate);
    if (OutputHasVideo(OutputStreamType)) {
        s += Res(SDescVideoInfo);
        EndLine(s);
        s += ResFmt(SDescResolution, {v.Width, v.Height});
        EndLine(s);
        s += ResFmt(SDescFrameRate, {GetFrameRate(static_cast<uint32_t>(v.FrameRate))});
        EndLine(s);
        // A negative average means there is none to quote, so the maximum is shown instead.
        // Dividing by 1000.0 keeps the value a double, as %.0f requires.
        s += rate.AvgBitRate < 0 ? ResFmt(SDescVideoMax, {rate.MaxBitRate / 1000.0})
                                 : ResFmt(SDescVideoAvg, {rate.AvgBitRate / 1000.0});
    } else {
        s += Res(SDescNoVideo);
    }
    EndParagraph(s);

    if (OutputHasAudio(OutputStreamType)) {
        const uint8_t mode = static_cast<uint8_t>(a.ChannelMode);
        s += Res(SDescAudioInfo);
        EndLine(s);
        s += ResFmt(SDescSampling, {a.SamplingFrequency});
        EndLine(s);
        s += ResFmt(SDescChannels, {GetAudioChannelCount(mode), GetAudioChannelModeName(mode)});
        EndLine(s);
        s += ResFmt(SDescAudioRate, {a.BitRate / 1000.0});
    } else {
        s += Res(SDescNoAudio);
    }
    EndParagraph(s);

    TMPEGConfig_TotalBitRate total{};
    // With flags 0 the total is taken without the options that CalcRecordSeconds can set. The same
    // rule on a negative average decides between the average and maximum texts.
    CalcTotalBitRate(0, total);
    const bool useMax = total.TotalAvgBitRate < 0;
    // Turns bits per second into KB per minute: 1342000 / 8 / 1024 * 60 is about 9829. That is
    // above 1024, so it is divided once more and shown as 9.60 MB.
    const double k = (useMax ? total.TotalMaxBitRate : total.TotalAvgBitRate) / 8.0 / 1024.0 * 60;
    if (k > 1024) {
        s += ResFmt(useMax ? SDescMBMax : SDescMBAvg, {k / 1024});
    } else {
        s += ResFmt(useMax ? SDescKBMax : SDescKBAvg, {k});
    }
    text = s;
}

// Playing time is the usable capacity in bytes divided by the bytes per second of the total bit
// rate. A capacity of 1000000000 at 4000000 bits per second gives 980000000 / 500000 = 1960
// seconds.
int32_t TMPEGConfig::CalcRecordSeconds(TMPEGConfig_TargetMediaType media, bool asPCM,
                                       bool longest) const {
    uint8_t flags = 0;
    // Only separate video and audio streams set this flag; the System output types are calculated
    // without it.
    if (OutputStreamType == MPEG_OutputStreamType_VideoAudio) {
        flags |= total_bitrate_flag::kSystemFactor;
    }
    if (asPCM) flags |= total_bitrate_flag::kAudioAsLinearPCM;
    TMPEGConfig_TotalBitRate r{};
    CalcTotalBitRate(flags, r);
    int64_t b;
    if (longest) {
        // The longest time comes from the lowest rate. With the rate control mode locked that is
        // the plain minimum; otherwise it is the higher of the two limited minimums, so neither
        // limit is undercut.
        b = Video().RateControlMode_ReadOnly
                ? r.TotalMinBitRate
                : std::max(r.LimitedMinAvgBitRate, r.LimitedMinBitRate);
    } else if (r.CBR) {
        b = r.TotalAvgBitRate;
    } else {
        // Falls back to the maximum if there is no average, which gives the shorter, cautious
        // time.
        b = r.TotalAvgBitRate < 0 ? r.TotalMaxBitRate : r.TotalAvgBitRate;
    }
    const double capacity = static_cast<double>(GetTargetMediaTypeInfo(media).Capacity);
    // Two percent of the medium stays unused. The floor of 1000 bits per second prevents a
    // division by zero for an empty total and bounds the result: even 10485760000, the largest
    // figure in kMedia, gives about 82 million seconds, which fits in int32_t.
    return static_cast<int32_t>(
        std::trunc(capacity * 0.98 / (static_cast<double>(std::max<int64_t>(1000, b)) / 8)));
}

int32_t TMPEGConfig::CalcRecordMinutes(TMPEGConfig_TargetMediaType media, bool asPCM,
                                       bool longest) const {
    // Rounds down twice, to whole minutes and then to a multiple of five, so the time is not
    // overstated: 1960 seconds are 32 minutes and give 30. Anything below five minutes gives 0.
    const int32_t minutes = CalcRecordSeconds(media, asPCM, longest) / 60;
    return minutes - minutes % 5;
}

int32_t CompareCategoryName(const AnsiString& a, const AnsiString& b) {
    // A word's rank is its index in kCategoryWords, or -1 if it is not listed. It is compared with
    // the text that Res returns, ignoring case, so "dvd" ranks as "DVD".
    auto position = [](const AnsiString& word) {
        for (size_t i = 0; i < std::size(kCategoryWords); ++i) {
            if (CompareNoCase(word, Res(&kCategoryWords[i])) == 0) return static_cast<int32_t>(i);
        }
        return -1;
    };
    const int32_t pa = position(a);
    const int32_t pb = position(b);
    // Listed words sort by rank and come before all others, which sort alphabetically among
    // themselves. The difference of ranks may be any size, so callers should use only the sign:
    // "DVD" against "Video-CD" gives 2.
    if (pa >= 0 && pb >= 0) return pa - pb;
    if (pa >= 0) return -1;
    if (pb >= 0) return 1;
    return CompareNoCase(a, b);
}

int32_t CompareCategoryPath(const AnsiString& a, const AnsiString& b) {
    // Gives at least one part, even for an empty path, and a trailing backslash yields a last
    // empty part: "DVD\" becomes "DVD" and "".
    auto split = [](const AnsiString& path) {
        std::vector<AnsiString> parts;
        size_t start = 0;
        for (;;) {
            const size_t end = path.find('\\', start);
            parts.push_back(path.substr(start, end == AnsiString::npos ? end : end - start));
            if (end == AnsiString::npos) return parts;
            start = end + 1;
        }
    };
    const std::vector<AnsiString> pa = split(a);
    const std::vector<AnsiString> pb = split(b);
    // The first level that differs decides. For "DVD\PAL" and "DVD\NTSC" the first level is equal
    // and the second gives 11 - 5 = 6, so NTSC comes first. Comparing whole strings would lose the
    // table order within each level.
    for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        const int32_t r = CompareCategoryName(pa[i], pb[i]);
        if (r != 0) return r;
    }
    // A path that runs out first is the parent of the other and sorts before it.
    if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
    return 0;
}
