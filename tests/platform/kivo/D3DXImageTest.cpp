// D3DX image files against outside programs: files written by ImageMagick decode to the pixels
// ffmpeg decodes (exactly for lossless files, within one step for DXT, within a bound for JPEG),
// DDS files we write decode in ffmpeg, and cut or corrupt files are refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/D3DRecording.h"
#include "platform/d3d9/d3dx9.h"

namespace {

// 37 is nine 4-pixel blocks and one pixel, 23 is five blocks and three rows. A 24-bit row takes
// 111 bytes, so BMP pads it to 112. The convert commands in SetUpTestSuite and the level counts of
// 6 further down repeat this size as literals, so they must change together with it.
constexpr int kWidth = 37, kHeight = 23;  // odd sizes: partial DXT blocks, padded rows

// A file that can't be opened gives an empty vector and no error, so callers that index into the
// result check its size first. The empty braces make the end-of-stream iterator.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// True when the command exits with status 0. The text goes through the shell unquoted, so paths
// put into it must hold no spaces or shell characters; the names built from dir_ keep to that.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The suite makes one folder with two source pictures, and each test gets its own recording
// device. A typical check runs Make to write a file, ReadAll and Load to decode it here, Ffmpeg to
// decode the same file outside, and Compare to hold the two byte buffers against each other.
class D3DXImageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. The trailing slash matters, because file names are appended directly.
        dir_ = "/tmp/d3dx-image-test-" + std::to_string(::getpid()) + "/";
        ASSERT_TRUE(Shell("mkdir -p " + dir_));
        // A colour gradient with a falling alpha ramp across it, 8 bits a channel.
        ASSERT_TRUE(
            Shell("convert-im6.q16 -size 37x23 gradient:red-blue \\( -size 23x37 "
                  "gradient:white-gray20 -rotate 90 \\) -alpha off -compose CopyOpacity "
                  "-composite -depth 8 PNG32:" +
                  dir_ + "rgba.png"));
        // The opaque partner of rgba.png, for file kinds that are expected to report a format
        // without alpha.
        ASSERT_TRUE(Shell(
            "convert-im6.q16 -size 37x23 gradient:yellow-navy -depth 8 PNG24:" + dir_ + "rgb.png"));
    }
    static void TearDownTestSuite() { Shell("rm -rf " + dir_); }

    void SetUp() override {
        kivo::d3d::VirtualAdapterConfig config = kivo::d3d::TypicalAdapterConfig();
        // The tests create a DXT5 texture and load DXT files, so both formats are added to the
        // adapter's list. This has to happen before the configuration is handed over, and that in
        // turn before Direct3DCreate9.
        for (D3DFORMAT compressed : {D3DFMT_DXT1, D3DFMT_DXT5})
            config.adapters[0].formatsByUsage[0].push_back(compressed);
        kivo::d3d::UseRecordingAdapter(config);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
    }
    // If an assertion in SetUp fails, the device or even the interface may still be null, hence
    // the checks. The device is released before the interface that made it, and the adapter is
    // switched back after both.
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }

    // ImageMagick makes the file from a pattern: target is "FORMAT:name", the file lands
    // under the test folder and its path is returned.
    static std::string Make(const std::string& from, const std::string& options,
                            const std::string& target) {
        // For "PNG24:rgb-out.png" the path is dir_ + "rgb-out.png" and the command gets "PNG24:"
        // in front of that path, which makes ImageMagick use that format whatever the extension
        // says. Without a colon npos + 1 wraps to 0, so the whole target is taken as the name and
        // the prefix is empty.
        const size_t colon = target.find(':');
        const std::string path = dir_ + target.substr(colon + 1);
        EXPECT_TRUE(Shell("convert-im6.q16 " + dir_ + from + " " + options + " " +
                          target.substr(0, colon + 1) + path))
            << target;
        return path;
    }

    // ffmpeg's first picture of the file as B, G, R, A bytes.
    static std::vector<uint8_t> Ffmpeg(const std::string& path) {
        // Raw video has no header, so the buffer is exactly width x height x 4 bytes and can be
        // compared directly. The -y flag lets a second call for the same path overwrite the
        // earlier raw file.
        const std::string raw = path + ".raw";
        EXPECT_TRUE(Shell("ffmpeg -v error -y -i " + path +
                          " -frames:v 1 -f rawvideo -pix_fmt bgra " + raw));
        return ReadAll(raw);
    }

    // With levels 0 the loader builds the full mip chain, while 0xFFFFFFFD takes the count from
    // the file. The caller owns the returned texture and must release it; after a failed load the
    // check here is recorded but the test goes on, so callers test for null.
    IDirect3DTexture9* LoadTexture(const std::string& path, UINT levels, D3DFORMAT format) {
        const std::vector<uint8_t> file = ReadAll(path);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                      device_, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                      D3DX_DEFAULT, levels, 0, format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                      0, nullptr, nullptr, &texture),
                  D3D_OK);
        return texture;
    }

    // Level 0 of a texture as packed B, G, R, A bytes.
    static std::vector<uint8_t> Pixels(IDirect3DTexture9* texture, UINT level = 0) {
        // Works for any level, not just the top one, but assumes four bytes a pixel. Textures in
        // other formats, such as DXT5, have to be loaded as A8R8G8B8 before they come here.
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        std::vector<uint8_t> out;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y) {
            // The pitch may be larger than width x 4. Copying row by row leaves such padding out,
            // so buffers from different textures or from ffmpeg line up byte for byte.
            const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
            out.insert(out.end(), row, row + desc.Width * 4);
        }
        texture->UnlockRect(level);
        return out;
    }

    // The file loaded as A8R8G8B8 at its own size, level 0's pixels.
    std::vector<uint8_t> Load(const std::vector<uint8_t>& file, D3DXIMAGE_INFO* info = nullptr) {
        // Asking for A8R8G8B8 makes the loader convert every file kind, DXT included, to the
        // layout ffmpeg is told to write. One level is enough because just the top one is read.
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device_, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
            D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER,
            D3DX_FILTER_BOX, 0, info, nullptr, &texture);
        // A fatal ASSERT needs a function returning void, so the failure is recorded here and an
        // empty vector returned. The size check in Compare then stops before any pixel is read.
        EXPECT_EQ(hr, D3D_OK);
        if (FAILED(hr)) return {};
        std::vector<uint8_t> pixels = Pixels(texture);
        texture->Release();
        return pixels;
    }

    // The largest difference of any channel, and the mean.
    static void Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                        int maxAllowed, double meanAllowed) {
        // The sizes must match before the loop indexes both buffers. A failure here leaves Compare
        // but not the calling test. Two empty buffers fail too: 0.0 / 0 is NaN, which is not
        // within any mean bound.
        ASSERT_EQ(got.size(), want.size());
        int largest = 0;
        double sum = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int d = std::abs(int(got[i]) - int(want[i]));
            largest = std::max(largest, d);
            sum += d;
        }
        EXPECT_LE(largest, maxAllowed);
        EXPECT_LE(sum / got.size(), meanAllowed);
    }

    // Set once for the whole suite, so files made by one test stay in the folder for the next, and
    // a file made again under the same name is overwritten.
    static std::string dir_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

