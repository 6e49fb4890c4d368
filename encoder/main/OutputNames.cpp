/*
 * Works out which files an encode job writes, refuses outputs that would overwrite an input, and
 * builds the text that describes the chosen output format. The names from GetMPEGOutputNames have
 * the form CheckOutputsAgainstSources takes, and empty names pass through it unchecked. That check
 * gathers the job's inputs itself and reports a clash by throwing, so it has to run before an
 * output is opened for writing. The format text is put together from the job's settings, with the
 * AVI codec fields first copied into the structure the codec code reads. Nothing is cached here;
 * each call reads the job afresh.
 */
#include "encoder/main/OutputNames.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/SameFile.h"

namespace {

// The settings object's dynamic type decides which extension is asked for; one that is neither
// video nor audio gives an empty string.
std::string Extension(const TMPEGConfigPersistent& config) {
    AnsiString ext;
    if (auto* video = dynamic_cast<const TMPEGVideoConfig*>(&config)) video->GetFileExtension(ext);
    if (auto* audio = dynamic_cast<const TMPEGAudioConfig*>(&config)) audio->GetFileExtension(ext);
    return ext;
}

// Compares device and inode rather than text, so a symbolic link, a hard link or another spelling
// of the path still matches. A file that doesn't exist yet matches nothing, which lets a new
// output through, and devices or folders never match.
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
        // Without this return, an empty name would become a bare extension such as ".m2v".
        if (job.OutputFileName.empty()) return names;
        // Works on a copy because replace_extension changes the path in place and base is needed
        // twice. Only the last extension goes: "/out/a.b.mpg" with "m2v" gives "/out/a.b.m2v".
        const auto withExtension = [&base](const std::string& extension) {
            std::string dotted = ".";
            dotted += extension;
            return std::filesystem::path(base).replace_extension(dotted).string();
        };
        names.Video = withExtension(Extension(job.MPEG().Video()));
        names.Audio = withExtension(Extension(job.MPEG().Audio()));
        return names;
    }
    // Here the output name is used as it stands. When both tests hold, Video and Audio carry the
    // same name, so callers must not take them for two files.
    if (OutputHasVideo(type)) names.Video = job.OutputFileName;
    names.Audio = OutputHasAudio(type) ? job.OutputFileName : std::string();
    return names;
}

// Looks at the first source entry only. A file used for both picture and sound is listed twice.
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
        // A second test, made even when the job has no sources; its own explanation becomes the
        // exception text.
        if (!CheckOutputNotOpenInput(output, &why)) throw EFCreateError(why);
    }
}

// Tests the text only: "./a.mpg" passes and "a.mpg" throws, and whether the folder exists is not
// looked at.
void CheckOutputFolder(const std::string& fileName) {
    if (fileName.find('/') == std::string::npos)
        throw Exception("No folder name is included in the output file name.");
}

std::string GetOutputKindName(int kind) {
    static constexpr const char* kNames[4] = {"MPEG file", "AVI file", "WAVE file",
                                              "Sequence of BMP/PPM/TGA/JPG files"};
    return kind >= 0 && kind < 4 ? kNames[kind] : "";
}

// From the audio compression unit, whose header brings the platform's own wave-format types,
// which clash with the job's.
std::string GetWaveFormatText(const std::vector<uint8_t>& format);

namespace {

// A bitmap information header as the codec text reads it (40 bytes, little-endian).
#pragma pack(push, 1)
struct TBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage;
    int32_t biXPelsPerMeter, biYPelsPerMeter;
    uint32_t biClrUsed, biClrImportant;
};
#pragma pack(pop)
// The codec text function receives just the address of this structure, so a changed field size
// must stop the build.
static_assert(sizeof(TBitmapInfoHeader) == 40);

std::vector<uint8_t> WaveFormatBytes(const WAVEFORMATEX& format) {
    std::vector<uint8_t> bytes(sizeof(WAVEFORMATEX));
    std::memcpy(bytes.data(), &format, sizeof format);
    return bytes;
}

