/*
 * Moves the program's settings between a TMainSettings object and an ini file. Keys that need no
 * special care sit in tables that pair a section and key with a member, and TransferKeys walks the
 * same table for reading and for writing. Load and Save handle the rest by hand: values with
 * limits, numbered lists, plug-ins and processor features. Load mostly uses a member's present
 * value as the fallback for a missing key, so SetMachineDefaults has to run before it. The hooks
 * decide whether loading also changes process-wide switches and whether a live plug-in list takes
 * part. LoadFile and SaveFile wrap this in file access and swallow errors.
 */
#include "encoder/main/MainSettings.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <type_traits>
#include <variant>

#include "Library/app/ProgramFiles.h"
#include "Library/base/CPUFeatures.h"
#include "Library/base/WideText.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/stream/LargeFileStream.h"
#include "platform/vcl/Registry.h"

namespace sv = settings_value;

namespace {

constexpr TQuantizeMatrix kDefaultIntra = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
constexpr TQuantizeMatrix kDefaultNonIntra = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

TQuantizeMatrix Filled(uint8_t value) {
    TQuantizeMatrix m;
    m.fill(value);
    return m;
}

// Feature flag bits behind the five Use keys.
struct TCPUKey {
    const char* Key;
    uint8_t Flag;
};
// Load and Save both walk this table, so a feature added here is read and written without further
// code, provided its flag is also in the mask below.
constexpr TCPUKey kCPUKeys[] = {{"UseMMX", cpu::kMMX},
                                {"UseMMX2", cpu::kMMXExt},
                                {"UseSSE", cpu::kSSE},
                                {"UseSSE2", cpu::kSSE2},
                                {"Use3DNow", cpu::k3DNow}};
// Cuts a set of processor flags down to those that have a key above, so that the setting does not
// carry bits the file cannot express.
constexpr uint8_t kCPUKeyMask = cpu::kMMX | cpu::kMMXExt | cpu::kSSE | cpu::kSSE2 | cpu::k3DNow;

std::string ProgramFolder() {
    return std::filesystem::path(GetProgramFileName()).parent_path().string();
}

// Falls back to the program's own folder when there is no Template folder beside it. The error
// code form makes a folder that cannot be examined count as missing instead of throwing.
std::string TemplateFolderDefault() {
    const std::string folder = ProgramFolder();
    std::error_code ec;
    const std::string withTemplate = folder + "/Template";
    return std::filesystem::is_directory(withTemplate, ec) ? withTemplate : folder;
}

// A notification sound when the desktop has one installed (the first WAVE file by name).
std::string DefaultFinishSound() {
    std::error_code ec;
    std::vector<std::string> found;
    // An error ends the search instead of throwing, and so does a missing sounds folder, which
    // yields no files at all. Whatever was found before the error still counts.
    for (std::filesystem::recursive_directory_iterator it("/usr/share/sounds", ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".wav")
            found.push_back(it->path().string());
    }
    if (found.empty()) return {};
    // Folders are walked in no fixed order, so taking the smallest path keeps the choice the same
    // from run to run. Whole paths are compared, so a/z.wav comes before b/a.wav.
    return *std::min_element(found.begin(), found.end());
}

// A key that Load and Save treat alike, read over the member's value and written from it: a
// flag, a number, a text (written quoted) or a history list. Each table lists its keys in the
// order Save writes them.
struct TPlainKey {
    const char* Section;
    const char* Key;
    // The member's type selects the branch in TransferKeys. A further type needs both an
    // alternative here and a branch there, because the last branch treats whatever is left as a
    // history list.
    std::variant<bool TMainSettings::*, int32_t TMainSettings::*, int64_t TMainSettings::*,
                 std::string TMainSettings::*, THistoryList TMainSettings::*>
        Field;
};
using M = TMainSettings;

// The key texts are what existing files contain, so changing one makes its stored value
// unreadable. Adding a row is enough to have a setting both loaded and saved.
const TPlainKey kOptionKeys[] = {
    {"Option", "PreviewFrequency", &M::PreviewFrequency},
    {"Option", "PreviewAutoResizeWindow", &M::PreviewAutoResizeWindow},
    {"Option", "Config_Preview_Size.Width", &M::PreviewSizeWidth},
    {"Option", "Config_Preview_Size.Height", &M::PreviewSizeHeight},
    {"Option", "Config_Preview_Size_History", &M::PreviewSizeHistory},
    {"Option", "SaveEncodeLog", &M::SaveEncodeLog},
    {"Option", "SaveEncodeLog_AppendMode", &M::SaveEncodeLog_AppendMode},
    {"Option", "OutputFolderName", &M::OutputFolderName},
    {"Option", "TempFolderName", &M::TempFolderName},
    {"Option", "TaskPriority_Active", &M::TaskPriority_Active},
    {"Option", "TaskPriority_NonActive", &M::TaskPriority_NonActive},
    {"Option", "DisableSourceChangeParamReset", &M::DisableSourceChangeParamReset},
    {"ExternalTool", "UseMPEGAudioEncoder2", &M::UseMPEGAudioEncoder2},
    {"ExternalTool", "MPEGAudioEncoderFileName2", &M::MPEGAudioEncoderFileName2},
    {"ExternalTool", "MPEGAudioEncoderFileName2History", &M::MPEGAudioEncoderFileName2History},
    {"ExternalTool", "UseMPEGAudioEncoder3", &M::UseMPEGAudioEncoder3},
    {"ExternalTool", "MPEGAudioEncoderFileName3", &M::MPEGAudioEncoderFileName3},
    {"ExternalTool", "MPEGAudioEncoderFileName3History", &M::MPEGAudioEncoderFileName3History},
    {"ExternalTool", "UseResampler", &M::UseResampler},
    {"ExternalTool", "ResamplerFileName", &M::ResamplerFileName},
    {"ExternalTool", "ResamplerFileNameHistory", &M::ResamplerFileNameHistory},
    {"ExternalTool", "ResamplerInternalHighQualityMode", &M::ResamplerInternalHighQualityMode},
    {"Dialog", "MPEGConfigOpenDialog.InitialDir", &M::MPEGConfigOpenDialogDir},
    {"Dialog", "MPEGConfigSaveDialog.InitialDir", &M::MPEGConfigSaveDialogDir},
    {"Dialog", "ProjectOpenDialog.InitialDir", &M::ProjectOpenDialogDir},
    {"Dialog", "ProjectSaveDialog.InitialDir", &M::ProjectSaveDialogDir},
    {"Dialog", "VideoSourceDialog.InitialDir", &M::VideoSourceDialogDir},
    {"Dialog", "AudioSourceDialog.InitialDir", &M::AudioSourceDialogDir},
    {"Dialog", "SaveOutputDialog.InitialDir", &M::SaveOutputDialogDir},
    {"Dialog", "AVISaveDialog.InitialDir", &M::AVISaveDialogDir},
    {"Dialog", "WaveSaveDialog.InitialDir", &M::WaveSaveDialogDir},
    {"Dialog", "BMPSaveDialog.InitialDir", &M::BMPSaveDialogDir},
    {"Dialog", "BMPSaveDialog.JPEGCompressionQuality", &M::BMPSaveDialogJPEGQuality},
};
// This table and the next stand apart because each of their sections also has a PatternText list
// with a default text, which Load and Save transfer right after the table.
const TPlainKey kForcePictTypeKeys[] = {
    {"Tools.ForcePictType", "FineZoomViewBox", &M::ForcePictType_FineZoomViewBox},
    {"Tools.ForcePictType", "StretchPreviewBox", &M::ForcePictType_StretchPreviewBox},
    {"Tools.ForcePictType", "SceneChangeSensitivity", &M::ForcePictType_SceneChangeSensitivity},
};
const TPlainKey kTelecineKeys[] = {
    {"Tools.24fps", "FineZoomViewBox", &M::Telecine_FineZoomViewBox},
    {"Tools.24fps", "CalcFlickerPower", &M::Telecine_CalcFlickerPower},
    {"Tools.24fps", "TelecineType", &M::Telecine_TelecineType},
    {"Tools.24fps", "DeinterlaceType", &M::Telecine_DeinterlaceType},
    {"Tools.24fps", "DeinterlaceLimit", &M::Telecine_DeinterlaceLimit},
};
// Spellings such as Normaize and HistgramAuto are part of the file format and must stay as they
// are, even where the member is spelled differently.
const TPlainKey kToolKeys[] = {
    {"Tools.SourceRange", "ShowAudio", &M::SourceRange_ShowAudio},
    {"Tools.AudioEffect", "Normaize", &M::AudioEffect_Normalize},
    {"Tools.ColorCorrection", "HistgramAuto", &M::ColorCorrection_HistgramAuto},
    {"Tools.ColorCorrection", "HistgramScale", &M::ColorCorrection_HistgramScale},
    {"Tools.ColorCorrection", "HistgramColorSpace", &M::ColorCorrection_HistgramColorSpace},
    {"Tools.ColorCorrection", "ShowOldTypeParam", &M::ColorCorrection_ShowOldTypeParam},
    {"Tools.Clipping", "ClipPreviewResizedImage", &M::Clipping_ClipPreviewResizedImage},
    {"Tools.ZoomWindow", "ZoomScale", &M::ZoomWindow_ZoomScale},
    {"Tools.ZoomWindow", "WindowSize", &M::ZoomWindow_WindowSize},
    {"AVIOutput", "InterleaveFrames", &M::AVIInterleaveFrames},
    {"AVIOutput", "EnableForceKeyFrame", &M::AVIEnableForceKeyFrame},
    {"AVIOutput", "EnableForceCopyFrame", &M::AVIEnableForceCopyFrame},
    {"SoundOption", "EnableEncodeFinish", &M::EnableEncodeFinish},
    {"SoundOption", "EncodeFinish", &M::EncodeFinish},
    {"Wizard", "AutoStart", &M::WizardAutoStart},
    {"Wizard", "TemplateFileName", &M::WizardTemplateFileName},
};
// Transferred after the processor check in Load, so these are read even when the file comes from a
// different machine.
const TPlainKey kMultithreadKeys[] = {
    {"CPUOption", "Multithread.EnableVideoPipeline", &M::EnableVideoPipeline},
    {"CPUOption", "Multithread.EnableVideoAnalyzePipeline", &M::EnableVideoAnalyzePipeline},
    {"CPUOption", "Multithread.VideoAnalyzePipelineThreadCount",
     &M::VideoAnalyzePipelineThreadCount},
    {"CPUOption", "Multithread.EnableFetchVideo", &M::EnableFetchVideo},
    {"CPUOption", "Multithread.FetchSize", &M::FetchSize},
    {"CPUOption", "Multithread.FetchSizeVideoCheck", &M::FetchSizeVideoCheck},
    {"CPUOption", "Multithread.EnableFetchAudio", &M::EnableFetchAudio},
    {"CPUOption", "Multithread.FetchSize_Audio", &M::FetchSize_Audio},
    {"CPUOption", "EnableMultipassVBRCache", &M::EnableMultipassVBRCache},
    {"CPUOption", "MaxMultipassVBRCacheSize", &M::MaxMultipassVBRCacheSize},
};

// Reads the keys of a table into settings, or, when TSettings is const, writes them from it.
template <class TSettings>
void TransferKeys(TMemIniFileEx& ini, std::span<const TPlainKey> keys, TSettings& settings) {
    // The constness of the object sets the direction: Load passes itself as non-const and reads,
    // while Save is a const method and therefore writes.
    constexpr bool kRead = !std::is_const_v<TSettings>;
    for (const TPlainKey& key : keys) {
        // The lambda is compiled once for each member type in the variant. The constexpr tests
        // drop the branches that do not apply, which is required, since assigning to a const
        // member or passing a wrong type would not compile.
        std::visit(
            [&](auto field) {
                auto& value = settings.*field;
                using T = std::remove_cvref_t<decltype(value)>;
                const char* const section = key.Section;
                const char* const name = key.Key;
                if constexpr (std::is_same_v<T, bool>) {
                    if constexpr (kRead)
                        value = ini.ReadBool(section, name, value);
                    else
                        ini.WriteBool(section, name, value);
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    if constexpr (kRead)
                        value = ini.ReadInteger(section, name, value);
                    else
                        ini.WriteInteger(section, name, value);
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    if constexpr (kRead)
                        value = sv::ReadInt64(ini, section, name, value);
                    else
                        sv::WriteInt64(ini, section, name, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if constexpr (kRead)
                        value = ini.ReadString(section, name, value);
                    else
                        sv::WriteQuoted(ini, section, name, value);
                } else {
                    // Unlike the other types, a history is read without its present value as a
                    // fallback, so the list in memory is replaced by what the file yields.
                    if constexpr (kRead)
                        value = sv::ReadHistory(ini, section, name);
                    else
                        sv::WriteHistory(ini, section, name, value);
                }
            },
            key.Field);
    }
}

// A history list with a default text that reads back empty becomes that text alone.
THistoryList ReadHistoryWithDefault(TMemIniFileEx& ini, const char* section, const char* base,
                                    const char* defaultText) {
    THistoryList list = sv::ReadHistory(ini, section, base);
    if (list.empty()) list.push_back(defaultText);
    return list;
}

}  // namespace

std::vector<TQuantizeMatrixTemplate> BuiltInQuantizeMatrixTemplates() {
    // Flat 32 except for the first entry, which is 8 to agree with the rule for the intra DC entry
    // that Load enforces.
    TQuantizeMatrix cg = Filled(32);
    cg[0] = 8;
    return {{"$$Default", true, kDefaultIntra, kDefaultNonIntra},
            {"$$MPEG_Standard", true, kDefaultIntra, Filled(16)},
            {"$$CG_Animation", true, cg, Filled(16)}};
}

std::string GetSettingsFileName() { return GetProgramSideFileName(".ini"); }

// Fills in the defaults that depend on the machine. Called after Load, it would overwrite what the
// file said.
void TMainSettings::SetMachineDefaults() {
    TempFolderName = WideToUtf8(WideGetTempPath());
    if (TempFolderName.size() > 260) TempFolderName.resize(260);
    MPEGConfigOpenDialogDir = MPEGConfigSaveDialogDir = TemplateFolderDefault();
    EncodeFinish = DefaultFinishSound();
    CPUFeatureMask = DefaultCPUFlags() & kCPUKeyMask;
    // With a single processor, threads are off unless the file turns them on.
    UseMultithread = ProcessorCount() > 1;
}

// Reads the settings in the same order of sections as Save writes them. If something throws
// partway, the members read so far keep their new values, which LoadFile accepts.
void TMainSettings::Load(TMemIniFileEx& ini, const TSettingsHooks& hooks) {
    // Holds the current section for the calls written out by hand and is switched from block to
    // block. TransferKeys does not use it, since its tables name their own sections.
    const char* s = "Option";
    VideoAudioInputEnableMux = ini.ReadBool(s, "VideoAudioInputEnableMux", VideoAudioInputEnableMux);
    EnableSequenceOpenMode = ini.ReadBool(s, "EnableSequenceOpenMode", EnableSequenceOpenMode);
    MPEGVideoBitRateEditStep =
        ini.ReadInteger(s, "MPEGVideoBitRateEditStep", MPEGVideoBitRateEditStep);
    // The step is either 1 or 1000; another value in the file, such as 500, becomes 1000.
    if (MPEGVideoBitRateEditStep != 1 && MPEGVideoBitRateEditStep != 1000)
        MPEGVideoBitRateEditStep = 1000;
    DisableOSFileCacheMode = ini.ReadBool(s, "DisableOSFileCacheMode", DisableOSFileCacheMode);
    // The setting is always stored, but the process-wide switch is touched only if the caller
    // asks, so settings can be loaded without side effects on the running program.
    if (hooks.ApplyProcessSwitches) SetDisableOSFileCacheMode(DisableOSFileCacheMode);
    PowerOffMode = ini.ReadBool(s, "PowerOffMode", PowerOffMode);
    TransferKeys(ini, kOptionKeys, *this);

    s = "Tools.QuantizeMatrix";
    const int32_t count = sv::ReadCount(ini, s, "Count");
    // A missing section, or a count of zero, brings back the built-in templates, so the list is
    // not empty after loading. Saving an empty list therefore restores the built-in ones at the
    // next load.
    if (count > 0) {
        // Built aside and moved in once complete, so an error halfway leaves the previous
        // templates whole.
        std::vector<TQuantizeMatrixTemplate> list(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            TQuantizeMatrixTemplate& t = list[static_cast<size_t>(i)];
            // Keys count from 0 but the fallback names count from 1, so an entry without Name0 is
            // called "Matrix #1".
            t.Name = ini.ReadString(s, "Name" + n, "Matrix #" + std::to_string(i + 1));
            t.ReadOnly = ini.ReadBool(s, "ReadOnly" + n, false);
            sv::ReadMatrix(ini, s, "Intra" + n, t.Intra, 16);
            t.Intra[0] = 8;  // the intra DC entry is fixed by the standard
            sv::ReadMatrix(ini, s, "NonIntra" + n, t.NonIntra, 16);
        }
        MatrixTemplates = std::move(list);
    } else {
        MatrixTemplates = BuiltInQuantizeMatrixTemplates();
    }

    TransferKeys(ini, kForcePictTypeKeys, *this);
    ForcePictType_PatternText =
        ReadHistoryWithDefault(ini, "Tools.ForcePictType", "PatternText", "BBPBBPBBPBBI");
    TransferKeys(ini, kTelecineKeys, *this);
    Telecine_PatternText = ReadHistoryWithDefault(ini, "Tools.24fps", "PatternText", "1001010010");
    TransferKeys(ini, kToolKeys, *this);
    WizardCategoryHistory = sv::ReadAssociation(ini, "Wizard", "CategoryHistroy");

    BannerModulus = ini.ReadString("Banner", "Modulus", BannerModulus);
    BannerExponent = ini.ReadString("Banner", "Exponent", BannerExponent);

    s = "Framesrv";
    // With a live plug-in list, its items are the authority: they receive the stored values, using
    // their own as fallback, and PluginSettings becomes a copy. Without one, only the names
    // already in PluginSettings are looked up.
    if (hooks.PluginList) {
        TFsrvPluginList& list = *hooks.PluginList;
        // Cleared first, so that loading a second time does not list each plug-in twice.
        PluginSettings.clear();
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            TFsrvPluginListItem* item = list.GetItem(i);
            item->SetPriority(ini.ReadInteger(s, item->Name() + ".Priority", item->Priority()));
            item->SetEnabled(ini.ReadBool(s, item->Name() + ".Enabled", item->Enabled()));
            // Records what the item reports after the two setters, not the raw values from the
            // file.
            PluginSettings.push_back({item->Name(), item->Priority(), item->Enabled()});
        }
    } else {
        for (TPluginSetting& p : PluginSettings) {
            p.Priority = ini.ReadInteger(s, p.Name + ".Priority", p.Priority);
            p.Enabled = ini.ReadBool(s, p.Name + ".Enabled", p.Enabled);
        }
    }
    RegisterVidrunePlugin = ini.ReadBool(s, "RegisterVidrunePlugin", RegisterVidrunePlugin);
    // Kept apart from the stored wish. A missing plug-in file clears only this copy, so
    // RegisterVidrunePlugin is saved unchanged and works again once the file is back.
    RegisterVidrunePluginChecked = RegisterVidrunePlugin;
    if (RegisterVidrunePlugin && !hooks.PluginFileName.empty()) {
        std::error_code ec;
        if (std::filesystem::exists(hooks.PluginFileName, ec)) {
            try {
                TRegistry registry;
                // The second argument lets OpenKey create the key when it does not exist yet.
                if (registry.OpenKey("\\Software\\FsrvPlugin", true))
                    registry.WriteString("Vidrune", hooks.PluginFileName);
            } catch (...) {
                // The registry store is a convenience for other hosts; the program runs without it.
            }
        } else {
            RegisterVidrunePluginChecked = false;
        }
    }
    AVIEnableDVCodec411to444 = ini.ReadBool(s, "AVI.EnableDVCodec411to444", AVIEnableDVCodec411to444);
    AVIEnableDVCodecColorSpace =
        ini.ReadBool(s, "AVI.EnableDVCodecColorSpace", AVIEnableDVCodecColorSpace);
    // Keeps the value within one byte: 300 becomes 255 and -1 becomes 0.
    AVIDVCodecColorSpace =
        std::clamp(ini.ReadInteger(s, "AVI.DVCodecColorSpace", AVIDVCodecColorSpace), 0, 255);
    AVIEnableDVCodec_dvsd = ini.ReadBool(s, "AVI.EnableDVCodec_dvsd", AVIEnableDVCodec_dvsd);

