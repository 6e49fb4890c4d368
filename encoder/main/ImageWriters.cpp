/*
 * Turns one bitmap into a complete image file. Each writer builds the whole file in memory first
 * and only then creates it on disk, so a failure while converting leaves an existing file of that
 * name untouched. The finished bytes go out in a single write, and the stream closes when its
 * owner goes out of scope. The bitmap passed in is never changed.
 */
#include "encoder/main/ImageWriters.h"

#include <algorithm>
#include <vector>

#include "Library/base/WideText.h"
#include "Library/source/QyJpeg.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

std::unique_ptr<TLargeFileStream> CreateImageFile(const std::string& fileName) {
    return GetLargeFileStreamClass().Create(Utf8ToWide(fileName), 0, kLargeFileCreate);
}

}  // namespace

void WriteBMPImage(const TDIB& bitmap, const std::string& fileName) {
    TMemoryStream bmp;
    bitmap.SaveToStream(bmp);
    auto file = CreateImageFile(fileName);
    file->WriteBuffer(bmp.Memory(), static_cast<int32_t>(bmp.Size()));
}

void WritePPMImage(const TDIB& bitmap, const std::string& fileName) {
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> data(header.begin(), header.end());
    data.reserve(header.size() + static_cast<size_t>(width) * height * 3);
    // Bytes per pixel: 24 bits give 3 and 32 bits give 4, where the fourth byte is skipped.
    const int32_t step = bitmap.BitCount() / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* px = row + static_cast<size_t>(x) * step;
            // The bitmap holds blue, green, red; PPM wants red first, so the order is reversed.
            data.insert(data.end(), {px[2], px[1], px[0]});
        }
    }
    auto file = CreateImageFile(fileName);
    file->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

void WriteTGAImage(const TDIB& bitmap, const std::string& fileName) {
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    std::vector<uint8_t> data(18, 0);
    data[2] = 2;  // uncompressed true colour
    // Sizes are stored low byte first in 16 bits: a width of 640 becomes 128 and 2.
    data[12] = static_cast<uint8_t>(width);
    data[13] = static_cast<uint8_t>(width >> 8);
    data[14] = static_cast<uint8_t>(height);
    data[15] = static_cast<uint8_t>(height >> 8);
    data[16] = 24;
    data[17] = 0;  // rows stored bottom-up
    const int32_t step = bitmap.BitCount() / 8;
    // Starts at the last scan line because the descriptor byte above declares bottom-up rows;
    // changing one without the other would flip the picture.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* px = row + static_cast<size_t>(x) * step;
            data.insert(data.end(), {px[0], px[1], px[2]});
        }
    }
    auto file = CreateImageFile(fileName);
    file->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

void WriteJPEGImage(const TDIB& bitmap, const std::string& fileName, int32_t quality) {
    TDIB picture;
    picture.Assign(bitmap);
    // The compressor is given 24-bit rows, so other depths are converted, on the local copy only.
    if (picture.BitCount() != 24) picture.SetBitCount(24);
    TLargeMemoryStream memory;
    // The quality is held to 1 through 100 before it is narrowed to a byte: 0 becomes 1 and 300
    // becomes 100 instead of wrapping to 44.
    JPEGCompressRGB(memory, picture.Width(), picture.Height(), picture.TopPBits(),
                    picture.NextLine(), static_cast<uint8_t>(std::clamp(quality, 1, 100)));
    auto file = CreateImageFile(fileName);
    file->WriteBuffer(memory.Memory(), static_cast<int32_t>(memory.GetSize()));
}
