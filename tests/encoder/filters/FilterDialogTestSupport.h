// Sources made by ffmpeg and sox for the filter dialogs' tests, the frames ffmpeg itself
// decodes from them, and picture comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/codec/WaveReader.h"
#include "Library/job/EncodeJob.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/Forms.h"
#include "tests/platform/win32/TempFolder.h"

namespace filtertest {

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Rows of a 24-bit picture, top first, without padding.
inline std::vector<uint8_t> Rows(const TDIB& picture) {
    std::vector<uint8_t> out;
    const size_t row = static_cast<size_t>(picture.Width()) * 3;
    for (int32_t y = 0; y < picture.Height(); ++y)
        out.insert(out.end(), picture.ScanLine(y), picture.ScanLine(y) + row);
    return out;
}

inline void FromRows(TDIB& picture, int width, int height, const std::vector<uint8_t>& rows) {
    picture.SetSize(width, height, 24, true);
    for (int y = 0; y < height; ++y)
        std::copy_n(rows.begin() + static_cast<ptrdiff_t>(y) * width * 3, width * 3,
                    picture.ScanLine(y));
}

// Luma PSNR in dB of two pictures of equal size given as BGR rows (infinite when equal).
inline double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
        const double ya = 0.114 * a[i] + 0.587 * a[i + 1] + 0.299 * a[i + 2];
        const double yb = 0.114 * b[i] + 0.587 * b[i + 1] + 0.299 * b[i + 2];
        sum += (ya - yb) * (ya - yb);
    }
    const double mse = sum / static_cast<double>(a.size() / 3);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

class FilterDialogTest : public testing::Test {
  protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    void SetUp() override {
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is missing";
        Application.operator->();
        Application->SetFailUnansweredModal(true);
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        RegisterWaveReader();
        EnableSequenceOpenMode = false;
    }
    void TearDown() override {
        EnableSequenceOpenMode = true;
        Application->ClearModalAnswers();
        Screen->ClearGeometryForTesting();
    }
    // An uncompressed 24-bit AVI of moving test pictures with grain, at 29.97 frames a second.
    std::string MakeClip(const std::string& name, int frames, int width = kWidth,
                         int height = kHeight) {
        const std::string path = dir_.File(name);
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
            std::to_string(width) + "x" + std::to_string(height) +
            ":rate=30000/1001 -frames:v " + std::to_string(frames) +
            " -vf noise=alls=24:allf=t -c:v rawvideo -pix_fmt bgr24 '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    std::string MakeWave(const std::string& name, double seconds) {
        const std::string path = dir_.File(name);
        if (!HaveTool("sox")) return path;
        const std::string command = "sox -n -r 48000 -c 2 -b 16 '" + path + "' synth " +
                                    std::to_string(seconds) + " sine 440 vol 0.5";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    // Frame k of the file as ffmpeg decodes it: BGR rows, top first.
    std::vector<uint8_t> Decode(const std::string& file, int64_t k, int width = kWidth,
                                int height = kHeight) {
        const std::string out = dir_.File("frame.raw");
        const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + file +
                                    "' -vf 'select=eq(n\\," + std::to_string(k) +
                                    ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string data = ReadWholeFile(out);
        EXPECT_EQ(data.size(), static_cast<size_t>(width) * height * 3);
        return std::vector<uint8_t>(data.begin(), data.end());
    }
    // A job whose first source names the clip and the wave, encoded at the clip's own size.
    void SetUpJob(const std::string& clip, const std::string& wave) {
        TMPEGEncodeJob_Source& source = job_.SourceList.at(0);
        source.Video.SourceFileName = clip;
        source.Audio.SourceFileName = wave;
        source.Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
        job_.MPEG().Video().Width = kWidth;
        job_.MPEG().Video().Height = kHeight;
    }
    TMPEGEncodeJob_Source& Source() { return job_.SourceList.at(0); }

    TempFolder dir_;
    TMPEGEncodeJob job_;
};

}  // namespace filtertest
