// Shared pieces of the multiplexer tests: synthetic elementary streams (video headers, MPEG
// audio, AC-3 and linear-PCM frames) and a reader of the system streams we write that records
// every pack and packet as written, field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/wave/LinearPCMFormat.h"

namespace mux_test {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A sequence header: size, aspect 1, frame-rate code, bit rate in 400 bit/s units (0x3FFFF for
// variable), VBV size in 2048-byte units.
inline void AppendSequenceHeader(Bytes& out, int rateCode, uint32_t bitRate, uint32_t vbv,
                                 int width = 352, int height = 288) {
    Append(out, {0, 0, 1, 0xB3});
    out.push_back(static_cast<uint8_t>(width >> 4));
    out.push_back(static_cast<uint8_t>(((width & 15) << 4) | (height >> 8)));
    out.push_back(static_cast<uint8_t>(height));
    out.push_back(static_cast<uint8_t>(0x10 | rateCode));
    // bit_rate(18) marker(1) vbv(10) constrained(1) load matrices(2)
    const uint64_t bits = (uint64_t{bitRate} << 14) | (1u << 13) | (uint64_t{vbv} << 3);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

inline void AppendGop(Bytes& out) { Append(out, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00}); }

// A picture header of temporal reference T and type Y (1 I, 2 P, 3 B), an optional picture
// coding extension, one slice start and Filler bytes of 0x55.
inline void AppendPicture(Bytes& out, int t, int y, int filler, bool codingExtension = false,
                          int structure = 3, bool repeatFirstField = false) {
    Append(out, {0, 0, 1, 0x00});
    out.push_back(static_cast<uint8_t>(t >> 2));
    out.push_back(static_cast<uint8_t>(((t & 3) << 6) | (y << 3)));
    Append(out, {0xFF, 0xF8});
    if (codingExtension) {
        // id 8, f_codes 0xFFFF, intra_dc 0, structure, tff 0, frame_pred 1, ..., rff
        Append(out, {0, 0, 1, 0xB5});
        const uint32_t bits = (8u << 28) | (0xFFFFu << 12) | (uint32_t(structure) << 8) |
                              (1u << 6) | (repeatFirstField ? 1u << 1 : 0u);
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        out.push_back(0x80);
    }
    Append(out, {0, 0, 1, 0x01});
    out.insert(out.end(), static_cast<size_t>(filler), 0x55);
}

// MPEG audio frames (ID bit, layer code 2 = layer II) filled with zero bits (silence).
inline Bytes MPEGAudioFrames(int count, int id, int rateIndex, int freqIndex, int frameBytes) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(frameBytes), 0);
        out[at] = 0xFF;
        out[at + 1] = static_cast<uint8_t>(0xF0 | (id << 3) | (2 << 1) | 1);
        out[at + 2] = static_cast<uint8_t>((rateIndex << 4) | (freqIndex << 2));
        out[at + 3] = 0xC0;  // single channel
    }
    return out;
}

// AC-3 sync frames of 48 kHz and frmsizecod Code (frame bytes 2 x words); bodies count up.
inline Bytes DolbyFrames(int count, int code, int frameBytes, bool swapped) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes f(static_cast<size_t>(frameBytes));
        for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<uint8_t>(k * 7 + i);
        f[0] = 0x0B;
        f[1] = 0x77;
        f[4] = static_cast<uint8_t>(code);  // fscod 0 (48 kHz)
        if (swapped)
            for (size_t k = 0; k + 1 < f.size(); k += 2) std::swap(f[k], f[k + 1]);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

inline Bytes LinearPCMStream(uint32_t rate, int channels, int bits, size_t dataBytes) {
    const TLinearPCMStreamHeader h = MakeLinearPCMStreamHeader(
        static_cast<uint8_t>(bits), rate, static_cast<uint8_t>(channels));
    Bytes out(h.begin(), h.end());
    for (size_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<uint8_t>(i * 13));
    return out;
}

struct TPacket {
    int64_t PackOffset = 0;  // file offset of the pack that holds it
    int32_t PackIndex = 0;
    int64_t Scr = -1;        // 90 kHz
    uint8_t StreamId = 0;
    int32_t Length = 0;      // whole packet, start code included
    int32_t Stuffing = 0;
    bool HasBuffer = false;
    int32_t BufferScale = 0, BufferBound = 0;
    int64_t PTS = -1, DTS = -1;
    Bytes Payload;  // private stream 1: sub-stream identifier and header included
};

struct TSystemStream {
    bool MPEG2 = false;
    std::vector<int64_t> PackOffsets;
    std::vector<TPacket> Packets;       // every packet but padding
    std::vector<TPacket> Padding;       // padding packets
    std::vector<Bytes> SystemHeaders;   // whole headers
    int EndCodes = 0;
    int64_t ZeroGapBytes = 0;  // bytes between packs (VideoCD audio sectors)

