/*
 * Writes the headers of an MPEG-1 or MPEG-2 video stream, field by field, into the caller's bit
 * writer. WriteStartCode opens each unit, and the MPEG2 flag of the derived configuration decides
 * whether extensions follow the sequence and picture headers. WriteRepeatPicture combines the
 * picture and slice writers with the VLC helpers to emit a complete picture. Nothing is remembered
 * between calls, so the caller is responsible for the order of the units.
 */
#include "Library/video/StreamSyntax.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/video/QuantiserContext.h"
#include "Library/video/VideoVLC.h"

using vlc::kZigzagRaster;

namespace {

bool IsConstantMode(TMPEGVideoEncoder_RateControlMode mode) {
    return mode == MPEGVideoEncoder_RateControlMode_CBR ||
           mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR;
}

void WriteMatrix(TLargeBitStreamWriter& w, const uint8_t* matrix) {
    // The matrix is held in raster order but transmitted in zigzag order.
    for (int k = 0; k < 64; ++k) w.WriteBits(matrix[kZigzagRaster[k]], 8);
}

}  // namespace

void WriteStartCode(TLargeBitStreamWriter& w, uint32_t code) {
    // Decoders look for start codes on byte boundaries, so the preceding unit is padded first.
    w.ByteAlign();
    w.WriteBits(code, 32);
}

uint32_t SequenceBitRateValue(const TMPEGVideoEncoder_DerivedConfig& d) {
    const TMPEGVideoEncoder_EncodeConfig& c = d.Config;
    // In MPEG-1 the all-ones value means variable bit rate.
    if (!d.MPEG2 && !IsConstantMode(c.RateControlMode)) return 0x3FFFF;
    const int64_t rate = std::max<int64_t>(c.MaxBitRate, 0);
    // The unit is 400 bit/s, rounded up so that the declared rate is never below the maximum:
    // 1150000 gives 2875 and 1150001 gives 2876.
    return static_cast<uint32_t>((rate + 399) / 400);
}

void WriteSequenceHeader(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                         const uint8_t* intraMatrix, const uint8_t* nonIntraMatrix) {
    const TMPEGVideoEncoder_EncodeConfig& c = d.Config;
    const uint32_t bitRate = SequenceBitRateValue(d);
    // The field counts units of 16384 bits, which is 2048 bytes: 229376 gives 112. A partial unit
    // is dropped.
    const uint32_t vbvSize = static_cast<uint32_t>(c.VBVBufferSize / 2048);
    WriteStartCode(w, start_code::kSequenceHeader);
    w.WriteBits(static_cast<uint32_t>(c.Width), 12);
    w.WriteBits(static_cast<uint32_t>(c.Height), 12);
    w.WriteBits(static_cast<uint32_t>(c.AspectRatio), 4);
    w.WriteBits(static_cast<uint32_t>(d.FrameRateCode), 4);
    // Only the low 18 bits fit here; the sequence extension carries the rest. 120 Mbit/s is 300000
    // units, split into 37856 here and 1 there.
    w.WriteBits(bitRate & 0x3FFFF, 18);
    w.WriteBits(1, 1);
    w.WriteBits(vbvSize & 0x3FF, 10);
    w.WriteBits(d.ConstrainedParameters ? 1 : 0, 1);
    // A sequence header resets decoders to the default matrices, so a matrix equal to its default
    // needs only a 0 flag. The non-intra default is 16 throughout.
    const bool loadIntra = std::memcmp(intraMatrix, kDefaultIntraMatrix, 64) != 0;
    w.WriteBits(loadIntra ? 1 : 0, 1);
    if (loadIntra) WriteMatrix(w, intraMatrix);
    const bool loadNonIntra =
        std::any_of(nonIntraMatrix, nonIntraMatrix + 64, [](uint8_t v) { return v != 16; });
    w.WriteBits(loadNonIntra ? 1 : 0, 1);
    if (loadNonIntra) WriteMatrix(w, nonIntraMatrix);
    if (!d.MPEG2) return;

    // This extension directly after the sequence header is what tells a decoder that the stream is
    // MPEG-2.
    WriteStartCode(w, start_code::kExtension);
    w.WriteBits(1, 4);
    w.WriteBits(d.Limits.ProfileAndLevelIndication, 8);
    w.WriteBits(d.ProgressiveSequence ? 1 : 0, 1);
    w.WriteBits(static_cast<uint32_t>(c.YUVFormat), 2);
    w.WriteBits(static_cast<uint32_t>(c.Width) >> 12, 2);
    w.WriteBits(static_cast<uint32_t>(c.Height) >> 12, 2);
    w.WriteBits((bitRate >> 18) & 0xFFF, 12);
    w.WriteBits(1, 1);
    w.WriteBits((vbvSize >> 10) & 0xFF, 8);
    w.WriteBits(0, 1);  // low_delay
    // Zero in both frame rate extension fields means a factor of 1/1, so the frame rate code
    // applies unchanged.
    w.WriteBits(0, 2);
    w.WriteBits(0, 5);

    WriteStartCode(w, start_code::kExtension);
    w.WriteBits(2, 4);
    w.WriteBits(static_cast<uint32_t>(c.VideoFormat), 3);
    w.WriteBits(1, 1);
    w.WriteBits(c.ColourPrimaries, 8);
    w.WriteBits(c.TransferCharacteristics, 8);
    w.WriteBits(c.MatrixCoefficients, 8);
    w.WriteBits(static_cast<uint32_t>(c.DisplayWidth >= 1 ? c.DisplayWidth : c.Width), 14);
    w.WriteBits(1, 1);
    w.WriteBits(static_cast<uint32_t>(c.DisplayHeight >= 1 ? c.DisplayHeight : c.Height), 14);
}

