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

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* image) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) return false;
    if (png.width == 0 || png.height == 0 || png.width > kMaxImageSide ||
        png.height > kMaxImageSide) {
        png_image_free(&png);
        return false;
    }
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_BGRA;
    DecodedImage result;
    result.width = png.width;
    result.height = png.height;
    result.format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    result.fileFormat = D3DXIFF_PNG;
    result.images.push_back(MakeLevel(result.format, png.width, png.height));
    PixelLevel& level = result.images[0];
    // A cut or corrupt stream fails here (libpng reports it and frees its state).
    if (!png_image_finish_read(&png, nullptr, level.bytes.data(),
                               static_cast<png_int_32>(level.pitch), nullptr))
        return false;
    if (png.warning_or_error & PNG_IMAGE_ERROR) return false;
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
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 ||
        info.image_height == 0 || info.image_width > kMaxImageSide ||
        info.image_height > kMaxImageSide) {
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
