#include "encoder/main/OutputNames.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/SameFile.h"

namespace {

std::string Extension(const TMPEGConfigPersistent& config) {
    AnsiString ext;
    if (auto* video = dynamic_cast<const TMPEGVideoConfig*>(&config)) video->GetFileExtension(ext);
    if (auto* audio = dynamic_cast<const TMPEGAudioConfig*>(&config)) audio->GetFileExtension(ext);
    return ext;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

TOutputNames GetMPEGOutputNames(const TMPEGEncodeJob& job) {
    const TMPEGConfig_OutputStreamType type = job.MPEG().OutputStreamType;
    TOutputNames names;
    if (type == MPEG_OutputStreamType_VideoAudio) {
        std::filesystem::path base(job.OutputFileName);
        if (job.OutputFileName.empty()) return names;
        names.Video = std::filesystem::path(base).replace_extension("." + Extension(job.MPEG().Video())).string();
        names.Audio = std::filesystem::path(base).replace_extension("." + Extension(job.MPEG().Audio())).string();
        return names;
    }
    if (OutputHasVideo(type)) names.Video = job.OutputFileName;
    names.Audio = OutputHasAudio(type) ? job.OutputFileName : std::string();
    return names;
}

std::vector<std::string> GetJobSourceFiles(const TMPEGEncodeJob& job) {
    std::vector<std::string> files;
    if (job.SourceList.empty()) return files;
    for (std::string name : {job.SourceList[0].Video.SourceFileName, job.SourceList[0].Audio.SourceFileName}) {
        if (name.rfind("mux://", 0) == 0) name.erase(0, 6);
        if (!name.empty()) files.push_back(name);
    }
    return files;
}

void CheckOutputsAgainstSources(const TMPEGEncodeJob& job, const std::vector<std::string>& outputs) {
    const std::vector<std::string> sources = GetJobSourceFiles(job);
    for (const std::string& output : outputs) {
        if (output.empty()) continue;
        for (const std::string& source : sources)
            if (SameFile(output, source))
                throw EFCreateError(output + " is the same file as the input " + source);
        std::string why;
        if (!CheckOutputNotOpenInput(output, &why)) throw EFCreateError(why);
    }
}

void CheckOutputFolder(const std::string& fileName) {
    if (fileName.find('/') == std::string::npos)
        throw Exception("No folder name is included in the output file name.");
}

std::string GetOutputKindName(int kind) {
    static constexpr const char* kNames[4] = {"MPEG file", "AVI file", "WAVE file",
                                              "Sequence of BMP/PPM/TGA/JPG files"};
    return kind >= 0 && kind < 4 ? kNames[kind] : "";
}

std::string GetOutputFormatText(const TMPEGEncodeJob& job) {
    static constexpr const char* kTypes[6] = {"ES (Video only)",     "ES (Audio only)",
                                              "ES (Video+Audio)",    "System (Video only)",
                                              "System (Audio only)", "System (Video+Audio)"};
    std::string text = GetOutputKindName(job.OutputFileType);
    const int type = job.MPEG().OutputStreamType;
    if (job.OutputFileType == MPEGEncodeJob_OutputFileType_MPEG && type >= 0 && type < 6)
        text += std::string(" - ") + kTypes[type];
    return text;
}
