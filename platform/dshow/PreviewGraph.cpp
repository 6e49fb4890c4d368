// The playback graph over the media decoder: one video stream, a playing thread that paces the
// frames by the wall clock, and an event queue.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include "platform/dshow/PreviewGraph.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dshow/MediaDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace dshow {
namespace {

// Kept per thread: RenderFile writes the text on its caller's thread, and a reader on another
// thread gets that thread's own string.
thread_local std::string lastErrorText;

// FFmpeg's reason for a file that does not open, or for one without a decodable video stream.
std::string OpenFailureText(const std::string& path) {
    // Opens the file once more just to learn the reason. On failure avformat_open_input leaves
    // nothing to close; when it succeeds, the trouble lay in the streams and the fixed text is
    // returned.
    AVFormatContext* fmt = nullptr;
    const int err = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (err < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, text, sizeof text);
        return text;
    }
    avformat_close_input(&fmt);
    return "No decodable video stream";
}

// The calling thread and the worker take turns with decoder_: the control methods join the worker
// before they seek, and the worker alone decodes while it runs. state_ and current_ are atomic
// because the getters read them during playback.
class TPreviewGraph final : public IGraphBuilder,
                            public IMediaControl,
                            public IMediaPosition,
                            public IMediaEventEx,
                            public IVideoWindow {
  public:
    ~TPreviewGraph() { StopWorker(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The object has five IUnknown bases, one per interface. IUnknown is answered with the
        // IGraphBuilder one, because COM compares that pointer to tell whether two interfaces
        // belong to the same object.
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
            *object = static_cast<IGraphBuilder*>(this);
        else if (iid == IID_IMediaControl)
            *object = static_cast<IMediaControl*>(this);
        else if (iid == IID_IMediaPosition)
            *object = static_cast<IMediaPosition*>(this);
        else if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
            *object = static_cast<IMediaEventEx*>(this);
        else if (iid == IID_IVideoWindow)
            *object = static_cast<IVideoWindow*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    // IFilterGraph and IGraphBuilder: only RenderFile builds anything.
    HRESULT AddFilter(IBaseFilter*, const char16_t*) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(const char16_t*, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return S_OK; }
    HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT Render(IPin*) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(const char16_t*, const char16_t*, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT RenderFile(const char16_t* file, const char16_t*) override {
        if (!file) return E_POINTER;
        // One graph plays one file. A failed attempt leaves decoder_ null, so RenderFile may be
        // called again with another path.
        if (decoder_) return VFW_E_ALREADY_CONNECTED;
        std::string path;
        for (const char16_t* p = file; *p; ++p) {
            // UTF-16 to UTF-8; surrogate pairs combine.
            uint32_t c = *p;
            // ++p steps over the low half: D83D DE00 becomes 10000 + (3D << 10) + 200 = 1F600 hex,
            // written below as F0 9F 98 80. Looking at p[1] stays inside the string, since after
            // the last character it is the terminating zero.
            if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(*++p) - 0xDC00);
            if (c < 0x80) {
                path += char(c);
            } else if (c < 0x800) {
                path += char(0xC0 | (c >> 6));
                path += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                path += char(0xE0 | (c >> 12));
                path += char(0x80 | ((c >> 6) & 0x3F));
                path += char(0x80 | (c & 0x3F));
            } else {
                path += char(0xF0 | (c >> 18));
                path += char(0x80 | ((c >> 12) & 0x3F));
                path += char(0x80 | ((c >> 6) & 0x3F));
                path += char(0x80 | (c & 0x3F));
            }
        }
        lastErrorText.clear();
        int videoIndex = -1;
        const std::vector<TStreamFacts> streams = TMediaDecoder::Streams(path, nullptr);
        for (const TStreamFacts& s : streams) {
            if (s.Video) {
                videoIndex = s.Index;
                break;
            }
        }
        if (videoIndex >= 0) decoder_ = TMediaDecoder::Open(path, videoIndex, nullptr);
        if (!decoder_) {
            lastErrorText = OpenFailureText(path);
            return streams.empty() ? VFW_E_UNKNOWN_FILE_TYPE : VFW_E_CANNOT_RENDER;
        }
        // rate_ is a divisor in the position methods and in Play, so a missing rate falls back to
        // 25 and never stays zero.
        rate_ = decoder_->Rate() > 0 ? decoder_->Rate() : 25.0;
        // Containers that time their streams by the first and the last time stamp leave the
        // last frame out of the duration: a frame found at that index counts too.
        frames_ = std::llround(decoder_->DurationSeconds() * rate_);
        // With 250 frames at 25 per second and a reported 9.96 s, frames_ is 249; if the seek to
        // 249 yields frame 249, the count becomes 250. The probe moves the decoder, but current_
        // is still -1, so the first Run or Pause seeks back to 0.
        TDecodedUnit last;
        if (frames_ >= 0 && decoder_->Seek(frames_) && decoder_->Next(last, TOutputKind::RGB32) &&
            last.Index == frames_)
            ++frames_;
        return S_OK;
    }

    // IMediaControl
    HRESULT Run() override {
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        if (state_ == State_Running) return S_OK;
        if (current_ < 0) ShowFrameAt(0);
        // Set before the worker starts: a very short film may end at once, and the worker's
        // State_Paused must not be overwritten by State_Running.
        state_ = State_Running;
        StartWorker();
        return S_OK;
    }
    HRESULT Pause() override {
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        StopWorker();
        if (current_ < 0) ShowFrameAt(0);
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT Stop() override {
        StopWorker();
        // current_ and picture_ keep their values, so get_CurrentPosition still answers the place
        // where playback stopped.
        state_ = State_Stopped;
        return S_OK;
    }
    HRESULT GetState(LONG, OAFilterState* state) override {
        if (!state) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT StopWhenReady() override { return Stop(); }

    // IMediaPosition
    HRESULT get_Duration(REFTIME* length) override {
        if (!length) return E_POINTER;
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        *length = double(frames_) / rate_;
        return S_OK;
    }
    HRESULT put_CurrentPosition(REFTIME time) override {
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        const bool running = state_ == State_Running;
        // ShowFrameAt needs the decoder to itself. After a seek during playback, the new worker
        // takes its clock and its first frame from the new position.
        StopWorker();
        // The frame on screen at that time; the small allowance keeps a frame's own time on it.
        const int64_t index = std::max<int64_t>(0, int64_t(std::floor(time * rate_ + 1e-6)));
        ShowFrameAt(index);
        if (running) StartWorker();
        return S_OK;
    }
    HRESULT get_CurrentPosition(REFTIME* time) override {
        if (!time) return E_POINTER;
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        *time = double(std::max<int64_t>(0, current_.load())) / rate_;
        return S_OK;
    }

    // IMediaEvent
    HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override {
        if (!code || !param1 || !param2) return E_POINTER;
        std::unique_lock lock(eventLock_);
        // The queue is checked before any waiting, so a timeout of 0 polls, and a negative one
        // does the same.
        if (!eventSignal_.wait_for(lock, std::chrono::milliseconds(std::max<LONG>(0, timeoutMs)),
                                   [&] { return !events_.empty(); }))
            return E_ABORT;
        *code = events_.front();
        *param1 = 0;
        *param2 = 0;
        events_.pop_front();
        return S_OK;
    }
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) override {
        LONG_PTR p1 = 0, p2 = 0;
        // Takes the oldest event, which is a completion because Notify is called with EC_COMPLETE
        // alone. The event leaves the queue, so GetEvent will not return it again.
        return GetEvent(code, &p1, &p2, timeoutMs);
    }
    HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
    HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override {
        // Notify reads these three under the same lock, so the worker cannot post a new message
        // number to an old window.
        std::lock_guard lock(eventLock_);
        notifyHost_ = reinterpret_cast<IPreviewWindowHost*>(window);
        notifyMessage_ = message;
        notifyData_ = instanceData;
        return S_OK;
    }
    HRESULT SetNotifyFlags(LONG) override { return S_OK; }
    HRESULT GetNotifyFlags(LONG* flags) override {
        if (!flags) return E_POINTER;
        *flags = 0;
        return S_OK;
    }

    // IVideoWindow: the picture fills the owner's area; placement is the owner's business.
    HRESULT put_WindowStyle(LONG style) override {
        windowStyle_ = style;
        return S_OK;
    }
    HRESULT get_WindowStyle(LONG* style) override {
        if (!style) return E_POINTER;
        *style = windowStyle_;
        return S_OK;
    }
    HRESULT put_Left(LONG) override { return S_OK; }
    HRESULT put_Width(LONG) override { return S_OK; }
    HRESULT put_Top(LONG) override { return S_OK; }
    HRESULT put_Height(LONG) override { return S_OK; }
    HRESULT put_Owner(OAHWND owner) override {
        owner_ = reinterpret_cast<IPreviewWindowHost*>(owner);
        // A new owner gets the last picture at once, since a paused graph would send it no further
        // frame.
        if (owner_ && !picture_.Bytes.empty()) Present(picture_);
        return S_OK;
    }

  private:
    // Decodes the frame at index (or the last one before it when the stream ends first) and
    // shows it. Only while no worker runs.
    void ShowFrameAt(int64_t index) {
        TDecodedUnit unit;
        // When the seek or the decode fails, the old picture stays. current_ still leaves -1, so
        // Run and Pause do not try the first frame again.
        if (decoder_->Seek(index) && decoder_->Next(unit, TOutputKind::RGB32)) {
            picture_ = std::move(unit);
            current_ = picture_.Index;
            Present(picture_);
        } else if (current_ < 0) {
            current_ = 0;
        }
    }
    void Present(const TDecodedUnit& unit) {
        if (!owner_) return;
        const int w = decoder_->Width(), h = decoder_->Height();
        // The host expects rows from the top, so it gets a pointer to the last row in memory and a
        // negative stride. For 320 x 240 the stride is 1280: the pointer starts at byte 239 * 1280
        // = 305920 and goes back 1280 bytes a row.
        const int stride = w * 4;
        // The decoder's rows run bottom-up.
        owner_->ShowPicture(unit.Bytes.data() + size_t(h - 1) * size_t(stride), w, h, -stride);
    }
    void Notify(LONG code) {
        // The event is queued before the message goes out, so its handler finds it. The post
        // happens under the lock, which is not recursive: a PostGraphMessage that called GetEvent
        // or SetNotifyWindow directly would deadlock.
        std::lock_guard lock(eventLock_);
        events_.push_back(code);
        eventSignal_.notify_all();
        if (notifyHost_) notifyHost_->PostGraphMessage(notifyMessage_, notifyData_);
    }
    void StartWorker() {
        stop_ = false;
        worker_ = std::thread([this] { Play(); });
    }
    void StopWorker() {
        if (!worker_.joinable()) return;
        {
            // Set under the lock so that the change cannot fall between the worker's test of stop_
            // and its sleep, where the wake-up would be lost.
            std::lock_guard lock(stopLock_);
            stop_ = true;
        }
        stopSignal_.notify_all();
        // Waits until the worker has finished any decoding or ShowPicture call in progress. A host
        // that made ShowPicture wait for the thread calling this would hang both.
        worker_.join();
    }
    void Play() {
        const auto start = std::chrono::steady_clock::now();
        // The frame due at the start time. Counting from it keeps a start in mid-film from waiting
        // for the frames before.
        const int64_t first = current_ + 1;
        for (;;) {
            TDecodedUnit unit;
            if (!decoder_->Next(unit, TOutputKind::RGB32)) {
                // Set before Notify, so whoever wakes on the event already reads the paused state.
                // A decoding failure ends playback here too, as Next answers false for both.
                state_ = State_Paused;
                Notify(EC_COMPLETE);
                return;
            }
            // Times are counted from the start, not from the previous frame, so delays do not add
            // up. At 25 per second with first = 11, frame 36 is due after 25 / 25 = 1 s. A late
            // frame is shown at once, not dropped.
            const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>((unit.Index - first) / rate_));
            {
                // Serves as both the pacing sleep and the stop check. stop_ is tested even when
                // due has passed, so a worker running behind can still be stopped.
                std::unique_lock lock(stopLock_);
                if (stopSignal_.wait_until(lock, due, [&] { return stop_; })) return;
            }
            picture_ = std::move(unit);
            current_ = picture_.Index;
            Present(picture_);
        }
    }

    std::atomic<ULONG> refs_{1};
    std::unique_ptr<TMediaDecoder> decoder_;
    double rate_ = 25.0;
    int64_t frames_ = 0;
    // Index of the frame last shown; -1 until a first frame has been tried.
    std::atomic<int64_t> current_{-1};
    std::atomic<OAFilterState> state_{State_Stopped};
    TDecodedUnit picture_;
    IPreviewWindowHost* owner_ = nullptr;
    LONG windowStyle_ = WS_CAPTION | WS_THICKFRAME;
    std::thread worker_;
    std::mutex stopLock_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    std::mutex eventLock_;
    std::condition_variable eventSignal_;
    std::deque<LONG> events_;
    IPreviewWindowHost* notifyHost_ = nullptr;
    LONG notifyMessage_ = 0;
    LONG_PTR notifyData_ = 0;
};

// The object starts with one reference, which passes to the caller.
IUnknown* MakePreviewGraph() { return static_cast<IGraphBuilder*>(new TPreviewGraph); }

}  // namespace

void RegisterPreviewGraph() {
    static std::once_flag once;
    std::call_once(once, [] { com::RegisterClass(CLSID_PreviewGraph, MakePreviewGraph); });
}

// The reference follows the calling thread's string, which its next RenderFile may change; copy
// the text to keep it.
const std::string& LastPreviewErrorText() { return lastErrorText; }

}  // namespace dshow
