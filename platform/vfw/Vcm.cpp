// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include "platform/vfw/Vcm.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "platform/vfw/VfwLocal.h"

namespace {

// Runs video compressors and decompressors behind Video for Windows style calls, with libavcodec
// doing the coding and libswscale the conversion from RGB. ICOpen picks the codec for a FourCC and
// returns a handle; ICSendMessage then negotiates formats, stores state and settings, and begins
// or ends a run; ICCompress and ICDecompress move one frame each. The codec context is built
// lazily from the stored settings, so these have to be in place before the first call that opens
// it. Whether a handle compresses is fixed at ICOpen and read everywhere from its encoder pointer.
constexpr FOURCC kCDVC = MakeFourCC('C', 'D', 'V', 'C');
constexpr FOURCC kYUY2 = MakeFourCC('Y', 'U', 'Y', '2');

// The compressors ICInfo lists by index, with the names the settings show.
struct TListed {
    FOURCC fcc;
    const char* name;
};
// The position in this table is the index that callers pass to ICInfo, so reordering or inserting
// entries changes what an index means: 0 is FFV1, 4 is DV.
const TListed kCompressors[] = {
    {MakeFourCC('F', 'F', 'V', '1'), "FFV1"},  {MakeFourCC('H', 'F', 'Y', 'U'), "HuffYUV"},
    {MakeFourCC('M', 'J', 'P', 'G'), "MJPEG"}, {MakeFourCC('X', 'V', 'I', 'D'), "MPEG-4"},
    {MakeFourCC('d', 'v', 's', 'd'), "DV"},
};

// Atomic, so a window can be installed on one thread while another sends messages; null means that
// none is installed.
std::atomic<ICConfigureWindowFunc> gConfigureWindow{nullptr};
std::atomic<ICAboutWindowFunc> gAboutWindow{nullptr};

// Quality maps onto a fixed quantiser for the codecs that take one; only MPEG-4 predicts.
uint32_t CodecFlags(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_MPEG4:
            return VIDCF_QUALITY | VIDCF_TEMPORAL;
        case AV_CODEC_ID_MJPEG:
            return VIDCF_QUALITY;
        // Zero makes ICSendMessage answer ICERR_UNSUPPORTED for both the default quality and the
        // default key-frame rate.
        default:
            return 0;
    }
}
// Quantiser 9 of 2..31: what the quality mapping of OpenEncoder gives for 7500.
constexpr uint32_t kDefaultQuality = 7500;
constexpr uint32_t kDefaultKeyFrameRate = 300;

// Folds a FourCC to upper case byte by byte, so that two spellings compare equal: 'dvsd' becomes
// 'DVSD'. Bytes outside a to z, such as digits and spaces, pass through unchanged.
uint32_t Upper4(uint32_t fcc) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = uint8_t(fcc >> (8 * i));
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        r |= uint32_t(c) << (8 * i);
    }
    return r;
}

// Null means that the codec cannot compress here: ICOpen then refuses ICMODE_COMPRESS, and ICInfo
// reports no compressor flags.
const AVCodec* FindEncoder(AVCodecID id) {
    // libavcodec's own encoders first: they run without delay and deterministically.
    switch (id) {
        case AV_CODEC_ID_MPEG4:
            return avcodec_find_encoder_by_name("mpeg4");
        case AV_CODEC_ID_MJPEG:
            return avcodec_find_encoder_by_name("mjpeg");
        default:
            break;
    }
    const AVCodec* c = avcodec_find_encoder(id);
    // Encoders that hold frames back (look-ahead) cannot give a chunk per frame.
    if (c && (c->capabilities & AV_CODEC_CAP_DELAY) && id != AV_CODEC_ID_FFV1) return nullptr;
    return c;
}

}  // namespace

