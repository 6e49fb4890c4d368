/*
 * Turns frames into codec output, or hands them on unchanged when no codec handler is given, and
 * passes each result on through DoWrite. The constructor opens the codec, loads its settings and
 * state, agrees on an output format and starts compression; EncodeFrame relies on that format and
 * on the buffer sized for it. A countdown and the frame number, both kept between calls, decide
 * where key frames fall. The format text function works apart from this, with a codec instance of
 * its own.
 */
#include "Library/codec/VFWVideoEncoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "platform/vfw/Vcm.h"

namespace {

[[noreturn]] void VfwInitError() {
    throw EVFWVideoEncoderError(
        u"Could not initialize VFW Codec.\rThis codec can not be used for some reason.");
}
[[noreturn]] void EncodeError() {
    throw EVFWVideoEncoderError(u"An error occurred when video was encoded.");
}

// The block must hold at least sizeof(BITMAPINFOHEADER) bytes, which both callers ensure.
const BITMAPINFOHEADER& Bih(const std::vector<uint8_t>& f) {
    return *reinterpret_cast<const BITMAPINFOHEADER*>(f.data());
}

// Closes a codec on every path.
struct TCodecGuard {
    HIC hic;
    ~TCodecGuard() {
        if (hic) ICClose(hic);
    }
};

}  // namespace

void VFWFrameRateToRateScale(long double frameRate, uint32_t& rate, uint32_t& scale) {
    rate = uint32_t(std::trunc(frameRate * 10000));
    scale = 10000;
    // Whole rates reduce to n/1: 25 gives 250000 and then 25/1.
    if (rate % 10000 == 0) {
        rate /= 10000;
        scale = 1;
        return;
    }
    const long double current = (long double)rate / scale;
    // Truncation leaves the rate less than 0.0001 off, while the n*1000/1001 values lie about 1
    // apart, so at most one n can win. 30000/1001 becomes 299700/10000, about 0.00003 too low; n =
    // 30 is closer and gives 30000/1001. 12.5 is exact as 125000/10000 and stays so.
    for (uint32_t n = 1; n <= 60; ++n) {
        const long double ntsc = n * 1000.0L / 1001.0L;
        if (std::fabs(ntsc - frameRate) < std::fabs(current - frameRate)) {
            rate = n * 1000;
            scale = 1001;
            return;
        }
    }
}

