// From a sample number to file bytes: the idx1, standard-index and scan methods, and the reads
// built on them.
#include <algorithm>
#include <cstring>
#include <limits>

#include "Library/avi/AVIByteOrder.h"
#include "Library/avi/AVIFileReader.h"

using avi_bytes::U32;

namespace {

// A multiple of the 16-byte entry size, so no entry straddles two segments.
constexpr uint32_t kIdx1SegmentBytes = 65536;  // 4,096 entries
// The last two characters of a palette chunk's id, as they appear in its upper 16 bits. Such
// chunks carry no frame and must not advance the sample count.
constexpr uint32_t kPaletteChange = uint32_t('p') | uint32_t('c') << 8;

}  // namespace

// Flag 0x10 is the header's statement that the file has an index. An OpenDML file without a super
// index is scanned chunk by chunk, even if it has an idx1.
TAVIFileReader::TMethod TAVIFileReader::Method() const {
    if (!IsOpenDML && HasIdx1 && (MainHeader.Flags & 0x10)) return TMethod::Idx1;
    if (IsOpenDML && HasSuperIndex) return TMethod::SuperIndex;
    return TMethod::Scan;
}

// Runs once per stream, on first need. Afterwards the segments cover the samples without gaps,
// each FirstSample being the sum of the counts before it, which is what lets LocateSample pick a
// segment without reading its entries.
void TAVIFileReader::BuildSegments(TAVIFileReader_StreamInfo& s) {
    if (s.SegmentsBuilt) return;
    s.SegmentsBuilt = true;
    s.Segments.clear();
    if (Method() == TMethod::SuperIndex) {
        s.Segments = s.StdIndexes;
        return;
    }
    // idx1: read once in 64 KiB pieces, counting this stream's samples in each.
    int64_t first = 0;
    std::vector<uint8_t> buffer;
    for (uint32_t at = 0; at < Idx1Size; at += kIdx1SegmentBytes) {
        TAVIIndexSegment seg;
        seg.FilePosition = Idx1Position + at;
        seg.ByteSize = std::min(kIdx1SegmentBytes, Idx1Size - at);
        buffer.resize(seg.ByteSize);
        ReadAt(seg.FilePosition, buffer.data(), seg.ByteSize);
        for (uint32_t e = 0; e + 16 <= seg.ByteSize; e += 16) {
            const uint32_t id = U32(&buffer[e]);
            // Only the two stream digits are compared, so 00db and 00dc both belong to stream 0.
            // ChunkId is 0 for streams that are neither video nor sound, and they match nothing.
            if ((id & 0xFFFF) != (s.ChunkId & 0xFFFF) || s.ChunkId == 0) continue;
            // Sound counts whole blocks: a chunk of 8820 bytes with blocks of 4 adds 2205 samples.
            // A video entry adds one, even when its length is zero, just as TakeEntry counts it.
            if (s.BlockSize)
                seg.SampleCount += U32(&buffer[e + 12]) / s.BlockSize;
            else if ((id >> 16) != kPaletteChange)
                ++seg.SampleCount;
        }
        seg.FirstSample = first;
        first += seg.SampleCount;
        s.Segments.push_back(seg);
    }
}

void TAVIFileReader::LoadSegment(TAVIFileReader_StreamInfo& s, int index) {
    if (s.CurrentSegment == index) return;
    const TAVIIndexSegment& seg = s.Segments[size_t(index)];
    // Marked as empty before the read, so that a read that throws does not leave a half-filled
    // buffer passing for a loaded segment.
    s.CurrentSegment = -1;
    s.SegmentBuffer.resize(seg.ByteSize);
    ReadAt(seg.FilePosition, s.SegmentBuffer.data(), seg.ByteSize);
    s.CurrentSegment = index;
}

