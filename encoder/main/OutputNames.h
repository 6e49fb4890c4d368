// Output file names of a job and the check that keeps them off the job's own sources.
#pragma once

#include <string>
#include <vector>

#include "Library/codec/VFWVideoEncoder.h"
#include "Library/job/EncodeJob.h"

struct TOutputNames {
    std::string Video;  // empty when the stream type has no video
    std::string Audio;  // equal to Video when one file holds both
};

// ES (Video+Audio) writes two files named after OutputFileName with the video and audio
// settings' extensions; every other stream type writes OutputFileName alone.
TOutputNames GetMPEGOutputNames(const TMPEGEncodeJob& job);

// The source files of the job's first source ("mux://" removed), empty names left out.
std::vector<std::string> GetJobSourceFiles(const TMPEGEncodeJob& job);

// Raises EFCreateError "<output> is the same file as the input <source>" when an output is one
// of the job's source files (same device and inode, links followed), whether or not a reader
// holds it open now, and the platform's text when it is any other input open in this process.
// Runs before any output is created.
void CheckOutputsAgainstSources(const TMPEGEncodeJob& job, const std::vector<std::string>& outputs);

// Raises Exception "No folder name is included in the output file name." for a name without a
// folder part.
void CheckOutputFolder(const std::string& fileName);

// The output kind's name ("MPEG file", "AVI file", "WAVE file",
// "Sequence of BMP/PPM/TGA/JPG files"); empty for an unknown kind.
std::string GetOutputKindName(int kind);
// The output format of an output kind for lists and the result log: the settings summary
// (MPEG); "AVI file,  <video>, <audio>" (either part only when the other is off, "AVI file" for
// neither); "WAVE file,  <format>"; "Sequence BMP file,  WxH 24bit" (JPEG adds " Quality q%").
// Without a stored audio format the PCM format of the MPEG audio settings is described.
std::string GetOutputFormatText(const TMPEGEncodeJob& job, int outputType);
// The same for the job's own output kind.
std::string GetOutputFormatText(const TMPEGEncodeJob& job);

// The AVI configuration's codec choice to and from the codec information record.
void GetAVICodecInfo(const TMPEGEncodeJob_OutputConfig_AVI& config, TVFWVideoEncoder_CodecInfo& info);
void SetAVICodecInfo(TMPEGEncodeJob_OutputConfig_AVI& config, const TVFWVideoEncoder_CodecInfo& info);
