// Sources made by ffmpeg for the data reader's tests, and a job over one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Library/job/EncodeJob.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "tests/platform/win32/TempFolder.h"

class JobReaderFixture : public testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        EnableSequenceOpenMode = false;
    }
    void TearDown() override { EnableSequenceOpenMode = true; }

    std::string Run(const std::string& args, const std::string& name) {
        const std::string path = dir_.File(name);
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + args + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // Lossless RGB at the given size and rate with a 1 kHz tone at 44.1 kHz.
    std::string MakeSource(const std::string& name, int width, int height, int rate, double seconds) {
        return Run("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                       std::to_string(height) + ":rate=" + std::to_string(rate) +
                       " -f lavfi -i sine=frequency=1000:sample_rate=44100 -t " +
                       std::to_string(seconds) + " -c:v ffv1 -pix_fmt bgr0 -c:a pcm_s16le",
                   name);
    }
    // A job whose output picture has the source's size, so frames are copied unscaled.
    void SetUpJob(TMPEGEncodeJob& job, const std::string& source, int width, int height) {
        job.SourceList.at(0).Video.SourceFileName = source;
        job.SourceList.at(0).Audio.SourceFileName = source;
        job.SourceList.at(0).Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
        job.MPEG().Video().Width = width;
        job.MPEG().Video().Height = height;
        job.MPEG().Audio().SamplingFrequency = 48000;
    }
    TempFolder dir_;
};
