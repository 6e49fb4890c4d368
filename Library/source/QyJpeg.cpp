/*
 * Connects libjpeg to a TLargeStream through callback tables: a source that refills a buffer from
 * the stream and a destination that empties one into it. Decompressor owns the decode state, while
 * JPEGCompressRGB keeps its encode state in locals. RunDecode and RunEncode set the jump target
 * for library errors and drive the library calls in the order it demands. Failures travel two
 * ways: library errors jump out and become EJPEG, while stream exceptions are parked in the source
 * or destination and rethrown once the library has returned.
 */
#include "Library/source/QyJpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t kBufferSize = 4096;

// The library only knows the jpeg_error_mgr, so pub must stay the first member: ErrorExit casts
// that pointer back to the whole struct to find the jump buffer.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info) {
    // The library's frames are C: leave them by a jump and raise once back in our own code.
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
// The library's default version also counts warnings, so with this one num_warnings stays at zero
// and a damaged but decodable picture passes silently.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char*) {}
void ResetErrorManager(j_common_ptr info) {
    info->err->num_warnings = 0;
    info->err->msg_code = 0;
}

// jpeg_std_error fills the whole table, so it must run before the overrides or it would put the
// defaults back.
void SetupErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.pub.format_message = FormatMessage;
    err.pub.reset_error_mgr = ResetErrorManager;
}

[[noreturn]] void RaiseJpegError(int code) { throw EJPEG("JPEG error #" + std::to_string(code)); }

// As with ErrorManager, pub has to come first, because the callbacks get a jpeg_source_mgr pointer
// and cast it to this type.
struct StreamSource {
    jpeg_source_mgr pub;
    TLargeStream* stream;
    std::vector<JOCTET> buffer;
    // A C++ exception of the stream cannot cross the library: keep it and stop the decode.
    std::exception_ptr failure;
};

void InitSource(j_decompress_ptr) {}

