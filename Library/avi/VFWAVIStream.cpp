// One stream of a parsed AVI file as an IAVIStream, so that the frame decompressor can be driven
// over a file this reader parsed.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Library/avi/AVIFileReader.h"
#include "platform/vfw/Vfw.h"

namespace {

// Passes IAVIStream calls on to one stream of a TAVIFileReader. It is read-only: the writing
// methods answer AVIERR_UNSUPPORTED.
class TVFWAVIStream final : public IAVIStream {
  public:
    TVFWAVIStream(TAVIFileReader& reader, int stream) : reader_(reader), stream_(stream) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The new count is kept in a local because the member is gone after delete.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Create(intptr_t, intptr_t) override { return AVIERR_OK; }

    HRESULT Info(AVISTREAMINFOW* psi, LONG size) override {
        if (!psi || size < 204) return AVIERR_BUFFERTOOSMALL;
        // Clears all that the caller offered, so fields not set below read as 0.
        std::memset(psi, 0, size_t(size));
        const TAVIFileReader_StreamInfo& s = reader_.Streams[size_t(stream_)];
        const TAVIStreamHeader& h = s.Header;
        psi->fccType = h.Type;
        psi->fccHandler = h.Handler;
        psi->dwFlags = h.Flags;
        psi->wPriority = h.Priority;
        psi->wLanguage = h.Language;
        psi->dwScale = h.Scale;
        psi->dwRate = h.Rate;
        psi->dwStart = h.Start;
        psi->dwLength = h.Length;
        psi->dwInitialFrames = h.InitialFrames;
        psi->dwSuggestedBufferSize = h.SuggestedBufferSize;
        psi->dwQuality = h.Quality;
        // Taken from the parser's BlockSize and not from the stream header, unlike the fields
        // around it.
        psi->dwSampleSize = s.BlockSize;
        psi->rcLeft = h.Left;
        psi->rcTop = h.Top;
        psi->rcRight = h.Right;
        psi->rcBottom = h.Bottom;
        const WideString name = Utf8ToWide(s.Name);
        // At most 63 characters are copied, so the last element of szName keeps the zero from the
        // memset and the name stays terminated.
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 63), psi->szName);
        return AVIERR_OK;
    }

    LONG FindSample(LONG pos, LONG flags) override {
        // The stream has a single format, in force from position 0. A forward search from any
        // later position therefore finds no change and gives -1, and other format searches give 0.
        if (flags & FIND_FORMAT) return (flags & FIND_DIR) == FIND_NEXT && pos > 0 ? -1 : 0;
        // Only backward searches are handed to the parser, which moves p to the sample it found.
        if ((flags & (FIND_KEY | FIND_ANY)) && (flags & FIND_DIR) == FIND_PREV) {
            int64_t p = pos;
            return reader_.FindSample(stream_, (flags & FIND_KEY) ? 0 : 2, p) ? LONG(p) : -1;
        }
        return pos;
    }

    // The position is ignored, as one format serves the whole stream. With a null format only the
    // size is reported, which is how callers learn how much to allocate. A nonzero size that is
    // too small fails before anything is written.
    HRESULT ReadFormat(LONG, void* format, LONG* formatSize) override {
        if (!formatSize) return AVIERR_BADPARAM;
        const auto& f = reader_.Streams[size_t(stream_)].Format;
        if (format && *formatSize && *formatSize < LONG(f.size())) return AVIERR_BUFFERTOOSMALL;
        if (format) std::memcpy(format, f.data(), f.size());
        *formatSize = LONG(f.size());
        return AVIERR_OK;
    }
    HRESULT SetFormat(LONG, void*, LONG) override { return AVIERR_UNSUPPORTED; }

    HRESULT Read(LONG start, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                 LONG* samplesRead) override {
        int64_t b = 0, n = 0;
        const bool ok = reader_.Read(stream_, start, samples, buffer, bufferSize, b, n);
        // Either count pointer may be null. The counts are stored even when the read fails, and
        // both start from 0.
        if (bytes) *bytes = LONG(b);
        if (samplesRead) *samplesRead = LONG(n);
        return ok ? AVIERR_OK : AVIERR_BADPARAM;
    }
    HRESULT Write(LONG, LONG, const void*, LONG, uint32_t, LONG*, LONG*) override {
        return AVIERR_UNSUPPORTED;
    }
    HRESULT Delete(LONG, LONG) override { return AVIERR_UNSUPPORTED; }
    HRESULT ReadData(uint32_t, void*, LONG*) override { return AVIERR_UNSUPPORTED; }
    HRESULT WriteData(uint32_t, const void*, LONG) override { return AVIERR_UNSUPPORTED; }
    HRESULT SetInfo(AVISTREAMINFOW*, LONG) override { return AVIERR_UNSUPPORTED; }

  private:
    // Starts at 1: the creator already holds a reference and must Release it without a matching
    // AddRef.
    std::atomic<uint32_t> refs_{1};
    // Not owned. The reader has to outlive each stream interface made from it.
    TAVIFileReader& reader_;
    int stream_;
};

}  // namespace

// Accepts a stream index or a stream type. The caller owns the returned interface and gives it up
// through Release.
IAVIStream* TAVIFileReader::CreateStreamInterface(uint32_t indexOrType) {
    const int i = IndexOfStream(indexOrType);
    if (i < 0) GetStream(indexOrType);  // raises "List index is out of range"
    return new TVFWAVIStream(*this, i);
}
