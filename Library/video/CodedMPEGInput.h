// Splicing of already coded MPEG video (TMPEGVideoEncoder_Image of format 256) into the video
// encoder's output without decoding it.
//
// The piece is cut into syntax units at start codes; sequence headers and sequence extensions
// get the encoder's own parameters (the matrices stay), the encoder's sequence display extension
// replaces the piece's, temporal references are renumbered within the encoder's GOPs, time codes
// continue the encoder's clock, closed_gop / broken_link follow what the GOP really references,
// vbv_delay and stuffing come from the encoder's buffer model, and user data, sequence errors
// and sequence ends are dropped. The encoder's counters advance as if it had coded the pictures.
//
// Nothing is validated: a piece that is not MPEG video is split and written as far as its start
// codes allow, and a piece that does not match the encoder's size, rate or profile gives a
// non-conforming stream. Reads never go past the piece (a header cut short is left as it is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TMPEGVideoEncoder;

// One syntax unit of a coded piece.
struct TCodedMPEGUnit {
    size_t Start = 0;     // offset of the unit's first byte in the piece
    size_t Length = 0;    // bytes up to the next unit
    size_t Stuffing = 0;  // trailing zero bytes beyond the first 24 of the run
};

// Units start at the prefix 00 00 01 followed by 0x00, 0x01, 0xB2, 0xB3, 0xB4, 0xB5, 0xB7 or 0xB8
// (other slice codes stay inside their picture's unit); bytes before the first such start code
// form a unit of their own.
std::vector<TCodedMPEGUnit> SplitCodedMPEGUnits(const uint8_t* data, size_t size);

// Splices the piece into Encoder's output (the body of AnalyzeImage / EncodeImage for format 256).
void SpliceCodedMPEG(TMPEGVideoEncoder& encoder, const uint8_t* data, size_t size);