// Puts the scan at the first entry of a segment. A checkpoint holds the key and last entries as
// they stood just before that segment, so a scan starting there knows them as if it had come all
// the way from the beginning. ScanContinuous tells whether that holds.
void TAVIFileReader::StartSegment(TAVIFileReader_StreamInfo& s, int index, bool withCheckpoints) {
    TAVIIndexSegment& seg = s.Segments[size_t(index)];
    s.ScanSegment = index;
    // A standard index begins with a 24-byte header; idx1 pieces are bare entries.
    s.ScanOffset = Method() == TMethod::SuperIndex ? 24 : 0;
    s.ScanNext = seg.FirstSample;
    s.ScanValid = true;
    if (withCheckpoints && seg.Checkpointed) {
        s.KeyEntry = seg.KeyCheckpoint;
        s.LastEntry = seg.LastCheckpoint;
        s.ScanContinuous = true;
    } else {
        s.KeyEntry = s.LastEntry = TAVISampleEntry{};
        // From the very start nothing is missing.
        s.ScanContinuous = index == 0;
    }
    if (s.ScanContinuous && !seg.Checkpointed) {
        seg.KeyCheckpoint = s.KeyEntry;
        seg.LastCheckpoint = s.LastEntry;
        seg.Checkpointed = true;
    }
}

// Accounts for one chunk of the stream and moves ScanNext past it; on a hit the chunk becomes the
// Cursor. Chunks must be passed in file order, each once, or the sample numbers drift.
// firstKeyOnly is for the scan method, which has no key flags to go by: only the first frame with
// data then counts as key.
bool TAVIFileReader::TakeEntry(TAVIFileReader_StreamInfo& s, int64_t target, uint32_t length,
                               bool key, int64_t fileOffset, bool firstKeyOnly) {
    if (s.BlockSize == 0) {
        // An empty frame takes up a sample number but holds no picture, so it becomes neither the
        // last nor the key entry.
        if (length > 0) {
            s.LastEntry = {s.ScanNext, length, 1, fileOffset};
            if (firstKeyOnly ? s.KeyEntry.Index < 0 : key) s.KeyEntry = s.LastEntry;
        }
        const bool hit = s.ScanNext == target;
        if (hit) s.Cursor = {s.ScanNext, length, 1, fileOffset};
        ++s.ScanNext;
        return hit;
    }
    // Bytes beyond the last whole block are ignored. With ScanNext 1000, a length of 4410 and
    // blocks of 4, n is 1102: the chunk covers samples 1000 to 2101 in 4408 bytes. A chunk shorter
    // than a block has n = 0 and can never be hit.
    const int64_t n = length / s.BlockSize;
    const bool hit = target >= s.ScanNext && target < s.ScanNext + n;
    if (hit) s.Cursor = {s.ScanNext, n * s.BlockSize, n, fileOffset};
    s.ScanNext += n;
    return hit;
}

// Continues from ScanSegment and ScanOffset until an entry holds the target. After a hit the
// position is just behind that entry, so a later target can be sought from there without
// rereading.
bool TAVIFileReader::ScanSegments(TAVIFileReader_StreamInfo& s, int64_t target, int lastSegment) {
    const bool std = Method() == TMethod::SuperIndex;
    while (s.ScanSegment >= 0 && s.ScanSegment <= lastSegment) {
        const TAVIIndexSegment& seg = s.Segments[size_t(s.ScanSegment)];
        if (seg.SampleCount > 0 || (!std && s.BlockSize == 0)) {
            LoadSegment(s, s.ScanSegment);
            const uint8_t* b = s.SegmentBuffer.data();
            // Standard index entries are sized in 32-bit units; ReadSuperIndex has checked that
            // there are at least two and that all entries lie inside the segment.
            const uint32_t step = std ? 4u * seg.LongsPerEntry : 16u;
            const uint32_t end = std ? 24 + step * seg.Entries : seg.ByteSize;
            while (s.ScanOffset + (std ? 8u : 16u) <= end) {
                const uint8_t* e = b + s.ScanOffset;
                // Advanced before the entry is examined, so that both the skips and the return
                // below leave the scan at the next entry.
                s.ScanOffset += step;
                bool hit;
                if (std) {
                    // In a standard index the top bit of the size marks a frame that is not a key
                    // frame; the other 31 bits are the length. The offset leads straight to the
                    // data, so no chunk header is added.
                    const uint32_t size = U32(e + 4);
                    hit = TakeEntry(s, target, size & 0x7FFFFFFF, !(size & 0x80000000u),
                                    seg.BaseOffset + U32(e), false);
                } else {
                    const uint32_t id = U32(e);
                    if ((id & 0xFFFF) != (s.ChunkId & 0xFFFF) || s.ChunkId == 0) continue;
                    if (s.BlockSize == 0 && (id >> 16) == kPaletteChange) continue;
                    // Here flag 0x10 marks a key frame, and the offset leads to the chunk header,
                    // hence the 8 bytes added.
                    hit = TakeEntry(s, target, U32(e + 12), (U32(e + 4) & 0x10) != 0,
                                    Idx1Base + U32(e + 8) + 8, false);
                }
                if (hit) return true;
            }
        }
        if (s.ScanSegment == int(s.Segments.size()) - 1) return false;
        // On into the next segment; the key and last entries carry over.
        TAVIIndexSegment& next = s.Segments[size_t(++s.ScanSegment)];
        s.ScanOffset = std ? 24 : 0;
        s.ScanNext = next.FirstSample;
        // Crossing into a segment in an unbroken scan is the moment its checkpoint is known. After
        // a jump into the middle the entries may lack earlier frames, so nothing is stored.
        if (s.ScanContinuous && !next.Checkpointed) {
            next.KeyCheckpoint = s.KeyEntry;
            next.LastCheckpoint = s.LastEntry;
            next.Checkpointed = true;
        }
    }
    return false;
}

