/*
 * Decides which outside programs can do an encoding or resampling job and builds their command
 * lines from a description file. Its "info" section maps file masks to ids, and each id has
 * further sections for its abilities and parameter lines. GetExternalProcessList lists the
 * programs that fit a job. PrepareExternalProcess finds the entry for one chosen program, checks
 * the job against it, then passes each parameter line through SplitParameterLine and
 * EvaluateCondition and appends the lines that apply. Nothing is kept between calls; the results
 * go into the caller's text or info.
 */
#include "Library/app/ExternalProcess.h"

#include "Library/app/AppUtl.h"
#include "Library/app/IniFileEx.h"
#include "Library/app/ProgramFiles.h"
#include "Library/core/EncoderTypes.h"
#include "Library/stream/FileUtils.h"
#include "platform/vcl/IniFilesLocal.h"
#include "platform/win32/CommandLine.h"

using ini_detail::SameTextAscii;
using ini_detail::TrimView;

VR_RESOURCESTRING(SEncoderFilterHeader, 4710, u"MPEG-Audio encoder (%s)|%s");
VR_RESOURCESTRING(SResamplerFilterHeader, 4711, u"Sampling frequency converter (%s)|%s");
VR_RESOURCESTRING(SAllExecuteFiles, 4712, u"All Execute file (*.exe)|*.exe");
VR_RESOURCESTRING(SCannotUseExternal, 4713, u"%s can not be used as external encoder.");

