// The demultiplexer's and decoders' functions, each bound on its first call (AVLazyNames.h).
// Compiled without the renaming, so the library headers declare the real functions and every
// stand-in is checked against the real signature.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
}

namespace {

// The major version comes from the headers this file is compiled with, so the library opened has
// the same binary interface as the signatures and structures used here. Building against headers
// of another major version changes the name by itself.
const char* const kFormatLibrary = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
const char* const kCodecLibrary = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

// A missing library or function ends the run as the loader would have at start.
[[noreturn]] void LoadFailure(const char* what) {
    // dlerror clears its message when read, so it is called once and the result kept. It may also
    // return null, and then the fallback text is printed.
    const char* error = dlerror();
    std::fprintf(stderr, "%s: %s\n", what, error ? error : "not found");
    std::abort();
}

// RTLD_NOW resolves the library's own references during loading, so an unresolved function shows
// up here and not in the middle of decoding. RTLD_GLOBAL offers its symbols to libraries loaded
// later.
void* Library(const char* name) {
    // Loaded once and never unloaded: the libraries keep process-wide state.
    void* handle = dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!handle) LoadFailure(name);
    return handle;
}

void* FormatLibrary() {
    // A function-local static is initialised on the first call only, and the language makes other
    // threads wait for that to finish. Nothing is therefore opened at program start, and threads
    // racing to the first call still share one dlopen.
    static void* const handle = Library(kFormatLibrary);
    return handle;
}

void* CodecLibrary() {
    // Kept apart from the format library's handle, so a run that only calls codec functions does
    // not open the demultiplexer.
    static void* const handle = Library(kCodecLibrary);
    return handle;
}

void* Symbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) LoadFailure(name);
    return symbol;
}

}  // namespace

#define VR_LAZY(library, result, name, params, args)                                              \
    extern "C" result vr_lazy_##name params {                                                     \
        static const auto real = reinterpret_cast<decltype(&::name)>(Symbol(library(), #name));  \
        return real args;                                                                         \
    }                                                                                             \
    static_assert(std::is_same_v<decltype(&vr_lazy_##name), decltype(&::name)>);

// To make another function lazy, add an entry here and a matching define in AVLazyNames.h. A
// define without an entry leaves vr_lazy_ names undefined at link time; an entry without a define
// leaves callers bound to the real function. The first argument must name the library that exports
// the function, since a failed lookup aborts on the first call, not at build time. Functions
// without parameters pass (void) and ().
VR_LAZY(FormatLibrary, enum AVCodecID, av_codec_get_id, (const struct AVCodecTag* const* tags, unsigned int tag),
        (tags, tag))
VR_LAZY(FormatLibrary, int, av_find_best_stream,
        (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags),
        (ic, type, wanted, related, decoder, flags))
VR_LAZY(FormatLibrary, const AVInputFormat*, av_find_input_format, (const char* name), (name))
VR_LAZY(FormatLibrary, const AVInputFormat*, av_probe_input_format, (const AVProbeData* pd, int opened),
        (pd, opened))
VR_LAZY(FormatLibrary, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
VR_LAZY(FormatLibrary, int, av_seek_frame, (AVFormatContext * s, int stream, int64_t timestamp, int flags),
        (s, stream, timestamp, flags))
VR_LAZY(FormatLibrary, AVFormatContext*, avformat_alloc_context, (void), ())
VR_LAZY(FormatLibrary, void, avformat_close_input, (AVFormatContext * *s), (s))
VR_LAZY(FormatLibrary, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
        (ic, options))
VR_LAZY(FormatLibrary, void, avformat_free_context, (AVFormatContext * s), (s))
VR_LAZY(FormatLibrary, const struct AVCodecTag*, avformat_get_riff_video_tags, (void), ())
VR_LAZY(FormatLibrary, int, avformat_open_input,
        (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
        (ps, url, fmt, options))
VR_LAZY(FormatLibrary, AVIOContext*, avio_alloc_context,
        (unsigned char* buffer, int size, int write, void* opaque, int (*read)(void*, uint8_t*, int),
         int (*writePacket)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)),
        (buffer, size, write, opaque, read, writePacket, seek))
VR_LAZY(FormatLibrary, void, avio_context_free, (AVIOContext * *s), (s))

VR_LAZY(CodecLibrary, AVPacket*, av_packet_alloc, (void), ())
VR_LAZY(CodecLibrary, void, av_packet_free, (AVPacket * *pkt), (pkt))
VR_LAZY(CodecLibrary, uint8_t*, av_packet_get_side_data,
        (const AVPacket* pkt, enum AVPacketSideDataType type, size_t* size), (pkt, type, size))
VR_LAZY(CodecLibrary, void, av_packet_unref, (AVPacket * pkt), (pkt))
VR_LAZY(CodecLibrary, void, av_parser_close, (AVCodecParserContext * s), (s))
VR_LAZY(CodecLibrary, AVCodecParserContext*, av_parser_init, (int codec), (codec))
VR_LAZY(CodecLibrary, int, av_parser_parse2,
        (AVCodecParserContext * s, AVCodecContext* avctx, uint8_t** out, int* outSize, const uint8_t* buf,
         int size, int64_t pts, int64_t dts, int64_t pos),
        (s, avctx, out, outSize, buf, size, pts, dts, pos))
VR_LAZY(CodecLibrary, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
VR_LAZY(CodecLibrary, const AVCodecDescriptor*, avcodec_descriptor_get, (enum AVCodecID id), (id))
VR_LAZY(CodecLibrary, enum AVPixelFormat, avcodec_find_best_pix_fmt_of_list,
        (const enum AVPixelFormat* list, enum AVPixelFormat source, int alpha, int* loss),
        (list, source, alpha, loss))
VR_LAZY(CodecLibrary, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
VR_LAZY(CodecLibrary, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
VR_LAZY(CodecLibrary, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
VR_LAZY(CodecLibrary, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
VR_LAZY(CodecLibrary, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
VR_LAZY(CodecLibrary, int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
        (avctx, codec, options))
VR_LAZY(CodecLibrary, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par),
        (codec, par))
VR_LAZY(CodecLibrary, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
VR_LAZY(CodecLibrary, int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* pkt), (avctx, pkt))
VR_LAZY(CodecLibrary, int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame), (avctx, frame))
VR_LAZY(CodecLibrary, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* pkt), (avctx, pkt))