    s = "CPUOption";
    const uint8_t defaults = DefaultCPUFlags();
    const int32_t machineCode = GetCPUEnvironmentCode(defaults);
    // The stored choices count only for the processor environment they were saved on. A file
    // without PrevEnv gets the current code as its fallback and so passes. After a change of
    // machine the defaults stay in force, UseMultithread included, and the caller is told through
    // CPUReset.
    if (ini.ReadInteger(s, "PrevEnv", machineCode) == machineCode) {
        // A missing key defaults to whether the processor has the feature. With MMX and SSE
        // detected and UseSSE set to 0, the mask ends up holding MMX alone.
        uint8_t mask = 0;
        for (const TCPUKey& key : kCPUKeys)
            if (ini.ReadBool(s, key.Key, (DetectedCPUFlags() & key.Flag) != 0)) mask |= key.Flag;
        // When process switches apply, SetCPUFeatures puts the mask into effect, and what it
        // returns is kept. Otherwise nothing is switched, and bits the processor lacks are removed
        // before the check.
        CPUFeatureMask = hooks.ApplyProcessSwitches ? SetCPUFeatures(mask) & kCPUKeyMask
                                                    : ValidateCPUFeatures(mask & DetectedCPUFlags());
        UseMultithread = ini.ReadBool(s, "UseMultithread", UseMultithread);
    } else if (hooks.CPUReset) {
        hooks.CPUReset(kCPUResetText);
    }
    TransferKeys(ini, kMultithreadKeys, *this);

