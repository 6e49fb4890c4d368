// The packetizers of the audio kinds: MPEG audio layers I to III, Dolby Digital (also byte-
// swapped files, turned to normal byte order on the way, across chunk borders too) and the
// program's linear-PCM stream cut into frames of 1/600 s. Each access unit is one frame with a
// PTS from the running time; Dolby Digital and linear PCM write the DVD sub-stream header of
// private stream 1 into each packet.
//
// Errors (EMPEGSystemEncoderError): kIllegalAudioStream, kIllegalDolbyDigitalStream,
// kIllegalLinearPCMStream for headers that cannot be read, a first chunk without a frame, or a
// linear-PCM format the sub-stream header cannot describe.
#pragma once

#include <cstdint>

#include "Library/mux/PacketizerStream.h"

class TMPEGPacketizerStream_MPEGAudio : public TMPEGPacketizerStream {
  public:
    TMPEGPacketizerStream_MPEGAudio(TMultiplexEngine_MultiplexorBase* engine, bool deferred,
                                    TLargeRandomStream* source,
                                    const TMPEGSystemEncoder_StreamInfo& info);
    void Reset() override;
    void Prescan() override;
    void ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) override;

  private:
    bool first_ = true;
    int32_t frameRemaining_ = 0;
    int32_t prescanAvgBitRate_ = 0, prescanMaxBitRate_ = 0;
};

class TMPEGPacketizerStream_DolbyAC3 : public TMPEGPacketizerStream {
  public:
    TMPEGPacketizerStream_DolbyAC3(TMultiplexEngine_MultiplexorBase* engine, bool deferred,
                                   TLargeRandomStream* source,
                                   const TMPEGSystemEncoder_StreamInfo& info);
    void Reset() override;
    void Prescan() override;
    void ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) override;
    int32_t GetSubstreamHeaderSize() override { return 3; }
    void WriteSubstreamHeader(const uint8_t* payload, int32_t count, uint8_t* header) override;

  private:
    // Exchanges the bytes of the current frame's words from Pos on, reaching into the look-ahead
    // for a word that straddles the chunk's end; answers true when the look-ahead changed.
    bool SwapWords(TPacketizerChunk& chunk, int32_t pos, int32_t end);

    bool first_ = true;
    int32_t frameRemaining_ = 0;
    bool swapped_ = false;
    int32_t swapRemaining_ = 0;
    int32_t swapResume_ = 0;  // where the next chunk's swapping resumes (0 or 1)
    int32_t prescanAvgBitRate_ = 0, prescanMaxBitRate_ = 0;
};

class TMPEGPacketizerStream_LinearPCM : public TMPEGPacketizerStream {
  public:
    TMPEGPacketizerStream_LinearPCM(TMultiplexEngine_MultiplexorBase* engine, bool deferred,
                                    TLargeRandomStream* source,
                                    const TMPEGSystemEncoder_StreamInfo& info);
    void Reset() override;
    void Prescan() override;
    void ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) override;
    // Whole pairs of sample frames.
    int32_t AlignPayload(int32_t count) override;
    int32_t GetSubstreamHeaderSize() override { return 6; }
    void WriteSubstreamHeader(const uint8_t* payload, int32_t count, uint8_t* header) override;

  private:
    void TakeHeader(const uint8_t* header);

    uint8_t header_[20] = {};
    bool headerValid_ = false;
    bool firstChunk_ = true;
    int32_t frameBytes_ = 0;
    int32_t framesPerSecond_ = 600;
    int32_t frameRemaining_ = 0;
    int32_t prescanAvgBitRate_ = 0, prescanMaxBitRate_ = 0;
};