// One open codec, owned by whoever holds the HIC until ICClose. A non-null encoder marks a
// compressor, and ctx is then an encoding context; otherwise ctx is a decoding one. ctx may be
// null between runs and is rebuilt on demand, while frame and packet are allocated once by ICOpen
// and reused for each picture.
struct VcmCodec {
    uint32_t mode = 0;
    FOURCC fcc = 0;
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* encoder = nullptr;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    vfw::TPictureConverter toRGB;
    // Kept between frames, because building a scaler for every picture would be costly.
    SwsContext* fromRGB = nullptr;
    std::string state;
    // All zero until ICM_COMPRESS_FRAMES_INFO arrives; OpenEncoder reads zero as "not given" and
    // puts defaults in its place.
    ICCOMPRESSFRAMES info{};
    // The input that ctx was opened for. These are compared only while ctx is non-null, so stale
    // values after a free do no harm.
    int inWidth = 0, inHeight = 0, inBits = 0;
    AVPixelFormat encodeFormat = AV_PIX_FMT_NONE;

    // Also runs for handles that ICOpen abandons halfway and for the probe in ICCheckState, where
    // several of these pointers are still null; the libav free functions accept that.
    ~VcmCodec() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(fromRGB);
    }
};

namespace {

// Applies the state text's "name=value" pairs to the codec's private options (and "g").
bool ApplyState(VcmCodec& c) {
    size_t at = 0;
    while (at < c.state.size()) {
        // There is no escape for ':', so an option value cannot contain one. The last pair runs to
        // the end of the text.
        size_t end = c.state.find(':', at);
        if (end == std::string::npos) end = c.state.size();
        const std::string pair = c.state.substr(at, end - at);
        at = end + 1;
        const size_t eq = pair.find('=');
        // Empty pairs are skipped, so "a=1::b=2" and a trailing ':' are accepted.
        if (pair.empty()) continue;
        // A pair needs a non-empty name before its first '='. Later '=' signs belong to the value:
        // "a=b=c" sets a to "b=c".
        if (eq == std::string::npos || eq == 0) return false;
        const std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
        // The key-frame distance is a field of the general context, not a private option, so it is
        // set directly. All other names go to priv_data with search flags 0, which keeps the
        // general context's options out of reach.
        if (name == "g") {
            c.ctx->gop_size = std::atoi(value.c_str());
        } else if (!c.ctx->priv_data ||
                   av_opt_set(c.ctx->priv_data, name.c_str(), value.c_str(), 0) < 0) {
            return false;
        }
    }
    return true;
}

// Picks the pixel format the encoder is fed, which is also the target of the RGB conversion in
// ICCompress. DV goes by height: 576 lines take 4:2:0, other heights 4:1:1.
AVPixelFormat ChooseEncodeFormat(const AVCodec* codec, int width, int height) {
    if (codec->id == AV_CODEC_ID_DVVIDEO)
        return height == 576 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    // Motion JPEG in full range 4:2:0 (named by the range, not the deprecated J formats).
    if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUV420P;
    (void)width;
    if (!codec->pix_fmts) return AV_PIX_FMT_NONE;
    // Lossless codecs keep RGB when they can.
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_BGR24 || *p == AV_PIX_FMT_RGB24 || *p == AV_PIX_FMT_BGR0 ||
            *p == AV_PIX_FMT_0RGB32 || *p == AV_PIX_FMT_RGB32)
            return *p;
    // No RGB layout is on offer, so libavcodec chooses the listed format that loses least from
    // BGR24. The 0 says that the source's alpha does not matter.
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
}