    // The concatenated payloads of one stream, and for each payload byte the pack index.
    Bytes Elementary(uint8_t id, std::vector<int32_t>* packOf = nullptr, int skip = 0) const {
        Bytes out;
        for (const TPacket& p : Packets) {
            if (p.StreamId != id) continue;
            out.insert(out.end(), p.Payload.begin() + skip, p.Payload.end());
            if (packOf) packOf->insert(packOf->end(), p.Payload.size() - skip, p.PackIndex);
        }
        return out;
    }
};

inline int64_t ReadStamp(const uint8_t* p) {
    return (int64_t{(p[0] >> 1) & 7} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
           (int64_t{p[3]} << 7) | (p[4] >> 1);
}

inline TSystemStream ParseSystemStream(const Bytes& d) {
    TSystemStream s;
    size_t i = 0;
    int64_t scr = -1;
    int64_t packOffset = -1;
    const auto need = [&](size_t n) {
        if (i + n > d.size()) throw std::runtime_error("truncated at " + std::to_string(i));
    };
    while (i < d.size()) {
        if (d.size() - i < 4 || d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) {
            if (d[i] != 0) throw std::runtime_error("stray byte at " + std::to_string(i));
            ++s.ZeroGapBytes;
            ++i;
            continue;
        }
        const uint8_t code = d[i + 3];
        if (code == 0xBA) {
            packOffset = static_cast<int64_t>(i);
            s.PackOffsets.push_back(packOffset);
            need(14);
            if ((d[i + 4] & 0xC0) == 0x40) {
                s.MPEG2 = true;
                const uint8_t* p = &d[i + 4];
                const int64_t base = (int64_t{(p[0] >> 3) & 7} << 30) | (int64_t{p[0] & 3} << 28) |
                                     (int64_t{p[1]} << 20) | (int64_t{p[2] >> 3} << 15) |
                                     (int64_t{p[2] & 3} << 13) | (int64_t{p[3]} << 5) | (p[4] >> 3);
                scr = base;
                i += 14 + (d[i + 13] & 7);
            } else {
                scr = ReadStamp(&d[i + 4]);
                i += 12;
            }
            continue;
        }
        if (code == 0xB9) {
            ++s.EndCodes;
            i += 4;
            continue;
        }
        need(6);
        const int32_t length = (d[i + 4] << 8) | d[i + 5];
        need(6 + static_cast<size_t>(length));
        if (code == 0xBB) {
            s.SystemHeaders.emplace_back(d.begin() + i, d.begin() + i + 6 + length);
            i += 6 + static_cast<size_t>(length);
            continue;
        }
        TPacket pk;
        pk.PackOffset = packOffset;
        pk.PackIndex = static_cast<int32_t>(s.PackOffsets.size()) - 1;
        pk.Scr = scr;
        pk.StreamId = code;
        pk.Length = 6 + length;
        const size_t end = i + 6 + static_cast<size_t>(length);
        size_t j = i + 6;
        if (code == 0xBE) {
            s.Padding.push_back(pk);
            i = end;
            continue;
        }
        if (s.MPEG2) {
            const int flags = d[j + 1] >> 6;
            const bool ext = d[j + 1] & 1;
            const int headerLength = d[j + 2];
            size_t k = j + 3;
            if (flags >= 2) pk.PTS = ReadStamp(&d[k]), k += 5;
            if (flags == 3) pk.DTS = ReadStamp(&d[k]), k += 5;
            if (ext) {
                pk.HasBuffer = (d[k] & 0x10) != 0;
                pk.BufferScale = (d[k + 1] >> 5) & 1;
                pk.BufferBound = ((d[k + 1] & 0x1F) << 8) | d[k + 2];
                k += 3;
            }
            pk.Stuffing = static_cast<int32_t>(j + 3 + headerLength - k);
            j += 3 + static_cast<size_t>(headerLength);
        } else {
            while (d[j] == 0xFF) ++pk.Stuffing, ++j;
            if ((d[j] & 0xC0) == 0x40) {
                pk.HasBuffer = true;
                pk.BufferScale = (d[j] >> 5) & 1;
                pk.BufferBound = ((d[j] & 0x1F) << 8) | d[j + 1];
                j += 2;
            }
            if ((d[j] & 0xF0) == 0x20) {
                pk.PTS = ReadStamp(&d[j]);
                j += 5;
            } else if ((d[j] & 0xF0) == 0x30) {
                pk.PTS = ReadStamp(&d[j]);
                pk.DTS = ReadStamp(&d[j + 5]);
                j += 10;
            } else {
                ++j;  // 0F
            }
        }
        pk.Payload.assign(d.begin() + j, d.begin() + end);
        s.Packets.push_back(std::move(pk));
        i = end;
    }
    return s;
}

}  // namespace mux_test
