// Helpers of the demultiplexer tests: scratch folders, outside programs, whole-stream reads, and a
// builder of small MPEG-1 system and MPEG-2 program streams, elementary headers and frames.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/stream/LargeStream.h"

namespace demux_test {

using Bytes = std::vector<uint8_t>;

class ScratchDir {
  public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vr_demux_test_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    bool Ok() const { return !path_.empty(); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The standard output of a command.
inline std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
        ::pclose(pipe);
    }
    return text;
}

// Reads from the current position until Read answers 0, in odd-sized pieces.
inline Bytes ReadToEnd(TLargeStream& stream, int32_t piece = 3001) {
    Bytes all, chunk(static_cast<size_t>(piece));
    for (;;) {
        const int32_t n = stream.Read(chunk.data(), piece);
        if (n <= 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + n);
    }
    return all;
}

inline void Fill(TLargeMemoryStream& stream, const Bytes& bytes) {
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
}

// MSB-first bits into bytes.
class BitWriter {
  public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (fill_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> fill_);
            fill_ = (fill_ + 1) & 7;
        }
    }
    void StartCode(uint8_t code) {
        fill_ = 0;
        bytes_.insert(bytes_.end(), {0, 0, 1, code});
    }
    const Bytes& Get() const { return bytes_; }

  private:
    Bytes bytes_;
    int fill_ = 0;
};

// A small valid video elementary stream: sequence header (with a loaded intra matrix when
// asked), for MPEG-2 the sequence, display and picture coding extensions, and two pictures.
struct VideoParams {
    int width = 352, height = 288, aspect = 1, frameRate = 3, bitRate = 3750, vbv = 20;
    bool mpeg2 = false;
    bool loadIntra = false;
    int profileLevel = 0x48, pictureStructure = 3, topFieldFirst = 1;
};

inline Bytes VideoStream(const VideoParams& p) {
    BitWriter w;
    w.StartCode(0xB3);
    w.Put(p.width & 0xFFF, 12);
    w.Put(p.height & 0xFFF, 12);
    w.Put(static_cast<uint32_t>(p.aspect), 4);
    w.Put(static_cast<uint32_t>(p.frameRate), 4);
    w.Put(static_cast<uint32_t>(p.bitRate) & 0x3FFFF, 18);
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(p.vbv) & 0x3FF, 10);
    w.Put(0, 1);
    w.Put(p.loadIntra ? 1 : 0, 1);
    if (p.loadIntra) {
        for (int i = 0; i < 64; ++i) w.Put(static_cast<uint32_t>(i + 1), 8);  // zigzag order
    }
    w.Put(0, 1);
    if (p.mpeg2) {
        w.StartCode(0xB5);
        w.Put(1, 4);
        w.Put(static_cast<uint32_t>(p.profileLevel), 8);
        w.Put(0, 1);  // interlaced
        w.Put(1, 2);  // 4:2:0
        w.Put(static_cast<uint32_t>(p.width >> 12), 2);
        w.Put(static_cast<uint32_t>(p.height >> 12), 2);
        w.Put(static_cast<uint32_t>(p.bitRate) >> 18, 12);
        w.Put(1, 1);
        w.Put(static_cast<uint32_t>(p.vbv) >> 10, 8);
        w.Put(0, 1);
        w.Put(0, 2);
        w.Put(0, 5);
        w.StartCode(0xB5);
        w.Put(2, 4);
        w.Put(2, 3);  // video format
        w.Put(1, 1);
        w.Put(1, 8);
        w.Put(1, 8);
        w.Put(1, 8);
        w.Put(static_cast<uint32_t>(p.width), 14);
        w.Put(1, 1);
        w.Put(static_cast<uint32_t>(p.height), 14);
    }
    w.StartCode(0xB8);
    w.Put(0x80000, 27);
    for (int picture = 0; picture < 2; ++picture) {
        w.StartCode(0x00);
        w.Put(0x0008, 16);
        w.Put(0xFFF8, 16);
        if (p.mpeg2) {
            w.StartCode(0xB5);
            w.Put(8, 4);
            w.Put(0xFFFF, 16);
            w.Put(0, 2);
            w.Put(static_cast<uint32_t>(p.pictureStructure), 2);
            w.Put(static_cast<uint32_t>(p.topFieldFirst), 1);
            w.Put(0, 9);
        }
        w.StartCode(0x01);
        w.Put(0x12345678, 32);
    }
    return w.Get();
}

