#include "engine/graphics2d/movie/CDShow.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/movie/MovieKeystream.h"
#include "platform/dshow/MovieGraph.h"
#include "platform/win32/VideoChild.h"

namespace {

using kivo::movie::MovieGraph;

// Scrambled movies are named ".pak" from the path's first dot on (a dot in a folder name makes
// the rule miss, as it always has).
bool IsPakName(const char* path) {
    const char* dot = std::strchr(path, '.');
    return dot && strcasecmp(dot, ".pak") == 0;
}

// The file's first min(size, 64 KB) bytes; false when it cannot be read.
bool ReadHead(const char* path, std::vector<uint8_t>* head) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    head->resize(movie::kScrambledHeadBytes);
    head->resize(std::fread(head->data(), 1, head->size(), f));
    std::fclose(f);
    return true;
}

// A head whose first 16-bit word is 0 is plain, as the scrambling tool leaves such files alone.
bool LooksScrambled(const std::vector<uint8_t>& head) {
    return head.size() >= 2 && (head[0] | head[1]) != 0;
}

}  // namespace

CDShow::CDShow() = default;

CDShow::~CDShow() { Release_impl(0); }

int CDShow::SetParentState(HWND parent) {
    lastError_ = 0;
    if (!parent) {
        lastError_ = kNoParent;
        return -1;
    }
    parent_ = parent;
    return 0;
}

int CDShow::Load(const char* path) {
    lastError_ = 0;
    if (Is(kLoaded)) return 0;
    if (!parent_) {
        lastError_ = kLoadWithoutParent;
        return 0;
    }
    if (!path || !*path) {
        lastError_ = kNoPath;
        return 0;
    }
    std::snprintf(path_, sizeof path_, "%s", path);
    std::vector<uint8_t> plain;
    if (!ReadHead(path_, &plain)) return 0;
    std::vector<uint8_t> unscrambled = plain;
    movie::ApplyMovieKeystream(MakeFileID(path_), unscrambled.data(), unscrambled.size());
    const bool scrambled = LooksScrambled(plain);

    RECT client{};
    GetClientRect(parent_, &client);
    child_ = kivo::CreateVideoChild(parent_, client);
    const int width = RcWidth(client), height = RcHeight(client);
    // A ".pak" movie is tried un-scrambled first; whichever way fails, the other is tried.
    const bool first = IsPakName(path_) && scrambled;
    std::unique_ptr<MovieGraph> graph =
        MovieGraph::Open(path_, first ? unscrambled : std::vector<uint8_t>{}, child_, width, height);
    bool unscrambledUsed = first;
    if (!graph && (first || scrambled)) {
        unscrambledUsed = !first;
        graph = MovieGraph::Open(path_, unscrambledUsed ? unscrambled : std::vector<uint8_t>{},
                                 child_, width, height);
    }
    if (!graph) {
        kivo::DestroyVideoChild(child_);
        child_ = nullptr;
        return 0;
    }
    if (unscrambledUsed) Set(kUnscrambled);
    graph_ = graph.release();
    graph_->SetNotifyWindow(parent_, kMovieMessage, 1);
    start_ = 0;
    stop_ = graph_->FrameCount();
    graph_->SetPositions(start_, stop_);
    abort_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = abort_ ? CreateThread(nullptr, 0, &CDShow::MovieWork, this, 0, nullptr) : nullptr;
    if (!thread_) {
        Release_impl(0);
        return 0;
    }
    Set(kLoaded);
    return 1;
}

int CDShow::Play(int, long volume) {
    lastError_ = 0;
    if (!Is(kLoaded) || !graph_) return 0;
    if (graph_->HasAudio()) graph_->SetVolume(volume);
    kivo::ShowVideoChild(child_, true);
    if (!graph_->Run()) return 0;
    Reset(kNotPlayed);
    return 1;
}

int CDShow::Pause() {
    lastError_ = 0;
    return graph_ && graph_->Pause() ? 1 : 0;
}

int CDShow::Stop() {
    lastError_ = 0;
    if (!graph_ || !graph_->Stop()) return 0;
    graph_->SetPositions(start_, stop_);
    kivo::ShowVideoChild(child_, true);
    return 1;
}

void CDShow::StopWorker(DWORD waitMs) {
    if (!thread_) return;
    SetEvent(abort_);
    WaitForSingleObject(thread_, waitMs);
}

int CDShow::Abort() {
    lastError_ = 0;
    if (!Is(kLoaded)) return 0;
    EndMovie();
    return 1;
}

void CDShow::EndMovie() {
    StopWorker(1000);
    if (abort_) ResetEvent(abort_);
    Release_impl(0);
}

void CDShow::Release() {
    lastError_ = 0;
    Release_impl(1);
}

void CDShow::Release_impl(int) {
    if (graph_) graph_->Stop();
    kivo::ShowVideoChild(child_, false);
    // The worker reads the graph's events: it ends before the graph goes. It only waits, so the
    // abort event ends it at once.
    StopWorker(INFINITE);
    if (thread_) CloseHandle(thread_);
    thread_ = nullptr;
    delete graph_;
    graph_ = nullptr;
    kivo::DestroyVideoChild(child_);
    child_ = nullptr;
    if (abort_) CloseHandle(abort_);
    abort_ = nullptr;
    // Nothing to scramble again: the file was only ever read.
    Reset(kUnscrambled | kLoaded);
}

DWORD CDShow::MovieWork(void* player) {
    auto* self = static_cast<CDShow*>(player);
    const HANDLE handles[2] = {self->graph_->EventHandle(), self->abort_};
    if (!handles[0]) return 0;
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0) return 0;
        bool ended = false;
        int32_t code = 0;
        while (self->graph_->GetEvent(&code))
            ended = ended || code == 1 || code == 2 || code == 3 || code == 6 || code == 21;
        if (ended) {
            PostMessageA(self->parent_, kMovieMessage, 1, 0);
            return 1;
        }
    }
}
