/*
 * Cuts a piece of finished MPEG video into units at start codes and copies them into the encoder's
 * writer, rewriting header fields on the way. The splitter returns byte ranges without copying,
 * and small look-ahead helpers read picture types and field counts from those ranges.
 * SpliceCodedMPEG first flushes and drains the encoder, then patches each unit it keeps in a
 * scratch buffer, consults the buffer model and writes the result. Bit debt, GOP statistics and
 * field counters in the encoder are updated along the way, so normal encoding can resume behind
 * the piece. In an analysis pass the same walk runs and the counters advance, but no unit is
 * written.
 */
#include "Library/video/CodedMPEGInput.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Library/stream/ByteBufferBitRewriter.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/PictureInput.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/StreamSyntax.h"
#include "Library/video/VBVModel.h"
#include "Library/video/VideoEncoder.h"

namespace {

// Room after every unit in the work buffer: rewriting never reads past the piece's own bytes.
constexpr size_t kSlack = 128;
// Zero bytes a unit keeps at its end; a run of 30 therefore gives 6 bytes of stuffing.
constexpr size_t kKeptZeros = 24;

// Picture, first slice, user data, sequence header, sequence error, extension, sequence end and
// GOP codes. Slices 0x02 and up are left out, so they travel with the unit that precedes them.
bool IsUnitCode(uint8_t code) {
    switch (code) {
        case 0x00: case 0x01: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB7: case 0xB8:
            return true;
        default:
            return false;
    }
}

// 0xFF is not among the codes accepted by IsUnitCode, so it can stand for a unit without a start
// code.
uint8_t UnitCode(const uint8_t* unit, size_t length) {
    if (length < 4 || unit[0] != 0 || unit[1] != 0 || unit[2] != 1) return 0xFF;  // leading bytes
    return unit[3];
}

// Extension identifier of an extension unit (0 when too short).
int ExtensionId(const uint8_t* unit, size_t length) { return length > 4 ? unit[4] >> 4 : 0; }

// The defaults describe a frame picture of two fields, which is what a picture without a picture
// coding extension gets.
struct TPictureView {
    uint8_t Type = 0;  // 0 I, 1 P, 2 B
    int32_t Fields = 2;
    bool FieldPicture = false;
};

// Picture type from picture_coding_type (2 P, 3 B, otherwise I).
uint8_t PictureTypeOf(const uint8_t* unit, size_t length) {
    // The type sits behind the 10-bit temporal reference, in bits 5..3 of byte 5, so six bytes are
    // needed. Byte 5 = 0x10 gives coding type 2, returned as 1 (P).
    if (length < 6) return 0;
    const int codingType = (unit[5] >> 3) & 7;
    return codingType == 2 ? 1 : codingType == 3 ? 2 : 0;
}

// The picture at unit Index with its field count from the picture coding extension that follows.
TPictureView ViewPicture(const uint8_t* data, const std::vector<TCodedMPEGUnit>& units,
                         size_t index) {
    TPictureView v;
    v.Type = PictureTypeOf(data + units[index].Start, units[index].Length);
    for (size_t j = index + 1; j < units.size(); ++j) {
        const uint8_t* u = data + units[j].Start;
        const uint8_t code = UnitCode(u, units[j].Length);
        // The search ends at the next picture, sequence or GOP header, so an extension belonging
        // to another picture is not taken for this one.
        if (code == 0x00 || code == 0xB3 || code == 0xB8) break;
        if (code == 0xB5 && ExtensionId(u, units[j].Length) == 8 && units[j].Length >= 9) {
            // f_codes (16), intra_dc_precision (2), picture_structure (2), top_field_first,
            // frame_pred_frame_dct, concealment, q_scale_type, intra_vlc, alternate_scan,
            // repeat_first_field: picture_structure is in byte 6 bits 1..0, rff in byte 7 bit 1.
            const int structure = u[6] & 3;
            const bool rff = (u[7] >> 1) & 1;
            v.FieldPicture = structure != 3;
            // A field picture lasts one field, a frame two, and a frame with repeat_first_field
            // three.
            v.Fields = v.FieldPicture ? 1 : 2 + (rff ? 1 : 0);
            break;
        }
    }
    return v;
}

// B pictures after the unit Index before the next reference picture or header.
int32_t FollowingBPictures(const uint8_t* data, const std::vector<TCodedMPEGUnit>& units,
                           size_t index) {
    int32_t count = 0;
    for (size_t j = index + 1; j < units.size(); ++j) {
        const uint8_t* u = data + units[j].Start;
        const uint8_t code = UnitCode(u, units[j].Length);
        if (code == 0xB3 || code == 0xB8) break;
        if (code == 0x00) {
            if (PictureTypeOf(u, units[j].Length) != 2) break;
            ++count;
        }
    }
    return count;
}

// The next picture unit after Index, or units.size().
size_t NextPicture(const uint8_t* data, const std::vector<TCodedMPEGUnit>& units, size_t index) {
    for (size_t j = index + 1; j < units.size(); ++j) {
        if (UnitCode(data + units[j].Start, units[j].Length) == 0x00) return j;
    }
    return units.size();
}

// The encoder's sequence extension and sequence display extension units, as its own sequence
// header writes them.
struct TOwnExtensions {
    std::vector<uint8_t> Sequence;
    std::vector<uint8_t> Display;
};

// Lets the normal header writer produce the bytes in memory, then splits them like any coded
// piece. The matrices passed in do not matter, because the sequence header unit itself is thrown
// away. A part stays empty when the writer emits no such extension.
TOwnExtensions OwnExtensions(const TMPEGVideoEncoder_DerivedConfig& d) {
    TLargeMemoryStream stream;
    {
        TLargeBitStreamWriter w(&stream);
        WriteSequenceHeader(w, d, kDefaultIntraMatrix, kDefaultIntraMatrix);
        w.Flush();
    }
    const uint8_t* bytes = stream.Memory();
    const size_t size = static_cast<size_t>(stream.GetSize());
    TOwnExtensions own;
    for (const TCodedMPEGUnit& u : SplitCodedMPEGUnits(bytes, size)) {
        const uint8_t* p = bytes + u.Start;
        if (UnitCode(p, u.Length) != 0xB5) continue;
        // Identifier 1 is the sequence extension; any other extension found in the header is taken
        // as the display extension.
        std::vector<uint8_t>& target = ExtensionId(p, u.Length) == 1 ? own.Sequence : own.Display;
        target.assign(p, p + u.Length - u.Stuffing);
    }
    return own;
}

}  // namespace