TVFWVideoEncoder::TVFWVideoEncoder(const void* inputFormat,
                                   const TVFWVideoEncoder_CodecInfo& codecInfo,
                                   long double frameRate, int32_t inputFormatSize)
    : codecInfo_(codecInfo), frameRate_(frameRate) {
    // Checked before AVIFileInit, so a refusal leaves nothing to undo.
    if (!inputFormat || inputFormatSize < int32_t(sizeof(BITMAPINFOHEADER))) VfwInitError();
    const auto* in = static_cast<const uint8_t*>(inputFormat);
    inputFormat_.assign(in, in + inputFormatSize);
    VFWFrameRateToRateScale(frameRate, rate_, scale_);
    AVIFileInit();
    const BITMAPINFOHEADER& bi = Bih(inputFormat_);
    if (!codecInfo_.Handler) {
        outputFormat_ = inputFormat_;
        // Rows are padded to 4 bytes: 101 pixels of 24 bits are 2424 bits, rounded up to 76 words
        // or 304 bytes. The height is negative for a top-down picture, hence the abs.
        maxFrameSize_ =
            uint32_t(((bi.biWidth * bi.biBitCount + 31) / 32) * 4 * std::abs(bi.biHeight));
        return;
    }
    TFPUStateGuard fpu;
    compressor_ = ICOpen(ICTYPE_VIDEO, codecInfo_.Handler, ICMODE_COMPRESS);
    // The destructor does not run when a constructor throws, so the failure paths from here on
    // call AVIFileExit themselves.
    if (!compressor_) {
        AVIFileExit();
        VfwInitError();
    }
    try {
        ICCOMPRESSFRAMES frames{};
        frames.lQuality = LONG(codecInfo_.Quality);
        frames.lDataRate = LONG(codecInfo_.DataRate);
        frames.lKeyRate = LONG(codecInfo_.KeyFrameRate);
        frames.dwRate = rate_;
        frames.dwScale = scale_;
        ICSendMessage(compressor_, ICM_COMPRESS_FRAMES_INFO, intptr_t(&frames), sizeof frames);
        if (!codecInfo_.State.empty())
            ICSendMessage(compressor_, ICM_SETSTATE, intptr_t(codecInfo_.State.data()),
                          intptr_t(codecInfo_.State.size()));
        // Sent a second time so that the frame settings hold even if loading the state changed
        // them.
        ICSendMessage(compressor_, ICM_COMPRESS_FRAMES_INFO, intptr_t(&frames), sizeof frames);
        // Without an output buffer the codec returns the size its format needs; the second query
        // fills the block in.
        const intptr_t size =
            ICSendMessage(compressor_, ICM_COMPRESS_GET_FORMAT, intptr_t(inputFormat_.data()), 0);
        if (size < 1) VfwInitError();
        outputFormat_.assign(size_t(size), 0);
        if (ICSendMessage(compressor_, ICM_COMPRESS_GET_FORMAT, intptr_t(inputFormat_.data()),
                          intptr_t(outputFormat_.data())) != ICERR_OK ||
            ICSendMessage(compressor_, ICM_COMPRESS_BEGIN, intptr_t(inputFormat_.data()),
                          intptr_t(outputFormat_.data())) != ICERR_OK)
            VfwInitError();
        compressing_ = true;
        maxFrameSize_ =
            uint32_t(ICSendMessage(compressor_, ICM_COMPRESS_GET_SIZE,
                                   intptr_t(inputFormat_.data()), intptr_t(outputFormat_.data())));
        outputBuffer_.assign(maxFrameSize_, 0);
    } catch (...) {
        ICClose(compressor_);
        compressor_ = nullptr;
        AVIFileExit();
        throw;
    }
}

TVFWVideoEncoder::~TVFWVideoEncoder() {
    if (compressor_) {
        TFPUStateGuard fpu;
        // A failed restart leaves compressing_ false, so compression that is not running is not
        // ended here.
        if (compressing_) ICSendMessage(compressor_, ICM_COMPRESS_END, 0, 0);
        ICClose(compressor_);
    }
    AVIFileExit();
}

void TVFWVideoEncoder::DoWrite(const void* data, uint32_t size, uint32_t flags,
                               int64_t frameNumber) {
    if (OnData) OnData(data, size, flags, frameNumber);
}

