// The AVI file library over libavformat: a file's packets are listed once when it opens (where
// each chunk's data lies, or its bytes when the demultiplexer gave them from elsewhere) and each
// stream is then read by sample number.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/vfw/VfwLocal.h"

namespace {

// Covers the samples from `first` up to, not including, `first + samples`. Entries are appended in
// rising order without overlap, which the binary search in EntryAt needs; video may leave gaps
// between them.
struct TPacketEntry {
    int64_t offset = -1;  // file position of the data, or -1: bytes in `memory`
    uint32_t size = 0;
    bool key = false;
    int64_t first = 0;    // first sample
    int64_t samples = 0;  // samples in it
    std::vector<uint8_t> memory;
};

// Filled while the file opens and only read afterwards. Each one is allocated separately, so the
// plain pointers held by streams stay valid while the file's list grows.
struct TStreamData {
    AVISTREAMINFOW info{};
    std::vector<uint8_t> format;
    std::vector<TPacketEntry> entries;
    int64_t total = 0;
    uint32_t block = 0;  // bytes of an audio sample; 0 for video
};

class TAviFile;

// Keeps no read position: each call names its sample, so several streams can share the file's one
// descriptor.
class TAviStream final : public IAVIStream {
  public:
    TAviStream(TAviFile* file, TStreamData* data);
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    HRESULT Create(intptr_t, intptr_t) override { return AVIERR_OK; }
    HRESULT Info(AVISTREAMINFOW* psi, LONG size) override {
        if (!psi || size < LONG(sizeof *psi)) return AVIERR_BUFFERTOOSMALL;
        *psi = data_->info;
        return AVIERR_OK;
    }
    LONG FindSample(LONG pos, LONG flags) override;
    // A null `format` asks for the size alone, so a caller can size its buffer and call again. The
    // position is ignored because a stream has one format throughout.
    HRESULT ReadFormat(LONG, void* format, LONG* formatSize) override {
        if (!formatSize) return AVIERR_BADPARAM;
        const LONG size = LONG(data_->format.size());
        if (format && *formatSize > 0 && *formatSize < size) return AVIERR_BUFFERTOOSMALL;
        if (format) std::memcpy(format, data_->format.data(), size_t(size));
        *formatSize = size;
        return AVIERR_OK;
    }
    HRESULT SetFormat(LONG, void*, LONG) override { return AVIERR_UNSUPPORTED; }
    HRESULT Read(LONG start, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                 LONG* samplesRead) override;
    HRESULT Write(LONG, LONG, const void*, LONG, uint32_t, LONG*, LONG*) override {
        return AVIERR_UNSUPPORTED;
    }
    HRESULT Delete(LONG, LONG) override { return AVIERR_UNSUPPORTED; }
    HRESULT ReadData(uint32_t, void*, LONG*) override { return AVIERR_UNSUPPORTED; }
    HRESULT WriteData(uint32_t, const void*, LONG) override { return AVIERR_UNSUPPORTED; }
    HRESULT SetInfo(AVISTREAMINFOW*, LONG) override { return AVIERR_UNSUPPORTED; }

  private:
    // The entry holding sample `pos`, or null.
    const TPacketEntry* EntryAt(int64_t pos) const;
    bool ReadBytes(const TPacketEntry& e, uint32_t skip, uint32_t count, uint8_t* out);

    std::atomic<uint32_t> refs_{1};
    TAviFile* file_;
    TStreamData* data_;
};

class TAviFile final : public IAVIFile {
  public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // `lParam` counts only the streams that match `fccType`, and type 0 matches every stream. With
    // video, audio, audio in the file, asking for audio number 1 gives the third stream. The new
    // object's initial reference belongs to the caller.
    HRESULT GetStream(IAVIStream** stream, uint32_t fccType, LONG lParam) override {
        if (!stream) return AVIERR_BADPARAM;
        *stream = nullptr;
        LONG n = 0;
        for (auto& s : streams_) {
            if (fccType && s->info.fccType != fccType) continue;
            if (n++ == lParam) {
                *stream = new TAviStream(this, s.get());
                return AVIERR_OK;
            }
        }
        return AVIERR_NODATA;
    }
    bool Open(const char* fileName);
    int fd() const { return fd_; }