std::string D3DXImageTest::dir_;

// One row of the file table. The from, options and file fields go to Make, kind and fileFormat are
// what the info call must report, and the two steps are the bounds for Compare. fileFormat
// describes the file, not the loaded texture, which Load makes A8R8G8B8 in every case.
struct FileCase {
    const char* name;
    const char* from;
    const char* options;
    const char* file;
    D3DXIMAGE_FILEFORMAT kind;
    D3DFORMAT fileFormat;
    int maxStep;  // 0: exact
    double meanStep;
};

// Output files land beside the source pictures, so no row may write to rgb.png or rgba.png; that
// is why the PNG rows use names such as rgb-out.png. Palette and grey files are expected to report
// X8R8G8B8, since the reader expands them.
const FileCase kFiles[] = {
    {"png rgb", "rgb.png", "", "PNG24:rgb-out.png", D3DXIFF_PNG, D3DFMT_X8R8G8B8, 0, 0},
    {"png rgba", "rgba.png", "", "PNG32:rgba-out.png", D3DXIFF_PNG, D3DFMT_A8R8G8B8, 0, 0},
    {"png palette", "rgb.png", "-colors 50", "PNG8:pal.png", D3DXIFF_PNG, D3DFMT_X8R8G8B8, 0, 0},
    {"png grey", "rgb.png", "-colorspace Gray -depth 8", "PNG:grey.png", D3DXIFF_PNG,
     D3DFMT_X8R8G8B8, 0, 0},
    {"png 16-bit grey", "rgb.png", "-colorspace Gray -depth 16", "PNG:grey16.png", D3DXIFF_PNG,
     D3DFMT_X8R8G8B8, 1, 0.5},
    {"bmp 24-bit", "rgb.png", "-type TrueColor", "BMP3:rgb.bmp", D3DXIFF_BMP, D3DFMT_X8R8G8B8, 0,
     0},
    {"bmp 32-bit alpha", "rgba.png", "", "BMP:rgba.bmp", D3DXIFF_BMP, D3DFMT_A8R8G8B8, 0, 0},
    {"bmp palette, run-length coded", "rgb.png", "-colors 50 -type Palette", "BMP3:pal.bmp",
     D3DXIFF_BMP, D3DFMT_X8R8G8B8, 0, 0},
    {"bmp palette", "rgb.png", "-colors 50 -type Palette -compress None", "BMP3:pal-plain.bmp",
     D3DXIFF_BMP, D3DFMT_X8R8G8B8, 0, 0},
    {"bmp 4-bit palette, run-length coded", "rgb.png", "-colors 12 -type Palette", "BMP3:pal4.bmp",
     D3DXIFF_BMP, D3DFMT_X8R8G8B8, 0, 0},
    {"tga 24-bit", "rgb.png", "", "TGA:rgb.tga", D3DXIFF_TGA, D3DFMT_X8R8G8B8, 0, 0},
    {"tga 32-bit alpha", "rgba.png", "", "TGA:rgba.tga", D3DXIFF_TGA, D3DFMT_A8R8G8B8, 0, 0},
    {"tga run-length", "rgba.png", "-compress RLE", "TGA:rle.tga", D3DXIFF_TGA, D3DFMT_A8R8G8B8, 0,
     0},
    {"dds a8r8g8b8", "rgba.png", "-define dds:compression=none -define dds:mipmaps=0",
     "DDS:argb.dds", D3DXIFF_DDS, D3DFMT_A8R8G8B8, 0, 0},
    {"dds dxt1", "rgb.png", "-define dds:compression=dxt1 -define dds:mipmaps=0", "DDS:dxt1.dds",
     D3DXIFF_DDS, D3DFMT_DXT1, 1, 0.5},
    {"dds dxt5 with mips", "rgba.png", "-define dds:compression=dxt5 -define dds:mipmaps=3",
     "DDS:dxt5.dds", D3DXIFF_DDS, D3DFMT_DXT5, 1, 0.5},
    // Two decoders of one JPEG differ by their inverse transforms and colour conversion.
    {"jpeg", "rgb.png", "-quality 90", "JPG:rgb.jpg", D3DXIFF_JPG, D3DFMT_X8R8G8B8, 8, 1.5},
};

