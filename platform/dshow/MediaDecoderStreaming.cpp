// Pictures of a decoder read one after another: the first at once, the rest through a
// read-ahead thread that decodes while the picture pipeline's worker converts.
#include "platform/dshow/MediaDecoder.h"
#include "platform/dshow/MediaDecoderLocal.h"
#include "platform/dshow/MediaDecoderPicture.h"

#include <algorithm>
#include <utility>

namespace dshow {

namespace {
// Converted pictures waiting for Next: enough to ride out a slow picture, few enough to keep
// memory small (each is a whole frame of RGB).
constexpr size_t kReadyPictures = 2;
}  // namespace

bool TMediaDecoder::LookAhead() {
    if (lookValid_) return true;
    // Decoded into the look-ahead frame: the state's frame may hold the picture before it.
    av_frame_unref(s_->look);
    std::swap(s_->frame, s_->look);
    const bool got = DecodeFrame();
    // A picture without a time stamp follows the one before; one whose time lies before a
    // picture already given (a damaged stamp) comes after it.
    int64_t index = got ? FrameIndex(lastRaw_ + 1) : 0;
    std::swap(s_->frame, s_->look);
    if (!got) return false;
    if (nextIndex_ >= 0) index = std::max(index, nextIndex_);
    lastRaw_ = lookIndex_ = index;
    lookValid_ = true;
    return true;
}

bool TMediaDecoder::DecodePicture(int64_t& index) {
    if (!LookAhead()) return false;
    for (;;) {
        av_frame_unref(s_->frame);
        av_frame_move_ref(s_->frame, s_->look);
        lookValid_ = false;
        const int64_t own = lookIndex_;
        // Before the seek target the last picture up to it stands for it (a held stretch).
        const int64_t at = std::max(own, dropBefore_);
        // The picture is grid picture `at` unless the one after it rounds to that time too (or
        // still lies before the target): then that one takes its place. Past the last picture
        // the stream has ended.
        const bool more = LookAhead();
        if (more && lookIndex_ <= at) continue;
        if (!more && own < dropBefore_) return false;
        index = at;
        nextIndex_ = at + 1;
        return true;
    }
}

bool TMediaDecoder::NextPicture(TDecodedUnit& unit, TOutputKind kind) {
    if (ahead_ && ahead_->thread.joinable() && ahead_->kind != kind) {
        // What waits is of the other kind: read again from the picture after the last one.
        StopAhead();
        if (!Seek(delivered_ + 1)) return false;
    }
    if (!streaming_) {
        // The first picture after opening or a seek comes at once, so that a single read (a
        // preview's) decodes nothing ahead.
        int64_t index = 0;
        if (ended_ || !DecodePicture(index)) {
            ended_ = true;
            return false;
        }
        streaming_ = true;
        pictures_->ConvertNow(s_->frame, kind, unit.Bytes);
        unit.Index = delivered_ = index;
        unit.Count = 1;
        return true;
    }
    if (!ahead_ || !ahead_->thread.joinable()) StartAhead(kind);
    TAhead& a = *ahead_;
    std::unique_lock guard(a.lock);
    a.wake.wait(guard, [&a] { return !a.ready.empty() || a.ended; });
    if (a.ready.empty()) return false;
    TDecodedUnit& front = a.ready.front();
    unit.Bytes.swap(front.Bytes);
    unit.Index = delivered_ = front.Index;
    unit.Count = 1;
    // The caller's old bytes become a later picture's buffer.
    a.spareBytes.push_back(std::move(front.Bytes));
    a.ready.pop_front();
    guard.unlock();
    a.wake.notify_all();
    return true;
}

void TMediaDecoder::StartAhead(TOutputKind kind) {
    if (!ahead_) ahead_ = std::make_unique<TAhead>();
    TAhead& a = *ahead_;
    a.kind = kind;
    a.stop = a.ended = ended_;
    a.ready.clear();
    if (!ended_) a.thread = std::thread([this] { ReadAhead(); });
}

void TMediaDecoder::StopAhead() {
    if (!ahead_ || !ahead_->thread.joinable()) return;
    TAhead& a = *ahead_;
    {
        std::lock_guard guard(a.lock);
        a.stop = true;
    }
    a.wake.notify_all();
    a.thread.join();
    pictures_->Cancel();
    a.ready.clear();
    a.stop = a.ended = false;
}

void TMediaDecoder::ReadAhead() {
    TAhead& a = *ahead_;
    int64_t index = 0;
    bool have = DecodePicture(index);
    if (have) pictures_->Submit(s_->frame, index, a.kind);
    while (have) {
        // The following picture decodes while this one converts on the pipeline's worker.
        int64_t following = 0;
        const bool more = DecodePicture(following);
        TDecodedUnit unit;
        {
            std::lock_guard guard(a.lock);
            if (!a.spareBytes.empty()) {
                unit.Bytes.swap(a.spareBytes.back());
                a.spareBytes.pop_back();
            }
        }
        pictures_->Take(unit, a.kind);
        if (more) pictures_->Submit(s_->frame, following, a.kind);
        std::unique_lock guard(a.lock);
        a.wake.wait(guard, [&a] { return a.stop || a.ready.size() < kReadyPictures; });
        if (a.stop) return;  // StopAhead drops the picture in flight
        a.ready.push_back(std::move(unit));
        guard.unlock();
        a.wake.notify_all();
        have = more;
    }
    ended_ = true;
    {
        std::lock_guard guard(a.lock);
        a.ended = true;
    }
    a.wake.notify_all();
}

}  // namespace dshow