// Opens the encoder for the input format; ICERR_OK or an error.
intptr_t OpenEncoder(VcmCodec& c, const BITMAPINFOHEADER* in) {
    if (!in || in->biWidth <= 0 || in->biHeight == 0 ||
        (in->biBitCount != 24 && in->biBitCount != 32) || in->biCompression != BI_RGB)
        return ICERR_BADFORMAT;
    const int width = in->biWidth, height = std::abs(in->biHeight);
    // An open context is kept while size and depth stay the same, which lets ICCompress call this
    // for each frame without losing the encoder's prediction state. It also means that a new state
    // text or new frame info has no effect until the context is freed, as ICM_COMPRESS_END does.
    if (c.ctx && c.inWidth == width && c.inHeight == height && c.inBits == in->biBitCount)
        return ICERR_OK;
    avcodec_free_context(&c.ctx);
    c.ctx = avcodec_alloc_context3(c.encoder);
    if (!c.ctx) return ICERR_MEMORY;
    c.encodeFormat = ChooseEncodeFormat(c.encoder, width, height);
    c.ctx->width = width;
    c.ctx->height = height;
    c.ctx->pix_fmt = c.encodeFormat;
    const uint32_t rate = c.info.dwRate ? c.info.dwRate : 25,
                   scale = c.info.dwScale ? c.info.dwScale : 1;
    // The time base is the length of one frame, so ICCompress can use the frame number as pts.
    // Rate 30000 with scale 1001 gives 1001/30000 s; with nothing set it is 1/25 s.
    c.ctx->time_base = AVRational{int(scale), int(rate)};
    c.ctx->framerate = AVRational{int(rate), int(scale)};
    // One thread and no B frames keep the encoder from holding pictures back, which ICCompress
    // relies on: it expects a packet straight after each frame.
    c.ctx->thread_count = 1;
    c.ctx->max_b_frames = 0;
    c.ctx->codec_tag = c.fcc;
    c.ctx->gop_size = c.info.lKeyRate > 0 ? c.info.lKeyRate : 600;
    // A positive quality wins over a data rate. With neither, the context keeps libavcodec's
    // default bit rate. The division truncates: 7500 gives 2 + 2500 * 29 / 10000 = 2 + 7 = 9.
    if (c.info.lQuality > 0) {
        // 10000 is the best quality: quantiser 2; 0 the worst: 31.
        const int q = 2 + (10000 - std::min<LONG>(c.info.lQuality, 10000)) * 29 / 10000;
        c.ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // libavcodec takes this field in lambda units, hence the factor on the quantiser.
        c.ctx->global_quality = FF_QP2LAMBDA * q;
    } else if (c.info.lDataRate > 0) {
        // lDataRate counts bytes per second, bit_rate bits per second.
        c.ctx->bit_rate = int64_t(c.info.lDataRate) * 8;
    }
    if (c.encoder->id == AV_CODEC_ID_MJPEG) c.ctx->color_range = AVCOL_RANGE_JPEG;
    // The state goes in after the settings above, so its "g" overrides lKeyRate, and before
    // avcodec_open2, because the encoder reads its private options while opening. A bad pair
    // therefore shows up here as ICERR_BADFORMAT.
    if (!ApplyState(c) || avcodec_open2(c.ctx, c.encoder, nullptr) < 0) {
        avcodec_free_context(&c.ctx);
        return ICERR_BADFORMAT;
    }
    // Recorded only after a successful open, so that the reuse test above describes a working
    // context.
    c.inWidth = width;
    c.inHeight = height;
    c.inBits = in->biBitCount;
    return ICERR_OK;
}

// Opens the encoder even when just the size is asked for, because the length of the extradata is
// known only once the codec is open.
intptr_t CompressFormat(VcmCodec& c, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
    const intptr_t r = OpenEncoder(c, in);
    if (r != ICERR_OK) return r;
    // The codec's extradata follows the header directly and counts in biSize: 20 bytes of it make
    // 40 + 20 = 60. The caller's buffer must hold that many bytes, so the size has to be asked for
    // first with a null output.
    const uint32_t size = uint32_t(sizeof(BITMAPINFOHEADER)) + uint32_t(c.ctx->extradata_size);
    if (!out) return intptr_t(size);
    std::memset(out, 0, sizeof *out);
    out->biSize = size;
    out->biWidth = c.inWidth;
    out->biHeight = c.inHeight;
    out->biPlanes = 1;
    out->biBitCount = 24;
    if (c.id == AV_CODEC_ID_DVVIDEO || c.id == AV_CODEC_ID_HUFFYUV) out->biBitCount = 16;
    out->biCompression = c.fcc;
    out->biSizeImage = uint32_t(vfw::DibStride(c.inWidth, 24) * c.inHeight);
    if (c.ctx->extradata_size > 0)
        std::memcpy(out + 1, c.ctx->extradata, size_t(c.ctx->extradata_size));
    return ICERR_OK;
}

