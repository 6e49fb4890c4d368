// The CD-XA view against a real VideoCD image: an MPEG-1 file made by ffmpeg is laid out by
// vcdimager, and the view of the image must hold that file's packs, byte for byte, in the
// sectors vcdimager marked as Form 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Library/stream/LargeCDXAExtractDataStream.h"
#include "Library/stream/LargeFileStream.h"
#include "StreamTestUtil.h"

namespace {

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TLargeCDXAExtractDataStreamInterop, ViewOfAVideoCDImageHoldsTheMPEGPacks) {
    if (!HaveTool("ffmpeg") || !HaveTool("vcdimager"))
        GTEST_SKIP() << "ffmpeg or vcdimager missing";
    stream_test::ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string mpg = dir.File("in.mpg"), bin = dir.File("vcd.bin"),
                      cue = dir.File("vcd.cue");
    const std::string make =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=352x240:rate=29.97 "
        "-f lavfi -i sine=frequency=1000:sample_rate=44100 -t 2 -target ntsc-vcd '" +
        mpg + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string image =
        "vcdimager -t vcd2 -c '" + cue + "' -b '" + bin + "' '" + mpg + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(image.c_str()), 0);

    const std::vector<uint8_t> packs = FileBytes(mpg);
    const std::vector<uint8_t> raw = FileBytes(bin);
    ASSERT_EQ(packs.size() % 2324, 0u) << "a VideoCD MPEG file is made of 2324-byte packs";
    ASSERT_EQ(raw.size() % 2352, 0u);

    TLargeFileStream file(Utf8ToWide(bin), 0, 0x20);
    TLargeCDXAExtractDataStream view(file);
    ASSERT_EQ(view.GetSize(), static_cast<int64_t>(raw.size() / 2352 * 2324));

    // The track's first pack: the first sector whose user data is the file's first pack.
    int64_t first = -1;
    std::vector<uint8_t> sector(2324);
    for (int64_t s = 0; s * 2324 < view.GetSize(); ++s) {
        view.SetPosition(s * 2324);
        view.ReadBuffer(sector.data(), 2324);
        if (std::equal(sector.begin(), sector.end(), packs.begin())) {
            first = s;
            break;
        }
    }
    ASSERT_GE(first, 0) << "the MPEG track was not found in the view";

    // Read it back in odd chunks that straddle sector boundaries.
    view.SetPosition(first * 2324);
    std::vector<uint8_t> track(packs.size());
    size_t done = 0;
    while (done < track.size()) {
        const auto n = static_cast<int32_t>(std::min<size_t>(3001, track.size() - done));
        ASSERT_EQ(view.Read(track.data() + done, n), n);
        done += static_cast<size_t>(n);
    }
    EXPECT_EQ(track, packs);

    // vcdimager's own subheaders: every sector of the track is Form 2 (submode bit 5).
    const auto sectors = static_cast<int64_t>(packs.size() / 2324);
    for (int64_t s = first; s < first + sectors; ++s)
        ASSERT_TRUE(raw[static_cast<size_t>(s * 2352 + 16 + 2)] & 0x20) << "sector " << s;
}

}  // namespace
