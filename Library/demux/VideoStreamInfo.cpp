// The MPEG video reader of the elementary-stream information: the first sequence header and the
// extensions that follow it, up to the first picture (MPEG-1) or the first picture coding
// extension (MPEG-2).
#include <cstring>

#include "Library/base/Exceptions.h"
#include "Library/demux/ElementaryStreamInfo.h"
#include "Library/stream/LargeBitStreamReader.h"

namespace {

// A sequence header must begin within this many byte positions of the start.
constexpr int32_t kSequenceHeaderSearch = 2097153;
constexpr uint32_t kSequenceHeaderCode = 0x1B3;

constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtension = 0xB5;
constexpr uint8_t kUserData = 0xB2;
constexpr uint8_t kGroup = 0xB8;
constexpr uint8_t kPicture = 0x00;

// After this many picture start codes an MPEG-2 stream without a picture coding extension has
// told all it will.
constexpr int32_t kMaxPictures = 11;

constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr std::array<uint8_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

[[noreturn]] void Fail() { throw EMPEGSystemEncoderError(mpeg_error::kIllegalVideoStream); }

// Byte-aligns, then moves to just past the next 00 00 01 and reads the code after it.
bool NextStartCode(TLargeBitStreamReader& reader, uint8_t& code) {
    reader.ByteAlign();
    while (!reader.EndOfStream() && reader.PeekBits(24) != 1) reader.SkipBits(8);
    if (reader.EndOfStream()) return false;
    reader.SkipBits(24);
    code = static_cast<uint8_t>(reader.ReadBits(8));
    return true;
}

void ReadMatrix(TLargeBitStreamReader& reader, std::array<uint8_t, 64>& matrix) {
    for (int i = 0; i < 64; ++i) matrix[kZigzag[i]] = static_cast<uint8_t>(reader.ReadBits(8));
}

void ReadSequenceHeader(TLargeBitStreamReader& reader, TMPEGVideoStreamInfo& v) {
    v.HorizontalSize = static_cast<int32_t>(reader.ReadBits(12));
    v.VerticalSize = static_cast<int32_t>(reader.ReadBits(12));
    v.AspectRatio = static_cast<int32_t>(reader.ReadBits(4));
    v.FrameRate = static_cast<int32_t>(reader.ReadBits(4));
    v.BitRate = static_cast<int32_t>(reader.ReadBits(18));
    v.VariableBitRate = v.BitRate == 0x3FFFF;
    if (v.AspectRatio == 0 || v.FrameRate < 1 || v.FrameRate > 8) Fail();
    reader.SkipBits(1);  // marker
    v.VBVBufferSize = static_cast<int32_t>(reader.ReadBits(10));
    v.ConstrainedParameters = static_cast<uint8_t>(reader.ReadBits(1));
    if (reader.ReadBits(1) != 0)
        ReadMatrix(reader, v.IntraMatrix);
    else
        v.IntraMatrix = kDefaultIntraMatrix;
    if (reader.ReadBits(1) != 0)
        ReadMatrix(reader, v.NonIntraMatrix);
    else
        v.NonIntraMatrix.fill(16);
    v.ProgressiveSequence = 1;
    v.PictureStructure = 3;

    // Only zero bytes may stand between the header and the next start code, which must be one
    // that can follow a sequence header.
    reader.ByteAlign();
    while (!reader.EndOfStream() && reader.PeekBits(24) != 1 && reader.PeekBits(8) == 0)
        reader.SkipBits(8);
    if (reader.EndOfStream() || reader.PeekBits(24) != 1) Fail();
    const auto next = static_cast<uint8_t>(reader.PeekBits(32));
    if (next != kSequenceHeader && next != kExtension && next != kUserData && next != kGroup &&
        next != kPicture)
        Fail();
}

void ReadSequenceExtension(TLargeBitStreamReader& reader, TMPEGVideoStreamInfo& v) {
    v.MPEG2 = 1;
    v.ProfileAndLevel = static_cast<int32_t>(reader.ReadBits(8));
    v.ProgressiveSequence = static_cast<uint8_t>(reader.ReadBits(1));
    v.ChromaFormat = static_cast<int32_t>(reader.ReadBits(2));
    v.HorizontalSize |= static_cast<int32_t>(reader.ReadBits(2) << 12);
    v.VerticalSize |= static_cast<int32_t>(reader.ReadBits(2) << 12);
    v.BitRate |= static_cast<int32_t>(reader.ReadBits(12) << 18);
    v.VariableBitRate = v.BitRate == 0x3FFFFFFF;
    reader.SkipBits(1);  // marker
    v.VBVBufferSize |= static_cast<int32_t>(reader.ReadBits(8) << 10);
    v.LowDelay = static_cast<uint8_t>(reader.ReadBits(1));
    v.FrameRateExtensionN = static_cast<int32_t>(reader.ReadBits(2));
    v.FrameRateExtensionD = static_cast<int32_t>(reader.ReadBits(5));
}

void ReadDisplayExtension(TLargeBitStreamReader& reader, TMPEGVideoStreamInfo& v) {
    v.HasDisplayExtension = 1;
    v.VideoFormat = static_cast<int32_t>(reader.ReadBits(3));
    v.ColourDescription = static_cast<int32_t>(reader.ReadBits(1));
    if (v.ColourDescription != 0) {
        v.ColourPrimaries = static_cast<int32_t>(reader.ReadBits(8));
        v.TransferCharacteristics = static_cast<int32_t>(reader.ReadBits(8));
        v.MatrixCoefficients = static_cast<int32_t>(reader.ReadBits(8));
    }
    v.DisplayHorizontalSize = static_cast<int32_t>(reader.ReadBits(14));
    reader.SkipBits(1);  // marker
    v.DisplayVerticalSize = static_cast<int32_t>(reader.ReadBits(14));
}

}  // namespace

