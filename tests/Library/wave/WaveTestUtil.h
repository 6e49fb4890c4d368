// Builders of WAVE bytes for the tests of this folder, and a scratch folder per test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/WaveExtensibleTypes.h"

namespace wave_test {

using Bytes = std::vector<uint8_t>;

// A memory stream's whole content, and bytes put into one that is then read from its start.
inline Bytes StreamBytes(TLargeMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.GetSize());
}
inline void Load(TLargeMemoryStream& stream, const Bytes& bytes) {
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
}

inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A chunk: id, 32-bit size, payload, pad byte when odd. sizeOverride replaces the size field.
inline Bytes Chunk(const char* id, const Bytes& payload, int64_t sizeOverride = -1) {
    Bytes b;
    PutId(b, id);
    Put32(b, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride)
                               : static_cast<uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1) b.push_back(0);
    return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// "RIFF", size of the rest, "WAVE", then the chunks.
inline Bytes Riff(const Bytes& chunks) {
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, static_cast<uint32_t>(chunks.size() + 4));
    PutId(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

inline Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    WAVEFORMATEX f;
    SetPCMWaveFormat(f, rate, bits, channels);
    return WriteWaveFormatBlock(f);
}

inline WAVEFORMATEXTENSIBLE ExtensibleRecord(uint16_t channels, uint32_t rate, uint16_t bits,
                                             uint16_t valid, uint32_t mask,
                                             const TWaveGUID& sub = KSDATAFORMAT_SUBTYPE_PCM) {
    WAVEFORMATEXTENSIBLE e{};
    e.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    e.Format.nChannels = channels;
    e.Format.nSamplesPerSec = rate;
    e.Format.wBitsPerSample = bits;
    e.Format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    e.Format.nAvgBytesPerSec = e.Format.nBlockAlign * rate;
    e.Format.cbSize = 22;
    e.wValidBitsPerSample = valid;
    e.dwChannelMask = mask;
    e.SubFormat = sub;
    return e;
}

inline Bytes ExtensibleFormat(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t valid,
                              uint32_t mask, const TWaveGUID& sub = KSDATAFORMAT_SUBTYPE_PCM) {
    return WriteWaveFormatBlock(ExtensibleRecord(channels, rate, bits, valid, mask, sub).Format);
}

// A WAVE file of a format block and sample bytes.
inline Bytes WaveFile(const Bytes& format, const Bytes& samples) {
    return Riff(Cat({Chunk("fmt ", format), Chunk("data", samples)}));
}

// A fresh folder under the temporary folder, removed with its contents at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vr_wave_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A real file whose large writes leave holes instead of bytes, so that a 4 GB WAVE file costs
// neither time nor disk. Writers under test never look at the bytes they pass on.
class SparseFileStream : public TLargeFileStream {
  public:
    using TLargeFileStream::TLargeFileStream;
    int32_t Write(const void* buffer, int32_t count) override {
        if (count < kHole) return TLargeFileStream::Write(buffer, count);
        const int64_t end = GetPosition() + count;
        if (end > GetSize()) SetSize(end);
        SetPosition(end);
        return count;
    }
    static constexpr int32_t kHole = 1 << 20;
};

// Runs a shell command built by the test from fixed text and scratch paths; returns its exit
// status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
inline CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) r.output.append(buffer, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline std::string Quote(const std::filesystem::path& path) {
    std::string quoted = "'";
    quoted += path.string();
    quoted += "'";
    return quoted;
}

}  // namespace wave_test