int32_t WriteUserData(TLargeBitStreamWriter& w, const uint8_t* data, size_t count) {
    WriteStartCode(w, start_code::kUserData);
    int32_t inserted = 0;
    int32_t zeros = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        // Two zero bytes followed by 0 or 1 could form a start code prefix, so 0xFF is put between
        // them: 00 00 01 becomes 00 00 FF 01 and the function returns 1.
        if (zeros >= 2 && b <= 1) {
            w.WriteBits(0xFF, 8);
            ++inserted;
            zeros = 0;
        }
        w.WriteBits(b, 8);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return inserted;
}

TTimeCode GOPTimeCode(long double codedDuration, long double streamRate) {
    // Time codes count whole pictures per second, at least 1 so the divisions below hold. At
    // 29.97, n is 30, and 3600 s of video is 107892 pictures, giving 00:59:56:12.
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(std::floor(streamRate + 0.5L)));
    const int64_t f =
        std::max<int64_t>(0, static_cast<int64_t>(std::floor(codedDuration * streamRate + 0.5L)));
    const int64_t s = f / n;
    return TTimeCode{static_cast<int32_t>((s / 3600) % 24), static_cast<int32_t>((s / 60) % 60),
                     static_cast<int32_t>(s % 60), static_cast<int32_t>(f % n)};
}

void WriteGOPHeader(TLargeBitStreamWriter& w, const TTimeCode& t, bool closedGOP) {
    WriteStartCode(w, start_code::kGroup);
    w.WriteBits(0, 1);  // drop_frame_flag
    w.WriteBits(static_cast<uint32_t>(t.Hours), 5);
    w.WriteBits(static_cast<uint32_t>(t.Minutes), 6);
    w.WriteBits(1, 1);
    w.WriteBits(static_cast<uint32_t>(t.Seconds), 6);
    w.WriteBits(static_cast<uint32_t>(t.Pictures), 6);
    w.WriteBits(closedGOP ? 1 : 0, 1);
    w.WriteBits(0, 1);  // broken_link
}

void WritePictureHeader(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                        const TPictureHeaderInfo& p) {
    WriteStartCode(w, start_code::kPicture);
    w.WriteBits(static_cast<uint32_t>(p.TemporalReference) & 0x3FF, 10);
    // Types 0, 1 and 2 become the coded values 1 (I), 2 (P) and 3 (B).
    w.WriteBits(p.PictType + 1u, 3);
    w.WriteBits(p.VBVDelay, 16);
    auto directionCode = [&](int32_t fCode) -> uint32_t {
        // MPEG-2 fixes this field at 7 and puts the real codes in the picture coding extension.
        // MPEG-1 has one code per direction, hence only FCodes[0] and FCodes[2] are used here.
        if (d.MPEG2) return 7;
        if (p.RepeatPicture) return 1;
        return static_cast<uint32_t>(std::clamp(fCode, 1, 7));
    };
    if (p.PictType >= 1) {
        w.WriteBits(0, 1);
        w.WriteBits(directionCode(p.FCodes[0]), 3);
    }
    if (p.PictType == 2) {
        w.WriteBits(0, 1);
        w.WriteBits(directionCode(p.FCodes[2]), 3);
    }
    w.WriteBits(0, 1);  // extra_bit_picture
    if (!d.MPEG2) return;

    const bool interlaced = d.InterlacedCoding;
    WriteStartCode(w, start_code::kExtension);
    w.WriteBits(8, 4);
    for (int i = 0; i < 4; ++i) {
        // Entries 0 and 1 are the forward horizontal and vertical codes, 2 and 3 the backward
        // ones. An ordinary P picture therefore writes 15, meaning unused, for the last two.
        const bool used = (i < 2 && p.PictType >= 1) || (i >= 2 && p.PictType == 2);
        uint32_t f = 15;
        if (p.RepeatPicture) f = 1;
        else if (used) f = static_cast<uint32_t>(std::clamp(p.FCodes[i], 1, 9));
        w.WriteBits(f, 4);
    }
    w.WriteBits(static_cast<uint32_t>(d.Config.DC_prec), 2);
    w.WriteBits(3, 2);  // frame picture
    const bool is420 = d.Config.YUVFormat == 1;
    if (p.RepeatPicture) {
        // WriteRepeatPicture does not fill in the field order, so it comes from the configuration.
        w.WriteBits(interlaced && d.Config.TopFieldFirst ? 1 : 0, 1);
        // With this flag set, macroblocks carry no motion type or DCT type bits, which
        // WriteRepeatPicture relies on.
        w.WriteBits(1, 1);  // frame_pred_frame_dct
        w.WriteBits(0, 1);
        w.WriteBits(0, 1);  // q_scale_type
        w.WriteBits(1, 1);  // intra_vlc_format
        w.WriteBits(0, 1);  // alternate_scan
        w.WriteBits(0, 1);  // repeat_first_field
        w.WriteBits(!interlaced && is420 ? 1 : 0, 1);  // chroma_420_type
        w.WriteBits(interlaced ? 0 : 1, 1);
    } else {
        w.WriteBits(p.TopFieldFirst ? 1 : 0, 1);
        w.WriteBits(interlaced ? 0 : 1, 1);
        w.WriteBits(0, 1);
        // q_scale_type 1 selects the non-linear scale, so quantiser codes in these pictures must
        // be chosen against that table.
        w.WriteBits(1, 1);
        w.WriteBits(1, 1);
        w.WriteBits(p.ProgressiveFrame ? 0 : 1, 1);
        w.WriteBits(p.RepeatFirstField ? 1 : 0, 1);
        // For 4:2:0 chroma_420_type must equal progressive_frame (inverse pull-down emits
        // progressive frames in interlaced sequences); other chroma formats write 0.
        w.WriteBits(p.ProgressiveFrame && is420 ? 1 : 0, 1);
        w.WriteBits(p.ProgressiveFrame ? 1 : 0, 1);
    }
    w.WriteBits(0, 1);  // composite_display_flag
}

