// The record each entry of the MPEG tools window's three lists carries. Each list fills only
// the fields it needs; the lists' deletion handler frees the record with its entry.
#pragma once

#include <cstdint>
#include <string>

struct TMPEGListItem {
    // Multiplex and merge lists: the source's full path. De-multiplex list: the proposed output
    // name, without a folder.
    std::string FileName;
    bool RawStream = false;  // not an elementary stream the encoder can write
    uint8_t Kind = 0;        // stream_kind of the stream
    uint8_t MuxStreamId = 0;      // always 0: the multiplexer chooses
    uint8_t MuxSubstreamId = 0;   // always 0
    uint8_t SourceStreamId = 0;   // the stream's identifiers inside its source file
    uint8_t SourceSubstreamId = 0;
    uint16_t StreamKey = 0;       // the demultiplexer's packet key
    int32_t ElementaryIndex = -1;  // number among the streams of its kind; -1 when none
    std::string Description;
    std::string OutputSuffix;  // ending that replaces the input's extension
    std::string Filter;        // file-dialog filter for saving the stream
    std::string StreamName;
    long double StartTime = 0;  // seconds from the file's start
    long double EndTime = -1;   // seconds; -1 is the end of the file
    bool DeleteMark = false;    // removal mark of the automatic correction
};

// Video kinds 0, audio kinds 1, neither 2; by stream_kind 0 to 4.
inline constexpr uint8_t StreamKindCategory[5] = {0, 1, 1, 1, 2};