// A null output asks only whether the input is acceptable. Sizes must match since nothing is
// scaled, but the sign of the height is ignored in that comparison.
intptr_t DecompressQuery(VcmCodec& c, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
    if (!in) return ICERR_BADFORMAT;
    if (!out) return ICERR_OK;
    if (out->biWidth != in->biWidth || std::abs(out->biHeight) != std::abs(in->biHeight))
        return ICERR_BADFORMAT;
    // A positive height means bottom-up rows; top-down RGB output is refused.
    if (out->biCompression == BI_RGB && out->biBitCount == 24 && out->biHeight > 0) return ICERR_OK;
    if (out->biCompression == kYUY2 && out->biBitCount == 16 && Upper4(c.fcc) == kCDVC)
        return ICERR_OK;
    return ICERR_BADFORMAT;
}

intptr_t Decompress(VcmCodec& c, uint32_t flags, const BITMAPINFOHEADER* in, const void* data,
                    const BITMAPINFOHEADER* out, void* bits) {
    // Opens the decoder on first use, so frames can be decoded without ICM_DECOMPRESS_BEGIN or
    // after ICM_DECOMPRESS_END.
    if (!c.ctx) {
        c.ctx = vfw::OpenDecoder(c.id, in, in ? in->biSize : 0);
        if (!c.ctx) return ICERR_BADFORMAT;
    }
    if (!in || !out || !data || !bits || !in->biSizeImage) return ICERR_BADPARAM;
    // The packet borrows the caller's bytes and has no buffer reference of its own, so freeing it
    // later leaves them alone. The cast is needed because the field is not const.
    c.packet->data = static_cast<uint8_t*>(const_cast<void*>(data));
    c.packet->size = int(in->biSizeImage);
    c.packet->flags = (flags & ICDECOMPRESS_NOTKEYFRAME) ? 0 : AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(c.ctx, c.packet) < 0) return ICERR_ERROR;
    const int got = avcodec_receive_frame(c.ctx, c.frame);
    // EAGAIN means that the decoder took the chunk but has no picture yet. That counts as success,
    // and the output bits stay as they were.
    if (got < 0) return got == AVERROR(EAGAIN) ? ICERR_OK : ICERR_ERROR;
    bool ok = true;
    // The chunk still has to go through the decoder, because later frames may predict from it;
    // only the conversion is left out, and bits is not written.
    if (flags & ICDECOMPRESS_HURRYUP) {
        // Decoded for the frames after it only.
    } else if (out->biCompression == kYUY2)
        ok = vfw::ToRepeatedYUY2(c.frame, out->biWidth, std::abs(out->biHeight),
                                 static_cast<uint8_t*>(bits));
    else
        ok = c.toRGB.ToBGR24(c.frame, out->biWidth, out->biHeight, static_cast<uint8_t*>(bits));
    // Released after the conversion, which reads the frame's planes.
    av_frame_unref(c.frame);
    return ok ? ICERR_OK : ICERR_ERROR;
}

}  // namespace

