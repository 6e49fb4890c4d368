// PNG files through libpng and JPEG files through libjpeg, to A8R8G8B8 (PNG with alpha) or
// X8R8G8B8 pixels.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <png.h>

#include "platform/d3d9/D3DXImageLocal.h"

namespace kivo::d3d {

namespace {

struct PngSource {
    const uint8_t* data;
    size_t size, at;
};

void PngRead(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "cut file");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

// Pixels as B, G, R, A bytes; 16-bit channels keep their high byte and no gamma is applied, as
// the file's values are the image. Objects with destructors live in the caller: libpng's errors
// long-jump back here.
bool ReadPng(png_structp png, png_infop info, PngSource* source, PixelLevel* level,
             std::vector<png_bytep>* rows, bool* alpha) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, PngRead);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Only the header, palette, transparency and pixels are used: every other chunk is skipped
    // in small reads. Handled, libpng would first allocate (and clear) whatever length a text or
    // profile chunk names, gigabytes from a file of a hundred bytes.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Deflate packs at most 1032 bytes into one: a picture whose rows (a filter byte each) need
    // more than that of the file cannot be in it, and is refused before its pixels are allocated.
    const uint64_t rowBytes =
        1 + (uint64_t{width} * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
    if (rowBytes * height > uint64_t{source->size} * 1032) return false;
    if (!PlausibleSize(width, height)) return false;
    const int colour = png_get_color_type(png, info);
    *alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!*alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) return false;
    level->width = width;
    level->height = height;
    level->pitch = width * 4;
    level->bytes.assign(size_t(width) * 4 * height, 0);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = level->bytes.data() + size_t(y) * level->pitch;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* image) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    PngSource source{data, size, 0};
    PixelLevel level;
    std::vector<png_bytep> rows;
    bool alpha = false;
    const bool ok = info && ReadPng(png, info, &source, &level, &rows, &alpha);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) return false;
    DecodedImage result;
    result.width = level.width;
    result.height = level.height;
    result.format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    result.fileFormat = D3DXIFF_PNG;
    result.images.push_back(std::move(level));
    *image = std::move(result);
    return true;
}

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
void JpegQuiet(j_common_ptr) {}

// Every object with a destructor lives outside the function that may long-jump.
bool ReadJpeg(const uint8_t* data, size_t size, PixelLevel* level, uint32_t* width,
              uint32_t* height, std::vector<uint8_t>* storage) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.output_message = JpegQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !PlausibleSize(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    *width = info.output_width;
    *height = info.output_height;
    level->width = info.output_width;
    level->height = info.output_height;
    level->pitch = info.output_width * 4;
    storage->assign(size_t(level->pitch) * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = storage->data() + size_t(info.output_scanline) * level->pitch;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // libjpeg fills a cut or damaged stream with grey and warns: such a file is refused.
    const bool clean = errors.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* image) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    PixelLevel level;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> storage;
    if (!ReadJpeg(data, size, &level, &width, &height, &storage)) return false;
    for (size_t i = 3; i < storage.size(); i += 4) storage[i] = 255;
    level.bytes = std::move(storage);
    DecodedImage result;
    result.width = width;
    result.height = height;
    result.format = D3DFMT_X8R8G8B8;
    result.fileFormat = D3DXIFF_JPG;
    result.images.push_back(std::move(level));
    *image = std::move(result);
    return true;
}

bool DecodeImageFile(const uint8_t* data, size_t size, DecodedImage* image) {
    if (!data || size < 4) return false;
    if (std::memcmp(data, "DDS ", 4) == 0) return DecodeDds(data, size, image);
    if (size >= 8 && png_sig_cmp(data, 0, 8) == 0) return DecodePng(data, size, image);
    if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, image);
    if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, image);
    return DecodeTga(data, size, image);
}

}  // namespace kivo::d3d