TEST_F(D3DXImageTest, FilesDecodeToFfmpegsPixels) {
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(c.from, c.options, c.file);
        const std::vector<uint8_t> file = ReadAll(path);
        D3DXIMAGE_INFO info{};
        // The info call is checked on the same bytes that are decoded below, so the reported
        // header and the pixels are known to come from one file.
        ASSERT_EQ(
            D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info),
            D3D_OK);
        EXPECT_EQ(info.Width, static_cast<UINT>(kWidth));
        EXPECT_EQ(info.Height, static_cast<UINT>(kHeight));
        EXPECT_EQ(info.ImageFileFormat, c.kind);
        EXPECT_EQ(info.Format, c.fileFormat);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        Compare(Load(file), Ffmpeg(path), c.maxStep, c.meanStep);
    }
}

TEST_F(D3DXImageTest, CutAndCorruptFilesAreRefused) {
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = ReadAll(Make(c.from, c.options, c.file));
        // Makes sure the fixed lengths below, up to 60, really cut something off.
        ASSERT_GT(file.size(), 64u);
        // The cuts reach different stages of reading: an empty input, part of a signature, one
        // byte less than the 18-byte TGA header, a little past the 54 bytes of plain BMP headers
        // but inside a DDS header, and half the file, where pixel data is missing.
        for (size_t cut : {size_t(0), size_t(3), size_t(17), size_t(60), file.size() / 2}) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            IDirect3DTexture9* texture = nullptr;
            EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                          device_, file.data(), static_cast<UINT>(cut), D3DX_DEFAULT, D3DX_DEFAULT,
                          D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                          D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
                      D3DXERR_INVALIDDATA);
            EXPECT_EQ(texture, nullptr);
        }
    }
}