// The walk is kept in the stream between calls and runs only forward; a target behind ScanNext
// starts it again from the top of the file. Reading in order therefore costs one pass, while
// stepping back costs a new one.
bool TAVIFileReader::LocateByScan(TAVIFileReader_StreamInfo& s, int64_t target) {
    if (!s.ScanValid || target < s.ScanNext) {
        s.Walk = TAVIChunkWalk{};
        // No limit is set at the top level; NextChunk ends it when a chunk header can no longer be
        // read.
        s.Walk.Levels[0].Free = std::numeric_limits<int64_t>::max();
        s.ScanNext = 0;
        s.KeyEntry = s.LastEntry = TAVISampleEntry{};
        s.ScanValid = true;
        s.ScanContinuous = true;
    }
    if (s.ChunkId == 0) return false;
    while (NextChunk(s.Walk)) {
        const TAVIChunkLevel& level = s.Walk.Levels[s.Walk.Depth];
        if (level.Id == AVIFourCC("LIST")) {
            const uint32_t t = level.ListType;
            // NextChunk reports RIFF chunks as lists too, so this also opens the file's outermost
            // chunks. Other lists, such as the headers, are stepped over.
            if (t == AVIFourCC("AVI ") || t == AVIFourCC("rec ") || t == AVIFourCC("AVIX") ||
                t == AVIFourCC("movi"))
                EnterList(s.Walk);
            continue;
        }
        if ((level.Id & 0xFFFF) != (s.ChunkId & 0xFFFF)) continue;
        if (s.BlockSize == 0 && (level.Id >> 16) == kPaletteChange) continue;
        if (TakeEntry(s, target, uint32_t(level.DataSize), false, level.Position + 8, true))
            return true;
    }
    return false;
}

// Leaves the chunk holding the target in Cursor, or an empty Cursor if there is none. With
// wantKey, KeyEntry and LastEntry must also be right for the target, which calls for a scan
// unbroken from the start or from a checkpoint. False can also mean that the frame exists but is
// empty, or too short for a block; the callers tell the cases apart by Cursor.Index.
bool TAVIFileReader::LocateSample(TAVIFileReader_StreamInfo& s, int64_t target, bool wantKey) {
    if (s.Cursor.Index == target && (!wantKey || s.ScanContinuous)) return s.Cursor.SampleCount > 0;
    s.Cursor = TAVISampleEntry{};
    if (Method() == TMethod::Scan) return LocateByScan(s, target) && s.Cursor.SampleCount > 0;
    BuildSegments(s);
    if (s.Segments.empty()) return false;
    int seg = int(s.Segments.size()) - 1;
    for (size_t i = 0; i < s.Segments.size(); ++i) {
        const TAVIIndexSegment& g = s.Segments[i];
        if (g.SampleCount > 0 && target < g.FirstSample + g.SampleCount) {
            seg = int(i);
            break;
        }
    }
    // The scan can go on from where it is only if it has not yet passed the target or its segment.
    const bool ahead = s.ScanValid && s.ScanNext <= target && s.ScanSegment <= seg;
    if (wantKey) {
        int checkpointed = -1;
        bool all = true;
        for (int i = 0; i <= seg; ++i) {
            if (s.Segments[size_t(i)].Checkpointed)
                checkpointed = i;
            else
                all = false;
        }
        // Going on is pointless if a later checkpoint lies nearer the target, unless the target's
        // own segment is already covered.
        if (ahead && s.ScanContinuous && (all || s.ScanSegment >= checkpointed)) {
            // The caches stay valid: scan on.
        } else if (all) {
            StartSegment(s, seg, true);
        } else {
            // Starts at the highest checkpoint and scans through to the target, filling in
            // checkpoints on the way. With segments 0 to 2 done and the target in 5, it starts at
            // 2 and stores those of 3, 4 and 5.
            StartSegment(s, std::max(checkpointed, 0), true);
        }
    } else if (!ahead) {
        // Without a checkpoint this loses track of the key frames, but finding the sample alone
        // does not need them.
        StartSegment(s, seg, true);
    }
    return ScanSegments(s, target, int(s.Segments.size()) - 1) && s.Cursor.SampleCount > 0;
}