void TVFWVideoEncoder::EncodeFrame(const void* frame, uint8_t flags) {
    TFPUStateGuard fpu;
    // These frames need a fresh picture, so a request to repeat the previous one is dropped.
    if ((flags & kRestartBeforeKey) || (flags & kForceKey) || frameNumber_ == 0)
        flags &= uint8_t(~kRepeatPrevious);
    uint32_t outFlags = 0;
    uint32_t size = 0;
    const void* data = frame;
    if (compressor_) {
        // With KeyFrameRate 3, frame 0 sets the countdown to 3 and leaves it at 2; it reaches 0
        // after frame 2, so frame 3 is the next key. A rate of 0 turns periodic keys off.
        const bool key = (codecInfo_.KeyFrameRate >= 1 && keyCountdown_ <= 0) ||
                         frameNumber_ == 0 || (flags & kForceKey);
        if (key) {
            if (flags & kRestartBeforeKey) {
                ICSendMessage(compressor_, ICM_COMPRESS_END, 0, 0);
                compressing_ = false;
                if (ICSendMessage(compressor_, ICM_COMPRESS_BEGIN, intptr_t(inputFormat_.data()),
                                  intptr_t(outputFormat_.data())) != ICERR_OK)
                    EncodeError();
                compressing_ = true;
            }
            keyCountdown_ = int32_t(codecInfo_.KeyFrameRate);
        }
        auto* out = reinterpret_cast<BITMAPINFOHEADER*>(outputFormat_.data());
        if (flags & kRepeatPrevious) {
            out->biSizeImage = 0;
            outFlags = 0;
        } else {
            uint32_t ckid = 0;
            if (ICCompress(compressor_, key ? ICCOMPRESS_KEYFRAME : 0, out, outputBuffer_.data(),
                           reinterpret_cast<const BITMAPINFOHEADER*>(inputFormat_.data()), frame,
                           &ckid, &outFlags, LONG(frameNumber_), maxFrameSize_, codecInfo_.Quality,
                           nullptr, nullptr) != ICERR_OK)
                EncodeError();
        }
        // ICCompress reports the compressed size in the output header, so biSizeImage in
        // OutputFormat() changes from frame to frame.
        size = out->biSizeImage;
        data = outputBuffer_.data();
    } else {
        outFlags = AVIIF_KEYFRAME;
        size = (flags & kRepeatPrevious) ? 0 : maxFrameSize_;
    }
    // Key frames the codec makes on its own restart the count too.
    if (outFlags & AVIIF_KEYFRAME) keyCountdown_ = int32_t(codecInfo_.KeyFrameRate);
    // The data is the reused output buffer or the caller's own frame, so a receiver that keeps it
    // must copy it before returning. The counters move afterwards: an exception leaves the frame
    // number as it was.
    DoWrite(data, size, outFlags, frameNumber_);
    --keyCountdown_;
    ++frameNumber_;
}

std::string GetVideoCodecFormatText(const void* inputFormat,
                                    const TVFWVideoEncoder_CodecInfo& info) {
    const auto* in = static_cast<const BITMAPINFOHEADER*>(inputFormat);
    char text[160];
    if (!info.Handler) {
        std::snprintf(text, sizeof text, "No compression, %dx%d %dbit", in->biWidth, in->biHeight,
                      in->biBitCount);
        return text;
    }
    TFPUStateGuard fpu;
    TCodecGuard codec{ICOpen(ICTYPE_VIDEO, info.Handler, ICMODE_COMPRESS)};
    if (!codec.hic) {
        std::snprintf(text, sizeof text, "unknown format, %dx%d %dbit", in->biWidth, in->biHeight,
                      in->biBitCount);
        return text;
    }
    // The state goes in before the format query because a codec's options can affect its output
    // format.
    if (!info.State.empty())
        ICSendMessage(codec.hic, ICM_SETSTATE, intptr_t(info.State.data()),
                      intptr_t(info.State.size()));
    ICINFO ic{};
    ICSendMessage(codec.hic, ICM_GETINFO, intptr_t(&ic), sizeof ic);
    const intptr_t size = ICSendMessage(codec.hic, ICM_COMPRESS_GET_FORMAT, intptr_t(in), 0);
    // Holds at least a full header, so that Bih can read it even if the codec asks for less.
    std::vector<uint8_t> out(size_t(std::max<intptr_t>(size, intptr_t(sizeof(BITMAPINFOHEADER)))));
    if (size < 1 || ICSendMessage(codec.hic, ICM_COMPRESS_GET_FORMAT, intptr_t(in),
                                  intptr_t(out.data())) != ICERR_OK)
        VfwInitError();
    std::string name;
    for (char16_t c : ic.szName) {
        if (!c) break;
        name += char(c);
    }
    const BITMAPINFOHEADER& o = Bih(out);
    std::snprintf(text, sizeof text, "%s, %dx%d %dbit", name.c_str(), o.biWidth, o.biHeight,
                  o.biBitCount);
    return text;
}