bool ICInfo(uint32_t fccType, uint32_t fccHandler, ICINFO* info) {
    if (fccType != ICTYPE_VIDEO && fccType != 0) return false;
    FOURCC fcc = fccHandler;
    const char* name = nullptr;
    // Four printable characters always make a number far above 255, so small values can serve as
    // table indices. Indices past the end of the table fail, which lets a caller enumerate until
    // false.
    if (fccHandler < 256) {
        if (fccHandler >= std::size(kCompressors)) return false;
        fcc = kCompressors[fccHandler].fcc;
    }
    // Gives a listed codec its table name in whatever case the FourCC was written; others fall
    // back to libavcodec's short name below.
    for (const TListed& listed : kCompressors)
        if (Upper4(listed.fcc) == Upper4(fcc)) name = listed.name;
    const AVCodecID id = vfw::VideoCodecId(fcc);
    if (id == AV_CODEC_ID_NONE) return false;
    const AVCodec* dec = avcodec_find_decoder(id);
    const AVCodec* enc = FindEncoder(id);
    // One direction is enough. A codec that can only be decoded is still reported, with dwFlags 0.
    if (!dec && !enc) return false;
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof *info;
        info->fccType = ICTYPE_VIDEO;
        info->fccHandler = fcc;
        info->dwFlags = enc ? CodecFlags(id) : 0;
        const char* shortName = name ? name : (dec ? dec->name : enc->name);
        const char* longName = dec ? dec->long_name : enc->long_name;
        // Stops at 15 of 16 characters, so the zero left by memset ends the text; the description
        // below does the same with 127 of 128. libavcodec's long name may be null, hence the extra
        // test there.
        for (int i = 0; i < 15 && shortName[i]; ++i) info->szName[i] = char16_t(shortName[i]);
        for (int i = 0; longName && i < 127 && longName[i]; ++i)
            info->szDescription[i] = char16_t(longName[i]);
    }
    return true;
}

HIC ICOpen(uint32_t fccType, uint32_t fccHandler, uint32_t mode) {
    if (fccType != ICTYPE_VIDEO && fccType != 0) return nullptr;
    const AVCodecID id = vfw::VideoCodecId(fccHandler);
    if (id == AV_CODEC_ID_NONE) return nullptr;
    auto c = std::make_unique<VcmCodec>();
    c->mode = mode;
    c->fcc = fccHandler;
    c->id = id;
    // The compress bit wins if both mode bits are set. The encoder is stored only on this path,
    // which is what later tells compressors from decompressors.
    if (mode & ICMODE_COMPRESS) {
        c->encoder = FindEncoder(id);
        if (!c->encoder) return nullptr;
    } else {
        const AVCodec* dec = avcodec_find_decoder(id);
        const AVCodecDescriptor* d = avcodec_descriptor_get(id);
        if (!dec) return nullptr;
        // Reordering decoders belong to the frame decompressor.
        if ((mode & ICMODE_DECOMPRESS) && d && (d->props & AV_CODEC_PROP_REORDER)) return nullptr;
    }
    c->frame = av_frame_alloc();
    c->packet = av_packet_alloc();
    // The unique_ptr frees the partly built codec on each early return; release below hands it to
    // the caller, who must pass it to ICClose.
    if (!c->frame || !c->packet) return nullptr;
    return c.release();
}

intptr_t ICClose(HIC hic) {
    delete hic;
    return ICERR_OK;
}

void ICSetConfigureWindow(ICConfigureWindowFunc func) { gConfigureWindow = func; }

void ICSetAboutWindow(ICAboutWindowFunc func) { gAboutWindow = func; }

std::vector<std::string> ICStateOptionNames(HIC hic) {
    std::vector<std::string> names;
    if (!hic || !hic->encoder) return names;
    names.push_back("g");
    const AVClass* options = hic->encoder->priv_class;
    // av_opt_next expects an object whose first member is an AVClass pointer. The address of this
    // local pointer looks just like that, so the options can be listed without creating a context.
    if (options) {
        const AVOption* o = nullptr;
        while ((o = av_opt_next(&options, o)))
            if (o->type != AV_OPT_TYPE_CONST) names.push_back(o->name);
    }
    // Sorting also brings equal names together, which std::unique needs to drop duplicates.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool ICCheckState(HIC hic, const std::string& state, std::string* refused) {
    if (!hic || !hic->encoder) return false;
    // A context of its own: the options land on defaults, never on the codec's open encoder.
    VcmCodec probe;
    probe.encoder = hic->encoder;
    probe.ctx = avcodec_alloc_context3(hic->encoder);
    if (!probe.ctx) return false;
    size_t at = 0;
    while (at < state.size()) {
        size_t end = state.find(':', at);
        if (end == std::string::npos) end = state.size();
        // Pairs are applied one at a time, so the one that fails can be reported. They share one
        // context, and the probe's destructor frees it on every return.
        probe.state = state.substr(at, end - at);
        at = end + 1;
        if (!ApplyState(probe)) {
            if (refused) *refused = probe.state;
            return false;
        }
    }
    // An empty state passes, and refused is left untouched on success.
    return true;
}

