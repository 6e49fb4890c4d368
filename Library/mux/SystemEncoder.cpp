/*
 * Ties the encoders to one multiplex engine and fixes the order in which they run. SetConfig
 * creates the engine, the Add methods register streams and encoders, and Finish drains the
 * encoders before the engine completes the file. Progress is answered through a query guarded by
 * its own lock.
 */
#include "Library/mux/SystemEncoder.h"

#include "Library/base/Exceptions.h"
#include "Library/mux/MultiplexEngine.h"

// The 0.1 makes up for rounding before the cast truncates: a product of 3602.9999 still gives
// 3603.
int64_t TMPEGSystemEncoder_ElementaryStream::SecondsTo90kHz(long double seconds) {
    return static_cast<int64_t>(seconds * 90000.0L + 0.1L);
}

TMPEGSystemEncoder::TMPEGSystemEncoder(TLargeStream* output,
                                       const TMPEGSystemEncoder_EncodeConfig& config)
    : output_(output) {
    SetConfig(config);
}

TMPEGSystemEncoder::~TMPEGSystemEncoder() {
    // The encoders first: a pipeline thread still running after a failed encode may write into
    // its packetizer until its encoder has stopped it.
    encoders_.clear();
    engine_.reset();
}

void TMPEGSystemEncoder::SetConfig(const TMPEGSystemEncoder_EncodeConfig& config) {
    config_ = config;
    auto engine = CreateMultiplexEngine(config_.StreamType, this, output_);
    if (!engine) throw EMPEGSystemEncoderError(mpeg_error::kNoMultiplexEngine);
    // Replacing the engine destroys the streams it owns, so configure before adding any.
    engine_ = std::move(engine);
}

TLargeStream* TMPEGSystemEncoder::AddStream(TMPEGSystemEncoder_StreamInfo& info) {
    return engine_->AddStream(info, nullptr);
}

void TMPEGSystemEncoder::AddSourceStream(TMPEGSystemEncoder_StreamInfo& info,
                                         TLargeRandomStream* source) {
    engine_->AddStream(info, source);
}

void TMPEGSystemEncoder::AddEncoder(TMPEGBaseEncoder* encoder) { encoders_.emplace_back(encoder); }

void TMPEGSystemEncoder::Start() {
    if (started_) return;
    started_ = true;
    for (auto& encoder : encoders_) encoder->Start();
}

void TMPEGSystemEncoder::Finish() {
    if (!started_) Start();
    // Encoders may still write their last data here, so this precedes Multiplex.
    for (auto& encoder : encoders_) encoder->Finish();
    engine_->Multiplex();
}

int64_t TMPEGSystemEncoder::GetOutputSize() { return engine_->GetOutputSize(); }

int32_t TMPEGSystemEncoder::GetUnderflowCount() { return engine_->GetUnderflowCount(); }

bool TMPEGSystemEncoder::GetProgress(int64_t& position, int64_t& total) {
    // Held during the call, so SetProgressQuery cannot remove a query that is still running. The
    // query itself must not call SetProgressQuery, as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(queryLock_);
    if (!progressQuery_) return false;
    progressQuery_(position, total);
    return true;
}

void TMPEGSystemEncoder::SetProgressQuery(TProgressQuery query) {
    std::lock_guard<std::mutex> guard(queryLock_);
    progressQuery_ = std::move(query);
}