// Tries the cached entries before searching. For sound, a target inside a chunk yields the rest of
// that chunk from the target on.
bool TAVIFileReader::GetSampleEntry(int stream, int64_t target, TAVISampleEntry& entry) {
    if (stream < 0 || stream >= int(StreamCount)) return false;
    TAVIFileReader_StreamInfo& s = Streams[size_t(stream)];
    if (s.KeyEntry.Index >= 0 && s.KeyEntry.Index == target) {
        entry = s.KeyEntry;
        return entry.SampleCount > 0;
    }
    if (s.LastEntry.Index >= 0 && s.LastEntry.Index == target) {
        entry = s.LastEntry;
        return entry.SampleCount > 0;
    }
    auto inside = [&] {
        return s.Cursor.Index >= 0 && target >= s.Cursor.Index &&
               target < s.Cursor.Index + s.Cursor.SampleCount;
    };
    if (!inside()) LocateSample(s, target, false);
    if (s.Cursor.Index == target) {
        entry = s.Cursor;
    } else if (inside() && s.BlockSize > 0) {
        // With the Cursor at sample 1000, 1102 samples in 4408 bytes and blocks of 4, target 1100
        // gives k = 100: 1002 samples, 4008 bytes, 400 bytes further into the file.
        const int64_t k = target - s.Cursor.Index;
        entry = {target, s.Cursor.ByteSize - k * s.BlockSize, s.Cursor.SampleCount - k,
                 s.Cursor.FileOffset + k * s.BlockSize};
    } else {
        return false;
    }
    return entry.SampleCount > 0;
}