// Two steps: collect the offsets of the accepted start codes, then turn neighbouring offsets into
// ranges. The units cover the piece without gaps, and Length still includes Stuffing, so a caller
// that wants the zeros gone must subtract it.
std::vector<TCodedMPEGUnit> SplitCodedMPEGUnits(const uint8_t* data, size_t size) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (IsUnitCode(data[i + 3])) starts.push_back(i);
            // Together with the loop's own step this moves to the code byte, which may itself be
            // the zero that begins another prefix.
            i += 2;
        }
    }
    std::vector<TCodedMPEGUnit> units;
    if (size == 0) return units;
    // Bytes ahead of the first start code, or a piece with no start code at all, become a first
    // unit at offset 0.
    if (starts.empty() || starts.front() > 0) starts.insert(starts.begin(), 0);
    for (size_t k = 0; k < starts.size(); ++k) {
        TCodedMPEGUnit u;
        u.Start = starts[k];
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
        u.Length = end - u.Start;
        size_t zeros = 0;
        while (zeros < u.Length && data[end - 1 - zeros] == 0) ++zeros;
        // The first 24 zero bytes of a run stay with the unit; only the rest counts as stuffing
        // (the last unit's run, with no start code after it, is counted the same way).
        u.Stuffing = zeros > kKeptZeros ? zeros - kKeptZeros : 0;
        // A unit never loses its own start code to the count.
        u.Stuffing = std::min(u.Stuffing, u.Length > 4 ? u.Length - 4 : size_t{0});
        units.push_back(u);
    }
    return units;
}

