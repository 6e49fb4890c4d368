#include "encoder/main/MainSettings.h"

#include <algorithm>
#include <filesystem>
#include <memory>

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
constexpr TCPUKey kCPUKeys[] = {{"UseMMX", cpu::kMMX},
                                {"UseMMX2", cpu::kMMXExt},
                                {"UseSSE", cpu::kSSE},
                                {"UseSSE2", cpu::kSSE2},
                                {"Use3DNow", cpu::k3DNow}};
constexpr uint8_t kCPUKeyMask = cpu::kMMX | cpu::kMMXExt | cpu::kSSE | cpu::kSSE2 | cpu::k3DNow;

std::string ProgramFolder() {
    return std::filesystem::path(GetProgramFileName()).parent_path().string();
}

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
    for (std::filesystem::recursive_directory_iterator it("/usr/share/sounds", ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".wav")
            found.push_back(it->path().string());
    }
    if (found.empty()) return {};
    return *std::min_element(found.begin(), found.end());
}

struct TDialogKey {
    const char* Key;
    std::string TMainSettings::*Field;
};
const TDialogKey kDialogKeys[] = {
    {"MPEGConfigOpenDialog.InitialDir", &TMainSettings::MPEGConfigOpenDialogDir},
    {"MPEGConfigSaveDialog.InitialDir", &TMainSettings::MPEGConfigSaveDialogDir},
    {"ProjectOpenDialog.InitialDir", &TMainSettings::ProjectOpenDialogDir},
    {"ProjectSaveDialog.InitialDir", &TMainSettings::ProjectSaveDialogDir},
    {"VideoSourceDialog.InitialDir", &TMainSettings::VideoSourceDialogDir},
    {"AudioSourceDialog.InitialDir", &TMainSettings::AudioSourceDialogDir},
    {"SaveOutputDialog.InitialDir", &TMainSettings::SaveOutputDialogDir},
    {"AVISaveDialog.InitialDir", &TMainSettings::AVISaveDialogDir},
    {"WaveSaveDialog.InitialDir", &TMainSettings::WaveSaveDialogDir},
    {"BMPSaveDialog.InitialDir", &TMainSettings::BMPSaveDialogDir},
};

// A history list with a default text that reads back empty becomes that text alone.
THistoryList ReadHistoryWithDefault(TMemIniFileEx& ini, const char* section, const char* base,
                                    const char* defaultText) {
    THistoryList list = sv::ReadHistory(ini, section, base);
    if (list.empty()) list.push_back(defaultText);
    return list;
}

}  // namespace

std::vector<TQuantizeMatrixTemplate> BuiltInQuantizeMatrixTemplates() {
    TQuantizeMatrix cg = Filled(32);
    cg[0] = 8;
    return {{"$$Default", true, kDefaultIntra, kDefaultNonIntra},
            {"$$MPEG_Standard", true, kDefaultIntra, Filled(16)},
            {"$$CG_Animation", true, cg, Filled(16)}};
}

std::string GetSettingsFileName() { return GetProgramSideFileName(".ini"); }

void TMainSettings::SetMachineDefaults() {
    TempFolderName = WideToUtf8(WideGetTempPath());
    if (TempFolderName.size() > 260) TempFolderName.resize(260);
    MPEGConfigOpenDialogDir = MPEGConfigSaveDialogDir = TemplateFolderDefault();
    EncodeFinish = DefaultFinishSound();
    CPUFeatureMask = DefaultCPUFlags() & kCPUKeyMask;
    UseMultithread = ProcessorCount() > 1;
}