// Overwrites four bytes in place, lowest byte first, as DDS and BMP store numbers: 0x21007 becomes
// 07 10 02 00. The file must already reach at + 4 bytes, which the size check in the test below
// ensures.
void Put32(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(D3DXImageTest, FilesClaimingMoreThanTheyHoldAreRefused) {
    // Each case starts from a valid file and changes a few header or data bytes, so a refusal is
    // due to that change. The lambdas capture nothing and therefore convert to a plain function
    // pointer.
    struct Corruption {
        const char* name;
        const char* from;
        const char* options;
        const char* file;
        void (*change)(std::vector<uint8_t>&);
    };
    const char* dds = "-define dds:compression=none -define dds:mipmaps=0";
    // Offsets count from the start of the file, so DDS fields sit 4 bytes further than in the
    // header structure, after the magic. Halving 37 x 23 gives 6 levels (37, 18, 9, 4, 2, 1): a
    // count of 7 is impossible, while 6 is a legal count for which the file holds just the top
    // level.
    const Corruption cases[] = {
        {"dds more mip levels than the size has", "rgba.png", dds, "DDS:c1.dds",
         [](std::vector<uint8_t>& f) { Put32(f, 8, 0x21007), Put32(f, 28, 7); }},
        {"dds mip levels beyond the data", "rgba.png", dds, "DDS:c2.dds",
         [](std::vector<uint8_t>& f) { Put32(f, 8, 0x21007), Put32(f, 28, 6); }},
        {"dds cube with one face", "rgba.png", dds, "DDS:c3.dds",
         [](std::vector<uint8_t>& f) { Put32(f, 112, 0x600); }},
        {"dds huge width", "rgba.png", dds, "DDS:c4.dds",
         [](std::vector<uint8_t>& f) { Put32(f, 16, 0x40000000); }},
        {"dds unknown pixel layout", "rgba.png", dds, "DDS:c5.dds",
         [](std::vector<uint8_t>& f) { Put32(f, 4 + 72 + 16, 0x1234); }},
        {"bmp tall", "rgb.png", "-type TrueColor", "BMP3:c6.bmp",
         [](std::vector<uint8_t>& f) { Put32(f, 22, 0x7FFFFFFF); }},
        {"bmp pixels past the end", "rgb.png", "-type TrueColor", "BMP3:c7.bmp",
         [](std::vector<uint8_t>& f) { Put32(f, 10, static_cast<uint32_t>(f.size() - 8)); }},
        {"bmp index beyond its palette", "rgb.png", "-colors 50 -type Palette -compress None",
         "BMP3:c8.bmp", [](std::vector<uint8_t>& f) { Put32(f, 46, 1); }},
        {"tga wider than its pixels", "rgb.png", "", "TGA:c9.tga",
         [](std::vector<uint8_t>& f) { f[12] = 0xFF, f[13] = 0x7F; }},
        {"png damaged pixel data", "rgb.png", "", "PNG24:c10.png",
         [](std::vector<uint8_t>& f) {
             const auto idat = std::search(f.begin(), f.end(), "IDAT", "IDAT" + 4);
             // Four bytes of chunk type come first, so index 10 is the seventh byte of compressed
             // data. XOR with a nonzero value is sure to change it, and the chunk's stored CRC
             // then no longer fits.
             idat[10] ^= 0x55;
         }},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = ReadAll(Make(c.from, c.options, c.file));
        // The highest fixed offset written is 112 plus four bytes, so more than 128 bytes keeps
        // the edits in range.
        ASSERT_GT(file.size(), 128u);
        c.change(file);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                      device_, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                      D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
    }
}

// PNG stores numbers highest byte first, the reverse of Put32. This one appends where Put32
// overwrites.
void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// One PNG chunk: its length, type, data and CRC.
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    // The length counts the data alone, without the type or the CRC.
    PutBig32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, so the loop starts at index 4. For each
    // bit, 0 - (crc & 1) is all ones or zero and so applies the polynomial or leaves it out
    // without a branch. The inverted result is what PNG stores.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 4; i < chunk.size(); ++i) {
        crc ^= chunk[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    PutBig32(chunk, ~crc);
    return chunk;
}

// This is the highest resident size the process has reached, in kB on Linux, and it does not fall
// when memory is freed. A difference of two calls therefore shows growth beyond all earlier peaks.
long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Chunks that carry no pixels are skipped whatever length they name: a text chunk larger than
// libpng's own chunk limit loads as the picture without it, transparency still applies, and a
// cut file naming a 1.9 GB text chunk is refused without that memory being taken first.
TEST_F(D3DXImageTest, PngChunksBesideThePixelsAreSkipped) {
    const std::vector<uint8_t> plain = ReadAll(Make("rgb.png", "", "PNG24:chunks.png"));
    ASSERT_GT(plain.size(), 33u);
    const std::vector<uint8_t> pixels = Load(plain);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    auto afterHeader = [&](const std::vector<uint8_t>& chunk) {  // signature 8, IHDR 25 bytes
        std::vector<uint8_t> file = plain;
        // Offset 33 is right behind the header chunk: 8 bytes of signature, then 4 length, 4 type,
        // 13 data and 4 CRC. A transparency chunk has to stand before the pixel data, which this
        // position guarantees.
        file.insert(file.begin() + 33, chunk.begin(), chunk.end());
        return file;
    };

    std::vector<uint8_t> text(std::begin("Comment"), std::end("Comment"));
    // The size includes the keyword already in the vector, so the chunk's data is 9,437,184 bytes
    // in all.
    text.resize(9u << 20, 'x');
    EXPECT_EQ(Load(afterHeader(PngChunk("tEXt", text))), pixels);

    // The first pixel's colour, 16 bits a channel, is the transparent one.
    const std::vector<uint8_t> key = {0, pixels[2], 0, pixels[1], 0, pixels[0]};
    const std::vector<uint8_t> keyed = Load(afterHeader(PngChunk("tRNS", key)));
    ASSERT_EQ(keyed.size(), pixels.size());
    EXPECT_EQ(keyed[3], 0);
    EXPECT_EQ(keyed.back(), 255);  // the bottom row has another colour

    // Keeps the signature and the header chunk, so the reader gets as far as the oversized chunk
    // with a valid picture size.
    std::vector<uint8_t> cut(plain.begin(), plain.begin() + 33);
    // 0x76100000 is 1,980,760,064, still below the 2^31 - 1 that PNG allows as a length. The value
    // is legal in itself and is wrong just because ten data bytes follow.
    PutBig32(cut, 0x76100000u);
    cut.insert(cut.end(), {'t', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'a', 'b'});
    // Taken after the loads above, so their memory is already part of the peak and does not count
    // against the limit.
    const long before = PeakRssKb();
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  device_, cut.data(), static_cast<UINT>(cut.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                  nullptr, nullptr, &texture),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
    // 256 << 10 kB is 256 MiB, room for ordinary work but far below the length the chunk names.
    EXPECT_LT(PeakRssKb() - before, 256L << 10) << "kB taken for a chunk the file does not hold";
}

TEST_F(D3DXImageTest, DdsDumpsReadBackInFfmpegAndInOurLoader) {
    // Every level of a mip-mapped texture: ffmpeg shows level 0, our loader gives every level.
    IDirect3DTexture9* mipped = LoadTexture(dir_ + "rgba.png", 0, D3DFMT_A8R8G8B8);
    ASSERT_NE(mipped, nullptr);
    ASSERT_EQ(mipped->GetLevelCount(), 6u);  // 37 x 23 down to 1 x 1
    const std::string mipPath = dir_ + "mips.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(mipPath.c_str(), D3DXIFF_DDS, mipped, nullptr), D3D_OK);
    // Uncompressed DDS loses nothing, so both bounds are 0.
    Compare(Ffmpeg(mipPath), Pixels(mipped), 0, 0);
    IDirect3DTexture9* reread =
        LoadTexture(mipPath, 0xFFFFFFFDu /* from the file */, D3DFMT_UNKNOWN);
    ASSERT_NE(reread, nullptr);
    ASSERT_EQ(reread->GetLevelCount(), 6u);
    for (UINT l = 0; l < 6; ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        EXPECT_EQ(Pixels(reread, l), Pixels(mipped, l));
    }
    // Level 1 is the 2 x 2 box average of level 0.
    const std::vector<uint8_t> top = Pixels(mipped, 0), next = Pixels(mipped, 1);
    for (int c = 0; c < 4; ++c) {
        // The four texels are the first pixel, its right neighbour 4 bytes on, and the two below
        // them, one row of 37 x 4 = 148 bytes further.
        const int sum = top[c] + top[4 + c] + top[kWidth * 4 + c] + top[kWidth * 4 + 4 + c];
        // Adding 2 rounds to nearest with halves going up: a sum of 10 gives 12 / 4 = 3. The
        // largest sum, 1020, gives 255, so the result fits a byte. This checks the top left texel
        // of level 1.
        EXPECT_EQ(next[c], (sum + 2) / 4);
    }
    reread->Release();

    // A DXT5 surface encoded from the pixels: ffmpeg decodes what our decoder decodes, within one
    // step, and both stay near the source.
    IDirect3DTexture9* dxt = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr),
        D3D_OK);
    IDirect3DSurface9 *source = nullptr, *target = nullptr;
    ASSERT_EQ(mipped->GetSurfaceLevel(0, &source), D3D_OK);
    ASSERT_EQ(dxt->GetSurfaceLevel(0, &target), D3D_OK);
    // Null rectangles mean the whole surface. Both are 37 x 23, so this step encodes to DXT5
    // without scaling.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, source, nullptr, nullptr,
                                         D3DX_DEFAULT, 0),
              D3D_OK);
    const std::string dxtPath = dir_ + "ours-dxt5.dds";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(dxtPath.c_str(), D3DXIFF_DDS, target, nullptr, nullptr),
              D3D_OK);
    const std::vector<uint8_t> ffmpeg = Ffmpeg(dxtPath);
    IDirect3DTexture9* decoded = LoadTexture(dxtPath, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(decoded, nullptr);
    Compare(Pixels(decoded), ffmpeg, 1, 0.5);
    // Agreement between the two decoders says nothing about the encoder, which could have written
    // wrong blocks that both read alike. This comparison with the source covers it, with wider
    // bounds because DXT5 is lossy.
    Compare(ffmpeg, Pixels(mipped), 24, 3.0);
    decoded->Release();
    target->Release();
    source->Release();
    dxt->Release();
    mipped->Release();
}