void WriteSliceHeader(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                      int32_t row, int32_t quantiserCode) {
    if (d.MPEG2 && d.LumaHeight > 2800) {
        // Slice start codes reach only row 174, so taller pictures split the row: row 180 gives 52
        // in the start code and 1 in the 3-bit extension.
        WriteStartCode(w, start_code::kSliceFirst + static_cast<uint32_t>(row & 127));
        w.WriteBits(static_cast<uint32_t>(row) >> 7, 3);
    } else {
        WriteStartCode(w, start_code::kSliceFirst + static_cast<uint32_t>(row));
    }
    w.WriteBits(static_cast<uint32_t>(quantiserCode), 5);
    w.WriteBits(0, 1);  // extra_bit_slice
}

void WriteSequenceEnd(TLargeBitStreamWriter& w) { WriteStartCode(w, start_code::kSequenceEnd); }

void WriteScanOffsetPlaceholder(TLargeBitStreamWriter& w) {
    WriteStartCode(w, start_code::kUserData);
    static const uint8_t kPlaceholder[14] = {0x10, 0x0E, 0x00, 0x80, 0x80, 0x00, 0x80,
                                             0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};
    // No two zero bytes are adjacent here, so the bytes can go out without the stuffing of
    // WriteUserData.
    for (uint8_t b : kPlaceholder) w.WriteBits(b, 8);
}

void WriteRepeatPicture(TLargeBitStreamWriter& w, const TMPEGVideoEncoder_DerivedConfig& d,
                        uint8_t pictType, int32_t temporalReference, uint16_t vbvDelay) {
    TPictureHeaderInfo info;
    info.PictType = pictType;
    info.TemporalReference = temporalReference;
    info.VBVDelay = vbvDelay;
    info.RepeatPicture = true;
    info.ProgressiveFrame = !d.InterlacedCoding;
    for (int32_t& f : info.FCodes) f = 1;
    WritePictureHeader(w, d, info);
    // Both codes mean forward motion compensation without coefficients, so the picture copies its
    // forward reference, even when it is a B picture.
    const vlc::TCode type = pictType == 2 ? vlc::TCode{0x2, 4} : vlc::TCode{0x1, 3};
    // An MPEG-2 slice may not run past its macroblock row; in MPEG-1 one slice covers the whole
    // picture.
    const int32_t sliceLength = d.MPEG2 ? d.MBWidth : d.MBCount;
    for (int32_t first = 0; first < d.MBCount; first += sliceLength) {
        WriteSliceHeader(w, d, first / d.MBWidth, 1);
        const int32_t last = first + sliceLength - 1;
        int32_t previous = first - 1;
        // A slice must code its first and last macroblocks; those between are skipped through the
        // address increment. With 45 per row the increments are 1 and 44, which skips 43.
        for (int32_t mb : {first, last}) {
            if (mb == previous) break;  // a slice of one macroblock
            vlc::PutAddressIncrement(w, mb - previous);
            vlc::Put(w, type);
            w.WriteBits(0x3, 2);  // two motion codes of 0
            previous = mb;
        }
    }
}