std::string ICCodecName(uint32_t fccHandler, bool encoder) {
    const AVCodecID id = vfw::VideoCodecId(fccHandler);
    if (id == AV_CODEC_ID_NONE) return {};
    const AVCodec* c = encoder ? FindEncoder(id) : avcodec_find_decoder(id);
    return c ? c->name : "";
}

intptr_t ICSendMessage(HIC hic, uint32_t msg, intptr_t dw1, intptr_t dw2) {
    if (!hic) return ICERR_BADPARAM;
    VcmCodec& c = *hic;
    auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(dw1);
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(dw2);
    switch (msg) {
        case ICM_GETSTATE:
            if (!dw1) return intptr_t(c.state.size());
            if (size_t(dw2) < c.state.size()) return ICERR_BADPARAM;
            // No terminating zero is written; the returned length tells the caller where the text
            // ends.
            std::memcpy(reinterpret_cast<void*>(dw1), c.state.data(), c.state.size());
            return intptr_t(c.state.size());
        case ICM_SETSTATE:
            if (!dw1 || dw2 <= 0) {
                c.state.clear();
                return 0;
            }
            // The text is stored unchecked and an open encoder does not see it; the pairs are
            // applied when OpenEncoder next builds a context. ICCheckState can test them
            // beforehand.
            c.state.assign(reinterpret_cast<const char*>(dw1), size_t(dw2));
            // Zero bytes end the text (a buffer larger than the text).
            c.state.resize(std::strlen(c.state.c_str()));
            return dw2;
        case ICM_GETINFO: {
            auto* info = reinterpret_cast<ICINFO*>(dw1);
            // This message reports failure as 0 rather than with an ICERR code, since success is a
            // byte count.
            if (!info || size_t(dw2) < sizeof(ICINFO)) return 0;
            return ICInfo(ICTYPE_VIDEO, c.fcc, info) ? intptr_t(sizeof(ICINFO)) : 0;
        }
        case ICM_CONFIGURE: {
            // Loaded once, so the null test and the call use the same pointer even if another
            // thread replaces it in between.
            const ICConfigureWindowFunc f = gConfigureWindow.load();
            if (dw1 == -1) return f ? ICERR_OK : ICERR_UNSUPPORTED;  // query
            return f ? f(hic, reinterpret_cast<void*>(dw1)) : ICERR_UNSUPPORTED;
        }
        case ICM_ABOUT: {
            const ICAboutWindowFunc f = gAboutWindow.load();
            if (dw1 == -1) return f ? ICERR_OK : ICERR_UNSUPPORTED;
            return f ? f(hic, reinterpret_cast<void*>(dw1)) : ICERR_UNSUPPORTED;
        }
        case ICM_GETDEFAULTQUALITY:
        case ICM_GETDEFAULTKEYFRAMERATE: {
            // A decompressor gets no flags, so both queries answer ICERR_UNSUPPORTED for it,
            // before dw1 is even looked at.
            const uint32_t flags = c.encoder ? CodecFlags(c.id) : 0;
            const uint32_t need = msg == ICM_GETDEFAULTQUALITY ? VIDCF_QUALITY : VIDCF_TEMPORAL;
            if (!(flags & need)) return ICERR_UNSUPPORTED;
            if (!dw1) return ICERR_BADPARAM;
            *reinterpret_cast<uint32_t*>(dw1) =
                msg == ICM_GETDEFAULTQUALITY ? kDefaultQuality : kDefaultKeyFrameRate;
            return ICERR_OK;
        }
        case ICM_COMPRESS_FRAMES_INFO:
            if (!dw1) return ICERR_BADPARAM;
            // Copied whole, so the caller's record need not outlive the call. OpenEncoder reads it
            // while building a context, and ICM_COMPRESS_GET_FORMAT builds one too, so this
            // message belongs before either.
            c.info = *reinterpret_cast<const ICCOMPRESSFRAMES*>(dw1);
            return ICERR_OK;
        case ICM_COMPRESS_QUERY:
            if (!c.encoder) return ICERR_UNSUPPORTED;
            return in && in->biCompression == BI_RGB &&
                           (in->biBitCount == 24 || in->biBitCount == 32)
                       ? ICERR_OK
                       : ICERR_BADFORMAT;
        case ICM_COMPRESS_GET_FORMAT:
            if (!c.encoder) return ICERR_UNSUPPORTED;
            return CompressFormat(c, in, out);
        // An upper bound for the output buffer, found without opening the encoder: 640 x 480 gives
        // 2457600 + 65536 = 2523136 bytes. The width is widened first so that the product is
        // computed in intptr_t.
        case ICM_COMPRESS_GET_SIZE:
            if (!in) return 0;
            // Worst cases of the listed codecs stay below 8 bytes a pixel plus headers.
            return intptr_t(in->biWidth) * std::abs(in->biHeight) * 8 + 65536;
        case ICM_COMPRESS_BEGIN:
            if (!c.encoder) return ICERR_UNSUPPORTED;
            return OpenEncoder(c, in);
        case ICM_COMPRESS_END:
            // The next begin starts a fresh encoder (a restart before a key frame).
            avcodec_free_context(&c.ctx);
            return ICERR_OK;
        case ICM_DECOMPRESS_QUERY:
            if (c.encoder) return ICERR_UNSUPPORTED;
            return DecompressQuery(c, in, out);
        case ICM_DECOMPRESS_GET_FORMAT:
            if (c.encoder || !in) return ICERR_UNSUPPORTED;
            if (!out) return intptr_t(sizeof(BITMAPINFOHEADER));
            // Zeroing also sets biCompression to BI_RGB. With the positive height below, the
            // result is a format that DecompressQuery accepts.
            std::memset(out, 0, sizeof *out);
            out->biSize = sizeof *out;
            out->biWidth = in->biWidth;
            out->biHeight = std::abs(in->biHeight);
            out->biPlanes = 1;
            out->biBitCount = 24;
            out->biSizeImage = uint32_t(vfw::DibStride(out->biWidth, 24) * out->biHeight);
            return ICERR_OK;
        case ICM_DECOMPRESS_BEGIN:
            if (c.encoder) return ICERR_UNSUPPORTED;
            // This also rejects a null input, which is why in can be dereferenced below.
            if (DecompressQuery(c, in, out) != ICERR_OK) return ICERR_BADFORMAT;
            // A new run starts with a fresh decoder, so no reference pictures carry over from the
            // previous one.
            avcodec_free_context(&c.ctx);
            c.ctx = vfw::OpenDecoder(c.id, in, in->biSize);
            return c.ctx ? ICERR_OK : ICERR_BADFORMAT;
        case ICM_DECOMPRESS_END:
            avcodec_free_context(&c.ctx);
            return ICERR_OK;
        // ICM_COMPRESS and ICM_DECOMPRESS end up here as well: frames go through ICCompress and
        // ICDecompress instead.
        default:
            return ICERR_UNSUPPORTED;
    }
}