    // The caller's default goes in first, so the fallback is that placement and not the one from
    // an earlier load.
    MainFormPlacement = hooks.DefaultPlacement;
    sv::ReadPlacement(ini, "Form.MainForm", "Placement", MainFormPlacement);
}

// Changes only the ini object in memory; nothing reaches the disk until SaveFile calls UpdateFile.
void TMainSettings::Save(TMemIniFileEx& ini, const TSettingsHooks& hooks) const {
    const char* s = "Option";
    ini.WriteBool(s, "VideoAudioInputEnableMux", VideoAudioInputEnableMux);
    ini.WriteBool(s, "EnableSequenceOpenMode", EnableSequenceOpenMode);
    ini.WriteInteger(s, "MPEGVideoBitRateEditStep", MPEGVideoBitRateEditStep);
    ini.WriteBool(s, "DisableOSFileCacheMode", DisableOSFileCacheMode);
    TransferKeys(ini, kOptionKeys, *this);

    s = "Tools.QuantizeMatrix";
    // The entries are numbered, so a shorter list would leave old ones behind: going from five
    // templates to three, Name3 and Name4 would remain in the file.
    ini.EraseSection(s);
    ini.WriteInteger(s, "Count", static_cast<int32_t>(MatrixTemplates.size()));
    for (size_t i = 0; i < MatrixTemplates.size(); ++i) {
        const std::string n = std::to_string(i);
        const TQuantizeMatrixTemplate& t = MatrixTemplates[i];
        sv::WriteQuoted(ini, s, "Name" + n, t.Name);
        ini.WriteBool(s, "ReadOnly" + n, t.ReadOnly);
        sv::WriteMatrix(ini, s, "Intra" + n, t.Intra);
        sv::WriteMatrix(ini, s, "NonIntra" + n, t.NonIntra);
    }

    TransferKeys(ini, kForcePictTypeKeys, *this);
    sv::WriteHistory(ini, "Tools.ForcePictType", "PatternText", ForcePictType_PatternText);
    TransferKeys(ini, kTelecineKeys, *this);
    sv::WriteHistory(ini, "Tools.24fps", "PatternText", Telecine_PatternText);
    TransferKeys(ini, kToolKeys, *this);
    sv::WriteAssociation(ini, "Wizard", "CategoryHistroy", WizardCategoryHistory);

    // Written only when it differs from the built-in value, so a file without the key follows
    // whatever the program has built in. The exponent below is treated the same way.
    if (BannerModulus != BuiltInBannerModulus()) ini.WriteString("Banner", "Modulus", BannerModulus);
    if (BannerExponent != BuiltInBannerExponent())
        ini.WriteString("Banner", "Exponent", BannerExponent);

    s = "Framesrv";
    if (hooks.PluginList) {
        TFsrvPluginList& list = *hooks.PluginList;
        // Takes the values from the live items, not from PluginSettings, so changes made to the
        // list since loading are saved.
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            TFsrvPluginListItem* item = list.GetItem(i);
            ini.WriteInteger(s, item->Name() + ".Priority", item->Priority());
            ini.WriteBool(s, item->Name() + ".Enabled", item->Enabled());
        }
    } else {
        for (const TPluginSetting& p : PluginSettings) {
            ini.WriteInteger(s, p.Name + ".Priority", p.Priority);
            ini.WriteBool(s, p.Name + ".Enabled", p.Enabled);
        }
    }
    ini.WriteBool(s, "RegisterVidrunePlugin", RegisterVidrunePlugin);
    ini.WriteBool(s, "AVI.EnableDVCodec411to444", AVIEnableDVCodec411to444);
    ini.WriteBool(s, "AVI.EnableDVCodecColorSpace", AVIEnableDVCodecColorSpace);
    ini.WriteInteger(s, "AVI.DVCodecColorSpace", AVIDVCodecColorSpace);

    s = "CPUOption";
    // Must be computed from the same flags as in Load, or the comparison there would fail on an
    // unchanged machine and discard the choices.
    ini.WriteInteger(s, "PrevEnv", GetCPUEnvironmentCode(DefaultCPUFlags()));
    // Keys are written just for features this processor has; for the others a key already in the
    // file stays as it was.
    for (const TCPUKey& key : kCPUKeys)
        if (DetectedCPUFlags() & key.Flag)
            ini.WriteBool(s, key.Key, (CPUFeatureMask & key.Flag) != 0);
    ini.WriteBool(s, "UseMultithread", UseMultithread);
    TransferKeys(ini, kMultithreadKeys, *this);

    sv::WritePlacement(ini, "Form.MainForm", "Placement", MainFormPlacement);
    ini.WriteBool("Form.MainForm", "Visible", true);
}

void TMainSettings::LoadFile(const std::string& fileName, const TSettingsHooks& hooks) {
    // Declared outside the try so that it survives a failed Load and can still be written back. It
    // stays null if the file could not even be opened, and then there is nothing to write.
    std::unique_ptr<TMemIniFileEx> ini;
    try {
        ini = std::make_unique<TMemIniFileEx>(fileName);
        Load(*ini, hooks);
    } catch (...) {
        // A damaged file must not keep the program from starting: what was read stays.
    }
    if (!ini) return;
    try {
        // Has its own try because the settings are already in memory; failing to write the file
        // back is no reason to lose them.
        ini->UpdateFile();
    } catch (...) {
    }
}

void TMainSettings::SaveFile(const std::string& fileName, const TSettingsHooks& hooks) const {
    try {
        // Opens the existing file first, so keys that Save does not touch are carried over.
        // UpdateFile comes last, so an error during Save leaves the file on disk as it was.
        TMemIniFileEx ini(fileName);
        Save(ini, hooks);
        ini.UpdateFile();
    } catch (...) {
        // Settings are a convenience: a full disk or a read-only folder must not stop an encode.
    }
}
