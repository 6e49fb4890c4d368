// The core shared by the system-stream engines: the packetizer lists and the multiplexing
// phases (TMultiplexEngine_MultiplexorBase), and the clock, rates, decoder-buffer model and
// scheduler (TMultiplexEngine_MPEGSystemBase). The bytes of each pack come from the format
// operations of the derived engines.
//
// All arithmetic on the time line is 64-bit integer in 90 kHz ticks; floating point is used only
// for rates and buffer sizes at start-up. MultiplexAvailable runs with the engine lock held, on
// whichever thread wrote the data that made a packet possible.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/mux/MultiplexEngine.h"
#include "Library/mux/PacketizerStream.h"

class TMultiplexEngine_MultiplexorBase : public TMultiplexEngine {
  public:
    TMultiplexEngine_MultiplexorBase(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);
    // Destroys the packetizers last-first.
    ~TMultiplexEngine_MultiplexorBase() override;

    TMPEGSystemEncoder_ElementaryStream* AddStream(TMPEGSystemEncoder_StreamInfo& info,
                                                   TLargeRandomStream* source) override;
    void Multiplex() override;

    virtual bool PrescanAllowed() { return true; }
    virtual void MultiplexAvailable() = 0;
    virtual void FinishMultiplex() = 0;

    // Called by the packetizers' constructor and destructor.
    void RegisterPacketizer(TMPEGPacketizerStream* packetizer);
    void UnregisterPacketizer(TMPEGPacketizerStream* packetizer);

    std::vector<TMPEGPacketizerStream*> Packetizers;        // in the order added
    std::vector<TMPEGPacketizerStream*> SortedPacketizers;  // video first, then by identifiers
    bool Deferred = false;
    bool NeedsStart = true;
    bool Running = false;
    bool IsSuperVideoCD = false;
    int32_t PacketThreshold = 2048;

  private:
    std::vector<std::unique_ptr<TMPEGPacketizerStream>> owned_;
};

class TMultiplexEngine_MPEGSystemBase : public TMultiplexEngine_MultiplexorBase {
  public:
    TMultiplexEngine_MPEGSystemBase(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);

    int64_t GetOutputSize() override;
    int32_t GetUnderflowCount() override;

    void MultiplexAvailable() override;
    void FinishMultiplex() override;
    virtual void SetupRates();
    virtual TMPEGPacketizerStream* SelectStream(int64_t scr);
    virtual int32_t GetPayloadCapacity(TMPEGPacketizerStream& stream, int32_t mode) = 0;
    virtual void SetupPayloadSizes(TMPEGPacketizerStream& stream);
    virtual int32_t ClampPayload(TMPEGPacketizerStream& stream, int32_t count);
    virtual void WriteFirstPacks() = 0;
    virtual bool SkipTurn(TMPEGPacketizerStream*, int64_t) { return false; }
    // Writes one pack with a packet of Stream; answers the payload bytes.
    virtual int32_t WritePacket(TMPEGPacketizerStream& stream, int32_t timestampType, int64_t pts,
                                int64_t dts, int64_t scr) = 0;
    // F: the system-header stream filter (0 none, 0xFF every stream).
    virtual void WritePaddingPack(uint8_t filter, int32_t length, int64_t scr) = 0;
    virtual void WriteEndCode() = 0;

    int64_t CurrentScr() const;
    int64_t CurrentScr27() const;
    void GetProgressPosition(int64_t& position, int64_t& total);
    // Bytes of the sub-stream identifier and header for private stream 1, else 0.
    static int32_t PrivateHeaderBytes(TMPEGPacketizerStream& stream);

    int32_t ProgressCounter = 0;
    int64_t BytesWritten = 0, PacksWritten = 0;
    int64_t ClockBytes = 0, ClockPacks = 0;
    int32_t UnderflowCount = 0;
    int32_t ScrBias = 9;
    int32_t PackSize = 2048;
    int32_t MuxRateUnits = 0;  // 50 bytes per second
    int32_t MuxRateBytes = 0;
    bool IsVBR = false;
    bool ForceVBR = false;
    bool PreferUnstarted = true;
    uint8_t PackBuffer[8192] = {};

  protected:
    // Writes PackBuffer[0..length) and counts it; ClockBytes grows by length + clockExtra.
    void EmitPack(int32_t length, int32_t clockExtra = 0);
    // The base rate computation of SetupRates.
    void SetupBaseRates();

  private:
    bool CanMultiplex();
    bool StartUp();
    // Chooses the time stamps of the next packet of S.
    int32_t ChooseTimestamps(TMPEGPacketizerStream& s, int64_t& pts, int64_t& dts);
    void AccountPayload(TMPEGPacketizerStream& s, int32_t payload);
};
