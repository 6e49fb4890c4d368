/*
 * Collects PCM frames in source_, converts them through an ACM stream whenever the buffer has no
 * room for another frame, and passes the result to DoWrite with a running position. With equal
 * formats no stream is opened and Write hands its data straight on. Frames short of a full buffer
 * wait there, so a caller must end with Flush to get them out. The free functions build, describe
 * and choose formats, and tie an encoder's output event to a WAVE writer.
 */
#include "Library/codec/ACMEncoder.h"

#include <algorithm>
#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "Library/codec/AcmFormatView.h"
#include "Library/wave/WaveFileWriter.h"
#include "platform/acm/AcmCodecStream.h"
#include "platform/acm/AcmFormat.h"
#include "platform/acm/MsAcm.h"

using acm_format::Wfx;

namespace {

// Needs the full 18-byte header and every extra byte that cbSize declares. Bytes beyond that are
// dropped, so the equality test in the constructor sees only the format itself.
std::vector<uint8_t> Copy(const std::vector<uint8_t>& f) {
    if (f.size() < 18) throw EACMEncoderError(u"The error occurred when ACM was initialized.");
    const size_t size = 18 + size_t(f[16] | f[17] << 8);
    if (size > f.size()) throw EACMEncoderError(u"The error occurred when ACM was initialized.");
    return {f.begin(), f.begin() + ptrdiff_t(size)};
}

// Low byte first, as the format block stores its numbers: 0x0102 becomes 02 01.
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

TACMEncoder::TACMEncoder(const std::vector<uint8_t>& sourceFormat, int32_t blockSamples,
                         const std::vector<uint8_t>& destFormat)
    : sourceFormat_(Copy(sourceFormat)) {
    destFormat_ = Copy(destFormat);
    // A null stream_ is from here on the mark of pass-through that Write, Flush and the destructor
    // test.
    if (sourceFormat_ == destFormat_) return;
    TFPUStateGuard fpu;
    const WAVEFORMATEX& s = Wfx(sourceFormat_);
    if (acmStreamOpen(&stream_, ACM_DRIVER_LIBAVCODEC, &s, &Wfx(destFormat_), nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
        stream_ = nullptr;
        throw EACMEncoderError(
            u"Could not open this ACM Codec.\rThis codec can not be used for some reason.");
    }
    // Zero or less gives one second, 44100 frames at 44100 Hz; a small request such as 500 is
    // raised to 1024.
    const uint32_t frames =
        blockSamples <= 0 ? s.nSamplesPerSec : uint32_t(std::max<int32_t>(blockSamples, 1024));
    // A whole number of frames, so the buffer fills exactly with no part of a frame left over.
    const uint32_t capacity = frames * s.nBlockAlign;
    DWORD dest = 0;
    if (acmStreamSize(stream_, capacity, &dest, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
        dest == 0) {
        // The throw below leaves the constructor, so the destructor will not run to close the
        // stream.
        acmStreamClose(stream_, 0);
        stream_ = nullptr;
        throw EACMEncoderError(u"The error occurred when ACM was initialized.");
    }
    source_.assign(capacity, 0);
    dest_.assign(dest, 0);
}

TACMEncoder::~TACMEncoder() {
    if (stream_) {
        TFPUStateGuard fpu;
        acmStreamClose(stream_, 0);
    }
}

// Takes any number of frames and spreads them over as many buffer fills as needed. The data is
// copied or passed on before the call returns.
void TACMEncoder::Write(const void* data, int64_t sampleFrames) {
    if (!data || sampleFrames <= 0) return;
    const WAVEFORMATEX& s = Wfx(sourceFormat_);
    if (!stream_) {
        // The formats are equal, so one source frame is one output block and position_ counts
        // frames directly.
        DoWrite(sampleFrames, data, Wfx(destFormat_).nBlockAlign, position_);
        position_ += sampleFrames;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (sampleFrames > 0) {
        const int64_t room = int64_t(source_.size() - sourceFill_) / s.nBlockAlign;
        const int64_t n = std::min(room, sampleFrames);
        std::memcpy(source_.data() + sourceFill_, p, size_t(n * s.nBlockAlign));
        sourceFill_ += uint32_t(n * s.nBlockAlign);
        p += n * s.nBlockAlign;
        sampleFrames -= n;
        // Converts as soon as another whole frame would not fit, which makes room for the next
        // pass.
        if (sourceFill_ + s.nBlockAlign > source_.size()) Convert(false);
    }
}

// Runs one conversion over what source_ holds and keeps whatever the codec did not use. final adds
// the END flag, which lets the codec finish a block that is not full.
void TACMEncoder::Convert(bool final) {
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = source_.data();
    h.cbSrcLength = sourceFill_;
    h.pbDst = dest_.data();
    h.cbDstLength = DWORD(dest_.size());
    DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    if (final) flags |= ACM_STREAMCONVERTF_END;
    {
        TFPUStateGuard fpu;
        acmStreamPrepareHeader(stream_, &h, 0);
        acmStreamConvert(stream_, &h, flags);
        acmStreamUnprepareHeader(stream_, &h, 0);
    }
    // Keeps the subtraction below from wrapping if more is reported used than was given.
    const uint32_t used = std::min(h.cbSrcLengthUsed, sourceFill_);
    // The unused tail moves to the front for the next conversion: with 4096 bytes filled and 3840
    // used, 256 move. The ranges can overlap, hence memmove.
    std::memmove(source_.data(), source_.data() + used, sourceFill_ - used);
    sourceFill_ -= used;
    const uint32_t block = Wfx(destFormat_).nBlockAlign;
    // Output is counted in destination blocks, so for a compressed format position_ is a block
    // index and not a sample position; with block align 1 it counts bytes. A zero block align
    // delivers nothing instead of dividing by zero.
    const int64_t n = block ? h.cbDstLengthUsed / block : 0;
    if (n > 0) {
        DoWrite(n, dest_.data(), block, position_);
        position_ += n;
    }
}

void TACMEncoder::Flush() {
    if (!stream_) return;
    // Whole blocks go first without END; the next call then ends the stream with the remaining
    // part block.
    Convert(false);
    Convert(true);
    // What the codec still holds after its last frame.
    Convert(true);
}

TBaseACMEncoder::TDataEvent MakeACMEncoderWriteEvent(TACMEncoderWriteRoutine routine,
                                                     TWaveFileWriter& writer) {
    // DoWrite skips an empty event, so a null routine means the output is dropped and no null
    // pointer is called.
    if (!routine) return {};
    return [routine, &writer](int64_t frames, const void* data, uint32_t blockAlign,
                              int64_t position) {
        routine(writer, frames, data, blockAlign, position);
    };
}

// The position is not needed because the data is appended in the order the encoder delivers it.
void WriteACMEncoderData(TWaveFileWriter& writer, int64_t frames, const void* data,
                         uint32_t blockAlign, int64_t /*position*/) {
    // One encoder call gives at most a second of sound, well inside a 32-bit byte count.
    writer.WriteData(data, static_cast<int32_t>(frames * blockAlign));
}

// Fills the block by byte offset: tag at 0, channels 2, rate 4, average bytes 8, block align 12,
// bits 14, cbSize 16, extra bytes from 18. An unknown tag gives an empty result.
std::vector<uint8_t> MakeACMEncoderFormat(uint16_t tag, uint16_t channels, uint32_t rate,
                                          uint32_t bitRate) {
    std::vector<uint8_t> f(18, 0);
    Put16(f, 0, tag);
    Put16(f, 2, channels);
    Put32(f, 4, rate);
    uint16_t block = 0, bits = 0;
    uint32_t avg = 0;
    switch (tag) {
        case WAVE_FORMAT_PCM:
            bits = 16;
            // Stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes a second.
            block = uint16_t(2 * channels);
            avg = rate * block;
            break;
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW:
            bits = 8;
            block = channels;
            avg = rate * block;
            break;
        case WAVE_FORMAT_ADPCM: {
            // 256 bytes a channel per block at 11 kHz, doubling with the rate.
            block = uint16_t((rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024) * channels);
            bits = 4;
            // Each channel's 7-byte block header already holds two samples, and each further byte
            // holds two more. Stereo at 44100 Hz: block 2048, (2048 - 14) * 2 / 2 + 2 = 2036
            // frames, 44359 bytes a second.
            const uint16_t perBlock = uint16_t((block - 7 * channels) * 2 / channels + 2);
            avg = uint32_t(uint64_t(rate) * block / perBlock);
            static const int16_t kCoefficients[7][2] = {
                {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
            // The 32 extra bytes are the frames per block (2), the coefficient count (2) and seven
            // pairs of 4 bytes.
            f.resize(18 + 32);
            Put16(f, 16, 32);
            Put16(f, 18, perBlock);
            Put16(f, 20, 7);
            for (int i = 0; i < 7; ++i) {
                // The cast keeps the two's complement bits, so -256 is stored as 0xFF00.
                Put16(f, 22 + 4 * size_t(i), uint16_t(kCoefficients[i][0]));
                Put16(f, 24 + 4 * size_t(i), uint16_t(kCoefficients[i][1]));
            }
            break;
        }
        case WAVE_FORMAT_IMA_ADPCM: {
            block = uint16_t((rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024) * channels);
            bits = 4;
            // Here the header is 4 bytes a channel and holds one sample: stereo with block 2048
            // gives (2048 - 8) * 8 / 8 + 1 = 2041 frames.
            const uint16_t perBlock = uint16_t((block - 4 * channels) * 8 / (4 * channels) + 1);
            avg = uint32_t(uint64_t(rate) * block / perBlock);
            f.resize(18 + 2);
            Put16(f, 16, 2);
            Put16(f, 18, perBlock);
            break;
        }
        case WAVE_FORMAT_MPEG:
        case WAVE_FORMAT_MPEGLAYER3:
        case WAVE_FORMAT_DOLBY_AC3:
            // Frame-coded: a byte stream (block align 1) at a constant bit rate.
            block = 1;
            // Bits to bytes: 128000 bits a second become 16000 bytes.
            avg = (bitRate ? bitRate : (tag == WAVE_FORMAT_MPEGLAYER3 ? 128000 : 192000)) / 8;
            break;
        default:
            return {};
    }
    Put32(f, 8, avg);
    Put16(f, 12, block);
    Put16(f, 14, bits);
    // Only formats an encoder makes are offered.
    if (tag == WAVE_FORMAT_PCM) return f;
    // PCM has already returned above, so this call to itself goes only one level deep. The QUERY
    // flag asks whether the conversion is possible without opening a stream, so there is nothing
    // to close.
    const std::vector<uint8_t> pcm = MakeACMEncoderFormat(WAVE_FORMAT_PCM, channels, rate);
    if (acmStreamOpen(nullptr, ACM_DRIVER_LIBAVCODEC, &Wfx(pcm), &Wfx(f), nullptr, 0, 0,
                      ACM_STREAMOPENF_QUERY) != MMSYSERR_NOERROR)
        return {};
    return f;
}

// A block shorter than 18 bytes gives empty text, since the header could not be read in full.
std::string GetWaveFormatText(const std::vector<uint8_t>& format) {
    if (format.size() < 18) return {};
    const WAVEFORMATEX& f = Wfx(format);
    const std::string text = AcmFormatText(&f);
    if (f.wFormatTag == WAVE_FORMAT_PCM) return "PCM, " + text;
    return AcmFormatTagName(f.wFormatTag) + ", " + text;
}

// The larger of the two, so a buffer of this size holds both this format and any the manager may
// write. If the query leaves largest at 0, the format's own size stands.
uint32_t GetACMFormatBufferSize(const std::vector<uint8_t>& format) {
    DWORD largest = 0;
    acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest);
    const uint32_t own = format.size() >= 18 ? 18u + uint32_t(format[16] | format[17] << 8) : 18u;
    return std::max<uint32_t>(own, largest);
}

// dest is overwritten before the dialog opens, so after a cancel it no longer holds the caller's
// earlier format. After a choice it keeps the full buffer size, with unused bytes behind the
// format; the encoder's constructor cuts its copy to 18 + cbSize.
bool ChooseACMFormat(void* ownerWindow, const std::vector<uint8_t>& source,
                     std::vector<uint8_t>& dest) {
    dest.assign(std::max<size_t>(GetACMFormatBufferSize(source), 18), 0);
    std::memcpy(dest.data(), source.data(), std::min<size_t>(18, source.size()));
    ACMFORMATCHOOSEA choose{};
    choose.cbStruct = sizeof choose;
    // Makes the dialog open with the format copied into dest already selected.
    choose.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    choose.hwndOwner = ownerWindow;
    choose.pwfx = reinterpret_cast<WAVEFORMATEX*>(dest.data());
    choose.cbwfx = DWORD(dest.size());
    const MMRESULT r = acmFormatChooseA(&choose);
    if (r == MMSYSERR_NOERROR) return true;
    if (r == ACMERR_CANCELED) return false;
    throw EACMError(u"An error occurred when Wave format select dialogue is displayed.");
}
