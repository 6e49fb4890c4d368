// One ffmpeg-made file read through each way of finding samples: its idx1 index (relative and
// absolute offsets), with AVIF_HASINDEX cleared, without any index, and copied by the AVI writer
// into an OpenDML file with ix## indexes. All give the same frames and sound, also backwards.
#include <gtest/gtest.h>

#include <cstring>

#include "Library/avi/AVIFileReader.h"
#include "Library/avi/AVIFileWriter.h"
#include "platform/vfw/Vfw.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/avi/AVIBuilder.h"
#include "tests/Library/avi/AVITestUtil.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// The search goes byte by byte and knows nothing of chunk borders. Writing the bound as i + 4 <=
// size keeps it right for buffers under four bytes, which give npos.
size_t Find(const std::vector<uint8_t>& b, const char* tag, size_t from = 0) {
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], tag, 4) == 0) return i;
    return std::string::npos;
}

// Each match is overwritten in place, so no byte moves and all chunk sizes and offsets in the file
// stay valid. The search goes on four bytes further, so it ends even if both tags are equal.
void Rename(std::vector<uint8_t>& b, const char* from, const char* to) {
    for (size_t at = Find(b, from); at != std::string::npos; at = Find(b, from, at + 4))
        std::memcpy(&b[at], to, 4);
}

// Frames are stored by frame number and sound by sample position, not in the order read, so a
// backwards pass compares directly with a forward one.
struct TContent {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> sound;
};

// Each call builds its own reader, so nothing cached by one pass can help or spoil the next.
TContent ReadAll(const std::vector<uint8_t>& file, bool backwards) {
    TLargeMemoryStream s;
    s.WriteBuffer(file.data(), int32_t(file.size()));
    TAVIFileReader r(s);
    TContent c;
    const int v = r.IndexOfStream(AVIFourCC("vids")), a = r.IndexOfStream(AVIFourCC("auds"));
    const int64_t frames = r.Streams[size_t(v)].Header.Length;
    c.frames.resize(size_t(frames));
    std::vector<uint8_t> buffer(1 << 20);
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t n = backwards ? frames - 1 - i : i;
        int64_t bytes = 0, samples = 0;
        EXPECT_TRUE(r.Read(v, n, 1, buffer.data(), int32_t(buffer.size()), bytes, samples)) << n;
        c.frames[size_t(n)].assign(buffer.begin(), buffer.begin() + bytes);
    }
    const int64_t total = r.Streams[size_t(a)].Header.Length;
    const uint32_t block = r.Streams[size_t(a)].BlockSize;
    c.sound.resize(size_t(total) * block);
    const int64_t step = 1000;
    for (int64_t i = 0; i < total; i += step) {
        // Backwards, the pieces are cut from the end and the short one comes last, at position 0.
        // With total 2500 the reads are 1500 to 2500, 500 to 1500, then 0 to 500, where count is
        // 2500 - 2000 - 0.
        const int64_t at = backwards ? std::max<int64_t>(0, total - i - step) : i;
        const int64_t count = backwards ? total - i - at : std::min(step, total - at);
        int64_t bytes = 0, samples = 0;
        EXPECT_TRUE(r.Read(a, at, count, c.sound.data() + at * block, int32_t(count * block),
                           bytes, samples));
        // The pieces never reach past the stream's length, so a read that gives fewer samples than
        // asked is an error here, not the end of the sound.
        EXPECT_EQ(samples, count);
    }
    return c;
}