  private:
    // Private, so the object goes only through Release. Streams hold references too, so the
    // descriptor stays open until the last of them is released.
    ~TAviFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    std::atomic<uint32_t> refs_{1};
    int fd_ = -1;
    std::vector<std::unique_ptr<TStreamData>> streams_;
};

// The reference keeps `data_` alive, since the file owns it; a stream thus remains usable after
// the caller has released the file.
TAviStream::TAviStream(TAviFile* file, TStreamData* data) : file_(file), data_(data) {
    file_->AddRef();
}

uint32_t TAviStream::Release() {
    // The count is kept in a local because the members are gone once the object deletes itself.
    const uint32_t n = --refs_;
    if (n == 0) {
        file_->Release();
        delete this;
    }
    return n;
}

// Finds the first entry that begins after `pos` and steps back one. With video entries at 0, 1 and
// 4, position 3 steps back to entry 1, which ends before 2, so the result is null: frame 3 is an
// empty chunk.
const TPacketEntry* TAviStream::EntryAt(int64_t pos) const {
    const auto& v = data_->entries;
    auto it = std::upper_bound(v.begin(), v.end(), pos,
                               [](int64_t p, const TPacketEntry& e) { return p < e.first; });
    if (it == v.begin()) return nullptr;
    --it;
    return pos < it->first + it->samples ? &*it : nullptr;
}

// The caller keeps `skip + count` within the entry. pread takes its own offset and leaves the
// descriptor's position alone; a short read counts as failure.
bool TAviStream::ReadBytes(const TPacketEntry& e, uint32_t skip, uint32_t count, uint8_t* out) {
    if (e.offset < 0) {
        std::memcpy(out, e.memory.data() + skip, count);
        return true;
    }
    return ::pread(file_->fd(), out, count, e.offset + skip) == ssize_t(count);
}

LONG TAviStream::FindSample(LONG pos, LONG flags) {
    // The format never changes, so its only position is 0, and a forward search from any later
    // sample finds nothing.
    if (flags & FIND_FORMAT) return (flags & FIND_NEXT) && pos > 0 ? -1 : 0;
    if (data_->block) return pos;  // every audio sample stands alone
    const auto& v = data_->entries;
    const bool key = flags & FIND_KEY;
    if (flags & FIND_NEXT) {
        for (const auto& e : v)
            if (e.first >= pos && e.size && (!key || e.key)) return LONG(e.first);
        return -1;
    }
    // Backward is the default when FIND_NEXT is absent. With key frames at 0 and 12, a key search
    // from 7 gives 0. The frame decompressor uses this both to find its restart point and to
    // replace an empty chunk by the frame before it.
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        if (it->first <= pos && it->size && (!key || it->key)) return LONG(it->first);
    return -1;
}

HRESULT TAviStream::Read(LONG start, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                         LONG* samplesRead) {
    // Cleared before any check, so a failing call leaves zero counts rather than old values.
    if (bytes) *bytes = 0;
    if (samplesRead) *samplesRead = 0;
    if (start < 0 || start >= data_->total || samples < 0 || bufferSize < 0) return AVIERR_BADPARAM;
    const TPacketEntry* e = EntryAt(start);
    // Success with zero bytes and one sample lets a reader step over the gap and keep its frame
    // numbering.
    if (!e && !data_->block) {
        // A frame the file stores as an empty chunk.
        if (samplesRead) *samplesRead = 1;
        return AVIERR_OK;
    }
    if (!e) return AVIERR_NODATA;
    // Video gives one whole frame per call, whatever `samples` asks for. A null buffer reports the
    // frame's size, and a buffer that is too small gets nothing rather than a cut frame.
    if (!data_->block) {
        if (!buffer) {
            if (bytes) *bytes = LONG(e->size);
            if (samplesRead) *samplesRead = 1;
            return AVIERR_OK;
        }
        if (LONG(e->size) > bufferSize) return AVIERR_BUFFERTOOSMALL;
        if (!ReadBytes(*e, 0, e->size, static_cast<uint8_t*>(buffer))) return AVIERR_FILEOPEN;
        if (bytes) *bytes = LONG(e->size);
        if (samplesRead) *samplesRead = 1;
        return AVIERR_OK;
    }
    const uint32_t block = data_->block;
    if (!buffer) {
        if (bytes) *bytes = LONG(samples * block);
        if (samplesRead) *samplesRead = samples;
        return AVIERR_OK;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // Only whole samples are delivered: a 10-byte buffer with 4-byte samples takes 2.
    int64_t pos = start, left = std::min<int64_t>(samples, bufferSize / block), done = 0;
    // A request may span packets. With entries covering 0 to 99 and 100 to 199, reading 20 samples
    // from 90 takes 10 from the end of the first and 10 from the start of the second.
    while (left > 0 && (e = EntryAt(pos)) != nullptr) {
        const int64_t k = pos - e->first;
        const int64_t n = std::min(left, e->samples - k);
        // A failed read ends the loop but keeps what was already copied; the call reports an error
        // only if nothing was.
        if (!ReadBytes(*e, uint32_t(k * block), uint32_t(n * block), out)) break;
        out += n * block;
        pos += n;
        left -= n;
        done += n;
    }
    if (bytes) *bytes = LONG(done * block);
    if (samplesRead) *samplesRead = LONG(done);
    return done > 0 ? AVIERR_OK : AVIERR_NODATA;
}

// Whether the chunk header at `pos` announces exactly `size` bytes (then the data follows it).
bool ChunkAt(int fd, int64_t pos, uint32_t size) {
    // Four bytes of chunk identifier, then the data size as a little-endian 32-bit number: 00 10
    // 00 00 means 4096.
    uint8_t header[8];
    if (pos < 0 || ::pread(fd, header, 8, pos) != 8) return false;
    const uint32_t n = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                       uint32_t(header[7]) << 24;
    return n == size;
}

// The file is opened twice: the descriptor stays for later reads, while the demultiplexer's
// context serves to build the list and is closed on return. After a false result the caller
// releases the object, which closes the descriptor.
bool TAviFile::Open(const char* fileName) {
    fd_ = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    AVFormatContext* fmt = nullptr;
    // Naming the AVI demultiplexer skips format probing. A failed open frees the context itself,
    // so the guard is set up only after success.
    if (avformat_open_input(&fmt, fileName, av_find_input_format("avi"), nullptr) < 0) return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(
        fmt, [](AVFormatContext* f) { avformat_close_input(&f); });
    // Maps the demultiplexer's stream numbers to our data. Streams that are neither video nor
    // audio stay null here, and their packets are dropped.
    std::vector<TStreamData*> byIndex(fmt->nb_streams, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* p = st->codecpar;
        auto s = std::make_unique<TStreamData>();
        AVISTREAMINFOW& info = s->info;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            info.fccType = streamtypeVIDEO;
            info.fccHandler = p->codec_tag;
            // The time base is the length of one frame, so 1/25 gives scale 1 and rate 25.
            info.dwScale = uint32_t(st->time_base.num);
            info.dwRate = uint32_t(st->time_base.den);
            info.rcRight = p->width;
            info.rcBottom = p->height;
            // Raw pictures: the demultiplexer marks bottom-up rows with "BottomUp" codec data;
            // without it the rows are top-down (a negative height in the file).
            const bool raw = p->codec_id == AV_CODEC_ID_RAWVIDEO;
            const bool bottomUp =
                raw && p->extradata_size >= 8 && std::memcmp(p->extradata, "BottomUp", 8) == 0;
            // For raw pictures the codec data is at most the row-order marker, already expressed
            // by the sign of the height, so it is not appended to the format.
            const int extra = raw ? 0 : p->extradata_size;
            s->format.resize(sizeof(BITMAPINFOHEADER) + size_t(extra));
            BITMAPINFOHEADER bi{};
            bi.biSize = uint32_t(s->format.size());
            bi.biWidth = p->width;
            bi.biHeight = raw && !bottomUp ? -p->height : p->height;
            bi.biPlanes = 1;
            bi.biBitCount = uint16_t(p->bits_per_coded_sample ? p->bits_per_coded_sample : 24);
            bi.biCompression = p->codec_id == AV_CODEC_ID_RAWVIDEO ? BI_RGB : p->codec_tag;
            // A damaged header's size would overflow; 0 means "not stated" to every reader.
            if (p->width > 0 && p->height > 0 && p->width <= 65535 && p->height <= 65535) {
                // Rows are padded to 32 bits. At 24 bits, width 5 needs 120 bits, rounded up to 4
                // words or 16 bytes; height 3 makes 48.
                const int64_t image =
                    (int64_t(p->width) * bi.biBitCount + 31) / 32 * 4 * int64_t(p->height);
                if (image <= int64_t(UINT32_MAX)) bi.biSizeImage = uint32_t(image);
            }
            std::memcpy(s->format.data(), &bi, sizeof bi);
            if (extra > 0) std::memcpy(s->format.data() + sizeof bi, p->extradata, size_t(extra));
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.fccType = streamtypeAUDIO;
            const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
            const bool blockCoded = d && (std::strncmp(d->name, "pcm_", 4) == 0 ||
                                          std::strncmp(d->name, "adpcm_", 6) == 0);
            // Frame-coded sound (MPEG audio, AC-3) is addressed by byte.
            s->block = blockCoded && p->block_align > 0 ? uint32_t(p->block_align) : 1;
            info.dwSampleSize = s->block;
            // Rate divided by scale gives samples a second: 16-bit stereo at 44100 Hz has 4-byte
            // blocks and 176400 bytes a second, and 176400 / 4 = 44100.
            info.dwScale = s->block;
            info.dwRate = uint32_t(p->bit_rate / 8);
            s->format.resize(sizeof(WAVEFORMATEX) + size_t(p->extradata_size));
            WAVEFORMATEX wf{};
            wf.wFormatTag = uint16_t(p->codec_tag);
            wf.nChannels = uint16_t(p->ch_layout.nb_channels);
            wf.nSamplesPerSec = uint32_t(p->sample_rate);
            wf.nAvgBytesPerSec = uint32_t(p->bit_rate / 8);
            wf.nBlockAlign = uint16_t(s->block);
            wf.wBitsPerSample = uint16_t(p->bits_per_coded_sample);
            wf.cbSize = uint16_t(p->extradata_size);
            std::memcpy(s->format.data(), &wf, sizeof wf);
            if (p->extradata_size > 0)
                std::memcpy(s->format.data() + sizeof wf, p->extradata, size_t(p->extradata_size));
        } else {
            continue;
        }
        // The plain pointer must be taken before the move empties `s`.
        byIndex[i] = s.get();
        streams_.push_back(std::move(s));
    }
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return false;
    uint64_t audioBytes[64] = {};
    while (av_read_frame(fmt, pkt) >= 0) {
        TStreamData* s =
            unsigned(pkt->stream_index) < byIndex.size() ? byIndex[pkt->stream_index] : nullptr;
        if (s) {
            TPacketEntry e;
            e.size = uint32_t(pkt->size);
            e.key = pkt->flags & AV_PKT_FLAG_KEY;
            // When the header matches, only the position past its 8 bytes is kept and the data is
            // read on demand. Otherwise the bytes are copied now, because the packet's buffer is
            // released at the end of the pass.
            if (ChunkAt(fd_, pkt->pos, e.size))
                e.offset = pkt->pos + 8;
            else
                e.memory.assign(pkt->data, pkt->data + pkt->size);
            e.first = s->total;
            // Video frames keep their numbers: empty chunks are left out by the
            // demultiplexer but still count.
            if (!s->block && pkt->dts != AV_NOPTS_VALUE && pkt->dts > s->total) e.first = pkt->dts;
            // Division drops an incomplete block at the end of an audio packet: 10 bytes in 4-byte
            // blocks count as 2 samples.
            e.samples = s->block ? pkt->size / s->block : 1;
            if (s->block && pkt->stream_index < 64) audioBytes[pkt->stream_index] += pkt->size;
            // Continues after any gap: with a total of 2, a frame stamped 4 gets number 4 and the
            // total becomes 5, leaving 2 and 3 without entries.
            s->total = e.first + e.samples;
            s->info.dwSuggestedBufferSize = std::max(s->info.dwSuggestedBufferSize, e.size);
            // An audio packet shorter than one block holds no sample, so it gets no entry.
            if (e.samples > 0) s->entries.push_back(std::move(e));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (unsigned i = 0; i < byIndex.size(); ++i) {
        TStreamData* s = byIndex[i];
        if (!s) continue;
        s->info.dwLength = uint32_t(std::min<int64_t>(s->total, 0xFFFFFFFF));
        if (s->block && s->info.dwRate == 0 && i < 64) {
            // Without a stated byte rate: the bytes over the stream's duration.
            const AVStream* st = fmt->streams[i];
            const double seconds = st->duration > 0 ? st->duration * av_q2d(st->time_base) : 0;
            if (seconds > 0) {
                // Rounded to the nearest whole number: 480000 bytes over 30 seconds give 16000.
                // The format header receives the same rate, so both descriptions of the stream
                // agree.
                const uint32_t rate = uint32_t(double(audioBytes[i]) / seconds + 0.5);
                s->info.dwRate = rate;
                reinterpret_cast<WAVEFORMATEX*>(s->format.data())->nAvgBytesPerSec = rate;
            }
        }
    }
    return true;
}

std::atomic<int> gInitCount{0};

}  // namespace

void AVIFileInit() { ++gInitCount; }
void AVIFileExit() { --gInitCount; }

HRESULT AVIFileOpenA(IAVIFile** file, const char* fileName, uint32_t, const void*) {
    if (!file || !fileName) return AVIERR_BADPARAM;
    *file = nullptr;
    auto* f = new TAviFile;
    // Release drops the sole reference and so deletes the half-opened file; the caller's pointer
    // stays null.
    if (!f->Open(fileName)) {
        f->Release();
        return AVIERR_FILEOPEN;
    }
    *file = f;
    return AVIERR_OK;
}

// Null is accepted and gives 0; otherwise the result is the number of references left.
uint32_t AVIFileRelease(IAVIFile* file) { return file ? file->Release() : 0; }
uint32_t AVIStreamRelease(IAVIStream* stream) { return stream ? stream->Release() : 0; }
