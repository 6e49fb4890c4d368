// The "$$" macros of template texts: two fixed tables of resource texts, and the values computed
// from the settings.
#include <cctype>
#include <cmath>
#include <string_view>

#include "Library/config/MPEGConfigTexts.h"
#include "Library/config/MPEGConfigTextsLocal.h"
#include "Library/core/FrameRate.h"

namespace {

// Names and built-in texts; a language table replaces the texts by number.
const TMPEGConfigMacro kTable1[] = {
    {"$$Video_CD_NTSC", {5000, u"Video-CD NTSC"}},
    {"$$Video_CD_NTSCFilm", {5001, u"Video-CD NTSC Film"}},
    {"$$Video_CD_PAL", {5002, u"Video-CD PAL"}},
    {"$$Video_CD_NTSC_Illegal", {5003, u"Illegal Video-CD NTSC"}},
    {"$$Video_CD_NTSCFilm_Illegal", {5004, u"Illegal Video-CD NTSC Film"}},
    {"$$Video_CD_PAL_Illegal", {5005, u"Illegal Video-CD PAL"}},
    {"$$Super_Video_CD_NTSC", {5006, u"Super Video-CD NTSC"}},
    {"$$Super_Video_CD_NTSCFilm", {5007, u"Super Video-CD NTSC Film"}},
    {"$$Super_Video_CD_PAL", {5008, u"Super Video-CD PAL"}},
    {"$$VCD_NTSC", {5009, u"Video-CD NTSC"}},
    {"$$VCD_NTSCFilm", {5010, u"Video-CD NTSC Film"}},
    {"$$VCD_PAL", {5011, u"Video-CD PAL"}},
    {"$$VCD_NTSC_Illegal", {5012, u"Illegal Video-CD NTSC"}},
    {"$$VCD_NTSCFilm_Illegal", {5013, u"Illegal Video-CD NTSC Film"}},
    {"$$VCD_PAL_Illegal", {5014, u"Illegal Video-CD PAL"}},
    {"$$SVCD_NTSC", {5015, u"Super Video-CD NTSC"}},
    {"$$SVCD_NTSCFilm", {5016, u"Super Video-CD NTSC Film"}},
    {"$$SVCD_PAL", {5017, u"Super Video-CD PAL"}},
    {"$$DVD_NTSC", {5018, u"DVD NTSC"}},
    {"$$DVD_NTSC_LowResolution", {5019, u"Low resolution DVD NTSC"}},
    {"$$DVD_PAL", {5020, u"DVD PAL"}},
    {"$$DVD_PAL_LowResolution", {5021, u"Low resolution DVD PAL"}},
    {"$$VCD", {5022, u"Video-CD"}},
    {"$$SVCD", {5023, u"Super Video-CD"}},
    {"$$DVD", {5024, u"DVD"}},
    {"$$DVD_ForFilm", {5025, u"DVD (For cinema)"}},
    {"$$MPEG1", {5026, u"MPEG-1"}},
    {"$$MPEG2", {5027, u"MPEG-2"}},
    {"$$NTSC", {5028, u"NTSC"}},
    {"$$NTSCFilm", {5029, u"NTSC Film"}},
    {"$$NTSC_LowResolution", {5030, u"NTSC (Low resolution)"}},
    {"$$NTSC_4_3", {5031, u"NTSC (4:3)"}},
    {"$$NTSC_4_3_LowResolution", {5032, u"NTSC (4:3 low resolution)"}},
    {"$$NTSC_16_9", {5033, u"NTSC (16:9)"}},
    {"$$PAL", {5034, u"PAL"}},
    {"$$PAL_LowResolution", {5035, u"PAL (Low resolution)"}},
    {"$$PAL_4_3", {5036, u"PAL (4:3)"}},
    {"$$PAL_4_3_LowResolution", {5037, u"PAL (4:3 low resolution)"}},
    {"$$PAL_16_9", {5038, u"PAL (16:9)"}},
    {"$$Illegal", {5039, u"Illegal"}},
};

// Many of these texts contain computed macros, which the table pass leaves in place for
// ExpandTemplateMacros to fill in. A macro has no closing mark, so literal text may follow it
// directly: "$$bitratekbps" is "$$bitrate" plus "kbps", and "$$widthx$$height" is two macros with
// an "x" between them. A new computed name must therefore not match the start of such a run, or
// the longer name would swallow the literal text.
const TMPEGConfigMacro kTable2[] = {
    {"$$WC_VCD_NTSC", {5100, u"Video CD for NTSC (North America and Japan)"}},
    {"$$WC_VCD_NTSCFilm", {5101, u"Video CD for NTSC (North America and Japan)"}},
    {"$$WC_VCD_PAL", {5102, u"Video CD for PAL (Europe)"}},
    {"$$WC_SVCD_NTSC", {5103, u"SVCD for NTSC (North America and Japan)"}},
    {"$$WC_SVCD_NTSCFilm", {5104, u"SVCD for NTSC (North America and Japan)"}},
    {"$$WC_SVCD_PAL", {5105, u"SVCD for PAL (Europe)"}},
    {"$$WC_DVD_NTSC", {5106, u"DVD for NTSC (North America and Japan)"}},
    {"$$WC_DVD_NTSC_LowResolution", {5107, u"DVD low resolution for NTSC (North America and Japan)"}},
    {"$$WC_DVD_NTSC_4_3", {5108, u"DVD for NTSC 4:3 (North America and Japan)"}},
    {"$$WC_DVD_NTSC_4_3_LowResolution",
     {5109, u"DVD for NTSC 4:3 low resolution (North America and Japan)"}},
    {"$$WC_DVD_NTSC_16_9", {5110, u"DVD for NTSC 16:9 (North America and Japan)"}},
    {"$$WC_DVD_PAL", {5111, u"DVD for PAL (Europe)"}},
    {"$$WC_DVD_PAL_LowResolution", {5112, u"DVD low resolution for PAL (Europe)"}},
    {"$$WC_DVD_PAL_4_3", {5113, u"DVD for PAL 4:3 (Europe)"}},
    {"$$WC_DVD_PAL_4_3_LowResolution", {5114, u"DVD for PAL 4:3 low resolution (Europe)"}},
    {"$$WC_DVD_PAL_16_9", {5115, u"DVD for PAL 16:9 (Europe)"}},
    {"$$WD_Header_VCD", {5116, u"Conventional CD-Video standard"}},
    {"$$WD_Header_SVCD", {5117, u"Upper standard of Video CD"}},
    {"$$WD_Header_DVD", {5118, u"High Quality Video Standard"}},
    {"$$WD_FileInfo_VCD",
     {5119, u"Consists from $$targetfiletype file, $$videosizelist, $$frameratefps Can be played "
            u"with various hardware DVD/VCD players or Game hardware(with some optional "
            u"hardware). "}},
    {"$$WD_FileInfo_SVCD",
     {5120, u"Consists from $$targetfiletype file, $$videosizelist, $$frameratefps. Can be played "
            u"with various hardware DVD/SVCD players or WinDVD. More hardware/software players "
            u"would support this format in the future. "}},
    {"$$WD_FileInfo_SVCD_Illegal",
     {5121, u"Consists from $$targetfiletype file, $$videosizelist, $$frameratefps. Can be played "
            u"with WinDVD."}},
    {"$$WD_FileInfo_DVD",
     {5122, u"Consists from $$targetfiletype file, $$videosizelist, $$frameratefps. Can be played "
            u"with various hardware/software DVD players."}},
    {"$$WD_FileInfo_DVD_Lowres",
     {5123, u"Consists from $$targetfiletype file, $$videosizelist, $$frameratefps. Quality is "
            u"reletively sacrificed, but the length of movie can be much longer. Can be played "
            u"with various hardware/software DVD players."}},
    {"$$WD_Filmmode", {5124, u"This format is most optimized for film movies."}},
    {"$$WD_Inv32Pulldown",
     {5125, u"Use inverse 3:2 pulldown to encode effectively 29.97fps animation or cinema film."}},
    {"$$WD_TVSystem_NTSC", {5126, u"NTSC standard used in North America and Japan."}},
    {"$$WD_TVSystem_PAL", {5127, u"PAL standard used in Europe and some other countries."}},
    {"$$WD_RecTime_VCD_74min",
     {5128, u"Approximately $$recordtime_74min min movie can be stored onto 650MB CD-R."}},
    {"$$WD_RecTime_SVCD_74min",
     {5129, u"Approximately $$recordtime_74min min movie can be stored onto 650MB CD-R."}},
    {"$$WD_RecTime_SVCD_80min",
     {5130, u"Approximately $$recordtime_80min min movie can be stored onto 700MB CD-R."}},
    {"$$WD_RecTime_SVCD_max",
     {5131, u"At most about $$maxrecordtime min movie can be stored onto standard 650MB CD-R."}},
    {"$$WD_RecTime_DVD_AC3",
     {5132, u"With Dolby Digital audio, Movie can be recorded up to $$recordtime min onto "
            u"standard 4.7GB DVD-R."}},
    {"$$WD_RecTime_DVD_AC3_max",
     {5133, u"If authored with Dolby Digital audio, movie can be recorded up to $$maxrecordtime "
            u"min onto standard 4.7GB DVD-R."}},
    {"$$WD_RecTime_DVD_LPCM",
     {5134, u"With PCM audio, Movie can be recorded up to $$recordtime min onto standard 4.7GB "
            u"DVD-R."}},
    {"$$WD_RecTime_DVD_LPCM_max",
     {5135, u"If authored with PCM audio, movie can be recorded up to $$maxrecordtime min onto "
            u"standard 4.7GB DVD-R."}},
    {"$$WD_RecTime_DVD_MPA",
     {5136, u"With MP2 audio, Movie can be recorded up to $$recordtime min onto standard 4.7GB "
            u"DVD-R.\r\rIf the audio is converted to PCM with authoring software, movie can be "
            u"recorded up to $$recordtime_pcm min onto standard 4.7GB DVD-R."}},
    {"$$WD_RecTime_DVD_MPA_max",
     {5137, u"If authored with MP2 audio, movie can be recorded up to $$maxrecordtime min onto "
            u"standard 4.7GB DVD-R.\r\rIf the audio is converted to PCM with authoring software, "
            u"movie can be recorded up to $$maxrecordtime_pcm min onto standard 4.7GB DVD-R."}},
    {"$$WD_2passVBR",
     {5138, u"By encoding 2 pass VBR, higher quality (but slower to finish encoding) can be "
            u"expected."}},
    {"$$WD_2passVBR2",
     {5139, u"By encoding 2 pass VBR, higher quality (but slower to finish encoding) can be "
            u"expected."}},
    {"$$WD_Illegal",
     {5140, u"To store longer movie into a CD-R, this format is not fully compatible with SVCD "
            u"standard. Some CD/DVD player can not play this format because of compatible "
            u"matter."}},
    {"$$WD_DVDWarningVCD",
     {5141, u"This is template for VCD. If you wish to create file for DVD, please use DVD "
            u"template."}},
    {"$$WD_DVDWarningSVCD",
     {5142, u"This is template for SVCD. If you wish to create file for DVD, please use DVD "
            u"template."}},
    {"$$WS_Default", {5143, u"$$ratemode $$bitratekbps   $$srecordtimemin/$$mediatype"}},
    {"$$WS_Illegal",
     {5144, u"$$ratemode $$bitratekbps   $$srecordtimemin/$$mediatype (incompatible)"}},
    {"$$WS_PCM", {5145, u"$$ratemode $$bitratekbps   $$srecordtime_pcmmin/$$mediatype"}},
    {"$$WS_VideoSize",
     {5146, u"$$ratemode $$bitratekbps   $$srecordtimemin/$$mediatype   ($$widthx$$height)"}},
    {"$$WS_VideoSize_PCM",
     {5147, u"$$ratemode $$bitratekbps   $$srecordtime_pcmmin/$$mediatype   ($$widthx$$height)"}},
    {"$$WS_CBR_StandardFormat", {5148, u"CBR   standard format"}},
    {"$$WS_VBR_StandardFormat", {5149, u"VBR   standard format"}},
    {"$$WS_CBR_IllegalLongFormat", {5150, u"CBR   long-sustained format (out of standard)"}},
    {"$$WS_VBR_IllegalLongFormat", {5151, u"VBR   long-sustained format (out of standard)"}},
    {"$$WS_Audio_MPEG1LayerII", {5152, u"MPEG-1 Layer II Audio (MP2)"}},
    {"$$WS_Audio_DolbyDigital", {5153, u"Dolby Digital Audio"}},
    {"$$WS_Audio_LinearPCM", {5154, u"Linear PCM Audio"}},
};
// Matches the text numbers, 5000 to 5039 and 5100 to 5154. It catches a lost or added entry but
// not a changed order, which matters for the entries of kTable1 that ExpandTemplateMacros takes by
// index.
static_assert(std::size(kTable1) == 40 && std::size(kTable2) == 55);

// The computed macros, in this order in the value list.
enum Computed {
    // Each constant indexes both kComputedNames and the values array in ExpandTemplateMacros. A
    // new macro needs its constant before kComputedCount, its name at the same position below and
    // a value assigned there.
    kWidth, kHeight, kVideoSizeList, kFrameRate, kTargetFileType, kRateMode, kBitRate,
    kRecordTime, kRecordTime74, kRecordTime80, kRecordTimePCM, kMaxRecordTime, kMaxRecordTime74,
    kMaxRecordTime80, kMaxRecordTimePCM, kSRecordTime, kSRecordTimePCM, kSMaxRecordTime,
    kSMaxRecordTimePCM, kMediaType, kComputedCount
};
// A name missing here would still compile and leave a null pointer at the end, from which the scan
// would then build a string_view. A swapped pair would silently exchange two values.
constexpr const char* kComputedNames[kComputedCount] = {
    "$$width", "$$height", "$$videosizelist", "$$framerate", "$$targetfiletype", "$$ratemode",
    "$$bitrate", "$$recordtime", "$$recordtime_74min", "$$recordtime_80min", "$$recordtime_pcm",
    "$$maxrecordtime", "$$maxrecordtime_74min", "$$maxrecordtime_80min", "$$maxrecordtime_pcm",
    "$$srecordtime", "$$srecordtime_pcm", "$$smaxrecordtime", "$$smaxrecordtime_pcm",
    "$$mediatype"};

// Tells whether name stands at pos in text, ignoring case, so "$$VIDEOSIZELIST" works like
// "$$videosizelist". pos must not lie beyond the end of text, because the unsigned subtraction
// would wrap around and let the loop read past it. The casts to unsigned char are needed because
// tolower is undefined for negative values, which characters above 127 have where char is signed.
bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view name) {
    if (text.size() - pos < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// The longest-match scan over a list of names; Value(i) gives the text of name i.
template <typename Names, typename Value>
AnsiString ReplaceLongest(const AnsiString& text, const Names& names, size_t count, Value value) {
    // Replacements are only appended here and never scanned again, so one pass cannot loop on a
    // text that contains macros. Since the result is built apart from the input, a caller may
    // assign it back to the string it passed in.
    AnsiString out;
    size_t pos = 0;
    while (pos < text.size()) {
        // count serves as "no match", being one past the last valid index.
        size_t best = count;
        size_t bestLength = 0;
        for (size_t i = 0; i < count; ++i) {
            // For "$$VCD_NTSCFilm" the names "$$VCD" (5 characters), "$$VCD_NTSC" (10) and
            // "$$VCD_NTSCFilm" (14) all match, and the last must win; otherwise "_NTSCFilm" or
            // "Film" would be left behind as plain text.
            const std::string_view name = names(i);
            // Strictly longer only: on equal length the earlier entry stays.
            if (name.size() > bestLength && StartsWithNoCase(text, pos, name)) {
                best = i;
                bestLength = name.size();
            }
        }
        // A match has at least one character, so pos advances on every turn and the loop ends.
        if (best < count) {
            out += value(best);
            pos += bestLength;
        } else {
            // Anything that starts no known name is copied one character at a time, so an unknown
            // "$$" macro stays in the text as written.
            out += text[pos++];
        }
    }
    return out;
}

}  // namespace

// Both spans view static arrays, so they stay valid for the whole run and keep the order in which
// the tables are written.
std::span<const TMPEGConfigMacro> MPEGConfigMacroTable1() { return kTable1; }
std::span<const TMPEGConfigMacro> MPEGConfigMacroTable2() { return kTable2; }

// Replaces the names of both tables in a single pass and leaves computed macros alone. A table
// name placed inside a table text would not be expanded, since inserted text is not scanned again.
// Matching ignores case and accepts a name followed by anything, so a new entry must not be the
// beginning of a computed name: a "$$Media" entry would turn "$$mediatype" into its own text plus
// "type".
void ExpandSymbolTables(const AnsiString& text, AnsiString& result) {
    constexpr size_t n1 = std::size(kTable1);
    constexpr size_t n2 = std::size(kTable2);
    // Joins the tables into one index range without copying them: 0 to 39 is kTable1, and 40 is
    // the first entry of kTable2.
    auto entry = [](size_t i) -> const TMPEGConfigMacro& {
        return i < n1 ? kTable1[i] : kTable2[i - n1];
    };
    // The scan sees both tables together, so the longest name wins across them and not just within
    // one. Each text is fetched through Res only when its name is found.
    result = ReplaceLongest(
        text, [&](size_t i) { return std::string_view(entry(i).Name); }, n1 + n2,
        [&](size_t i) { return config_text::Res(&entry(i).Text); });
}

// Works in two passes: table names first, then the computed values, which may come from the
// template itself or from a table text just inserted. With the built-in texts, "$$WS_Default"
// becomes "$$ratemode $$bitratekbps   $$srecordtimemin/$$mediatype", and for CBR at 1150000 bit/s,
// 74 minutes and a 650 MB disc it ends as "CBR  1150kbps    74min/650MB".
void ExpandTemplateMacros(const TMPEGConfig& settings, const AnsiString& text,
                          AnsiString& result) {
    ExpandSymbolTables(text, result);
    // Without a remaining "$$" there is nothing to compute, which spares the recording-time
    // calculations below. An unknown macro is enough to get past this test.
    if (result.find("$$") == AnsiString::npos) return;

    const TMPEGVideoConfig& v = settings.Video();
    TMPEGVideoConfig_RateControlParams rate{};
    v.GetRateControlParams(rate);
    // Every value is worked out up front, whether or not the text uses it. One that is not
    // assigned stays empty, and its macro then vanishes from the text.
    AnsiString values[kComputedCount];
    values[kWidth] = Format("%d", {v.Width});
    values[kHeight] = Format("%d", {v.Height});
    const auto& chooser = settings.WizardAutoChooseList();
    // With the automatic choice enabled the text names every size the wizard may pick, not the
    // size currently set. An enabled but empty list gives an empty text.
    if (chooser.EnableVideoSize) {
        AnsiString list;
        // Runs from the last item to the first, so a list holding 720x480 and then 352x480 reads
        // "352x480/720x480".
        for (auto it = chooser.VideoSize.rbegin(); it != chooser.VideoSize.rend(); ++it) {
            if (!list.empty()) list += "/";
            list += Format("%dx%d", {it->Width, it->Height});
        }
        values[kVideoSizeList] = list;
    } else {
        values[kVideoSizeList] = Format("%dx%d", {v.Width, v.Height});
    }
    long double fps = GetFrameRate(static_cast<uint32_t>(v.FrameRate));
    // 3:2 pulldown spreads four film frames over five video frames, so the text shows the
    // displayed rate: 23.976 x 1.25 = 29.97.
    if (v.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown) fps *= 1.25L;
    // Five significant digits keep 23.976 whole and shorten 29.97003 to 29.97.
    values[kFrameRate] = Format("%.5g", {fps});
    const TMPEGConfig_OutputStreamType out = settings.OutputStreamType;
    const uint8_t sys = settings.System().StreamType;
    // For system output the system stream type decides, with 5 to 7 counting as MPEG-2; otherwise
    // the video stream type does.
    const bool mpeg2 = OutputIsSystem(out) ? (sys >= 5 && sys <= 7)
                                           : v.StreamType == MPEGVideoEncoder_StreamType_MPEG2;
    // Indexes 27 and 26 are the "$$MPEG2" and "$$MPEG1" entries. Inserting or moving an entry
    // ahead of them in kTable1 would change this text without any compile error. Going through Res
    // lets a language table replace the words here as well.
    values[kTargetFileType] = config_text::Res(mpeg2 ? &kTable1[27].Text : &kTable1[26].Text);
    values[kRateMode] = rate.CBR ? "CBR" : "VBR";
    // The quality-driven modes have no average (-1), so their maximum is shown: -1 with a maximum
    // of 8000000 gives " 8000".
    const int32_t r = rate.AvgBitRate >= 1 ? rate.AvgBitRate : rate.MaxBitRate;
    // Whole kbit/s with the rest cut off, so 1150929 shows as 1150. Numbers below five digits are
    // padded on the left, which keeps a column of such texts aligned.
    values[kBitRate] = Format("%5d", {r / 1000});

    const auto media = settings.WizardTargetMedia;
    auto minutes = [&](TMPEGConfig_TargetMediaType m, bool pcm, bool longest) {
        return settings.CalcRecordMinutes(m, pcm, longest);
    };
    // These four depend on the template's target medium and are computed once, because the plain
    // and the padded macros both use them. The second argument counts the audio as linear PCM, the
    // third asks for the longest time.
    const int32_t rec = minutes(media, false, false);
    const int32_t recPCM = minutes(media, true, false);
    const int32_t maxRec = minutes(media, false, true);
    const int32_t maxRecPCM = minutes(media, true, true);
    values[kRecordTime] = Format("%d", {rec});
    // The 74 and 80 minute macros name their disc themselves and so ignore the template's target
    // medium.
    values[kRecordTime74] = Format("%d", {minutes(MPEGConfig_TargetMediaType_CD_74min, false, false)});
    values[kRecordTime80] = Format("%d", {minutes(MPEGConfig_TargetMediaType_CD_80min, false, false)});
    values[kRecordTimePCM] = Format("%d", {recPCM});
    values[kMaxRecordTime] = Format("%d", {maxRec});
    values[kMaxRecordTime74] = Format("%d", {minutes(MPEGConfig_TargetMediaType_CD_74min, false, true)});
    values[kMaxRecordTime80] = Format("%d", {minutes(MPEGConfig_TargetMediaType_CD_80min, false, true)});
    values[kMaxRecordTimePCM] = Format("%d", {maxRecPCM});
    // Same minutes as above, padded to three places for the one-line captions: 74 becomes " 74",
    // while 120 stays "120".
    values[kSRecordTime] = Format("%3d", {rec});
    values[kSRecordTimePCM] = Format("%3d", {recPCM});
    values[kSMaxRecordTime] = Format("%3d", {maxRec});
    values[kSMaxRecordTimePCM] = Format("%3d", {maxRecPCM});
    // The capacity and playing-time names of a CD share one label, so a template set to 74 minutes
    // also shows "650MB".
    switch (media) {
        case MPEGConfig_TargetMediaType_CD_650MB:
        case MPEGConfig_TargetMediaType_CD_74min:
            values[kMediaType] = "650MB";
            break;
        case MPEGConfig_TargetMediaType_CD_700MB:
        case MPEGConfig_TargetMediaType_CD_80min:
            values[kMediaType] = "700MB";
            break;
        case MPEGConfig_TargetMediaType_CD_800MB:
            values[kMediaType] = "800MB";
            break;
        case MPEGConfig_TargetMediaType_DVD_47GB:
            values[kMediaType] = "4.7GB";
            break;
        default:
            break;
    }
    // Second pass, over the output of the first. Longest match matters here too:
    // "$$recordtime_pcm" must not be taken as "$$recordtime" followed by "_pcm". Names and values
    // are paired purely by index.
    result = ReplaceLongest(
        result, [](size_t i) { return std::string_view(kComputedNames[i]); }, kComputedCount,
        [&](size_t i) { return values[i]; });
}