// Returns TRUE in every case, since FALSE would tell the library to suspend and wait for more
// data. At the end of the stream, or after an exception, it supplies two made-up bytes instead.
boolean FillInputBuffer(j_decompress_ptr info) {
    auto* src = reinterpret_cast<StreamSource*>(info->src);
    int32_t got = 0;
    try {
        got = src->stream->Read(src->buffer.data(), static_cast<int32_t>(src->buffer.size()));
    } catch (...) {
        src->failure = std::current_exception();
        got = 0;
    }
    if (got <= 0) {
        // An early end: hand the library an end-of-image marker, as the standard source does.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer.data();
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

// A skip may be longer than the buffered data. With 1000 bytes left and a count of 5000, it drops
// the 1000, refills, and if 4096 bytes arrive drops 4000 and leaves 96. Past the end each refill
// still yields two bytes, so the loop finishes.
void SkipInputData(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<StreamSource*>(info->src);
    while (count > 0) {
        if (src->pub.bytes_in_buffer == 0) FillInputBuffer(info);
        const size_t step = std::min(static_cast<size_t>(count), src->pub.bytes_in_buffer);
        src->pub.next_input_byte += step;
        src->pub.bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

void TermSource(j_decompress_ptr) {}

void AttachSource(jpeg_decompress_struct& info, StreamSource& src, TLargeStream& stream) {
    src.stream = &stream;
    src.buffer.resize(kBufferSize);
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInputBuffer;
    src.pub.skip_input_data = SkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    src.pub.next_input_byte = nullptr;
    // An empty buffer makes the library call FillInputBuffer for its first byte, which is why
    // InitSource has nothing to do.
    src.pub.bytes_in_buffer = 0;
    info.src = &src.pub;
}

struct StreamDestination {
    jpeg_destination_mgr pub;
    TLargeStream* stream;
    std::vector<JOCTET> buffer;
    std::exception_ptr failure;
};

void InitDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<StreamDestination*>(info->dest);
    dest->pub.next_output_byte = dest->buffer.data();
    dest->pub.free_in_buffer = dest->buffer.size();
}

void Flush(StreamDestination* dest, size_t count) {
    // After a failed write the encoder keeps running, but nothing more goes to the stream;
    // JPEGCompressRGB rethrows the stored exception at the end.
    if (dest->failure || count == 0) return;
    try {
        dest->stream->WriteBuffer(dest->buffer.data(), static_cast<int32_t>(count));
    } catch (...) {
        dest->failure = std::current_exception();
    }
}

// The library calls this when the buffer is full, and the entire buffer must be written whatever
// free_in_buffer says. InitDestination then makes it empty again.
boolean EmptyOutputBuffer(j_compress_ptr info) {
    auto* dest = reinterpret_cast<StreamDestination*>(info->dest);
    Flush(dest, dest->buffer.size());
    InitDestination(info);
    return TRUE;
}

// Writes the last, partly filled buffer: with 4000 of 4096 bytes still free, 96 bytes go out.
void TermDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<StreamDestination*>(info->dest);
    Flush(dest, dest->buffer.size() - dest->pub.free_in_buffer);
}

enum class DecodeStep { kHeader, kSizeMismatch, kDone };

// Everything between the jump target and the library calls is plain data, so the jump skips no
// destructor.
DecodeStep RunDecode(jpeg_decompress_struct& info, ErrorManager& err, bool decodeRows,
                     int32_t width, int32_t height, uint8_t* bits, ptrdiff_t pitch) {
    // setjmp returns 0 on the direct call and 1 when ErrorExit jumps here, so the throw starts
    // from a C++ frame with no library frame above it.
    if (setjmp(err.jump) != 0) RaiseJpegError(err.pub.msg_code);
    jpeg_read_header(&info, TRUE);
    if (!decodeRows) return DecodeStep::kHeader;
    // These settings must follow jpeg_read_header, which resets the decompression parameters to
    // defaults, and precede jpeg_start_decompress, which acts on them.
    info.out_color_space = JCS_EXT_BGR;
    info.scale_num = 1;
    info.scale_denom = 1;
    info.buffered_image = FALSE;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = TRUE;
    info.quantize_colors = FALSE;
    jpeg_start_decompress(&info);
    // Leaving here abandons a started decompression; the destructor of Decompressor releases it.
    if (static_cast<int64_t>(info.output_width) != width ||
        static_cast<int64_t>(info.output_height) != height)
        return DecodeStep::kSizeMismatch;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bits + static_cast<ptrdiff_t>(info.output_scanline) * pitch;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return DecodeStep::kDone;
}

class Decompressor {
  public:
    explicit Decompressor(TLargeStream& stream) {
        SetupErrorManager(err_);
        info_.err = &err_.pub;
        jpeg_create_decompress(&info_);
        stream.SetPosition(0);
        AttachSource(info_, src_, stream);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info_); }

    DecodeStep Run(bool decodeRows, int32_t width = 0, int32_t height = 0, uint8_t* bits = nullptr,
                   ptrdiff_t pitch = 0) {
        const DecodeStep step = RunDecode(info_, err_, decodeRows, width, height, bits, pitch);
        // A stream failure looks like an early end to the library, so a decode can seem to
        // succeed; this check turns it back into the original exception.
        if (src_.failure) std::rethrow_exception(src_.failure);
        return step;
    }
    const jpeg_decompress_struct& Info() const { return info_; }

  private:
    ErrorManager err_{};
    jpeg_decompress_struct info_{};
    StreamSource src_{};
};

void RunEncode(jpeg_compress_struct& info, ErrorManager& err, int32_t width, int32_t height,
               const uint8_t* bits, ptrdiff_t pitch, uint8_t quality) {
    if (setjmp(err.jump) != 0) RaiseJpegError(err.pub.msg_code);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    // The defaults depend on in_color_space, so that is set first. They also install their own
    // quantisation tables, so the quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(info.next_scanline) * pitch;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
}

}  // namespace

void JPEGGetImageSize(TLargeStream& stream, int32_t& width, int32_t& height) {
    // Cleared first, so a stream that raises an error leaves 0 x 0 instead of old values.
    width = 0;
    height = 0;
    if (stream.GetSize() <= 0) return;
    Decompressor decoder(stream);
    decoder.Run(false);
    width = static_cast<int32_t>(decoder.Info().image_width);
    height = static_cast<int32_t>(decoder.Info().image_height);
}

void JPEGDecompressRGB(TLargeStream& stream, int32_t width, int32_t height, uint8_t* bits,
                       ptrdiff_t pitch) {
    Decompressor decoder(stream);
    if (decoder.Run(true, width, height, bits, pitch) == DecodeStep::kSizeMismatch)
        throw EInvalidGraphic("Cannot change the size of a JPEG image");
}

void JPEGCompressRGB(TLargeStream& stream, int32_t width, int32_t height, const uint8_t* bits,
                     ptrdiff_t pitch, uint8_t quality) {
    ErrorManager err{};
    SetupErrorManager(err);
    jpeg_compress_struct info{};
    info.err = &err.pub;
    jpeg_create_compress(&info);
    // The destination owns a vector, so it lives here and not in RunEncode, where a jump could
    // pass over its destructor.
    StreamDestination dest{};
    dest.stream = &stream;
    dest.buffer.resize(kBufferSize);
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    info.dest = &dest.pub;
    try {
        RunEncode(info, err, width, height, bits, pitch, quality);
    } catch (...) {
        jpeg_destroy_compress(&info);
        throw;
    }
    jpeg_destroy_compress(&info);
    if (dest.failure) std::rethrow_exception(dest.failure);
}
