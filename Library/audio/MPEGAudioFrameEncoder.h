// What the layer I and layer II frame encoders share: the header fields they take from the
// owning encoder, the frame buffer they pack one frame into, the CRC-16 of protected frames, the
// frame header and the joint-stereo bound choice.
//
// A frame encoder turns the owner's frame of samples (int32 on the 16-bit scale, one buffer per
// channel) into one MPEG-1 audio frame of exactly the number of bits asked for. Frames are whole
// bytes (slots of 4 bytes or 1 byte), so the owner hands the packed bytes to its bit writer.
#pragma once

#include <cstdint>
#include <memory>

namespace mpeg_audio {

// Header fields and stream parameters that the frame encoders take from the owner.
struct TMPEGAudioFrameSetup {
    int Layer = 2;               // 1 or 2
    int32_t SampleRate = 48000;  // Hz
    int32_t BitRate = 224000;    // bit/s
    int SampleRateCode = 1;      // header code: 44100 -> 0, 48000 -> 1, 32000 -> 2
    int BitRateIndex = 0;        // header bitrate_index
    bool CRC = false;
    bool Private = false;
    bool Copyright = false;
    bool Original = false;
    int EmphasisCode = 0;     // 0, 1 or 3
    int Channels = 2;         // 1 or 2
    uint8_t ChannelMode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
};

// Bits of one frame, most significant first, in a fixed buffer.
class TMPEGAudioFrameBuffer {
  public:
    // The longest frame: layer II at 32000 Hz and 384 kbit/s with padding, 1729 bytes.
    static constexpr int kCapacity = 2048;

    void Clear() {
        bytes_ = 0;
        acc_ = 0;
        pending_ = 0;
    }
    // Appends the low `count` bits of value (count 0..32).
    void Put(uint32_t value, int count) {
        if (count <= 0) return;
        acc_ = (acc_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            data_[bytes_++] = static_cast<uint8_t>(acc_ >> pending_);
        }
    }
    void PutZeros(int count) {
        while (count > 0) {
            const int n = count < 32 ? count : 32;
            Put(0, n);
            count -= n;
        }
    }
    int BitCount() const { return 8 * bytes_ + pending_; }
    // Overwrites two whole bytes written earlier (the CRC word).
    void Patch16(int byteOffset, uint16_t value) {
        data_[byteOffset] = static_cast<uint8_t>(value >> 8);
        data_[byteOffset + 1] = static_cast<uint8_t>(value);
    }
    const uint8_t* Data() const { return data_; }
    int ByteCount() const { return bytes_; }

  private:
    uint8_t data_[kCapacity + 8];
    int bytes_ = 0;
    uint64_t acc_ = 0;  // pending bits in the low `pending_` bits
    int pending_ = 0;
};

// CRC-16 of protected frames: generator 0x8005, initial value 0xFFFF, fed most significant bit
// first.
class TMPEGAudioCRC {
  public:
    void Feed(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            const uint32_t bit = (value >> i) & 1;
            const uint32_t out = (reg_ >> 15) & 1;
            reg_ = static_cast<uint16_t>(reg_ << 1);
            if (out != bit) reg_ ^= 0x8005;
        }
    }
    uint16_t Value() const { return reg_; }

  private:
    uint16_t reg_ = 0xFFFF;
};

// Joint-stereo bound by mode extension 0..3 (both layers).
constexpr int kJointStereoBound[4] = {4, 8, 12, 16};

class TMPEGAudioFrameEncoder {
  public:
    // `samples` are the owner's per-channel buffers (channel 1 unused for mono); they must live
    // as long as the frame encoder.
    TMPEGAudioFrameEncoder(const TMPEGAudioFrameSetup& setup, const int32_t* const samples[2]);
    virtual ~TMPEGAudioFrameEncoder() = default;
    TMPEGAudioFrameEncoder(const TMPEGAudioFrameEncoder&) = delete;
    TMPEGAudioFrameEncoder& operator=(const TMPEGAudioFrameEncoder&) = delete;

    // Encodes the owner's current frame into exactly frameBits bits (a multiple of 8).
    virtual void EncodeFrame(bool padding, int frameBits) = 0;

    // The last frame's bytes.
    const uint8_t* FrameData() const { return frame_.Data(); }
    int FrameBytes() const { return frame_.ByteCount(); }
    // Mode and mode extension written in the last frame.
    int LastMode() const { return mode_; }
    int LastModeExtension() const { return modeExtension_; }
    int Bound() const { return bound_; }

  protected:
    // A subband's place in the greedy bit allocation of both layers.
    enum EntryState : uint8_t { kOpen, kHasBits, kExhausted };

    // Starts a frame: header, and a placeholder for the CRC word when protected. The CRC
    // register is reset and fed with the protected header fields.
    void BeginFrame(bool padding);
    // Fills up to frameBits with zero bits and patches the CRC word.
    void EndFrame(int frameBits);

    // Joint stereo: tries mode 0 with `fullBound`, then mode 1 with bounds 16, 12, 8, 4 until
    // bitsForNoNoise(bound) fits frameBits; sets mode_, modeExtension_ and bound_. Other modes
    // keep their mode, extension 0 and `fullBound`.
    //
    // The first two frames of a stream stay in mode 0: decoders that look for the start of a
    // stream (ffmpeg's demuxer) want two frames in a row with the same mode, and drop every frame
    // before such a pair.
    template <typename BitsForNoNoise>
    void ChooseBound(int frameBits, int fullBound, BitsForNoNoise bitsForNoNoise) {
        mode_ = setup_.ChannelMode;
        modeExtension_ = 0;
        bound_ = fullBound;
        if (setup_.ChannelMode != 1) return;
        mode_ = 0;
        if (framesEncoded_ < kPlainStereoStartFrames) {
            ++framesEncoded_;
            return;
        }
        if (bitsForNoNoise(fullBound) <= frameBits) return;
        mode_ = 1;
        for (int ext = 3; ext >= 0; --ext) {
            modeExtension_ = ext;
            bound_ = kJointStereoBound[ext];
            if (bitsForNoNoise(bound_) <= frameBits) return;
        }
    }

    // Frame bits taken by the header and the CRC word.
    int HeaderBits() const { return 32 + (setup_.CRC ? 16 : 0); }

    TMPEGAudioFrameSetup setup_;
    const int32_t* samples_[2];
    int channels_;
    int mode_ = 0;
    int modeExtension_ = 0;
    int bound_ = 32;
    // Frames counted for the plain-stereo start of joint stereo (stops at the limit).
    static constexpr int kPlainStereoStartFrames = 2;
    int framesEncoded_ = 0;
    TMPEGAudioFrameBuffer frame_;
    TMPEGAudioCRC crc_;
};

// Creates the frame encoder of setup.Layer.
std::unique_ptr<TMPEGAudioFrameEncoder> CreateFrameEncoder(const TMPEGAudioFrameSetup& setup,
                                                           const int32_t* const samples[2]);

}  // namespace mpeg_audio
