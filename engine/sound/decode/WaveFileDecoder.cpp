/*
 * Reads a RIFF WAVE file in pieces and converts it to 16-bit PCM through an ACM stream. Open walks
 * the chunks, works out the byte range of the data and prepares one conversion header over two
 * buffers that later conversions reuse. Read takes its bytes from PlainFill, which first hands out
 * what the last conversion left over and then converts more; when looping, it rewinds and goes on
 * filling. position_ is a file offset that normally moves by the bytes the converter used, and a
 * non-null file_ marks the decoder as open.
 */
#include "engine/sound/decode/WaveFileDecoder.h"

#include <algorithm>
#include <cstring>

#include "engine/sound/SoundCodes.h"

namespace sonavel {

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E'), kFmt = mmioFOURCC('f', 'm', 't', ' '),
                 kFact = mmioFOURCC('f', 'a', 'c', 't'), kData = mmioFOURCC('d', 'a', 't', 'a');

// Builds the value from little-endian bytes, so p needs no alignment: 0x44 0xAC gives 0xAC44, or
// 44100.
WORD Word(const uint8_t* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Dword(const uint8_t* p) {
    return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
}

}  // namespace

WaveFileDecoder::~WaveFileDecoder() { Close(); }

int WaveFileDecoder::Open(const char* file, BOOL for3D) {
    Close();
    HMMIO f = mmioOpenA(file, nullptr, MMIO_READ);
    if (!f) return kErrFileOpen;
    auto fail = [f](int code) {
        mmioClose(f, 0);
        return code;
    };
    mmioSeek(f, 0, SEEK_SET_ORIGIN);
    MMCKINFO riff{};
    riff.fccType = kWave;
    if (mmioDescend(f, &riff, nullptr, MMIO_FINDRIFF) != 0) return fail(kErrNotWave);
    MMCKINFO fmt{};
    fmt.ckid = kFmt;
    if (mmioDescend(f, &fmt, &riff, MMIO_FINDCHUNK) != 0) return fail(kErrNoFormat);

    // The record's 18 bytes; a plain PCM chunk has only 16 (no cbSize), and the format-specific
    // bytes never reach beyond the chunk.
    uint8_t head[18] = {};
    const LONG headBytes = static_cast<LONG>(std::min<DWORD>(fmt.cksize, 18));
    if (headBytes < 16 || mmioRead(f, reinterpret_cast<char*>(head), headBytes) != headBytes)
        return fail(kErrFormat);
    WAVEFORMATEX src{};
    src.wFormatTag = Word(head);
    src.nChannels = Word(head + 2);
    src.nSamplesPerSec = Dword(head + 4);
    src.nAvgBytesPerSec = Dword(head + 8);
    src.nBlockAlign = Word(head + 12);
    src.wBitsPerSample = Word(head + 14);
    src.cbSize = headBytes == 18 ? Word(head + 16) : 0;
    // Cuts the size to what the chunk really holds before it is used to allocate and read: in a
    // chunk of 50 bytes, a cbSize of 40 becomes 32.
    src.cbSize = static_cast<WORD>(std::min<DWORD>(src.cbSize, fmt.cksize - DWORD(headBytes)));
    auto* full = static_cast<uint8_t*>(sourceFormat_.Alloc(sizeof(WAVEFORMATEX) + src.cbSize));
    if (!full) return fail(kErrFormat);
    std::memcpy(full, &src, sizeof src);
    if (src.cbSize &&
        mmioRead(f, reinterpret_cast<char*>(full + sizeof src), src.cbSize) != LONG{src.cbSize})
        return fail(kErrFormat);
    mmioAscend(f, &fmt, 0);

    const LONG afterFormat = mmioSeek(f, 0, SEEK_CUR_ORIGIN);
    MMCKINFO fact{};
    fact.ckid = kFact;
    bool haveCount = false;
    DWORD count = 0;
    if (mmioDescend(f, &fact, &riff, MMIO_FINDCHUNK) == 0) {
        uint8_t b[4];
        if (fact.cksize >= 4 && mmioRead(f, reinterpret_cast<char*>(b), 4) == 4) {
            count = Dword(b);
            haveCount = true;
        }
        mmioAscend(f, &fact, 0);
    } else {
        // The failed search has moved on through the file, so without this seek the "data" chunk
        // would be missed.
        mmioSeek(f, afterFormat, SEEK_SET_ORIGIN);
    }
    MMCKINFO data{};
    data.ckid = kData;
    if (mmioDescend(f, &data, &riff, MMIO_FINDCHUNK) != 0) return fail(kErrNoData);

    // Where the data ends: the "fact" count of samples, through the block layout of the two
    // ADPCM formats, never beyond the chunk.
    const uint64_t start = data.dwDataOffset;
    // The sum is made in 64 bits because two 32-bit chunk values can overflow a DWORD.
    const uint64_t chunkEnd = start + data.cksize;
    uint64_t end = chunkEnd;
    const uint64_t channels = src.nChannels, bits = src.wBitsPerSample;
    const uint64_t perBlock = src.cbSize >= 2 ? Word(full + sizeof src) : 0;
    if (haveCount &&
        (src.wFormatTag == WAVE_FORMAT_ADPCM || src.wFormatTag == WAVE_FORMAT_IMA_ADPCM) &&
        perBlock) {
        // r is the number of samples in a last, partial block. With 4-bit stereo
        // WAVE_FORMAT_ADPCM, 1012 samples in a block of 1024 bytes and a count of 2124, r is 100:
        // 2048 bytes of full blocks, 14 of block header and 98 of samples, as the header itself
        // holds the first two samples, make 2160.
        const uint64_t r = count % perBlock;
        end = start + count / perBlock * src.nBlockAlign;
        if (r && src.wFormatTag == WAVE_FORMAT_ADPCM)
            end += 7 * channels + static_cast<uint32_t>(bits * (r - 2) * channels) / 8;
        // The header holds one sample and the rest fills whole groups of 4 bytes: for 4-bit mono
        // and r = 100, 99 samples take 50 bytes, rounded up to 52, plus 4 of header.
        if (r && src.wFormatTag == WAVE_FORMAT_IMA_ADPCM)
            end += (((bits * (r - 1) * channels + 7) / 8 + 3) & ~uint64_t{3}) + 4 * channels;
    } else if (haveCount && src.wFormatTag != WAVE_FORMAT_ADPCM &&
               src.wFormatTag != WAVE_FORMAT_IMA_ADPCM) {
        // Other formats use the count as well, rounded up to whole bytes: 1000 samples of 16-bit
        // stereo are 4000 bytes.
        end = start + (bits * channels * count + 7) / 8;
    }
    end = std::min(end, chunkEnd);
    // mmio offsets are signed 32-bit values, so data ending beyond that range could not be
    // reached.
    if (end > 0x7FFFFFFF) return fail(kErrNoData);
    mmioAscend(f, &data, 0);
    mmioAscend(f, &riff, 0);
    mmioSeek(f, static_cast<LONG>(start), SEEK_SET_ORIGIN);

    output_ = WAVEFORMATEX{};
    output_.wFormatTag = WAVE_FORMAT_PCM;
    output_.nChannels = for3D ? 1 : src.nChannels;
    output_.nSamplesPerSec = src.nSamplesPerSec;
    output_.wBitsPerSample = 16;
    output_.nBlockAlign = static_cast<WORD>(2 * output_.nChannels);
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    output_.cbSize = 0;  // the output record carries no format-specific bytes
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, reinterpret_cast<const WAVEFORMATEX*>(full), &output_,
                      nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
        return fail(kErrFormat);

    // Four seconds of output per conversion, and the source bytes that make them.
    const DWORD destinationSize = 4 * output_.nAvgBytesPerSec;
    DWORD sourceSize = 0;
    header_ = ACMSTREAMHEADER{};
    header_.cbStruct = sizeof header_;
    header_.pbDst = static_cast<BYTE*>(destination_.Alloc(destinationSize));
    // Asks the converter how much source fills the destination buffer; for 44100 Hz stereo that
    // buffer is 705600 bytes.
    if (acmStreamSize(stream, destinationSize, &sourceSize, ACM_STREAMSIZEF_DESTINATION) != 0 ||
        !sourceSize || !header_.pbDst ||
        !(header_.pbSrc = static_cast<BYTE*>(source_.Alloc(sourceSize)))) {
        acmStreamClose(stream, 0);
        return fail(kErrNoData);
    }
    header_.cbSrcLength = sourceSize;
    header_.cbDstLength = destinationSize;
    if (acmStreamPrepareHeader(stream, &header_, 0) != MMSYSERR_NOERROR) {
        acmStreamClose(stream, 0);
        return fail(kErrNoData);
    }
    // The members that mark an open decoder are set only after the last step that can fail, so a
    // failed Open leaves nothing for Close to release.
    file_ = f;
    stream_ = stream;
    sourceSize_ = sourceSize;
    dataStart_ = static_cast<DWORD>(start);
    dataEnd_ = static_cast<DWORD>(end);
    position_ = dataStart_;
    for3D_ = for3D;
    return 0;
}

int WaveFileDecoder::Close() {
    if (!file_) return 0;
    // PlainFill shortens cbSrcLength for each conversion, but ACM wants the prepared length back
    // when the header is unprepared. That has to happen before the stream closes.
    header_.cbSrcLength = sourceSize_;
    acmStreamUnprepareHeader(stream_, &header_, 0);
    acmStreamClose(stream_, 0);
    mmioClose(file_, 0);
    file_ = nullptr;
    stream_ = nullptr;
    pending_ = nullptr;
    pendingBytes_ = 0;
    return 0;
}

int WaveFileDecoder::PlainFill(uint8_t* out, DWORD bytes, DWORD* got) {
    *got = 0;
    if (bytes == 0) return 0;
    if (!file_) return -1;
    // Leftovers point into the destination buffer, so they go out first. A new conversion, which
    // overwrites that buffer, starts only once they are used up.
    const DWORD fromPending = std::min(pendingBytes_, bytes);
    if (fromPending) std::memcpy(out, pending_, fromPending);
    pending_ += fromPending;
    pendingBytes_ -= fromPending;
    *got = fromPending;
    while (position_ != dataEnd_ && *got < bytes) {
        DWORD want = 0;
        // Asks for the missing bytes plus one more request of the same size, so the next call may
        // be served from leftovers. The cap at sourceSize_ keeps the read within the prepared
        // source buffer.
        acmStreamSize(stream_, 2 * bytes - *got, &want, ACM_STREAMSIZEF_DESTINATION);
        if (want == 0 || want > sourceSize_) want = sourceSize_;
        want = std::min(want, dataEnd_ - position_);
        // The seek is needed on each pass because the converter may use less than was read: if it
        // takes 4096 of 5000 bytes, the other 904 are read again.
        if (mmioSeek(file_, static_cast<LONG>(position_), SEEK_SET_ORIGIN) < 0) return -1;
        const LONG read =
            mmioRead(file_, reinterpret_cast<char*>(header_.pbSrc), static_cast<LONG>(want));
        if (read < 0) return -1;
        // A file shorter than its chunks says ends where its bytes end.
        if (read == 0) {
            position_ = dataEnd_;
            break;
        }
        header_.cbSrcLength = static_cast<DWORD>(read);
        if (acmStreamConvert(stream_, &header_, 0) != MMSYSERR_NOERROR) return -1;
        // A tail too short for the converter to use would keep the loop going for ever, so it
        // counts as the end.
        if (header_.cbSrcLengthUsed == 0) {
            position_ = dataEnd_;
            break;
        }
        position_ += header_.cbSrcLengthUsed;
        const DWORD take = std::min(header_.cbDstLengthUsed, bytes - *got);
        std::memcpy(out + *got, header_.pbDst, take);
        *got += take;
        pending_ = header_.pbDst + take;
        pendingBytes_ = header_.cbDstLengthUsed - take;
    }
    // Answers 1 as soon as nothing is left, even when the last bytes exactly filled the buffer.
    return position_ == dataEnd_ && pendingBytes_ == 0 ? 1 : 0;
}

int WaveFileDecoder::Read(void* buffer, DWORD bytes, DWORD* got) {
    DWORD dummy = 0;
    if (!got) got = &dummy;
    auto* out = static_cast<uint8_t*>(buffer);
    int result = PlainFill(out, bytes, got);
    if (!loop_ || result != 1) return result;
    // If the data decodes to 1000 bytes, a request for 2500 from its start takes 1000, 1000 and
    // 500 with two rewinds, and answers 2.
    for (;;) {
        Rewind();
        if (*got >= bytes) return 2;
        DWORD more = 0;
        result = PlainFill(out + *got, bytes - *got, &more);
        if (result < 0) return -1;
        // Data that yields nothing would wrap for ever: it ends instead.
        if (more == 0) return 1;
        *got += more;
        if (result != 1) return 2;
    }
}

// Answers the file offset reached, not 0, when the seek succeeds. Leftovers are dropped, or the
// next read would begin with bytes from the old position.
int WaveFileDecoder::Rewind() {
    if (!file_) return -1;
    const LONG at = mmioSeek(file_, static_cast<LONG>(dataStart_), SEEK_SET_ORIGIN);
    position_ = dataStart_;
    pending_ = nullptr;
    pendingBytes_ = 0;
    return at;
}

// The converter's own estimate for the source range, not a count of decoded samples.
DWORD WaveFileDecoder::GetDataSize() {
    if (!file_) return 0;
    DWORD size = 0;
    if (acmStreamSize(stream_, dataEnd_ - dataStart_, &size, ACM_STREAMSIZEF_SOURCE) != 0) return 0;
    return size;
}

}  // namespace sonavel
