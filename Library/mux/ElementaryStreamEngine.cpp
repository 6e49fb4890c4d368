/*
 * Passes a single elementary stream to the output with no system layer around it. AddStream picks
 * the target, the output itself or a WAVE convertor in front of it, and returns a locking wrapper
 * that forwards an encoder's writes there at once. Data from a source moves only when Multiplex
 * copies it. The wrapper updates the engine from its destructor, so the engine must outlive it.
 */
#include "Library/mux/ElementaryStreamEngine.h"

#include "Library/base/Exceptions.h"
#include "Library/wave/LinearPCMToWaveStreamConvertor.h"

TMultiplexEngine_ElementaryStream_LockedLargeStream::
    TMultiplexEngine_ElementaryStream_LockedLargeStream(TMultiplexEngine_ElementaryStream* engine,
                                                        TLargeStream* inner,
                                                        const TMPEGSystemEncoder_StreamInfo& info)
    : engine_(engine), info_(info), inner_(inner) {}

TMultiplexEngine_ElementaryStream_LockedLargeStream::
    ~TMultiplexEngine_ElementaryStream_LockedLargeStream() {
    // Private stream 1 marks only the sub-stream identifier, so the shared stream identifier stays
    // free for another stream with a different sub-stream.
    if (info_.StreamId == kPrivateStream1)
        engine_->UsedSubstreamIds[info_.SubstreamId] = true;
    else
        engine_->UsedStreamIds[info_.StreamId] = true;
    engine_->source_ = nullptr;
}

int64_t TMultiplexEngine_ElementaryStream_LockedLargeStream::GetSize() {
    std::lock_guard<std::mutex> guard(lock_);
    return bytesWritten_;
}

int32_t TMultiplexEngine_ElementaryStream_LockedLargeStream::Write(const void* buffer,
                                                                   int32_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    const int32_t written = inner_->Write(buffer, count);
    bytesWritten_ += written;
    return written;
}

TMultiplexEngine_ElementaryStream::TMultiplexEngine_ElementaryStream(
    TMPEGSystemEncoder* systemEncoder, TLargeStream* output)
    : TMultiplexEngine(systemEncoder, output) {}

TMultiplexEngine_ElementaryStream::~TMultiplexEngine_ElementaryStream() {
    // The wrapper goes first: its inner pointer may refer to the convertor. Default member
    // destruction would run in the opposite order.
    stream_.reset();
    convertor_.reset();
}

TMPEGSystemEncoder_ElementaryStream* TMultiplexEngine_ElementaryStream::AddStream(
    TMPEGSystemEncoder_StreamInfo& info, TLargeRandomStream* source) {
    // Runs before the wrapper copies info, so that the copy holds the identifiers filled in here
    // and its destructor marks the right ones.
    CheckStreamInfo(info);
    if (stream_) throw EMPEGSystemEncoderError(mpeg_error::kElementaryTooManyStreams);
    target_ = output_;
    if (info.Kind == stream_kind::kLinearPCM && !systemEncoder_->Config().KeepLinearPCM) {
        convertor_ = std::make_unique<TLinearPCMStreamToWaveFileConvertor>(*output_);
        target_ = convertor_.get();
    }
    source_ = source;
    TLargeStream* inner = source ? static_cast<TLargeStream*>(source) : target_;
    stream_ = std::make_unique<TMultiplexEngine_ElementaryStream_LockedLargeStream>(this, inner,
                                                                                    info);
    return stream_.get();
}

void TMultiplexEngine_ElementaryStream::Multiplex() {
    if (source_) {
        source_->Seek(TLargeStream::kFromBeginning, 0);
        target_->CopyFrom(*source_, -1);
    }
    // Must follow the copy, since target_ may be this convertor; nothing may be written to the
    // stream afterwards.
    convertor_.reset();
}

int64_t TMultiplexEngine_ElementaryStream::GetOutputSize() {
    return stream_ ? stream_->GetSize() : 0;
}
