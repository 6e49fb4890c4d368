// Screenshots of the game frame: the save thumbnail and the Print Screen file with the logo.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "game/core/GameFrame.h"
#include "game/core/LogoResources.h"

namespace kivo::game {

namespace {

constexpr int kThumbWidth = 200, kThumbHeight = 150;
constexpr int kLogoWidth = 99, kLogoHeight = 17;
constexpr size_t kBmpPixels = 54;  // file header and information header

// The top byte is widened to unsigned before the shift, because shifting it into the sign bit of
// an int could overflow.
int32_t I32(const uint8_t* p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A 24-bit bottom-up BMP image whose pixels fit the data.
bool Bmp24(const uint8_t* bmp, size_t size, int& width, int& height, size_t& stride) {
    if (!bmp || size < kBmpPixels || bmp[0] != 'B' || bmp[1] != 'M' || U16(bmp + 28) != 24)
        return false;
    width = I32(bmp + 18);
    height = I32(bmp + 22);
    // A negative height marks a top-down BMP, which is refused because the callers count rows from
    // the bottom.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
    // Rows are padded to a multiple of four bytes: 99 pixels take 297 bytes, so the stride is 300.
    stride = (size_t(width) * 3 + 3) & ~size_t(3);
    return kBmpPixels + stride * size_t(height) <= size;
}

// Process-wide Print Screen numbering: unset until the folder was scanned once.
int g_nextShot = 0;
bool g_scanned = false;

// Returns -1 for an unreadable folder or one without matching names, so that the caller's + 1
// starts at 0. Gaps are not reused: with 000 and 007 present, the next number is 8.
int LargestShotNumber(const std::string& folder) {
    int largest = -1;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return largest;
    while (const dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // The length test comes first and makes n + 7 and the three digit positions valid to read.
        if (std::strlen(n) != 11 || strncasecmp(n, "Img_", 4) != 0 || strcasecmp(n + 7, ".bmp") != 0)
            continue;
        if (!std::isdigit(uint8_t(n[4])) || !std::isdigit(uint8_t(n[5])) || !std::isdigit(uint8_t(n[6])))
            continue;
        largest = std::max(largest, (n[4] - '0') * 100 + (n[5] - '0') * 10 + (n[6] - '0'));
    }
    closedir(dir);
    return largest;
}

// The logo of the program's bitmaps, top row first; false when either is missing or malformed.
bool LoadLogo(std::vector<uint8_t>& colours, std::vector<uint8_t>& opacity) {
    const BitmapResource c = FindBitmapResource(126), a = FindBitmapResource(127);
    int w = 0, h = 0;
    size_t stride = 0;
    if (!Bmp24(c.data, c.size, w, h, stride) || w != kLogoWidth || h != kLogoHeight) return false;
    // The opacity mask is an 8-bit palette image of the same dimensions as the logo, so Bmp24
    // cannot check it.
    if (!a.data || a.size < kBmpPixels || U16(a.data + 28) != 8 || I32(a.data + 18) != kLogoWidth ||
        I32(a.data + 22) != kLogoHeight)
        return false;
    // The palette follows the information header, whose size is stored at byte 14: a 40-byte
    // header puts it at 54. With pixels at 1078 there is room for (1078 - 54) / 4 = 256 entries.
    const size_t paletteAt = 14 + size_t(I32(a.data + 14));
    const size_t pixelsAt = size_t(I32(a.data + 10));
    const size_t stride8 = (kLogoWidth + 3) & ~3;
    if (pixelsAt > a.size || paletteAt > pixelsAt || pixelsAt + stride8 * kLogoHeight > a.size)
        return false;
    const size_t paletteEntries = (pixelsAt - paletteAt) / 4;
    colours.resize(size_t(kLogoWidth) * kLogoHeight * 3);
    opacity.resize(size_t(kLogoWidth) * kLogoHeight);
    for (int y = 0; y < kLogoHeight; ++y) {
        const int row = kLogoHeight - 1 - y;  // both are stored bottom-up
        std::memcpy(&colours[size_t(y) * kLogoWidth * 3], c.data + kBmpPixels + stride * row,
                    size_t(kLogoWidth) * 3);
        for (int x = 0; x < kLogoWidth; ++x) {
            const uint8_t index = a.data[pixelsAt + stride8 * row + x];
            // An index past the palette would read pixel bytes as a colour. The vectors may be
            // partly filled by then, so they are usable only after a true result.
            if (index >= paletteEntries) return false;
            opacity[size_t(y) * kLogoWidth + x] = a.data[paletteAt + index * 4 + 2];  // red
        }
    }
    return true;
}

}  // namespace

// Shrinks the picture to 200 x 150 pixels of 16 bits behind a 64-byte header, 60064 bytes in all.
// An image that Bmp24 refuses gives an empty vector.
std::vector<uint8_t> MakeThumbnail(const uint8_t* bmp, size_t size) {
    int width = 0, height = 0;
    size_t stride = 0;
    if (!Bmp24(bmp, size, width, height, stride)) return {};
    std::vector<uint8_t> out(64 + size_t(kThumbWidth) * kThumbHeight * 2);
    const uint32_t header[16] = {0x424D4254, 0, 0xFFFFFFFFu, 0, 0, kThumbWidth, kThumbHeight, 1, 16,
                                 0, 0, 48, 0, 0, kThumbWidth, kThumbHeight};
    for (int i = 0; i < 16; ++i) PutU32(&out[4 * i], header[i]);
    // Source pixels per thumbnail pixel: an 800 x 600 picture gives 4.0 in both directions. A
    // smaller source gives steps below 1 and repeats pixels.
    const float xStep = float(width) / kThumbWidth, yStep = float(height) / kThumbHeight;
    const uint8_t* pixels = bmp + kBmpPixels;
    for (int r = 0; r < kThumbHeight; ++r) {
        const int sy = std::min(int(float(r) * yStep), height - 1);
        const int sy1 = std::min(sy + 1, height - 1);  // neighbours stay inside the source
        // The source is stored bottom row first and the thumbnail top row first, so source row 0
        // lands in output row 149.
        uint8_t* dst = &out[64 + size_t(kThumbHeight - 1 - r) * kThumbWidth * 2];
        for (int c = 0; c < kThumbWidth; ++c) {
            const int sx = std::min(int(float(c) * xStep), width - 1);
            const int sx1 = std::min(sx + 1, width - 1);
            const uint8_t* p[4] = {pixels + stride * sy + sx * 3, pixels + stride * sy + sx1 * 3,
                                   pixels + stride * sy1 + sx * 3, pixels + stride * sy1 + sx1 * 3};
            uint8_t bgr[3];
            // Averages a 2 x 2 block. Each value is quartered before adding, so the sum stays
            // within a byte; four whites give 4 * 63 = 252.
            for (int k = 0; k < 3; ++k)
                bgr[k] = uint8_t((p[0][k] >> 2) + (p[1][k] >> 2) + (p[2][k] >> 2) + (p[3][k] >> 2));
            // Packs five bits of red, six of green and five of blue, stored low byte first. The
            // 252 that white averages to still packs to 0xFFFF.
            const uint16_t v = uint16_t((bgr[2] & 0xF8) << 8 | (bgr[1] & 0xFC) << 3 | bgr[0] >> 3);
            dst[2 * c] = uint8_t(v);
            dst[2 * c + 1] = uint8_t(v >> 8);
        }
    }
    return out;
}

void StampLogo(uint8_t* bmp, size_t size, const uint8_t* colours, const uint8_t* opacity) {
    int width = 0, height = 0;
    size_t stride = 0;
    if (!Bmp24(bmp, size, width, height, stride)) return;
    // Leaves three columns free at the right: at width 800 the logo covers columns 698 to 796. In
    // a picture narrower than 102 this is negative, and the column test below clips the logo.
    const int left = width - 102;
    for (int y = 0; y < kLogoHeight; ++y) {
        const int top = 2 + y;  // rows from the top of the picture
        if (top >= height) break;
        uint8_t* row = bmp + kBmpPixels + stride * size_t(height - 1 - top);
        for (int x = 0; x < kLogoWidth; ++x) {
            const int column = left + x;
            if (column < 0 || column >= width) continue;
            const unsigned a = opacity[size_t(y) * kLogoWidth + x];
            const uint8_t* logo = &colours[(size_t(y) * kLogoWidth + x) * 3];
            uint8_t* px = row + size_t(column) * 3;
            // The weights add up to 255, so opacity 0 keeps the picture and 255 gives the logo.
            // Opacity 128 over 100 with logo 200 gives 38300 / 255 = 150.
            for (int k = 0; k < 3; ++k)
                px[k] = uint8_t(std::min(255u, ((255 - a) * px[k] + a * logo[k]) / 255));
        }
    }
}

// Makes the next Print Screen create the folder if needed and scan it again.
void GameFrame::ResetScreenShotNumbering() {
    g_nextShot = 0;
    g_scanned = false;
}

// Only marks the request; the thumbnail is made when OnScreenShot receives the image. A call
// during TakeThumbnail is ignored.
void GameFrame::RequestCapture() {
    if (flags_ & frameflag::kCapturing) return;
    flags_ |= frameflag::kCaptureRequested;
    RequestScreenShot();
}

void GameFrame::TakeThumbnail(const CMem& image) {
    flags_ |= frameflag::kCapturing;
    const std::vector<uint8_t> thumb =
        MakeThumbnail(static_cast<const uint8_t*>(image.GetPtr()), image.GetSize());
    CMem& target = core_->play.data.thumbnail;
    // An unusable image drops the previous thumbnail too, rather than leaving a stale one in the
    // play data.
    if (thumb.empty()) {
        target.Free();
    } else if (void* p = target.Alloc(static_cast<unsigned>(thumb.size()))) {
        std::memcpy(p, thumb.data(), thumb.size());
    }
    flags_ &= ~(frameflag::kCaptureRequested | frameflag::kCapturing);
}

void GameFrame::WritePrintScreen(const CMem& image) {
    // Cleared before any early return, so a failed picture is not tried again with the next image.
    flags_ &= ~frameflag::kPrintPending;
    if (!image.GetPtr() || image.GetSize() == 0) {
        PlaySystemSound(2);
        return;
    }
    const std::string folder = dataFolder_ + "ScreenShot/";
    if (!g_scanned) {
        ::mkdir(folder.c_str(), 0777);  // an existing folder is fine
        g_nextShot = LargestShotNumber(folder) + 1;
        g_scanned = true;
    }
    // The name pattern has three digits; a fourth would make names that LargestShotNumber skips.
    if (g_nextShot >= 1000) {
        PlaySystemSound(2);
        return;
    }
    char name[24];
    std::snprintf(name, sizeof name, "Img_%03d.bmp", g_nextShot);
    // The logo is stamped into a copy, which leaves the caller's image unchanged. Without a usable
    // logo the picture is still written.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(image.GetPtr()),
                               static_cast<const uint8_t*>(image.GetPtr()) + image.GetSize());
    std::vector<uint8_t> colours, opacity;
    if (LoadLogo(colours, opacity)) StampLogo(bytes.data(), bytes.size(), colours.data(), opacity.data());
    // Advanced before the open, so a name that turns out to be taken is passed over at the next
    // Print Screen.
    ++g_nextShot;
    // Created exclusively: an existing picture is never overwritten.
    const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        PlaySystemSound(2);
        return;
    }
    size_t done = 0;
    // write may accept only part of the data, so the rest is offered again until all is out or a
    // call fails.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != bytes.size()) PlaySystemSound(2);
}

// One image can serve both requests.
void GameFrame::OnScreenShot(CMem& image) {
    if (flags_ & frameflag::kCaptureRequested) TakeThumbnail(image);
    if (flags_ & frameflag::kPrintPending) WritePrintScreen(image);
}

}  // namespace kivo::game