TEST_F(D3DXImageTest, CubeDumpsKeepEveryFaceAndLevel) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              D3D_OK);
    for (UINT f = 0; f < 6; ++f)
        for (UINT l = 0; l < 2; ++l) {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), l, &locked, nullptr, 0),
                      D3D_OK);
            const UINT side = 8 >> l;
            // The colour encodes the position: alpha the level (255 or 195), red the face (0 to
            // 200), green x and blue y (0 to 210). Swapped faces, levels or axes thus change the
            // bytes, and no value leaves the 0 to 255 range.
            for (UINT y = 0; y < side; ++y)
                for (UINT x = 0; x < side; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                y * locked.Pitch)[x] =
                        D3DCOLOR_ARGB(255 - l * 60, f * 40, x * 30, y * 30);
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), l);
        }
    const std::string path = dir_ + "cube.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, cube, nullptr), D3D_OK);
    const std::vector<uint8_t> file = ReadAll(path);
    D3DXIMAGE_INFO info{};
    IDirect3DCubeTexture9* reread = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(
                  device_, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT, 0xFFFFFFFDu,
                  0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr,
                  &reread),
              D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.MipLevels, 2u);
    ASSERT_EQ(reread->GetLevelCount(), 2u);
    for (UINT f = 0; f < 6; ++f)
        for (UINT l = 0; l < 2; ++l) {
            SCOPED_TRACE("face " + std::to_string(f) + " level " + std::to_string(l));
            D3DLOCKED_RECT a{}, b{};
            const auto face = static_cast<D3DCUBEMAP_FACES>(f);
            ASSERT_EQ(cube->LockRect(face, l, &a, nullptr, D3DLOCK_READONLY), D3D_OK);
            ASSERT_EQ(reread->LockRect(face, l, &b, nullptr, D3DLOCK_READONLY), D3D_OK);
            // Rows are compared one at a time over their pixels, because the two textures may
            // differ in pitch and in the bytes that pad a row.
            for (UINT y = 0; y < (8u >> l); ++y)
                EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(a.pBits) + y * a.Pitch,
                                      static_cast<uint8_t*>(b.pBits) + y * b.Pitch, (8u >> l) * 4),
                          0);
            cube->UnlockRect(face, l);
            reread->UnlockRect(face, l);
        }
    // ffmpeg shows the first face, +X.
    const std::vector<uint8_t> first = Ffmpeg(path);
    ASSERT_EQ(first.size(), 8u * 8u * 4u);
    // Pixel (1, 1) of an 8-wide picture has index 1 x 8 + 1 = 9, at four bytes each. Blue was
    // written as y x 30, so 30 is expected.
    EXPECT_EQ(first[4 * 9 + 0], 30);   // blue of (1, 1)
    EXPECT_EQ(first[4 * 9 + 2], 0);    // red: face 0
    EXPECT_EQ(first[4 * 9 + 3], 255);  // alpha of level 0
    reread->Release();

    // A flat file is no cube.
    const std::vector<uint8_t> flat = ReadAll(dir_ + "rgb.png");
    IDirect3DCubeTexture9* none = nullptr;
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(
                  device_, flat.data(), static_cast<UINT>(flat.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                  0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                  nullptr, &none),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(none, nullptr);
    cube->Release();
}