void TMainSettings::Load(TMemIniFileEx& ini, const TSettingsHooks& hooks) {
    const char* s = "Option";
    VideoAudioInputEnableMux = ini.ReadBool(s, "VideoAudioInputEnableMux", VideoAudioInputEnableMux);
    EnableSequenceOpenMode = ini.ReadBool(s, "EnableSequenceOpenMode", EnableSequenceOpenMode);
    MPEGVideoBitRateEditStep =
        ini.ReadInteger(s, "MPEGVideoBitRateEditStep", MPEGVideoBitRateEditStep);
    if (MPEGVideoBitRateEditStep != 1 && MPEGVideoBitRateEditStep != 1000)
        MPEGVideoBitRateEditStep = 1000;
    DisableOSFileCacheMode = ini.ReadBool(s, "DisableOSFileCacheMode", DisableOSFileCacheMode);
    if (hooks.ApplyProcessSwitches) SetDisableOSFileCacheMode(DisableOSFileCacheMode);
    PowerOffMode = ini.ReadBool(s, "PowerOffMode", PowerOffMode);
    PreviewFrequency = ini.ReadInteger(s, "PreviewFrequency", PreviewFrequency);
    PreviewAutoResizeWindow = ini.ReadBool(s, "PreviewAutoResizeWindow", PreviewAutoResizeWindow);
    PreviewSizeWidth = ini.ReadInteger(s, "Config_Preview_Size.Width", PreviewSizeWidth);
    PreviewSizeHeight = ini.ReadInteger(s, "Config_Preview_Size.Height", PreviewSizeHeight);
    PreviewSizeHistory = sv::ReadHistory(ini, s, "Config_Preview_Size_History");
    SaveEncodeLog = ini.ReadBool(s, "SaveEncodeLog", SaveEncodeLog);
    SaveEncodeLog_AppendMode = ini.ReadBool(s, "SaveEncodeLog_AppendMode", SaveEncodeLog_AppendMode);
    OutputFolderName = ini.ReadString(s, "OutputFolderName", OutputFolderName);
    TempFolderName = ini.ReadString(s, "TempFolderName", TempFolderName);
    TaskPriority_Active = ini.ReadInteger(s, "TaskPriority_Active", TaskPriority_Active);
    TaskPriority_NonActive = ini.ReadInteger(s, "TaskPriority_NonActive", TaskPriority_NonActive);
    DisableSourceChangeParamReset =
        ini.ReadBool(s, "DisableSourceChangeParamReset", DisableSourceChangeParamReset);

    s = "ExternalTool";
    UseMPEGAudioEncoder2 = ini.ReadBool(s, "UseMPEGAudioEncoder2", UseMPEGAudioEncoder2);
    MPEGAudioEncoderFileName2 = ini.ReadString(s, "MPEGAudioEncoderFileName2", MPEGAudioEncoderFileName2);
    MPEGAudioEncoderFileName2History = sv::ReadHistory(ini, s, "MPEGAudioEncoderFileName2History");
    UseMPEGAudioEncoder3 = ini.ReadBool(s, "UseMPEGAudioEncoder3", UseMPEGAudioEncoder3);
    MPEGAudioEncoderFileName3 = ini.ReadString(s, "MPEGAudioEncoderFileName3", MPEGAudioEncoderFileName3);
    MPEGAudioEncoderFileName3History = sv::ReadHistory(ini, s, "MPEGAudioEncoderFileName3History");
    UseResampler = ini.ReadBool(s, "UseResampler", UseResampler);
    ResamplerFileName = ini.ReadString(s, "ResamplerFileName", ResamplerFileName);
    ResamplerFileNameHistory = sv::ReadHistory(ini, s, "ResamplerFileNameHistory");
    ResamplerInternalHighQualityMode =
        ini.ReadBool(s, "ResamplerInternalHighQualityMode", ResamplerInternalHighQualityMode);

    s = "Dialog";
    for (const TDialogKey& key : kDialogKeys)
        this->*key.Field = ini.ReadString(s, key.Key, this->*key.Field);
    BMPSaveDialogJPEGQuality =
        ini.ReadInteger(s, "BMPSaveDialog.JPEGCompressionQuality", BMPSaveDialogJPEGQuality);

    s = "Tools.QuantizeMatrix";
    const int32_t count = sv::ReadCount(ini, s, "Count");
    if (count > 0) {
        std::vector<TQuantizeMatrixTemplate> list(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            TQuantizeMatrixTemplate& t = list[static_cast<size_t>(i)];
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

    s = "Tools.ForcePictType";
    ForcePictType_FineZoomViewBox = ini.ReadBool(s, "FineZoomViewBox", ForcePictType_FineZoomViewBox);
    ForcePictType_StretchPreviewBox = ini.ReadBool(s, "StretchPreviewBox", ForcePictType_StretchPreviewBox);
    ForcePictType_SceneChangeSensitivity =
        ini.ReadInteger(s, "SceneChangeSensitivity", ForcePictType_SceneChangeSensitivity);
    ForcePictType_PatternText = ReadHistoryWithDefault(ini, s, "PatternText", "BBPBBPBBPBBI");
    s = "Tools.24fps";
    Telecine_FineZoomViewBox = ini.ReadBool(s, "FineZoomViewBox", Telecine_FineZoomViewBox);
    Telecine_CalcFlickerPower = ini.ReadBool(s, "CalcFlickerPower", Telecine_CalcFlickerPower);
    Telecine_TelecineType = ini.ReadInteger(s, "TelecineType", Telecine_TelecineType);
    Telecine_DeinterlaceType = ini.ReadInteger(s, "DeinterlaceType", Telecine_DeinterlaceType);
    Telecine_DeinterlaceLimit = ini.ReadInteger(s, "DeinterlaceLimit", Telecine_DeinterlaceLimit);
    Telecine_PatternText = ReadHistoryWithDefault(ini, s, "PatternText", "1001010010");
    SourceRange_ShowAudio = ini.ReadBool("Tools.SourceRange", "ShowAudio", SourceRange_ShowAudio);
    AudioEffect_Normalize = ini.ReadInteger("Tools.AudioEffect", "Normaize", AudioEffect_Normalize);
    s = "Tools.ColorCorrection";
    ColorCorrection_HistgramAuto = ini.ReadBool(s, "HistgramAuto", ColorCorrection_HistgramAuto);
    ColorCorrection_HistgramScale = ini.ReadInteger(s, "HistgramScale", ColorCorrection_HistgramScale);
    ColorCorrection_HistgramColorSpace =
        ini.ReadInteger(s, "HistgramColorSpace", ColorCorrection_HistgramColorSpace);
    ColorCorrection_ShowOldTypeParam = ini.ReadBool(s, "ShowOldTypeParam", ColorCorrection_ShowOldTypeParam);
    Clipping_ClipPreviewResizedImage =
        ini.ReadBool("Tools.Clipping", "ClipPreviewResizedImage", Clipping_ClipPreviewResizedImage);
    ZoomWindow_ZoomScale = ini.ReadInteger("Tools.ZoomWindow", "ZoomScale", ZoomWindow_ZoomScale);
    ZoomWindow_WindowSize = ini.ReadInteger("Tools.ZoomWindow", "WindowSize", ZoomWindow_WindowSize);

    s = "AVIOutput";
    AVIInterleaveFrames = ini.ReadInteger(s, "InterleaveFrames", AVIInterleaveFrames);
    AVIEnableForceKeyFrame = ini.ReadBool(s, "EnableForceKeyFrame", AVIEnableForceKeyFrame);
    AVIEnableForceCopyFrame = ini.ReadBool(s, "EnableForceCopyFrame", AVIEnableForceCopyFrame);

    EnableEncodeFinish = ini.ReadBool("SoundOption", "EnableEncodeFinish", EnableEncodeFinish);
    EncodeFinish = ini.ReadString("SoundOption", "EncodeFinish", EncodeFinish);

    s = "Wizard";
    WizardAutoStart = ini.ReadBool(s, "AutoStart", WizardAutoStart);
    WizardTemplateFileName = ini.ReadString(s, "TemplateFileName", WizardTemplateFileName);
    WizardCategoryHistory = sv::ReadAssociation(ini, s, "CategoryHistroy");

    BannerModulus = ini.ReadString("Banner", "Modulus", BannerModulus);
    BannerExponent = ini.ReadString("Banner", "Exponent", BannerExponent);

    s = "Framesrv";
    if (hooks.PluginList) {
        TFsrvPluginList& list = *hooks.PluginList;
        PluginSettings.clear();
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            TFsrvPluginListItem* item = list.GetItem(i);
            item->SetPriority(ini.ReadInteger(s, item->Name() + ".Priority", item->Priority()));
            item->SetEnabled(ini.ReadBool(s, item->Name() + ".Enabled", item->Enabled()));
            PluginSettings.push_back({item->Name(), item->Priority(), item->Enabled()});
        }
    } else {
        for (TPluginSetting& p : PluginSettings) {
            p.Priority = ini.ReadInteger(s, p.Name + ".Priority", p.Priority);
            p.Enabled = ini.ReadBool(s, p.Name + ".Enabled", p.Enabled);
        }
    }
    RegisterVidrunePlugin = ini.ReadBool(s, "RegisterVidrunePlugin", RegisterVidrunePlugin);
    RegisterVidrunePluginChecked = RegisterVidrunePlugin;
    if (RegisterVidrunePlugin && !hooks.PluginFileName.empty()) {
        std::error_code ec;
        if (std::filesystem::exists(hooks.PluginFileName, ec)) {
            try {
                TRegistry registry;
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
    AVIDVCodecColorSpace =
        std::clamp(ini.ReadInteger(s, "AVI.DVCodecColorSpace", AVIDVCodecColorSpace), 0, 255);
    AVIEnableDVCodec_dvsd = ini.ReadBool(s, "AVI.EnableDVCodec_dvsd", AVIEnableDVCodec_dvsd);

    s = "CPUOption";
    const uint8_t defaults = DefaultCPUFlags();
    const int32_t machineCode = GetCPUEnvironmentCode(defaults);
    if (ini.ReadInteger(s, "PrevEnv", machineCode) == machineCode) {
        uint8_t mask = 0;
        for (const TCPUKey& key : kCPUKeys)
            if (ini.ReadBool(s, key.Key, (DetectedCPUFlags() & key.Flag) != 0)) mask |= key.Flag;
        CPUFeatureMask = hooks.ApplyProcessSwitches ? SetCPUFeatures(mask) & kCPUKeyMask
                                                    : ValidateCPUFeatures(mask & DetectedCPUFlags());
        UseMultithread = ini.ReadBool(s, "UseMultithread", UseMultithread);
    } else if (hooks.CPUReset) {
        hooks.CPUReset(kCPUResetText);
    }
    EnableVideoPipeline = ini.ReadBool(s, "Multithread.EnableVideoPipeline", EnableVideoPipeline);
    EnableVideoAnalyzePipeline =
        ini.ReadBool(s, "Multithread.EnableVideoAnalyzePipeline", EnableVideoAnalyzePipeline);
    VideoAnalyzePipelineThreadCount = ini.ReadInteger(
        s, "Multithread.VideoAnalyzePipelineThreadCount", VideoAnalyzePipelineThreadCount);
    EnableFetchVideo = ini.ReadBool(s, "Multithread.EnableFetchVideo", EnableFetchVideo);
    FetchSize = ini.ReadInteger(s, "Multithread.FetchSize", FetchSize);
    FetchSizeVideoCheck = ini.ReadBool(s, "Multithread.FetchSizeVideoCheck", FetchSizeVideoCheck);
    EnableFetchAudio = ini.ReadBool(s, "Multithread.EnableFetchAudio", EnableFetchAudio);
    FetchSize_Audio = ini.ReadInteger(s, "Multithread.FetchSize_Audio", FetchSize_Audio);
    EnableMultipassVBRCache = ini.ReadBool(s, "EnableMultipassVBRCache", EnableMultipassVBRCache);
    MaxMultipassVBRCacheSize =
        sv::ReadInt64(ini, s, "MaxMultipassVBRCacheSize", MaxMultipassVBRCacheSize);

    MainFormPlacement = hooks.DefaultPlacement;
    sv::ReadPlacement(ini, "Form.MainForm", "Placement", MainFormPlacement);
}

void TMainSettings::Save(TMemIniFileEx& ini, const TSettingsHooks& hooks) const {
    const char* s = "Option";
    ini.WriteBool(s, "VideoAudioInputEnableMux", VideoAudioInputEnableMux);
    ini.WriteBool(s, "EnableSequenceOpenMode", EnableSequenceOpenMode);
    ini.WriteInteger(s, "MPEGVideoBitRateEditStep", MPEGVideoBitRateEditStep);
    ini.WriteBool(s, "DisableOSFileCacheMode", DisableOSFileCacheMode);
    ini.WriteInteger(s, "PreviewFrequency", PreviewFrequency);
    ini.WriteBool(s, "PreviewAutoResizeWindow", PreviewAutoResizeWindow);
    ini.WriteInteger(s, "Config_Preview_Size.Width", PreviewSizeWidth);
    ini.WriteInteger(s, "Config_Preview_Size.Height", PreviewSizeHeight);
    sv::WriteHistory(ini, s, "Config_Preview_Size_History", PreviewSizeHistory);
    ini.WriteBool(s, "SaveEncodeLog", SaveEncodeLog);
    ini.WriteBool(s, "SaveEncodeLog_AppendMode", SaveEncodeLog_AppendMode);
    sv::WriteQuoted(ini, s, "OutputFolderName", OutputFolderName);
    sv::WriteQuoted(ini, s, "TempFolderName", TempFolderName);
    ini.WriteInteger(s, "TaskPriority_Active", TaskPriority_Active);
    ini.WriteInteger(s, "TaskPriority_NonActive", TaskPriority_NonActive);
    ini.WriteBool(s, "DisableSourceChangeParamReset", DisableSourceChangeParamReset);

    s = "ExternalTool";
    ini.WriteBool(s, "UseMPEGAudioEncoder2", UseMPEGAudioEncoder2);
    sv::WriteQuoted(ini, s, "MPEGAudioEncoderFileName2", MPEGAudioEncoderFileName2);
    sv::WriteHistory(ini, s, "MPEGAudioEncoderFileName2History", MPEGAudioEncoderFileName2History);
    ini.WriteBool(s, "UseMPEGAudioEncoder3", UseMPEGAudioEncoder3);
    sv::WriteQuoted(ini, s, "MPEGAudioEncoderFileName3", MPEGAudioEncoderFileName3);
    sv::WriteHistory(ini, s, "MPEGAudioEncoderFileName3History", MPEGAudioEncoderFileName3History);
    ini.WriteBool(s, "UseResampler", UseResampler);
    sv::WriteQuoted(ini, s, "ResamplerFileName", ResamplerFileName);
    sv::WriteHistory(ini, s, "ResamplerFileNameHistory", ResamplerFileNameHistory);
    ini.WriteBool(s, "ResamplerInternalHighQualityMode", ResamplerInternalHighQualityMode);

    s = "Dialog";
    for (const TDialogKey& key : kDialogKeys) sv::WriteQuoted(ini, s, key.Key, this->*key.Field);
    ini.WriteInteger(s, "BMPSaveDialog.JPEGCompressionQuality", BMPSaveDialogJPEGQuality);

    s = "Tools.QuantizeMatrix";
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

    s = "Tools.ForcePictType";
    ini.WriteBool(s, "FineZoomViewBox", ForcePictType_FineZoomViewBox);
    ini.WriteBool(s, "StretchPreviewBox", ForcePictType_StretchPreviewBox);
    ini.WriteInteger(s, "SceneChangeSensitivity", ForcePictType_SceneChangeSensitivity);
    sv::WriteHistory(ini, s, "PatternText", ForcePictType_PatternText);
    s = "Tools.24fps";
    ini.WriteBool(s, "FineZoomViewBox", Telecine_FineZoomViewBox);
    ini.WriteBool(s, "CalcFlickerPower", Telecine_CalcFlickerPower);
    ini.WriteInteger(s, "TelecineType", Telecine_TelecineType);
    ini.WriteInteger(s, "DeinterlaceType", Telecine_DeinterlaceType);
    ini.WriteInteger(s, "DeinterlaceLimit", Telecine_DeinterlaceLimit);
    sv::WriteHistory(ini, s, "PatternText", Telecine_PatternText);
    ini.WriteBool("Tools.SourceRange", "ShowAudio", SourceRange_ShowAudio);
    ini.WriteInteger("Tools.AudioEffect", "Normaize", AudioEffect_Normalize);
    s = "Tools.ColorCorrection";
    ini.WriteBool(s, "HistgramAuto", ColorCorrection_HistgramAuto);
    ini.WriteInteger(s, "HistgramScale", ColorCorrection_HistgramScale);
    ini.WriteInteger(s, "HistgramColorSpace", ColorCorrection_HistgramColorSpace);
    ini.WriteBool(s, "ShowOldTypeParam", ColorCorrection_ShowOldTypeParam);
    ini.WriteBool("Tools.Clipping", "ClipPreviewResizedImage", Clipping_ClipPreviewResizedImage);
    ini.WriteInteger("Tools.ZoomWindow", "ZoomScale", ZoomWindow_ZoomScale);
    ini.WriteInteger("Tools.ZoomWindow", "WindowSize", ZoomWindow_WindowSize);

    s = "AVIOutput";
    ini.WriteInteger(s, "InterleaveFrames", AVIInterleaveFrames);
    ini.WriteBool(s, "EnableForceKeyFrame", AVIEnableForceKeyFrame);
    ini.WriteBool(s, "EnableForceCopyFrame", AVIEnableForceCopyFrame);

    ini.WriteBool("SoundOption", "EnableEncodeFinish", EnableEncodeFinish);
    sv::WriteQuoted(ini, "SoundOption", "EncodeFinish", EncodeFinish);

    s = "Wizard";
    ini.WriteBool(s, "AutoStart", WizardAutoStart);
    sv::WriteQuoted(ini, s, "TemplateFileName", WizardTemplateFileName);
    sv::WriteAssociation(ini, s, "CategoryHistroy", WizardCategoryHistory);

    if (BannerModulus != BuiltInBannerModulus()) ini.WriteString("Banner", "Modulus", BannerModulus);
    if (BannerExponent != BuiltInBannerExponent())
        ini.WriteString("Banner", "Exponent", BannerExponent);

    s = "Framesrv";
    if (hooks.PluginList) {
        TFsrvPluginList& list = *hooks.PluginList;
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
    ini.WriteInteger(s, "PrevEnv", GetCPUEnvironmentCode(DefaultCPUFlags()));
    for (const TCPUKey& key : kCPUKeys)
        if (DetectedCPUFlags() & key.Flag)
            ini.WriteBool(s, key.Key, (CPUFeatureMask & key.Flag) != 0);
    ini.WriteBool(s, "UseMultithread", UseMultithread);
    ini.WriteBool(s, "Multithread.EnableVideoPipeline", EnableVideoPipeline);
    ini.WriteBool(s, "Multithread.EnableVideoAnalyzePipeline", EnableVideoAnalyzePipeline);
    ini.WriteInteger(s, "Multithread.VideoAnalyzePipelineThreadCount", VideoAnalyzePipelineThreadCount);
    ini.WriteBool(s, "Multithread.EnableFetchVideo", EnableFetchVideo);
    ini.WriteInteger(s, "Multithread.FetchSize", FetchSize);
    ini.WriteBool(s, "Multithread.FetchSizeVideoCheck", FetchSizeVideoCheck);
    ini.WriteBool(s, "Multithread.EnableFetchAudio", EnableFetchAudio);
    ini.WriteInteger(s, "Multithread.FetchSize_Audio", FetchSize_Audio);
    ini.WriteBool(s, "EnableMultipassVBRCache", EnableMultipassVBRCache);
    sv::WriteInt64(ini, s, "MaxMultipassVBRCacheSize", MaxMultipassVBRCacheSize);

    sv::WritePlacement(ini, "Form.MainForm", "Placement", MainFormPlacement);
    ini.WriteBool("Form.MainForm", "Visible", true);
}

void TMainSettings::LoadFile(const std::string& fileName, const TSettingsHooks& hooks) {
    std::unique_ptr<TMemIniFileEx> ini;
    try {
        ini = std::make_unique<TMemIniFileEx>(fileName);
        Load(*ini, hooks);
    } catch (...) {
        // A damaged file must not keep the program from starting: what was read stays.
    }
    if (!ini) return;
    try {
        ini->UpdateFile();
    } catch (...) {
    }
}

void TMainSettings::SaveFile(const std::string& fileName, const TSettingsHooks& hooks) const {
    try {
        TMemIniFileEx ini(fileName);
        Save(ini, hooks);
        ini.UpdateFile();
    } catch (...) {
        // Settings are a convenience: a full disk or a read-only folder must not stop an encode.
    }
}