// Must run while no batch is being coded, since it writes to the encoder's writer directly; step 1
// brings that about. Units are handled in stream order because the picture, GOP and field-pair
// counters of one unit feed the header values of the next.
void SpliceCodedMPEG(TMPEGVideoEncoder& e, const uint8_t* data, size_t size) {
    const TMPEGVideoEncoder_DerivedConfig& d = e.derived_;
    const TMPEGVideoEncoder_EncodeConfig& c = d.Config;
    const bool constantRate = c.RateControlMode == MPEGVideoEncoder_RateControlMode_CBR ||
                              c.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CBR;
    const bool output = !e.analysisPass_;
    const long double streamRate = d.StreamFrameRate;

    // 1. What was being encoded is closed first; the next picture starts a new GOP.
    if (e.input_->FedFields() > 0) {
        const TBatchHandler handler = [&e](std::unique_ptr<TMPEGVideoFrameInfoList> batch) {
            e.HandleBatch(std::move(batch));
        };
        e.input_->FeedImage(TMPEGVideoEncoder_Image{}, true, handler);
        // Drain waits until pending batches are coded, so their bits precede the spliced ones. A
        // fresh pipelines object with the same settings serves whatever is encoded afterwards.
        e.pipelines_->Drain();
        e.pipelines_ = std::make_unique<TMPEGVideoEncoder_Pipelines>(e, c.AnalyzeThreadCount,
                                                                     c.EnableVideoPipeline);
    }
    e.startNewGOP_ = true;

    std::vector<TCodedMPEGUnit> units = SplitCodedMPEGUnits(data, size);
    TLargeBitStreamWriter& w = *e.writer_;
    // Taken before the held-back stuffing is written, so those bits count towards this splice in
    // the debt and the pass total.
    const int64_t spliceStart = w.GetBitPosition();

    // 3. Stuffing: held back from the previous piece in the variable-rate modes.
    if (!constantRate && output && e.pendingStuffing_ > 0) {
        w.ByteAlign();
        // The bit count is capped to fit 32 bits. INT32_MAX is not a multiple of 8, so after a
        // capped write the second ByteAlign is needed to get back to a byte boundary.
        w.WriteZeroBits(static_cast<int32_t>(std::min<int64_t>(e.pendingStuffing_ * 8, INT32_MAX)));
        w.NormalizeBitCount();
        w.ByteAlign();
    }
    e.pendingStuffing_ = 0;
    if (!units.empty()) {
        // At constant rate the piece's own stuffing is removed everywhere, because the buffer
        // model adds what is needed. Otherwise inner units keep theirs, and the last unit's is
        // held until the next splice.
        if (constantRate) {
            for (auto& u : units) u.Length -= u.Stuffing;
        } else {
            e.pendingStuffing_ = static_cast<int64_t>(units.back().Stuffing);
            units.back().Length -= units.back().Stuffing;
        }
    }

    const TOwnExtensions own = OwnExtensions(d);
    int64_t pictures = 0, fields = 0;
    int64_t gopPictures = 0;
    int toggle = 0;  // 1 after the first field of a field pair
    std::vector<uint8_t>& buffer = e.spliceBuffer_;
    TByteBufferBitRewriter r;

    for (size_t i = 0; i < units.size(); ++i) {
        const TCodedMPEGUnit& unit = units[i];
        if (unit.Length < 4) continue;
        const uint8_t* src = data + unit.Start;
        const uint8_t code = UnitCode(src, unit.Length);
        // Leading bytes, user data, sequence errors and sequence ends are dropped.
        if (code == 0xFF || code == 0xB2 || code == 0xB4 || code == 0xB7) continue;
        if (buffer.size() < unit.Length + kSlack) buffer.resize(unit.Length + kSlack);
        std::copy(src, src + unit.Length, buffer.begin());
        // The buffer is reused, so old bytes behind the unit are cleared. A header that was cut
        // short is then completed with zeros instead of remains of an earlier unit.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(unit.Length),
                  buffer.begin() + static_cast<std::ptrdiff_t>(unit.Length + kSlack), 0);
        size_t length = unit.Length;
        std::vector<uint8_t> appended;
        bool rewritten = false;

        if (code == 0x00) {
            const TPictureView v = ViewPicture(data, units, i);
            if (output) {
                int32_t t1 = 0, t2 = 0;
                // The resulting targets are not read, as the size of a coded picture is already
                // fixed.
                e.vbv_->BoundTargets(w, v.Fields, v.Type, t1, t2);
            }
            int64_t temporal;
            if (v.Type == 2) {
                // B pictures are shown before the reference coded just ahead of them, hence the
                // minus one. For coded order I P B B the values are 0, 3, 1, 2: P gets 2 following
                // B + 1 coded, then the B pictures get 2 - 1 and 3 - 1. Toggle takes back the
                // count already added by the first field, so both fields of a pair use the same
                // base.
                temporal = gopPictures - toggle - 1;
            } else {
                temporal = FollowingBPictures(data, units, i) + gopPictures - toggle;
            }
            // Skips the start code: the fields that follow are temporal reference (10 bits),
            // picture type (3, kept) and vbv_delay (16).
            r.Attach(buffer.data() + 4, false);
            // The field holds 10 bits, so the number wraps: 1025 is written as 1.
            r.WriteBits(static_cast<uint32_t>(temporal) & 1023, 10);
            r.SkipBits(3);
            const uint16_t delay =
                output ? e.vbv_->PictureDelay(w.GetBitPosition(), v.Fields, v.Type) : 0xFFFF;
            r.WriteBits(delay, 16);
            rewritten = true;
            // The second field completes a picture already counted; its field and duration are
            // still added below.
            const bool secondField = v.FieldPicture && toggle == 1;
            if (!secondField) {
                ++pictures;
                ++gopPictures;
                ++e.picturesCoded_;
            }
            fields += v.FieldPicture ? 1 : v.Fields;
            e.fieldsCoded_ += v.FieldPicture ? 1 : v.Fields;
            // Fields over twice the frame rate gives seconds: 3 fields at 25 pictures per second
            // last 3 / 50 = 0.06 s.
            e.codedDuration_ += static_cast<long double>(v.FieldPicture ? 1 : v.Fields) /
                                (2 * streamRate);
        } else if (code == 0xB3 || code == 0xB8) {
            const size_t next = NextPicture(data, units, i);
            if (output && next < units.size()) {
                const TPictureView v = ViewPicture(data, units, next);
                // Called before the header is written, so bits it adds land ahead of the header's
                // start code.
                e.vbv_->StuffBeforePicture(w, v.Fields, v.Type);
            }
            if (code == 0xB3) {
                // These fields add up to 62 bits and end right before the flag for the intra
                // matrix, so the matrices in the piece are left untouched.
                r.Attach(buffer.data() + 4, false);
                r.WriteBits(static_cast<uint32_t>(c.Width) & 0xFFF, 12);
                r.WriteBits(static_cast<uint32_t>(c.Height) & 0xFFF, 12);
                r.WriteBits(static_cast<uint32_t>(c.AspectRatio), 4);
                r.WriteBits(static_cast<uint32_t>(d.FrameRateCode), 4);
                r.WriteBits(SequenceBitRateValue(d) & 0x3FFFF, 18);
                r.WriteBits(1, 1);
                // The header counts the buffer in units of 2048 bytes: 229376 is written as 112.
                // The mask keeps the low 10 bits.
                r.WriteBits(static_cast<uint32_t>(c.VBVBufferSize / 2048) & 0x3FF, 10);
                r.WriteBits(d.ConstrainedParameters ? 1 : 0, 1);
                rewritten = true;
                toggle = 0;
                gopPictures = 0;
            } else {
                // The GOP that ends here enters the GOP statistics.
                if (e.gopCount_ > 0) {
                    // Fields coded since the last GOP header. The GOP opened below is counted when
                    // the next one arrives.
                    const int64_t gopFields = e.fieldsCoded_ - e.gopBaseFields_;
                    e.gopFieldsTotal_ += gopFields;
                    e.longestGOPFields_ = std::max(e.longestGOPFields_, gopFields);
                }
                // B pictures coded right after the GOP's first picture are displayed before it and
                // may refer to the previous GOP.
                const int32_t leadingB = next < units.size() ? FollowingBPictures(data, units, next) : 0;
                const TTimeCode tc = GOPTimeCode(e.codedDuration_, streamRate);
                // Byte 7 holds the last time code bit, then closed_gop in bit 6 and broken_link in
                // bit 5.
                const bool wasClosed = unit.Length >= 8 && ((src[7] >> 6) & 1) != 0;
                const bool wasBroken = unit.Length >= 8 && ((src[7] >> 5) & 1) != 0;
                r.Attach(buffer.data() + 4, false);
                r.WriteBits(0, 1);
                r.WriteBits(static_cast<uint32_t>(tc.Hours), 5);
                r.WriteBits(static_cast<uint32_t>(tc.Minutes), 6);
                r.WriteBits(1, 1);
                r.WriteBits(static_cast<uint32_t>(tc.Seconds), 6);
                r.WriteBits(static_cast<uint32_t>(tc.Pictures), 6);
                // Without leading B pictures nothing can reach back, so the GOP is marked closed
                // and broken_link is cleared. With them, both flags keep the values from the
                // piece.
                r.WriteBits(wasClosed || leadingB == 0 ? 1 : 0, 1);
                r.WriteBits(wasBroken && leadingB > 0 ? 1 : 0, 1);
                rewritten = true;
                ++e.gopCount_;
                // The bases are moved after the old GOP is measured and before the new GOP's first
                // picture is counted.
                e.gopBasePictures_ = e.picturesCoded_;
                e.gopBaseFields_ = e.fieldsCoded_;
                gopPictures = 0;
            }
        } else if (code == 0xB5) {
            const int id = ExtensionId(src, unit.Length);
            if (id == 2) continue;  // the encoder's own display extension follows its sequence ext
            if (id == 1) {
                const size_t n = std::min<size_t>(own.Sequence.size(), 10);
                // A sequence extension is 10 bytes with its start code. It is replaced when both
                // sides have that many bytes, and whatever follows in the unit stays.
                if (unit.Length >= n && n == 10) std::copy_n(own.Sequence.begin(), n, buffer.begin());
                appended = own.Display;
            } else if (id == 8 && unit.Length >= 9) {
                const bool fieldPicture = (src[6] & 3) != 3;
                // The picture header comes before its coding extension, so a changed toggle first
                // affects the next picture: 0 to 1 after a first field, back to 0 after the
                // second. A frame picture clears it.
                toggle = fieldPicture ? toggle ^ 1 : 0;
            }
        }

        // A unit cut short inside a rewritten header is written with the whole rewritten header.
        if (rewritten) length = std::max(length, 4 + static_cast<size_t>(r.GetByteCount()));
        if (output) {
            w.ByteAlign();
            w.WriteBytes(buffer.data(), static_cast<int32_t>(length));
            if (!appended.empty()) w.WriteBytes(appended.data(), static_cast<int32_t>(appended.size()));
            w.NormalizeBitCount();
        }
    }

    // 5. Bit budget.
    if (constantRate) {
        if (fields > 0) {
            // The time the fields cover, paid at the maximum rate. 50 fields at 25 pictures per
            // second and 6,000,000 bit/s allow 6,000,000 bits; writing 6,500,000 raises the debt
            // by 500,000 for later pictures to work off.
            const int64_t allotted = static_cast<int64_t>(
                std::floor(static_cast<long double>(fields) / (2 * streamRate) * c.MaxBitRate));
            e.allocator_.SetDebt(e.allocator_.Debt() + (w.GetBitPosition() - spliceStart) - allotted);
        }
    } else {
        // The other modes have no fixed allotment, so the splice leaves no debt behind.
        e.allocator_.SetDebt(0);
    }
    if (output) e.finalPassBits_ += w.GetBitPosition() - spliceStart;

    // 6. Counters: display numbering continues after the spliced pictures.
    e.displayOffset_ += pictures;
    // The progress counters are changed together under the lock, so a reader holding it sees
    // matching values.
    std::lock_guard guard(e.lock_);
    // Two fields per picture whatever repeat_first_field says, unlike fieldsCoded_, which includes
    // repeated fields.
    e.splicedFields_ += 2 * pictures;
    e.fedFields_ = e.input_->FedFields() + e.splicedFields_;
    // Nothing is left in the pipelines after step 1, so the analysed count equals the fed count;
    // the encoded count follows when output is written.
    e.analysedFields_ = e.fedFields_;
    if (output) e.encodedFields_ = e.fedFields_;
}
