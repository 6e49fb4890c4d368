// Builds small AVI files byte by byte for the reader's edge cases: one video stream (frames of
// given sizes, key flags) and optionally one PCM stream, with an idx1 index whose offsets are
// relative to movi.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Turns a list of chunks and a few header overrides into the bytes of a complete AVI file. Build
// writes the header lists first, then the movi chunks while it gathers an index beside them, and
// appends that index last. Sizes not yet known are written as zero and patched later: OpenList
// hands back the list's position and CloseList fills in its size, so the two calls must pair up,
// inner lists before outer ones. The reader tests also use Put32 to overwrite fields of finished
// files.
class TAVIBuilder {
  public:
    struct Chunk {
        int stream;  // 0 video, 1 audio
        std::vector<uint8_t> data;
        bool key = true;
    };

    std::vector<Chunk> chunks;
    // Decides about the sound stream's header alone: chunks of stream 1 go into movi whatever it
    // says, so a test that adds them must set it too.
    bool withAudio = false;
    uint16_t audioBlock = 4;
    bool withIdx1 = true;
    uint32_t mainFlags = 0x10;
    // An override changes the length in the stream header, while the frame count in avih stays the
    // real one.
    uint32_t videoLength = 0;  // 0: the number of video chunks
    uint32_t audioLength = 0;  // 0: the samples of the audio chunks

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> f;
        const int streams = withAudio ? 2 : 1;
        uint32_t frames = 0, samples = 0;
        for (const auto& c : chunks) {
            if (c.stream == 0) ++frames;
            else samples += uint32_t(c.data.size()) / audioBlock;
        }
        Tag(f, "RIFF");
        const size_t riffSize = f.size();
        U32(f, 0);
        Tag(f, "AVI ");
        const size_t hdrl = OpenList(f, "hdrl");
        Tag(f, "avih");
        U32(f, 56);
        // Fourteen values fill the 56 bytes just announced; those not listed are zero. The stream
        // count is the seventh, at byte 24 of the data.
        const uint32_t avih[14] = {40000, 0, 0, mainFlags, frames, 0, uint32_t(streams), 0, 4, 2};
        for (uint32_t v : avih) U32(f, v);
        {
            const size_t strl = OpenList(f, "strl");
            StreamHeader(f, "vids", 1, 25, videoLength ? videoLength : frames, 0);
            Tag(f, "strf");
            U32(f, 40);
            const uint32_t bi[10] = {40, 4, 2, 0x00180001, 0, 24, 0, 0, 0, 0};
            for (uint32_t v : bi) U32(f, v);
            CloseList(f, strl);
        }
        if (withAudio) {
            const size_t strl = OpenList(f, "strl");
            // Rate over scale gives samples per second: with 4-byte blocks, 176,400 / 4 = 44,100.
            StreamHeader(f, "auds", audioBlock, 44100u * audioBlock, audioLength ? audioLength : samples,
                         audioBlock);
            Tag(f, "strf");
            U32(f, 16);
            U16(f, 1);
            U16(f, uint16_t(audioBlock / 2));
            U32(f, 44100);
            U32(f, 44100u * audioBlock);
            U16(f, audioBlock);
            U16(f, 16);
            CloseList(f, strl);
        }
        CloseList(f, hdrl);
        const size_t movi = OpenList(f, "movi");
        // Index offsets count from the characters "movi", 8 bytes into the list, so the first
        // chunk has offset 4.
        const size_t moviType = movi + 8;
        std::vector<uint8_t> idx;
        for (const auto& c : chunks) {
            const char* id = c.stream == 0 ? "00dc" : "01wb";
            // The entry is made before the chunk is appended, while f.size() is still the position
            // of the chunk's header.
            Tag(idx, id);
            U32(idx, c.key ? 0x10 : 0);
            U32(idx, uint32_t(f.size() - moviType));
            U32(idx, uint32_t(c.data.size()));
            Tag(f, id);
            U32(f, uint32_t(c.data.size()));
            f.insert(f.end(), c.data.begin(), c.data.end());
            // Keeps the next chunk at an even distance; the pad byte is not part of the chunk's
            // recorded size.
            if (c.data.size() & 1) f.push_back(0);
        }
        CloseList(f, movi);
        if (withIdx1) {
            Tag(f, "idx1");
            U32(f, uint32_t(idx.size()));
            f.insert(f.end(), idx.begin(), idx.end());
        }
        Put32(f, riffSize, uint32_t(f.size() - 8));
        return f;
    }

    static void Tag(std::vector<uint8_t>& f, const char* t) { f.insert(f.end(), t, t + 4); }
    static void U16(std::vector<uint8_t>& f, uint16_t v) {
        f.push_back(uint8_t(v));
        f.push_back(uint8_t(v >> 8));
    }
    static void U32(std::vector<uint8_t>& f, uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    }
    static void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

  private:
    static size_t OpenList(std::vector<uint8_t>& f, const char* type) {
        const size_t at = f.size();
        Tag(f, "LIST");
        U32(f, 0);
        Tag(f, type);
        return at;
    }
    static void CloseList(std::vector<uint8_t>& f, size_t at) {
        // The size leaves out "LIST" and the size field itself but counts the type, so an empty
        // list has size 4.
        Put32(f, at + 4, uint32_t(f.size() - at - 8));
    }
    static void StreamHeader(std::vector<uint8_t>& f, const char* type, uint32_t scale, uint32_t rate,
                             uint32_t length, uint32_t sampleSize) {
        Tag(f, "strh");
        // Four bytes of type and thirteen 32-bit values: 4 + 52 = 56.
        U32(f, 56);
        Tag(f, type);
        U32(f, 0);  // handler
        U32(f, 0);  // flags
        U32(f, 0);  // priority, language
        U32(f, 0);  // initial frames
        U32(f, scale);
        U32(f, rate);
        U32(f, 0);
        U32(f, length);
        U32(f, 0);
        U32(f, 0xFFFFFFFF);
        U32(f, sampleSize);
        U32(f, 0);
        U32(f, 0);
    }
};
