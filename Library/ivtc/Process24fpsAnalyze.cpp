/*
 * Measures motion and combing at field positions of a video and keeps the results in a cache file
 * and, if given, a cache stream. The constructor builds a signature of the source, sizes the two
 * lists by it and loads cached values that carry the same signature. Analyze answers from those
 * lists where it can, reads pictures for the rest and stores new values. Lists are indexed by
 * source position while callers use output positions, and StableIndex maps between them. The
 * destructor saves after an analysis.
 */
#include "Library/ivtc/Process24fpsAnalyze.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>

#include "Library/dsp/PixelDispatch.h"
#include "Library/ivtc/TelecineMeasures.h"
#include "Library/source/MediaReaders.h"
#include "Library/stream/FileUtils.h"
#include "Library/stream/LargeStream.h"
#include "platform/dxpack/DIB.h"

// Takes and returns the raw register, while crc32 takes and returns its complement, hence the
// inversion on both sides. Feeding data in pieces gives the same result as feeding it at once,
// which MakeSignature relies on for its samples.
uint32_t TelecineCRCRegister(uint32_t reg, const void* data, size_t size) {
    // zlib keeps the inverted register between calls.
    uLong crc = reg ^ 0xFFFFFFFFu;
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // crc32 takes a uInt length, which can be narrower than size_t, so large blocks go in
        // pieces of at most 1 GiB.
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------------------------

TVideoReaderTelecineSource::TVideoReaderTelecineSource(TVideoReader& reader) : reader_(reader) {}
bool TVideoReaderTelecineSource::TopFieldFirst() const { return reader_.TopFieldFirst; }
int64_t TVideoReaderTelecineSource::FirstFrame() const { return reader_.Format().FirstFrame; }
int64_t TVideoReaderTelecineSource::LastFrame() const { return reader_.Format().LastFrame; }
int32_t TVideoReaderTelecineSource::Width() const { return reader_.Format().Width; }
int32_t TVideoReaderTelecineSource::Height() const { return reader_.Format().Height; }
const TVFS_FileAccessIdentifier& TVideoReaderTelecineSource::Identifier() const {
    return reader_.Identifier();
}
// This limits output frame numbers, whereas FirstFrame and LastFrame are compared with source
// frame numbers.
int64_t TVideoReaderTelecineSource::FrameCount() const { return reader_.TotalFrames(); }
bool TVideoReaderTelecineSource::SourceFrame(int64_t outputFrame, int64_t& sourceFrame) const {
    return reader_.GetSourceFrameIndex(outputFrame, sourceFrame);
}
bool TVideoReaderTelecineSource::ReadFrame(int64_t outputFrame, TDIB& dest) {
    // Cached reads: the analysis asks for each frame up to three times in a row.
    reader_.SetCaching(true);
    return reader_.ReadFrame(dest, outputFrame);
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr size_t kSignatureSize = sizeof(TProcess24fpsSignature);
constexpr int64_t kSampleSize = 4096;

// The path a native identifier names: a length byte and the path bytes.
std::string NativePath(const TVFS_FileAccessIdentifier& id) {
    const auto& data = id.InternalData();
    if (data.empty()) return id.FileName();
    // The stored length is capped by the bytes present, so a short identifier cannot cause a read
    // past its end.
    const size_t length = std::min<size_t>(data[0], data.size() - 1);
    return std::string(reinterpret_cast<const char*>(data.data()) + 1, length);
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Last-write time as days since 1899-12-30 in local time; 0 when the file cannot be read.
double LocalWriteDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    std::tm local{};
    const time_t seconds = st.st_mtim.tv_sec;
    if (!localtime_r(&seconds, &local)) return 0;
    // Adding the zone offset makes the value depend on the local time zone, so changing the zone
    // changes the signature as well. 25569 is the number of days from 1899-12-30 to 1970-01-01:
    // noon on 1970-01-02 gives 1.5 + 25569 = 25570.5.
    const double localSeconds = double(seconds) + double(local.tm_gmtoff) +
                                double(st.st_mtim.tv_nsec) / 1e9;
    return localSeconds / 86400.0 + 25569.0;
}

// Only the upper end is capped; callers pass values already known to be zero or more, because
// negatives mean unknown.
int32_t ClampMeasure(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// A read may return fewer bytes than asked, so this goes on until the limit or the end. The result
// can be short, and MergeFrom rejects it by its length.
std::vector<uint8_t> ReadStreamPrefix(TLargeStream& stream, size_t limit) {
    std::vector<uint8_t> bytes;
    stream.Seek(0, 0);
    uint8_t buffer[65536];
    while (bytes.size() < limit) {
        const int32_t want = static_cast<int32_t>(std::min<size_t>(sizeof buffer, limit - bytes.size()));
        const int32_t got = stream.Read(buffer, want);
        if (got <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

std::vector<uint8_t> ReadFilePrefix(const std::string& path, size_t limit) {
    std::vector<uint8_t> bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in) return bytes;
    bytes.resize(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    // Trims the buffer to what was really read, so a short file is recognised as short.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

}  // namespace

// Caches are matched by comparing these bytes whole, so whatever affects the measures or
// identifies the source belongs in here. Starting from a zeroed struct keeps the unused tail of
// Source the same on each run.
TProcess24fpsSignature TProcess24fpsAnalyzeData::MakeSignature(ITelecineSource& reader) {
    TProcess24fpsSignature s{};
    // A cache holding another number here no longer matches and is ignored.
    s.Version = 6;
    const TVFS_FileAccessIdentifier& id = reader.Identifier();
    if (id.IsNativeFile()) {
        // Only the upper-cased file name goes in, so another folder or letter case leaves this
        // field the same.
        std::string name = FileNamePart(NativePath(id));
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::memcpy(s.Source, name.data(), std::min(name.size(), sizeof s.Source));
        s.Date = LocalWriteDate(NativePath(id));
    } else {
        const auto& data = id.InternalData();
        std::memcpy(s.Source, data.data(), std::min(data.size(), sizeof s.Source));
    }
    s.FirstFrame = reader.FirstFrame();
    s.LastFrame = reader.LastFrame();
    // Each frame has an even and an odd position, but the odd one also needs the next frame, so
    // the last frame adds just one: frames 0 to 99 give 199 entries.
    const int64_t entries = (s.LastFrame - s.FirstFrame) * 2 + 1;
    s.EntryCount = static_cast<int32_t>(std::clamp<int64_t>(entries, 0, 1 << 30));
    s.TopFieldFirst = reader.TopFieldFirst() ? 1 : 0;
    uint32_t reg = 0xFFFFFFFFu;
    try {
        std::unique_ptr<TLargeStream> stream = id.CreateStream();
        s.Size = stream->GetSize();
        std::vector<uint8_t> sample(kSampleSize);
        for (int i = 0; i < 7; ++i) {
            // Samples start at 0/8 to 6/8 of the size: for 80000000 bytes at 0, 10000000 and so on
            // up to 60000000. In a small source they overlap or come up short, and only the bytes
            // obtained are hashed.
            stream->Seek(0, (s.Size / 8) * i);
            int32_t got = 0;
            while (got < kSampleSize) {
                const int32_t n = stream->Read(sample.data() + got, int32_t(kSampleSize) - got);
                if (n <= 0) break;
                got += n;
            }
            reg = TelecineCRCRegister(reg, sample.data(), static_cast<size_t>(got));
        }
    } catch (const std::exception&) {
        // An unreadable source still gets a signature; its size and samples stay empty.
    }
    // After a failure this is the register as far as it got, or the start value if no sample was
    // read.
    s.ContentCRC = reg;
    return s;
}

std::string TProcess24fpsAnalyzeData::MakeCacheFileName(ITelecineSource& reader,
                                                        const TProcess24fpsSignature& signature,
                                                        const std::string& cacheFolder) {
    const TVFS_FileAccessIdentifier& id = reader.Identifier();
    std::string base;
    if (id.IsNativeFile()) {
        base = WithoutExtension(FileNamePart(NativePath(id)));
    } else {
        const auto& data = id.InternalData();
        char hex[16];
        std::snprintf(hex, sizeof hex, "%.8X",
                      TelecineCRCRegister(0xFFFFFFFFu, data.data(), data.size()));
        base = hex;
    }
    // With the signature's CRC in the name, a changed source normally leads to a different file.
    // MergeFrom still compares the full signature, since two signatures can share a CRC.
    const uint32_t signatureCRC = TelecineCRCRegister(0xFFFFFFFFu, &signature, kSignatureSize);
    char tail[96];
    std::snprintf(tail, sizeof tail, "-%lld-%lld-x%.8X.dat",
                  static_cast<long long>(signature.FirstFrame),
                  static_cast<long long>(signature.LastFrame), signatureCRC);
    return AppendPathDelimiter(cacheFolder) + "24fps-" + base + tail;
}

TProcess24fpsAnalyzeData::TProcess24fpsAnalyzeData(ITelecineSource& reader,
                                                   TLargeStream* cacheStream,
                                                   const std::string& cacheFolder)
    : reader_(reader), cacheStream_(cacheStream) {
    SelectPixelPrimitives(table_);
    signature_ = MakeSignature(reader);
    entryCount_ = signature_.EntryCount;
    cacheFiles_.push_back(MakeCacheFileName(reader, signature_, cacheFolder));
    // -1 means not measured. Both lists need their full length before Load, because MergeFrom
    // writes into them by index.
    interlace_.assign(static_cast<size_t>(entryCount_), -1);
    motion_.assign(static_cast<size_t>(entryCount_), -1);
    Load();
}

TProcess24fpsAnalyzeData::~TProcess24fpsAnalyzeData() {
    // This also writes the cache stream, which therefore has to stay usable until here.
    if (dirty_) Save();
}

// Expects the layout written by Content: signature, interlace list, motion list, four bytes per
// value. A short or foreign block changes nothing.
bool TProcess24fpsAnalyzeData::MergeFrom(const std::vector<uint8_t>& bytes) {
    const size_t listBytes = static_cast<size_t>(entryCount_) * 4;
    if (bytes.size() < kSignatureSize + 2 * listBytes) return false;
    if (std::memcmp(bytes.data(), &signature_, kSignatureSize) != 0) return false;
    const uint8_t* p = bytes.data() + kSignatureSize;
    for (int32_t list = 0; list < 2; ++list) {
        std::vector<int32_t>& target = list == 0 ? interlace_ : motion_;
        for (int32_t i = 0; i < entryCount_; ++i, p += 4) {
            int32_t v;
            std::memcpy(&v, p, 4);
            // Unknown values are skipped, so merging a second cache adds to the first without
            // erasing it; where both know a value, the later one wins.
            if (v >= 0) target[static_cast<size_t>(i)] = v;
        }
    }
    return true;
}

void TProcess24fpsAnalyzeData::Load() {
    const size_t whole = kSignatureSize + static_cast<size_t>(entryCount_) * 8;
    int loaded = 0;
    bool fromFile = false, fromStream = false;
    if (cacheStream_) {
        try {
            if (MergeFrom(ReadStreamPrefix(*cacheStream_, whole))) {
                ++loaded;
                // Remembered so that a stream that was the only source is not written back to
                // itself.
                fromStream = true;
            }
        } catch (const std::exception&) {
        }
    }
    // The first name is the one WriteCacheFile writes, so only a hit there means the file is
    // already current.
    for (size_t i = 0; i < cacheFiles_.size(); ++i) {
        if (MergeFrom(ReadFilePrefix(cacheFiles_[i], whole))) {
            ++loaded;
            if (i == 0) fromFile = true;
        }
    }
    // Brings the copies into step. With only the stream found, the file is written; with only the
    // file found, the stream is written; with both, each gets the merged values. With neither,
    // nothing is written.
    if (loaded >= 2 || (loaded == 1 && !fromFile)) {
        for (const std::string& f : cacheFiles_) std::remove(f.c_str());
        WriteCacheFile();
    } else {
        for (size_t i = 1; i < cacheFiles_.size(); ++i) std::remove(cacheFiles_[i].c_str());
    }
    if (cacheStream_ && loaded >= 1 && (loaded >= 2 || !fromStream)) WriteCacheStream();
}

std::vector<uint8_t> TProcess24fpsAnalyzeData::Content() const {
    std::vector<uint8_t> bytes(kSignatureSize + static_cast<size_t>(entryCount_) * 8);
    std::memcpy(bytes.data(), &signature_, kSignatureSize);
    uint8_t* p = bytes.data() + kSignatureSize;
    std::memcpy(p, interlace_.data(), interlace_.size() * 4);
    std::memcpy(p + interlace_.size() * 4, motion_.data(), motion_.size() * 4);
    return bytes;
}

void TProcess24fpsAnalyzeData::SaveToStream(TLargeStream& stream) const {
    // Writes at the stream's current position, so WriteCacheStream empties and rewinds it first.
    const std::vector<uint8_t> bytes = Content();
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TProcess24fpsAnalyzeData::WriteCacheFile() const {
    if (cacheFiles_.empty()) return;
    const std::string& name = cacheFiles_.front();
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) ForceDirectories(name.substr(0, slash));
    // A temporary name renamed into place: an interrupted write never leaves a cache that
    // carries the right signature over missing values.
    const std::string temp = name + ".tmp";
    const std::vector<uint8_t> bytes = Content();
    {
        // The inner block closes the file before the rename below. A failure just returns, since
        // the measures can be taken again.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return;
        }
    }
    // On POSIX systems rename replaces an existing file in one step. If it fails, the old cache
    // stays and the temporary file is removed.
    if (std::rename(temp.c_str(), name.c_str()) != 0) std::remove(temp.c_str());
}

void TProcess24fpsAnalyzeData::WriteCacheStream() const {
    // Save can run from the destructor, where an escaping exception would end the program. A
    // stream left too short by a failed write is turned down by MergeFrom.
    try {
        cacheStream_->SetSize(0);
        cacheStream_->Seek(0, 0);
        SaveToStream(*cacheStream_);
    } catch (const std::exception&) {
    }
}

void TProcess24fpsAnalyzeData::Save() {
    // Cleared first, so that the destructor does not save the same state again.
    dirty_ = false;
    WriteCacheFile();
    if (cacheStream_) WriteCacheStream();
}

int32_t TProcess24fpsAnalyzeData::GetInterlacePower(int64_t index) const {
    // The index counts source positions from the signature's first frame, and one outside the list
    // reads the same as an unmeasured value.
    return index < 0 || index >= entryCount_ ? -1 : interlace_[static_cast<size_t>(index)];
}

int32_t TProcess24fpsAnalyzeData::GetMotionPower(int64_t index) const {
    return index < 0 || index >= entryCount_ ? -1 : motion_[static_cast<size_t>(index)];
}

// Measures compare neighbouring frames, so a position maps to a stored value only if the frames
// around it are consecutive in the source. If the output jumps from source frame 50 to 200,
// neither of these qualifies. With FirstFrame 100, an odd position on source frame 120 gets 2 * 20
// + 1 = 41.
bool TProcess24fpsAnalyzeData::StableIndex(int64_t position, int64_t& index) const {
    const int64_t n = position / 2;
    int64_t prev, cur, next;
    if (!reader_.SourceFrame(n, cur)) return false;
    // A missing neighbour is as good as a consecutive one at the stream's own ends: the
    // measures there do not depend on the range list either.
    const bool prevOk = reader_.SourceFrame(n - 1, prev) ? prev + 1 == cur
                                                         : cur == signature_.FirstFrame;
    const bool nextOk = reader_.SourceFrame(n + 1, next) ? cur + 1 == next
                                                         : cur == signature_.LastFrame;
    if (!prevOk || !nextOk) return false;
    index = 2 * (cur - signature_.FirstFrame) + position % 2;
    return index >= 0 && index < entryCount_;
}

bool TProcess24fpsAnalyzeData::Picture(int64_t outputFrame, TDIB& dest) {
    if (outputFrame < 0 || outputFrame >= reader_.FrameCount()) return false;
    ++framesRead_;
    if (!reader_.ReadFrame(outputFrame, dest)) return false;
    // The measuring functions compare two pictures with each other, so one of another size or
    // depth counts as unreadable.
    return dest.Width() == reader_.Width() && dest.Height() == reader_.Height() &&
           dest.BitCount() == 24;
}

void TProcess24fpsAnalyzeData::Analyze(int32_t start, int32_t count,
                                       std::vector<int32_t>& motionOut,
                                       std::vector<int32_t>& interlaceOut) {
    count = std::max(count, 0);
    motionOut.assign(static_cast<size_t>(count), -1);
    interlaceOut.assign(static_cast<size_t>(count), -1);
    const int64_t end = int64_t(start) + count;

    TDIB pictures[2];
    TDIB* a = &pictures[0];
    TDIB* b = &pictures[1];
    bool aOk = false, bOk = false;
    int64_t ready = -1;  // the position the two pictures are loaded for
    const int parity = reader_.TopFieldFirst() ? 1 : 0;

    // Copies a stored pair to the output if both values exist; half a pair still has to be
    // measured.
    auto known = [&](int64_t pos) {
        const size_t i = static_cast<size_t>(pos - start);
        if (motionOut[i] >= 0 && interlaceOut[i] >= 0) return true;
        int64_t index;
        if (!StableIndex(pos, index)) return false;
        const int32_t m = motion_[static_cast<size_t>(index)];
        const int32_t il = interlace_[static_cast<size_t>(index)];
        if (m < 0 || il < 0) return false;
        motionOut[i] = m;
        interlaceOut[i] = il;
        return true;
    };

    int64_t pos = start;
    while (true) {
        while (pos < end && known(pos)) ++pos;
        if (pos >= end) break;

        // Continue from where the pictures are when that is close; otherwise back up a few
        // positions and load them afresh.
        int64_t q;
        bool reading = false;
        // Stepping on is limited to the same six positions as backing up. With ready = 10 and pos
        // = 14 the steps are 10 to 14; with pos = 30 the pictures are loaded afresh for 24.
        if (ready >= 0 && ready <= pos && pos - ready <= 6) {
            q = ready;
        } else {
            q = std::max<int64_t>(pos - 6, 0);
            const int64_t n = q / 2;
            // On entering a step, a and b hold frames n - 1 and n for an even q, and n and n + 1
            // for an odd one. The steps below keep this true without reloading.
            if (q % 2 == 0) {
                aOk = n > 0 && Picture(n - 1, *a);
                bOk = Picture(n, *b);
            } else {
                aOk = Picture(n, *a);
                bOk = Picture(n + 1, *b);
            }
            reading = true;
        }
        for (; q <= pos; ++q) {
            const int64_t n = q / 2;
            int64_t motion = -1, interlace = -1;
            if (q % 2 == 0) {
                if (n == 0) {
                    // The first frame has nothing to be compared with, so its motion is 0 once it
                    // could be read.
                    motion = bOk ? 0 : -1;
                } else if (aOk && bOk) {
                    motion = ivtc::FieldMotionPower(table_, *b, *a, parity);
                }
                // Motion must be taken before this swap, while a still holds the previous frame.
                // Afterwards a is frame n, whose combing is measured alone, and b receives n + 1
                // for the odd step.
                std::swap(a, b);
                aOk = bOk;
                bOk = Picture(n + 1, *b);
                if (aOk) interlace = ivtc::CalcInterlacePower(table_, *a, *a);
            } else {
                if (aOk && bOk) {
                    motion = ivtc::FieldMotionPower(table_, *b, *a, 1 - parity);
                    // An odd position is measured across frames n and n + 1, and the field order
                    // decides which of them is passed first.
                    interlace = parity ? ivtc::CalcInterlacePower(table_, *b, *a)
                                       : ivtc::CalcInterlacePower(table_, *a, *b);
                }
            }
            if (motion >= 0 && interlace >= 0) {
                // Only values measured from consecutive source frames describe the source.
                int64_t index;
                if (StableIndex(q, index)) {
                    auto& m = motion_[static_cast<size_t>(index)];
                    auto& il = interlace_[static_cast<size_t>(index)];
                    // A value already stored is kept, so caches and repeated runs stay consistent.
                    if (m < 0) m = ClampMeasure(motion);
                    if (il < 0) il = ClampMeasure(interlace);
                }
            }
            // The positions stepped through while backing up can lie before start and then have no
            // output slot.
            if (q >= start && q < end) {
                const size_t i = static_cast<size_t>(q - start);
                if (motionOut[i] < 0 && interlaceOut[i] < 0) {
                    motionOut[i] = motion < 0 ? -1 : ClampMeasure(motion);
                    interlaceOut[i] = interlace < 0 ? -1 : ClampMeasure(interlace);
                }
            }
            if (OnProgress) {
                // Steps before start are reported as position 0. The reading flag is true only for
                // the first step after a fresh load.
                OnProgress(this, static_cast<int32_t>(std::max<int64_t>(q - start, 0)), reading,
                           count);
            }
            reading = false;
        }
        ready = pos + 1;
        // Moves on even if pos could not be measured, which leaves -1 in the output and keeps the
        // loop from trying it forever.
        ++pos;
    }
    dirty_ = true;
}