// Without a buffer this only reports the size of what lies at start, up to the end of its chunk,
// and ignores count. With one, it joins as many chunks as count, the stream length and the room
// allow.
bool TAVIFileReader::Read(int stream, int64_t start, int64_t count, void* buffer,
                          int32_t bufferSize, int64_t& bytes, int64_t& samples) {
    bytes = 0;
    samples = 0;
    if (stream < 0 || stream >= int(StreamCount)) return false;
    TAVIFileReader_StreamInfo& s = Streams[size_t(stream)];
    const int64_t length = s.Header.Length;
    if (start < 0 || start >= length || count < 0 || bufferSize < 0 || (buffer && !bufferSize))
        return false;
    TAVISampleEntry e;
    if (!buffer) {
        if (!GetSampleEntry(stream, start, e)) return false;
        bytes = e.ByteSize;
        samples = e.SampleCount;
        return samples > 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t room = bufferSize;
    while (count > 0 && start < length) {
        if (!GetSampleEntry(stream, start, e)) return false;
        int64_t n = e.SampleCount, b = e.ByteSize;
        if (count < n) {
            if (s.BlockSize == 0) break;  // a frame is never split
            n = count;
            b = n * s.BlockSize;
        }
        if (b > room) {
            // A frame larger than the room is read cut to it (and counts as one sample); a
            // full buffer takes no further frame. Sound stops at whole blocks.
            if (s.BlockSize == 0) {
                if (room == 0) break;
                b = room;
            } else {
                // With 10 bytes of room and blocks of 4, this reads 2 blocks; the next round has 2
                // bytes left, gets n = 0 and ends the loop.
                n = room / s.BlockSize;
                b = n * s.BlockSize;
            }
        }
        if (n <= 0) break;
        ReadAt(e.FileOffset, out, b);
        out += b;
        room -= b;
        bytes += b;
        samples += n;
        count -= n;
        start += n;
    }
    return samples > 0;
}

// Kind 0 looks back for a key frame, 1 looks forward for one, and 2 looks back for a frame with
// data; a frame at position itself counts. In sound any position will do and is left unchanged.
bool TAVIFileReader::FindSample(int stream, int kind, int64_t& position) {
    if (stream < 0 || stream >= int(StreamCount)) return false;
    TAVIFileReader_StreamInfo& s = Streams[size_t(stream)];
    if (s.Header.Type == AVIFourCC("auds")) return kind >= 0 && kind <= 2;
    if (s.Header.Type != AVIFourCC("vids")) return false;
    if (position < 0 || position >= int64_t(s.Header.Length)) return false;
    if (kind == 0 || kind == 2) {
        TAVISampleEntry& cache = kind == 0 ? s.KeyEntry : s.LastEntry;
        // The cache answers directly if the scan has passed position and its entry is not beyond
        // it. With the Cursor at 120 and the last key at 100, a search back from 110 gives 100.
        const bool known = s.ScanContinuous && s.Cursor.Index >= position && cache.Index >= 0 &&
                           cache.Index <= position && s.ScanNext > position;
        if (!known) LocateSample(s, position, true);
        if (cache.Index < 0 || cache.Index > position) return false;
        position = cache.Index;
        return true;
    }
    if (kind != 1) return false;
    if (!(s.Cursor.Index == position && s.KeyEntry.Index == position)) {
        LocateSample(s, position, true);
        // Steps on a frame at a time until a key entry at or after position turns up. This relies
        // on the unbroken scan set up just before, as the steps themselves do not ask for keys. An
        // empty frame makes LocateSample false but leaves the Cursor set, so the search goes on.
        for (int64_t p = position + 1; s.KeyEntry.Index < position; ++p) {
            // Past the last entry no later key frame can come.
            if (p >= s.TotalSamples || (!LocateSample(s, p, false) && s.Cursor.Index < 0))
                return false;
        }
    }
    position = s.KeyEntry.Index;
    return true;
}

// Picks the sound streams whose BlockSize was set to 1 although their format states a larger block
// align. Their header length counts frames, so it is replaced by a count of bytes, the unit in
// which they are addressed.
void TAVIFileReader::CountVariableSound() {
    for (uint32_t i = 0; i < StreamCount; ++i) {
        TAVIFileReader_StreamInfo& s = Streams[i];
        if (s.Header.Type != AVIFourCC("auds") || s.BlockSize != 1 || s.Format.size() < 14 ||
            (s.Format[12] | s.Format[13] << 8) <= 1)
            continue;
        // Frame chunks addressed by byte: the length is the stream's byte count.
        int64_t total = 0;
        if (Method() == TMethod::SuperIndex) {
            total = s.TotalSamples;
        } else if (Method() == TMethod::Idx1) {
            BuildSegments(s);
            for (const auto& g : s.Segments) total += g.SampleCount;
        } else {
            // A target that cannot be reached drives the scan through the whole file, leaving the
            // byte count in ScanNext. The scan state is then cleared so that the next lookup
            // starts afresh.
            LocateByScan(s, std::numeric_limits<int64_t>::max());
            total = s.ScanNext;
            s.ScanValid = false;
            s.Cursor = s.KeyEntry = s.LastEntry = TAVISampleEntry{};
        }
        // A format without a byte rate gets the stream's: its chunks are frames of
        // Scale / Rate seconds each, Length of them.
        const uint32_t avg = U32(s.Format.data() + 8);
        if (avg == 0 && s.Header.Rate && s.Header.Scale && s.StatedLength) {
            // A stated length of 1000 with Scale 1 and Rate 50 is 20 seconds; 320000 bytes then
            // give 16000 bytes per second, written back into the format in little-endian order.
            const double seconds = double(s.StatedLength) * s.Header.Scale / s.Header.Rate;
            const auto rate = uint32_t(double(total) / seconds + 0.5);
            for (int b = 0; b < 4; ++b) s.Format[8 + size_t(b)] = uint8_t(rate >> (8 * b));
        }
        s.TotalSamples = total;
        // The header field has 32 bits and is capped; TotalSamples keeps the full count.
        s.Header.Length = uint32_t(std::min<int64_t>(total, 0xFFFFFFFF));
    }
}
