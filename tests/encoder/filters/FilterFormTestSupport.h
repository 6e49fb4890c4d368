// Sources for the filter dialogs' tests: an uncompressed AVI that ffmpeg makes, a WAVE that sox
// makes, and ffmpeg's own decode of one frame to compare pictures with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/avi/AVIReaders.h"
#include "Library/codec/WaveReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/Forms.h"
#include "tests/platform/win32/TempFolder.h"

namespace filterform_test {

inline bool HaveTools() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") == 0;
}

inline void RegisterReaders() {
    Application.operator->();
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    RegisterAVIReaders();
    RegisterWaveReader();
    EnableSequenceOpenMode = false;
}

// testsrc2 as uncompressed bgr24 in an AVI.
inline std::string MakeVideo(const TempFolder& dir, int width, int height, int rate, int frames) {
    const std::string path = dir.File("v.avi");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                std::to_string(width) + "x" + std::to_string(height) +
                                ":rate=" + std::to_string(rate) + " -frames:v " +
                                std::to_string(frames) + " -c:v rawvideo -pix_fmt bgr24 '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

// A 16-bit mono sine at 8000 Hz.
inline std::string MakeAudio(const TempFolder& dir, double seconds) {
    const std::string path = dir.File("a.wav");
    const std::string command = "sox -q -n -r 8000 -c 1 -b 16 '" + path + "' synth " +
                                std::to_string(seconds) + " sine 440 vol 0.5";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

// Frame k of the file as ffmpeg decodes it: rows top first, 3 bytes a pixel.
inline std::vector<uint8_t> FfmpegFrame(const TempFolder& dir, const std::string& file, int64_t k) {
    const std::string out = dir.File("frame.raw");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + file +
                                "' -vf 'select=eq(n\\," + std::to_string(k) +
                                ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string data = ReadWholeFile(out);
    std::remove(out.c_str());
    return std::vector<uint8_t>(data.begin(), data.end());
}

inline std::vector<uint8_t> Rows(const TDIB& picture) {
    std::vector<uint8_t> out;
    const size_t row = static_cast<size_t>(picture.Width()) * 3;
    for (int32_t y = 0; y < picture.Height(); ++y)
        out.insert(out.end(), picture.ScanLine(y), picture.ScanLine(y) + row);
    return out;
}

}  // namespace filterform_test