// The same chunks copied by the AVI writer: an OpenDML file with ix## indexes.
std::vector<uint8_t> CopyAsOpenDML(const std::vector<uint8_t>& file, const std::string& path) {
    TLargeMemoryStream s;
    s.WriteBuffer(file.data(), int32_t(file.size()));
    TAVIFileReader r(s);
    {
        // The writer has a block of its own, so it is finished and destroyed before Bytes reads
        // the file back.
        TAVIFileWriter w(Utf8ToWide(path));
        // Streams are added in the reader's order, so the stream numbers found in the reader below
        // also address the writer's streams.
        for (uint32_t i = 0; i < r.StreamCount; ++i) {
            const TAVIStreamHeader& h = r.Streams[i].Header;
            AVISTREAMINFOW info{};
            info.fccType = h.Type;
            info.fccHandler = h.Handler;
            info.dwScale = h.Scale;
            info.dwRate = h.Rate;
            info.dwSampleSize = h.SampleSize;
            info.dwSuggestedBufferSize = h.SuggestedBufferSize;
            info.rcRight = h.Right;
            info.rcBottom = h.Bottom;
            w.AddStream(info);
            w.SetStreamFormat(int(i), r.Streams[i].Format.data(), int32_t(r.Streams[i].Format.size()));
        }
        const int v = r.IndexOfStream(AVIFourCC("vids")), a = r.IndexOfStream(AVIFourCC("auds"));
        const uint32_t block = r.Streams[size_t(a)].BlockSize;
        std::vector<uint8_t> buffer(1 << 20);
        int64_t sample = 0;
        for (int64_t f = 0; f < r.Streams[size_t(v)].Header.Length; ++f) {
            int64_t bytes = 0, samples = 0;
            r.Read(v, f, 1, buffer.data(), int32_t(buffer.size()), bytes, samples);
            w.WriteChunk(v, true, uint32_t(bytes), buffer.data(), 1);
            // The clip has 882 samples per video frame (22050 / 25), so 441 interleaves only half
            // of the sound. The loop after the frames writes the rest in larger chunks.
            r.Read(a, sample, 441, buffer.data(), int32_t(buffer.size()), bytes, samples);
            if (samples > 0) w.WriteChunk(a, true, uint32_t(bytes), buffer.data(), samples);
            // The position moves by what was really read, so a short read leaves no gap or overlap
            // in the copied sound.
            sample += samples;
        }
        int64_t bytes = 0, samples = 0;
        while (r.Read(a, sample, 4410, buffer.data(), int32_t(buffer.size()), bytes, samples)) {
            w.WriteChunk(a, true, uint32_t(samples * block), buffer.data(), samples);
            sample += samples;
        }
        w.Finish();
    }
    return Bytes(path);
}

TEST(AVIIndexVariants, EveryMethodGivesTheSameSamples) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempFolder dir;
    const std::string path = dir.File("a.avi");
    // Two seconds give about 50 pictures and 44100 mono 16-bit samples, or 88200 bytes of sound.
    // The lower limits of 40 frames and 80000 bytes checked below rest on this.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                       "sine=frequency=300:sample_rate=22050 -t 2 -c:v mjpeg -g 1 -c:a pcm_s16le "
                       "'" + path + "'"));
    // ffmpeg writes idx1 (its OpenDML indexes only for files past one RIFF).
    const std::vector<uint8_t> idx1 = Bytes(path);
    std::vector<uint8_t> absolute = idx1;
    {
        const size_t movi = Find(absolute, "movi");
        const size_t index = Find(absolute, "idx1");
        ASSERT_NE(index, std::string::npos);
        uint32_t size;
        std::memcpy(&size, &absolute[index + 4], 4);
        // The entries start after the 8-byte chunk header and take 16 bytes each, with the offset
        // at byte 8. Adding the position of the movi tag turns an offset counted from that tag
        // into one counted from the start of the file.
        for (size_t e = index + 8; e + 16 <= index + 8 + size; e += 16) {
            uint32_t offset;
            std::memcpy(&offset, &absolute[e + 8], 4);
            TAVIBuilder::Put32(absolute, e + 8, offset + uint32_t(movi));
        }
    }
    std::vector<uint8_t> cleared = idx1;
    {
        const size_t avih = Find(cleared, "avih");
        // Past the 8-byte chunk header, the flags are the fourth 32-bit field of avih, at byte 12.
        // AVIF_HASINDEX is in their lowest byte, so one byte is enough. The idx1 chunk itself
        // stays in the file.
        cleared[avih + 8 + 12] &= uint8_t(~0x10);
    }
    std::vector<uint8_t> none = idx1;
    // Only the tag changes, so the old index becomes a padding chunk of the same size and the
    // samples must be found without it.
    Rename(none, "idx1", "JUNK");
    const std::vector<uint8_t> odml = CopyAsOpenDML(idx1, dir.File("odml.avi"));
    // Without this check a copy lacking ix## chunks could still pass, and the OpenDML case would
    // prove nothing.
    ASSERT_NE(Find(odml, "ix00"), std::string::npos);

    const TContent reference = ReadAll(idx1, false);
    ASSERT_GT(reference.frames.size(), 40u);
    ASSERT_GT(reference.sound.size(), 80000u);
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
    } variants[] = {{"OpenDML", &odml}, {"idx1", &idx1}, {"absolute idx1", &absolute},
                    {"flag cleared", &cleared}, {"no index", &none}};
    for (const auto& v : variants) {
        for (bool backwards : {false, true}) {
            SCOPED_TRACE(std::string(v.name) + (backwards ? " backwards" : ""));
            const TContent c = ReadAll(*v.bytes, backwards);
            // Comparing with == inside EXPECT_TRUE keeps a failure from printing whole pictures
            // and the sound.
            EXPECT_TRUE(c.frames == reference.frames);
            EXPECT_TRUE(c.sound == reference.sound);
        }
    }
}

}  // namespace