namespace {

TMPEGVideoStreamInfo ReadVideo(TLargeStream& stream, bool lenient) {
    if (IsWrappedStream(stream)) Fail();
    stream.SetPosition(0);
    TMPEGVideoStreamInfo v{};
    TLargeBitStreamReader reader(stream);

    bool found = false;
    for (int32_t position = 0; position < kSequenceHeaderSearch && !reader.EndOfStream();
         ++position) {
        const uint32_t word = reader.PeekBits(32);
        if (word == kSequenceHeaderCode) {
            found = true;
            break;
        }
        if (!lenient && word > 1) Fail();
        reader.SkipBits(8);
    }
    if (!found) Fail();
    reader.SkipBits(32);

    uint8_t code = kSequenceHeader;
    int32_t pictures = 0;
    for (;;) {
        if (code == kSequenceHeader) {
            ReadSequenceHeader(reader, v);
        } else if (code == kExtension) {
            const uint32_t id = reader.ReadBits(4);
            if (id == 1) {
                ReadSequenceExtension(reader, v);
            } else if (id == 2) {
                if (!v.MPEG2) Fail();
                ReadDisplayExtension(reader, v);
            } else if (id == 8) {
                if (!v.MPEG2) Fail();
                reader.SkipBits(16 + 2);  // f_codes, intra_dc_precision
                v.PictureStructure = static_cast<int32_t>(reader.ReadBits(2));
                v.TopFieldFirst = static_cast<uint8_t>(reader.ReadBits(1));
                reader.SkipBits(9);
                break;
            }
        } else if (code == kPicture) {
            ++pictures;
            if (!v.MPEG2 || pictures >= kMaxPictures) break;
        }
        if (!NextStartCode(reader, code)) break;
    }
    if (v.HorizontalSize == 0 || v.VerticalSize == 0 || v.BitRate == 0 || v.VBVBufferSize == 0 ||
        pictures == 0)
        Fail();
    return v;
}

}  // namespace

TMPEGVideoStreamInfo ReadVideoStreamInfo(TLargeStream& stream, bool lenient) {
    // The source's own failures (a read error, a damaged container) say the same: no video here.
    try {
        return ReadVideo(stream, lenient);
    } catch (const EMPEGSystemEncoderError& e) {
        if (e.ErrorCode() == mpeg_error::kIllegalVideoStream) throw;
        Fail();
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const Exception&) {
        Fail();
    }
}
