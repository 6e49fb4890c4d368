/*
 * Loads a PNG in libpng's two steps, header then pixels, and turns a failure of either into an
 * exception with the path and libpng's message.
 */
#include "tools/kivopack/PngImage.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace kivopack {

RgbaImage ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(path + ": " + image.message);
    // Must be set before the size is computed: PNG_IMAGE_SIZE and the finish call both go by it,
    // at four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error(path + ": " + message);
    }
    return out;
}

}  // namespace kivopack