intptr_t ICCompress(HIC hic, uint32_t flags, BITMAPINFOHEADER* outFormat, void* outData,
                    const BITMAPINFOHEADER* inFormat, const void* inData, uint32_t* /*ckid*/,
                    uint32_t* outFlags, LONG frameNumber, uint32_t frameSize, uint32_t /*quality*/,
                    const BITMAPINFOHEADER*, const void*) {
    if (!hic || !hic->encoder || !outFormat || !outData || !inFormat || !inData)
        return ICERR_BADPARAM;
    VcmCodec& c = *hic;
    // Opens the encoder if no begin came before, and rebuilds it when the input's size or depth
    // changes between frames. The quality argument is unused; lQuality from the frame info is what
    // counts.
    if (OpenEncoder(c, inFormat) != ICERR_OK) return ICERR_BADFORMAT;
    AVFrame* f = c.frame;
    av_frame_unref(f);
    f->format = c.encodeFormat;
    f->width = c.inWidth;
    f->height = c.inHeight;
    // Takes new buffers for each picture, because the encoder may still hold a reference to the
    // previous one for prediction.
    if (av_frame_get_buffer(f, 0) < 0) return ICERR_MEMORY;
    const AVPixelFormat src = c.inBits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    // Returns the same scaler while the parameters match, otherwise frees it and builds another,
    // so the old pointer must be replaced by the result.
    c.fromRGB = sws_getCachedContext(c.fromRGB, c.inWidth, c.inHeight, src, c.inWidth, c.inHeight,
                                     c.encodeFormat, vfw::kScaleFlags, nullptr, nullptr, nullptr);
    if (!c.fromRGB) return ICERR_BADFORMAT;
    // Motion JPEG is opened as full range, so the conversion must produce full-range samples too.
    // The setter takes all details at once, so the current ones are read first and only the
    // destination range changes to 1.
    if (c.ctx->color_range == AVCOL_RANGE_JPEG) {
        int *inv = nullptr, *table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(c.fromRGB, &inv, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation);
        sws_setColorspaceDetails(c.fromRGB, inv, srcRange, table, 1, brightness, contrast,
                                 saturation);
    }
    const int stride = vfw::DibStride(c.inWidth, c.inBits);
    const auto* bits = static_cast<const uint8_t*>(inData);
    // A bottom-up DIB is read from its last row with a negative stride.
    const uint8_t* srcRows[4] = {
        inFormat->biHeight > 0 ? bits + size_t(stride) * size_t(c.inHeight - 1) : bits};
    const int srcStride[4] = {inFormat->biHeight > 0 ? -stride : stride};
    sws_scale(c.fromRGB, srcRows, srcStride, 0, c.inHeight, f->data, f->linesize);
    f->pts = frameNumber;
    // Forces a key frame on request; AV_PICTURE_TYPE_NONE leaves the choice to the encoder and its
    // gop_size.
    f->pict_type = (flags & ICCOMPRESS_KEYFRAME) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    f->key_frame = (flags & ICCOMPRESS_KEYFRAME) ? 1 : 0;
    if (avcodec_send_frame(c.ctx, f) < 0) return ICERR_ERROR;
    const int got = avcodec_receive_packet(c.ctx, c.packet);
    // Having no packet yet also counts as an error here, because each call must deliver the chunk
    // for its own frame.
    if (got < 0) return ICERR_ERROR;
    // frameSize is the room in outData. The chunk is dropped when it does not fit, though the
    // encoder has already moved on past this frame.
    if (uint32_t(c.packet->size) > frameSize) {
        av_packet_unref(c.packet);
        return ICERR_MEMORY;
    }
    std::memcpy(outData, c.packet->data, size_t(c.packet->size));
    outFormat->biSizeImage = uint32_t(c.packet->size);
    // Taken from the packet, not from the request, so key frames that the encoder chose itself are
    // reported too.
    if (outFlags) *outFlags = (c.packet->flags & AV_PKT_FLAG_KEY) ? AVIIF_KEYFRAME : 0;
    av_packet_unref(c.packet);
    return ICERR_OK;
}

intptr_t ICDecompress(HIC hic, uint32_t flags, const BITMAPINFOHEADER* inFormat, const void* inData,
                      const BITMAPINFOHEADER* outFormat, void* outData) {
    // A compressor's ctx is an encoding context, so its handle must not reach Decompress.
    if (!hic || hic->encoder) return ICERR_BADPARAM;
    return Decompress(*hic, flags, inFormat, inData, outFormat, outData);
}

void ICSetThreadConversionThreads(int threads) { vfw::SetThreadScaleThreads(threads); }