namespace {

// Layers count from 0 here, so 2 is "layer3". Any value above 2 gives an empty word.
const char* LayerWord(uint8_t layer) {
    switch (layer) {
        case 0:
            return "layer1";
        case 1:
            return "layer2";
        case 2:
            return "layer3";
        default:
            return "";
    }
}

std::string InfoSection(const std::string& id) { return id + ":info"; }

// Without a "Name" entry the id itself is shown.
std::string DisplayNameOf(TCustomIniFile& acf, const std::string& id) {
    return StripQuotes(acf.ReadString(InfoSection(id), "Name", id));
}

// Whether the program named id can do the job's kind at all (and, for an encoder, the layer).
bool Supports(TCustomIniFile& acf, const std::string& id, const TExternalProcessInfo& info) {
    const std::string methods = acf.ReadString(InfoSection(id), "SupportMethod", "");
    if (info.Kind == 0)
        return ListContainsItem(methods, "encode") &&
               ListContainsItem(acf.ReadString(InfoSection(id), "Encode.SupportTypes", ""),
                                LayerWord(info.Layer));
    // Frequencies and channel counts are not looked at here, so a converter can be listed and
    // still be refused by PrepareExternalProcess for the same job.
    if (info.Kind == 1) return ListContainsItem(methods, "resample");
    return false;
}

std::string FileNameOnly(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Line {
    std::string templ;
    std::string condition;
    bool negated = false;
};

// Splits a line such as "-b %s":BitRate_kbps, quotes included, into the template -b %s and the
// condition BitRate_kbps. Only a colon after the last quote separates, so a colon inside the
// quotes belongs to the template and the line then has no condition. A "!" before the condition
// sets negated.
Line SplitParameterLine(std::string_view text) {
    const size_t quote = text.rfind('"');
    const size_t colon = text.rfind(':');
    Line line;
    std::string_view templ = text, condition;
    if (colon != std::string_view::npos && (quote == std::string_view::npos || colon > quote)) {
        templ = quote == std::string_view::npos ? text.substr(0, colon) : text.substr(0, quote + 1);
        condition = text.substr(colon + 1);
    }
    // Blanks outside the quotes go first, so those inside survive. That matters because
    // PrepareExternalProcess joins the lines with nothing between them: a template has to bring
    // its own separating blank.
    templ = TrimView(templ);
    if (!templ.empty() && templ.front() == '"') templ.remove_prefix(1);
    if (!templ.empty() && templ.back() == '"') templ.remove_suffix(1);
    condition = TrimView(condition);
    if (!condition.empty() && condition[0] == '!') {
        line.negated = true;
        condition = TrimView(condition.substr(1));
    }
    line.templ = std::string(templ);
    line.condition = std::string(condition);
    return line;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix,
                            std::string_view& rest) {
    if (text.size() < prefix.size() || !SameTextAscii(text.substr(0, prefix.size()), prefix))
        return false;
    rest = text.substr(prefix.size());
    return true;
}

// Decides a condition: whether it holds and the text for the template's "%s".
bool EvaluateCondition(const std::string& condition, const TExternalProcessInfo& info,
                       int32_t frequency, int32_t channels, std::string& value) {
    // Conditions that are plain yes or no questions leave value empty; the others put their text
    // into it.
    value.clear();
    auto is = [&](const char* name) { return SameTextAscii(condition, name); };
    // A line without a condition applies to every job.
    if (condition.empty()) return true;
    if (is("SrcFileName")) {
        value = QuoteCommandLineArgument(info.SourceFile, true);
        return true;
    }
    if (is("DestFileName")) {
        value = QuoteCommandLineArgument(info.DestFile, true);
        return true;
    }
    if (is("Layer_1")) return info.Layer == 0;
    if (is("Layer_2")) return info.Layer == 1;
    if (is("Layer_3")) return info.Layer == 2;
    if (is("BitRate_bps")) {
        value = IntToStr(info.BitRate);
        return true;
    }
    if (is("BitRate_kbps")) {
        value = IntToStr(info.BitRate / 1000);
        return true;
    }
    if (is("BitRate_index")) {
        // The layer test must come before the cast to the stream type below. The result is the
        // rate's place in the list counted from 0, so a rate at list[9] gives "9"; a rate that is
        // not listed makes the condition fail.
        if (info.BitRate <= 0 || info.Layer > 2) return false;
        TMPEGAudioEncoder_StreamTypeInfo_BitRateList list;
        GetAudioBitRateList(static_cast<TMPEGAudioEncoder_StreamType>(info.Layer), frequency,
                            info.ChannelMode, 16, list);
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == info.BitRate) {
                value = IntToStr(static_cast<int64_t>(i));
                return true;
            }
        }
        return false;
    }
    if (is("ChannelMode_Mono")) return info.ChannelMode == 3;
    if (is("ChannelMode_Stereo")) return info.ChannelMode == 0;
    if (is("ChannelMode_JointStereo")) return info.ChannelMode == 1;
    if (is("ChannelMode_DualChannel")) return info.ChannelMode == 2;
    if (is("EmphasisType_None")) return info.Emphasis == 0;
    if (is("EmphasisType_50_15ms")) return info.Emphasis == 1;
    if (is("EmphasisType_CCITTj17")) return info.Emphasis == 2;
    if (is("CalcCRC")) return info.CalcCRC;
    if (is("OriginalFlag")) return info.OriginalFlag;
    if (is("CopyrightFlag")) return info.CopyrightFlag;
    if (is("PrivateFlag")) return info.PrivateFlag;
    if (is("SamplingFrequency")) {
        value = IntToStr(frequency);
        return true;
    }
    if (is("ChannelCount")) {
        value = IntToStr(channels);
        return true;
    }
    // The names with a number at the end: "SamplingFrequency_44100" holds for 44100 only. The
    // number is compared as text, so a leading zero or a blank makes it differ.
    std::string_view number;
    if (StartsWithIgnoringCase(condition, "SamplingFrequency_", number))
        return !number.empty() && number == IntToStr(frequency);
    if (StartsWithIgnoringCase(condition, "ChannelCount_", number))
        return !number.empty() && number == IntToStr(channels);
    // An unknown name does not hold, so a line with "!" before such a name is added every time.
    return false;
}

}  // namespace

std::string GetExternalProcessFileName() { return GetProgramSideFileName(".acf"); }

// kind is left as it was when the text is not known.
bool GetInterfaceType(std::string_view text, uint8_t& kind) {
    if (SameTextAscii(text, "CommandLine")) {
        kind = 0;
        return true;
    }
    if (SameTextAscii(text, "GOGOAPI")) {
        kind = 1;
        return true;
    }
    return false;
}

void GetExternalProcessList(TCustomIniFile& acf, const TExternalProcessInfo& info, uint8_t mode,
                            std::string& text) {
    text.clear();
    TStringList patterns;
    acf.ReadSection("info", patterns);
    std::string items, names, keys;
    for (int i = 0; i < patterns.Count(); ++i) {
        const std::string& key = patterns[i];
        const std::string id = acf.ReadString("info", key, "");
        if (id.empty() || !Supports(acf, id, info)) continue;
        const std::string name = DisplayNameOf(acf, id);
        if (mode == 0) {
            if (!text.empty()) text += '\r';
            text += Format("> %s (%s)", {name, key});
        } else {
            // Mode 1 builds a dialog filter of label and mask pairs. A program Foo with mask
            // foo*.exe adds "|Foo (foo*.exe)|foo*.exe", while keys joins all masks with ";" so
            // that the first filter shows every fitting program at once.
            items += "|" + Format("%s (%s)|%s", {name, key, key});
            names += (names.empty() ? "" : "/") + name;
            keys += (keys.empty() ? "" : ";") + key;
        }
    }
    // Mode 0 has its finished list by now; a mode other than 0 and 1 returns an empty text.
    if (mode != 1) return;
    // With no fitting program the first filter would have an empty mask, so it shows all files
    // instead.
    if (names.empty()) names = keys = "*.*";
    text = Format(LoadResString(info.Kind == 0 ? SEncoderFilterHeader : SResamplerFilterHeader),
                  {names, keys}) +
           items + "|" + LoadResString(SAllExecuteFiles);
}