// The stored format, or 16-bit PCM of the MPEG audio settings when none is stored.
std::vector<uint8_t> OutputAudioFormat(const TMPEGEncodeJob& job, const std::vector<uint8_t>& stored) {
    if (!stored.empty()) return stored;
    WAVEFORMATEX pcm{};
    job.GetOutputWaveFormat(pcm);
    return WaveFormatBytes(pcm);
}

}  // namespace

// The counterpart of SetAVICodecInfo; a field added to one belongs in the other too. Negative
// values survive the round trip through unsigned: -1 becomes 4294967295 and returns as -1.
void GetAVICodecInfo(const TMPEGEncodeJob_OutputConfig_AVI& config, TVFWVideoEncoder_CodecInfo& info) {
    info.Handler = config.VideoCodecHandler;
    info.KeyFrameRate = static_cast<uint32_t>(config.VideoKeyFrameRate);
    info.DataRate = static_cast<uint32_t>(config.VideoDataRate);
    info.Quality = static_cast<uint32_t>(config.VideoQuality);
    info.State.assign(config.VideoCodecConfig.begin(), config.VideoCodecConfig.end());
}

void SetAVICodecInfo(TMPEGEncodeJob_OutputConfig_AVI& config, const TVFWVideoEncoder_CodecInfo& info) {
    config.VideoCodecHandler = info.Handler;
    config.VideoKeyFrameRate = static_cast<int32_t>(info.KeyFrameRate);
    config.VideoDataRate = static_cast<int32_t>(info.DataRate);
    config.VideoQuality = static_cast<int32_t>(info.Quality);
    config.VideoCodecConfig.assign(info.State.begin(), info.State.end());
}

std::string GetOutputFormatText(const TMPEGEncodeJob& job) {
    return GetOutputFormatText(job, job.OutputFileType);
}

std::string GetOutputFormatText(const TMPEGEncodeJob& job, int outputType) {
    switch (outputType) {
        case MPEGEncodeJob_OutputFileType_MPEG: {
            AnsiString summary;
            job.MPEG().GetConfigSummary(summary);
            return summary;
        }
        case MPEGEncodeJob_OutputFileType_AVI: {
            const TMPEGEncodeJob_OutputConfig_AVI& avi = job.OutputConfig_AVI;
            std::string video, audio;
            if (avi.EnableVideo) {
                TBitmapInfoHeader bitmap{};
                bitmap.biSize = sizeof bitmap;
                bitmap.biWidth = job.MPEG().Video().Width;
                bitmap.biHeight = job.MPEG().Video().Height;
                bitmap.biPlanes = 1;
                // Describes uncompressed 24-bit frames; the compression field stays zero from the
                // initialisation above.
                bitmap.biBitCount = 24;
                TVFWVideoEncoder_CodecInfo info;
                GetAVICodecInfo(avi, info);
                video = GetVideoCodecFormatText(&bitmap, info);
            }
            if (avi.EnableAudio) audio = GetWaveFormatText(OutputAudioFormat(job, avi.AudioFormat));
            if (!video.empty() && !audio.empty()) return "AVI file,  " + video + ", " + audio;
            // At most one part is non-empty here, so joining them needs no comma. An enabled
            // stream whose text came back empty is left out likewise.
            if (!video.empty() || !audio.empty()) return "AVI file,  " + video + audio;
            return "AVI file";
        }
        case MPEGEncodeJob_OutputFileType_WAVE:
            return "WAVE file,  " + GetWaveFormatText(OutputAudioFormat(job, job.OutputConfig_Wave.Format));
        case MPEGEncodeJob_OutputFileType_Graphic: {
            const TMPEGEncodeJob_OutputConfig_Graphic& g = job.OutputConfig_Graphic;
            static constexpr const char* kNames[4] = {"BMP", "PPM", "TGA", "JPEG"};
            // Types of 4 and above are shown as BMP, which keeps the index below the table's end.
            const int type = g.OutputType < 4 ? g.OutputType : 0;
            std::string text = Format("Sequence %s file,  %dx%d %dbit",
                                      {kNames[type], job.MPEG().Video().Width, job.MPEG().Video().Height, 24});
            if (g.OutputType == MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG)
                text += Format(" Quality %d%%", {g.JPEGCompressionQuality});
            return text;
        }
        default:
            return "";
    }
}
