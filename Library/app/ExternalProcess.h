// The descriptions of outside command-line programs ("<program>.acf", ini syntax): which MPEG
// audio encoders and sampling-frequency converters the encoder can call, and how their command
// line is built from a job.
//
// File names enter the built parameter text quoted by the Windows command-line rules
// (QuoteCommandLineArgument), so the runner's splitter gives every name back whole; templates
// are expanded with Format, which refuses a template whose directives do not fit the value
// (EConvertError).
#pragma once

#include <cstdint>
#include <string>

#include "Library/wave/WaveExtensibleTypes.h"
#include "platform/vcl/IniFiles.h"

struct TExternalProcessInfo {
    uint8_t Kind = 0;  // 0 MPEG audio encoder, 1 sampling-frequency converter
    std::string ProgramFile;
    std::string DestFile;
    std::string SourceFile;
    uint8_t Layer = 0;              // 0, 1, 2 for layer I, II, III
    int32_t SamplingFrequency = 0;  // Hz
    uint8_t ChannelMode = 0;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t Reserved = 0;
    int32_t BitRate = 0;  // bit/s
    bool CalcCRC = false;
    bool OriginalFlag = false;
    bool CopyrightFlag = false;
    bool PrivateFlag = false;
    uint8_t Emphasis = 0;  // 0 none, 1 50/15 us, 2 CCITT J.17
    WAVEFORMATEX InputFormat{};
    int32_t OutputFrequency = 0;
    uint8_t InterfaceType = 0;  // 0 command line, 1 the encoder's own programming interface
    std::string Parameters;
    std::string DisplayName;
};

// The description file beside the program (GetProgramSideFileName(".acf")).
std::string GetExternalProcessFileName();

// Mode 0: one line "> name (pattern)" per program fitting Info's kind (and layer for an encoder),
// lines separated by "\r". Mode 1: an open-dialog filter of those programs, headed by the kind's
// entry and ended by "All Execute file (*.exe)|*.exe".
void GetExternalProcessList(const TExternalProcessInfo& info, uint8_t mode, std::string& text);
void GetExternalProcessList(TCustomIniFile& acf, const TExternalProcessInfo& info, uint8_t mode,
                            std::string& text);

// Finds the program's description, checks that it supports the job and builds Info.Parameters,
// Info.InterfaceType and Info.DisplayName. Raises Exception "%s can not be used as external
// encoder." (the program's file name) when no description fits the program or it lacks the
// method; returns false when the job's layer, frequencies or channels are not supported or the
// interface type is unknown.
bool PrepareExternalProcess(TExternalProcessInfo& info);
bool PrepareExternalProcess(TCustomIniFile& acf, TExternalProcessInfo& info);

// "CommandLine" -> 0, "GOGOAPI" -> 1 (ignoring case); false otherwise.
bool GetInterfaceType(std::string_view text, uint8_t& kind);