// count MPEG audio frames of a header (payload bytes 0x55).
inline Bytes AudioFrames(uint8_t b1, uint8_t b2, uint8_t b3, int length, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), {0xFF, b1, b2, b3});
        out.resize(out.size() + static_cast<size_t>(length - 4), 0x55);
    }
    return out;
}

// count Dolby Digital frames: 48 kHz, frmsizecod 20 (192 kbit/s, 768 bytes), acmod 2 with LFE.
inline Bytes DolbyFrames(int count, bool swapped) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes f(768, 0);
        f[0] = 0x0B;
        f[1] = 0x77;
        f[4] = 20;                 // fscod 0, frmsizecod 20
        f[5] = 0x08 << 3;          // bsid 8, bsmod 0
        f[6] = 2 << 5 | 0 << 3 | 1 << 2;  // acmod 2, dsurmod 0, lfeon 1
        if (swapped) {
            for (size_t j = 0; j + 1 < f.size(); j += 2) std::swap(f[j], f[j + 1]);
        }
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Packs and packets of a system (MPEG-1) or program (MPEG-2) stream.
class ProgramBuilder {
  public:
    explicit ProgramBuilder(bool mpeg2) : mpeg2_(mpeg2) {}

    ProgramBuilder& Pack() {
        if (mpeg2_)
            bytes_.insert(bytes_.end(), {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8});
        else
            bytes_.insert(bytes_.end(), {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91});
        return *this;
    }
    // A system header listing the stream identifiers (B8 / B9 for all audio / all video).
    ProgramBuilder& SystemHeader(const Bytes& ids) {
        const size_t length = 6 + 3 * ids.size();
        bytes_.insert(bytes_.end(), {0, 0, 1, 0xBB, static_cast<uint8_t>(length >> 8),
                                     static_cast<uint8_t>(length), 0x80, 0x1B, 0x91, 0x04, 0xE1,
                                     0xFF});
        for (uint8_t id : ids) bytes_.insert(bytes_.end(), {id, 0xE0, 0x20});
        return *this;
    }
    // A packet with a PTS; private stream 1 payloads carry their own sub-stream header.
    ProgramBuilder& Packet(uint8_t id, const Bytes& payload) {
        Bytes header;
        if (id == 0xBF || id == 0xBE) {
        } else if (mpeg2_) {
            header = {0x81, 0x80, 5, 0x21, 0, 1, 0, 1};
        } else {
            header = {0x21, 0, 1, 0, 1};
        }
        const size_t length = header.size() + payload.size();
        bytes_.insert(bytes_.end(), {0, 0, 1, id, static_cast<uint8_t>(length >> 8),
                                     static_cast<uint8_t>(length)});
        bytes_.insert(bytes_.end(), header.begin(), header.end());
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return *this;
    }
    ProgramBuilder& Raw(const Bytes& raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    ProgramBuilder& End() { return Raw({0, 0, 1, 0xB9}); }
    const Bytes& Get() const { return bytes_; }

  private:
    bool mpeg2_;
    Bytes bytes_;
};

// A DVD linear-PCM packet payload: sub-stream A0 + index, frame count, pointer, audio header
// (48 kHz, 16 bits, stereo; dynamic range 0x80), then the sample bytes.
inline Bytes LinearPCMPayload(uint8_t index, const Bytes& samples) {
    Bytes p = {static_cast<uint8_t>(0xA0 + index), 1, 0, 4, 0x00, 0x01, 0x80};
    p.insert(p.end(), samples.begin(), samples.end());
    return p;
}

// A RIFF file of the given form with one "data" chunk (and a 16-byte "fmt " chunk before it).
inline Bytes Riff(const char* form, const Bytes& format, const Bytes& data) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    b.insert(b.end(), form, form + 4);
    if (!format.empty()) {
        b.insert(b.end(), {'f', 'm', 't', ' ', static_cast<uint8_t>(format.size()), 0, 0, 0});
        b.insert(b.end(), format.begin(), format.end());
    }
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>((b.size() - 8) >> (8 * i));
    return b;
}

// A WAVE file of 48 kHz 16-bit stereo samples.
inline Bytes Wave48kStereo(const Bytes& samples) {
    return Riff("WAVE", {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0}, samples);
}

// Splits data into pieces of at most size bytes.
inline std::vector<Bytes> Pieces(const Bytes& data, size_t size) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < data.size(); at += size)
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + size)));
    return out;
}

}  // namespace demux_test