void GetExternalProcessList(const TExternalProcessInfo& info, uint8_t mode, std::string& text) {
    TMemIniFileEx acf(GetExternalProcessFileName());
    GetExternalProcessList(acf, info, mode, text);
}

// Has three outcomes. It raises when the program is not described or cannot do this kind of job.
// It returns false when the program is known but not for this layer, frequency or channel count,
// or when its interface type is not recognised; Parameters is then empty, though DisplayName is
// already set. It returns true when info is ready.
bool PrepareExternalProcess(TCustomIniFile& acf, TExternalProcessInfo& info) {
    info.Parameters.clear();
    info.InterfaceType = 0;
    const std::string programName = FileNameOnly(info.ProgramFile);
    std::string id;
    TStringList patterns;
    acf.ReadSection("info", patterns);
    for (int i = 0; i < patterns.Count(); ++i) {
        // The first matching mask decides, even if a later one names a program that could do the
        // job, so the order in the description file matters.
        if (MatchesFileMask(patterns[i], programName)) {
            id = acf.ReadString("info", patterns[i], "");
            break;
        }
    }
    const std::string methods = acf.ReadString(InfoSection(id), "SupportMethod", "");
    const bool known = !id.empty() && (info.Kind == 0 || info.Kind == 1) &&
                       ListContainsItem(methods, info.Kind == 0 ? "encode" : "resample");
    if (!known) throw Exception(Format(LoadResString(SCannotUseExternal), {programName}));

    info.DisplayName = DisplayNameOf(acf, id);
    const std::string section = InfoSection(id);
    int32_t frequency = 0, channels = 0;
    std::string interfaceText;
    if (info.Kind == 0) {
        if (!ListContainsItem(acf.ReadString(section, "Encode.SupportTypes", ""),
                              LayerWord(info.Layer)))
            return false;
        frequency = info.SamplingFrequency;
        channels = GetAudioChannelCount(info.ChannelMode);
        interfaceText = acf.ReadString(section, "Encode.InterfaceType", "");
    } else {
        // Input frequency, output frequency and channel count must each be in their own list, as
        // plain numbers or through "all".
        if (!ListContainsItem(acf.ReadString(section, "Resample.SupportInput", ""),
                              IntToStr(info.InputFormat.nSamplesPerSec)) ||
            !ListContainsItem(acf.ReadString(section, "Resample.SupportOutput", ""),
                              IntToStr(info.OutputFrequency)) ||
            !ListContainsItem(acf.ReadString(section, "Resample.SupportChannels", ""),
                              IntToStr(info.InputFormat.nChannels)))
            return false;
        // For a resampling job the conditions see the frequency of the output but the channel
        // count of the input.
        frequency = info.OutputFrequency;
        channels = info.InputFormat.nChannels;
        interfaceText = acf.ReadString(section, "Resample.InterfaceType", "");
    }
    if (!GetInterfaceType(TrimView(interfaceText), info.InterfaceType)) return false;

    // Only the command line interface uses parameter lines; for the other type Parameters stays
    // empty and the result is still true.
    if (info.InterfaceType == 0) {
        TStringList lines;
        acf.ReadSectionValues(id + (info.Kind == 0 ? ":encode:param" : ":resample:param"), lines);
        for (int i = 0; i < lines.Count(); ++i) {
            const Line line = SplitParameterLine(lines[i]);
            std::string value;
            const bool holds = EvaluateCondition(line.condition, info, frequency, channels, value);
            // Adds the line when exactly one of holds and negated is true: "!CalcCRC" applies when
            // CalcCRC is false. The lines keep their order from the file.
            if (holds != line.negated) info.Parameters += Format(line.templ, {value});
        }
    }
    return true;
}

bool PrepareExternalProcess(TExternalProcessInfo& info) {
    TMemIniFileEx acf(GetExternalProcessFileName());
    return PrepareExternalProcess(acf, info);
}
