/*
 * Decodes Ogg Vorbis into 16-bit PCM, with libvorbisfile pulling the bytes from an mmio handle
 * through three callbacks. Open sets the output format and the loop range and must succeed before
 * any read delivers data. Read cuts each request at the loop end and leaves the decoding to
 * PlainRead. The bits in flags_ tie the calls together: the open bit guards reading and closing,
 * and the ended bit stops PlainRead until a rewind or a wrap clears it.
 */
#include "engine/sound/decode/OggDecoder.h"

#include <cstdlib>
#include <cstring>

namespace sonavel {

namespace {

constexpr long kHole = OV_HOLE;         // -3: a gap in the data, read on
constexpr long kBadLink = OV_EBADLINK;  // -137: a damaged link, read on

// Answers whole items, not bytes, as fread does: 4096 bytes read with a size of 4 give 1024. A
// failed mmioRead gives 0, just like the end of the file.
size_t ReadCallback(void* ptr, size_t size, size_t count, void* source) {
    const size_t bytes = size * count;
    // mmioRead takes a signed 32-bit length, so a larger request is refused.
    if (bytes == 0 || bytes > 0x7FFFFFFF) return 0;
    const LONG got =
        mmioRead(static_cast<HMMIO>(source), static_cast<char*>(ptr), static_cast<LONG>(bytes));
    return got > 0 ? static_cast<size_t>(got) / (size ? size : 1) : 0;
}

// mmioSeek answers the new position, while the library expects fseek's 0 or -1.
int SeekCallback(void* source, ogg_int64_t offset, int origin) {
    // mmio offsets are 32-bit; the low half is what it takes.
    return mmioSeek(static_cast<HMMIO>(source), static_cast<LONG>(offset), origin) == -1 ? -1 : 0;
}

long TellCallback(void* source) { return mmioSeek(static_cast<HMMIO>(source), 0, SEEK_CUR_ORIGIN); }

}  // namespace

OggDecoder::OggDecoder() : state_(std::make_unique<OggVorbis_File>()) {}

OggDecoder::~OggDecoder() { Close(); }

int OggDecoder::Open(const char* file, BOOL for3D) {
    Close();
    HMMIO f = mmioOpenA(file, nullptr, MMIO_READ);
    if (!f) return 0x410A0101;
    mmioSeek(f, 0, SEEK_END_ORIGIN);
    mmioSeek(f, 0, SEEK_SET_ORIGIN);
    // The callbacks close nothing: the file is closed here, after ov_clear.
    const ov_callbacks callbacks{ReadCallback, SeekCallback, nullptr, TellCallback};
    const int opened = ov_open_callbacks(f, state_.get(), nullptr, 0, callbacks);
    if (opened != 0) {
        // When opening fails, the library leaves the handle with its caller.
        mmioClose(f, 0);
        return opened;
    }
    const vorbis_info* info = ov_info(state_.get(), -1);
    if (!info || info->channels < 1 || info->channels > 8 || info->rate <= 0) {
        ov_clear(state_.get());
        mmioClose(f, 0);
        return -1;
    }
    file_ = f;
    // This replaces all the flags, so a SetLoop made before Open is lost.
    flags_ = kOpen | kAtStart | (for3D ? kFor3D : 0);
    output_ = WAVEFORMATEX{};
    output_.wFormatTag = WAVE_FORMAT_PCM;
    output_.nChannels = static_cast<WORD>(info->channels);
    output_.nSamplesPerSec = static_cast<DWORD>(info->rate);
    output_.wBitsPerSample = 16;
    output_.nBlockAlign = static_cast<WORD>(2 * info->channels);
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    const int64_t total = ov_pcm_total(state_.get(), -1);
    decodedSize_ =
        static_cast<DWORD>(uint64_t(info->channels) * 2 * uint64_t(total < 0 ? 0 : total));

    loopStart_ = loopEnd_ = 0;
    if (const vorbis_comment* comments = ov_comment(state_.get(), -1)) {
        for (int i = 0; i < comments->comments; ++i) {
            const char* c = comments->user_comments[i];
            if (!c) continue;
            if (std::strncmp(c, "LOOP_BEGIN=", 11) == 0) loopStart_ = std::atol(c + 11);
            if (std::strncmp(c, "LOOP_END=", 9) == 0) loopEnd_ = std::atol(c + 9);
        }
        // A missing tag counts as 0: LOOP_END alone can loop from the first sample, while
        // LOOP_BEGIN alone fails this test and the range becomes the whole stream.
        if (loopEnd_ > loopStart_ && loopEnd_ <= total && loopStart_ >= 0) {
            flags_ |= kLoopPoints | kLoop;
        } else {
            loopStart_ = 0;
            loopEnd_ = total < 0 ? 0 : total;
        }
    }
    return 0;
}

int OggDecoder::Close() {
    if (!(flags_ & kOpen)) return 0;
    flags_ = 0;
    ov_clear(state_.get());
    mmioClose(file_, 0);
    file_ = nullptr;
    return 0;
}

int OggDecoder::PlainRead(uint8_t* out, DWORD bytes, DWORD* got) {
    *got = 0;
    if (bytes == 0) return 0;
    if (!(flags_ & kOpen)) return -1;
    if (flags_ & kEnded) return 1;
    flags_ &= ~kAtStart;
    while (*got < bytes) {
        int section = 0;
        // One ov_read may deliver far less than asked, hence the loop. The arguments 0, 2, 1 ask
        // for little-endian, 16-bit, signed samples.
        const long n = ov_read(state_.get(), reinterpret_cast<char*>(out + *got),
                               static_cast<int>(bytes - *got), 0, 2, 1, &section);
        if (n == 0) {
            flags_ |= kEnded;
            return 1;
        }
        if (n == kHole || n == kBadLink) continue;
        if (n < 0) return -1;
        *got += static_cast<DWORD>(n);
    }
    return 0;
}

int OggDecoder::Read(void* buffer, DWORD bytes, DWORD* got) {
    DWORD dummy = 0;
    if (!got) got = &dummy;
    auto* out = static_cast<uint8_t*>(buffer);
    if (!(flags_ & (kLoop | kLoopPoints)) || !(flags_ & kOpen) || loopEnd_ <= loopStart_)
        return PlainRead(out, bytes, got);
    const int64_t frame = output_.nBlockAlign;
    *got = 0;
    bool wrapped = false;
    DWORD atLastWrap = 0;
    // Each pass reads up to the loop end and goes back to the loop start, so one call can wrap
    // several times; a whole pass that yields nothing ends the read as the end of the data.
    while (*got < bytes) {
        // For stereo (4 bytes a frame), a loop of 100 to 1000 and position 900, a request for 800
        // bytes is 200 frames: 100 are read up to the loop end, the stream goes back to 100, the
        // other 100 follow and the answer is 2.
        const int64_t p = ov_pcm_tell(state_.get());
        if (p < 0) return -1;
        const DWORD rest = bytes - *got;
        if (p + rest / frame <= loopEnd_) {
            DWORD part = 0;
            const int r = PlainRead(out + *got, rest, &part);
            *got += part;
            if (r < 0) return -1;
            if (r != 1) break;
            // The stream ended before its loop end: it wraps there.
        } else if (p < loopEnd_) {
            DWORD part = 0;
            const int r = PlainRead(out + *got, static_cast<DWORD>((loopEnd_ - p) * frame), &part);
            *got += part;
            if (r < 0) return -1;
        }
        if (wrapped && *got == atLastWrap) return 1;
        // PlainRead would answer 1 at once after the seek if the ended bit stayed set.
        flags_ &= ~kEnded;
        if (ov_pcm_seek(state_.get(), loopStart_) != 0) return -1;
        wrapped = true;
        atLastWrap = *got;
    }
    return wrapped ? 2 : 0;
}

// Goes to the first sample, not to the loop start; without a read since the last rewind there is
// nothing to seek.
int OggDecoder::Rewind() {
    if (!(flags_ & kOpen)) return -1;
    if (flags_ & kAtStart) return 0;
    flags_ &= ~kEnded;
    flags_ |= kAtStart;
    return ov_pcm_seek(state_.get(), 0);
}

void OggDecoder::SetLoop(DWORD flags) {
    if ((flags & 0xFF) == 0) {
        if (!(flags_ & kLoopPoints)) flags_ &= ~kLoop;
    } else {
        flags_ |= kLoop;
    }
}

}  // namespace sonavel