TEST_F(D3DXImageTest, SurfaceToSurfaceConvertsScalesAndKeys) {
    IDirect3DSurface9 *source = nullptr, *wide = nullptr, *small = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &source, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(source->LockRect(&locked, nullptr, 0), D3D_OK);
    // Two rows of four: red, green, blue, magenta, then a mixed colour, half-transparent white,
    // black, magenta. Magenta is the key colour of the first copy.
    const uint32_t pixels[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF,
                                0xFF123456, 0x80FFFFFF, 0xFF000000, 0xFFFF00FF};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, pixels + 4 * y, 16);
    source->UnlockRect();

    // R5G6B5 at twice the size, magenta keyed out: point-sampled, channels rounded to 5/6 bits.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &wide,
                                                   nullptr),
              D3D_OK);
    // Doubling 4 x 2 to 8 x 4 by point sampling makes target (x, y) take source (x / 2, y / 2). So
    // (1, 1) is still the red of (0, 0), and (6, 3) comes from the magenta at (3, 1).
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(wide, nullptr, nullptr, source, nullptr, nullptr,
                                         D3DX_FILTER_POINT, 0xFFFF00FF),
              D3D_OK);
    ASSERT_EQ(wide->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Reads through locked by reference, so it is valid just until wide is unlocked; the same
    // variable is filled again for the next surface.
    const auto at = [&](int x, int y) {
        return reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                 y * locked.Pitch)[x];
    };
    EXPECT_EQ(at(0, 0), 0xF800);
    EXPECT_EQ(at(1, 1), 0xF800);
    EXPECT_EQ(at(2, 0), 0x07E0);
    EXPECT_EQ(at(6, 3), 0x0000);  // keyed: transparent black
    // Source (0, 1) is 0x123456. Adding 127 before dividing by 255 rounds to nearest: 18 gives 685
    // / 255 = 2, 52 gives 3403 / 255 = 13 and 86 gives 2793 / 255 = 10, packed as 0x11AA.
    EXPECT_EQ(at(0, 2), (0x12 * 31 + 127) / 255 << 11 | (0x34 * 63 + 127) / 255 << 5 |
                            (0x56 * 31 + 127) / 255);
    wide->UnlockRect();

    // Into a rectangle of a larger surface; the rest stays as it was.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(6, 6, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small,
                                                   nullptr),
              D3D_OK);
    // Right and bottom edges are exclusive, so both rectangles are 2 x 1: the green and blue
    // source pixels go to x 1 and 2 of row 2. Equal sizes are what lets the copy run without a
    // filter.
    const RECT into{1, 2, 3, 3}, from{1, 0, 3, 1};
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(small, nullptr, &into, source, nullptr, &from,
                                         D3DX_FILTER_NONE, 0),
              D3D_OK);
    ASSERT_EQ(small->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row2 =
        reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + 2 * locked.Pitch);
    // Nothing has written to this surface before the copy, so the test counts on a new surface
    // reading as zero.
    EXPECT_EQ(row2[0], 0u);
    EXPECT_EQ(row2[1], 0xFF00FF00u);
    EXPECT_EQ(row2[2], 0xFF0000FFu);
    EXPECT_EQ(row2[3], 0u);
    small->UnlockRect();
    // The right and bottom edges at 8 pass the 6 x 6 surface, and the call must refuse such a
    // rectangle, not clip it.
    const RECT outside{4, 4, 8, 8};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(small, nullptr, &outside, source, nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    small->Release();
    wide->Release();
    source->Release();
}

}  // namespace
