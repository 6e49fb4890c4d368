// frame_bench: the Direct3D frame running its loop in a real window and drawing 2D objects
// through a manager, or, with --peer gl, a bare SDL2/OpenGL clear-and-swap loop.
//
//   frame_bench [--mode WxH] [--fullscreen] [--passes N] [--open NAME]... [--shot OUT.bmp]
//               [--movie FILE] [--peer gl]
//
// Objects open by name (loose file or archive+member, from the program's folder). --shot asks
// the frame for a screenshot of its second pass and writes the BMP; --movie plays the file in
// the frame's window to its end (the frame pauses meanwhile) and counts the movie's end
// messages. Both loops present with the same swap interval (the frame's default). The last lines
// are "passes=N fps=F" and, with --movie, "movie_end_messages=K".
#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/D3DFrame.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "platform/win32/WindowBackend.h"
#ifdef FRAME_BENCH_MOVIE
#include "engine/graphics2d/movie/CDShow.h"
#endif

// Has to be defined before gl.h is included, because the GL headers test it when they decide
// whether to declare extension functions.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

namespace {

using Clock = std::chrono::steady_clock;

// The command line after parsing. An empty shot or movie means that the option was not given, and
// later code tests for exactly that.
struct Options {
    unsigned width = 640, height = 480;
    bool fullScreen = false;
    int passes = 300;
    std::vector<std::string> open;
    std::string shot;
    std::string movie;
    bool peer = false;
};

// Fills the options from left to right, a later value replacing an earlier one except for --open,
// which collects. An option that lacks its value matches no branch and ends in the final else, so
// it is refused like an unknown one.
bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--mode" && hasValue) {
            if (std::sscanf(argv[++i], "%ux%u", &o->width, &o->height) != 2 || o->width == 0 ||
                o->height == 0)
                return false;
        } else if (a == "--fullscreen") {
            o->fullScreen = true;
        } else if (a == "--passes" && hasValue) {
            // atoi yields 0 for text that is not a number, and the test on the last line of this
            // function then refuses it.
            o->passes = std::atoi(argv[++i]);
        } else if (a == "--open" && hasValue) {
            o->open.push_back(argv[++i]);
        } else if (a == "--shot" && hasValue) {
            o->shot = argv[++i];
        } else if (a == "--movie" && hasValue) {
            // Looks at the value without consuming it, so a peer other than "gl" falls to the else
            // branch; the extra ++i skips the value only after a match.
            o->movie = argv[++i];
        } else if (a == "--peer" && hasValue && std::string(argv[i + 1]) == "gl") {
            o->peer = true;
            ++i;
        } else {
            return false;
        }
    }
    return o->passes > 0;
}

// Paths given on the command line are taken before the frame moves to the program's folder.
std::string Absolute(const std::string& path) {
    // An empty path must stay empty, since that marks an option not given. If the working
    // directory can't be read, the path comes back unchanged.
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// N passes have N - 1 intervals between their time stamps: 300 passes whose first and last stamps
// are 5 s apart print 299 / 5 = 59.8. A single pass has no interval and prints 0.0 instead of
// dividing by zero.
void PrintRate(int passes, Clock::time_point first, Clock::time_point last) {
    const double seconds = std::chrono::duration<double>(last - first).count();
    std::printf("passes=%d fps=%.1f\n", passes, seconds > 0 ? (passes - 1) / seconds : 0.0);
}

// The frame under test. Its device callbacks pass on to the 2D manager, while OnScene counts the
// passes, starts the screenshot and the movie, and decides when to close the loop.
class BenchFrame : public CD3DFrame {
  public:
    explicit BenchFrame(const Options& o) : o_(o) {}

    int32_t OnInitDevice() override {
        if (const int32_t error = man_.Init(*this, GetD3DDevice(), 0, nullptr, false)) return error;
        for (const std::string& name : o_.open) {
            if (!man_.OpenGObj(name.c_str(), 1)) {
                std::fprintf(stderr, "frame_bench: cannot open %s (0x%08x)\n", name.c_str(),
                             man_.GetLastError());
                // A failed open must not return 0, which means success here, so 1 stands in when
                // the manager has no error code of its own.
                return static_cast<int32_t>(man_.GetLastError() ? man_.GetLastError() : 1);
            }
        }
        return 0;
    }
    int32_t OnInvalidateDevice() override { return man_.InvalidateDevice(); }
    int32_t OnValidateDevice() override {
        // Without a window in the manager there is nothing to validate, and the callback reports
        // success.
        return man_.GetHWND() ? man_.ValidateDevice(GetD3DDevice()) : 0;
    }
    int32_t OnDeleteDevice() override {
        man_.Release();
        return 0;
    }
    int32_t OnUpdateFrame(float seconds) override {
        // The manager is given whole milliseconds and the fraction is dropped: 0.0167 s becomes
        // 16.
        man_.UpdateObjects(static_cast<unsigned long>(seconds * 1000.0f));
        return 0;
    }
    // Draws one pass and then takes the time, so the stamps mark ends of drawing and the first
    // pass's own cost stays outside the measured span.
    int32_t OnScene() override {
        man_.Render();
        const Clock::time_point now = Clock::now();
        // The post-increment makes passes_ equal 1 for the rest of this first call, which is what
        // the checks below for the shot and the movie rely on.
        if (passes_++ == 0) first_ = now;
        last_ = now;
        if (passes_ == 1 && !o_.shot.empty()) RequestScreenShot();
#ifdef FRAME_BENCH_MOVIE
        if (passes_ == 1 && !o_.movie.empty()) StartMovie();
#endif
        // Closing waits for the pass count, a requested shot and a running movie together. The
        // loop can therefore run beyond --passes, and the printed count is then the real, larger
        // one.
        if (passes_ >= o_.passes && shotDone_ && moviePlaying_ == false) PostClose();
        return 0;
    }
    void OnScreenShot(CMem& image) override {
        FILE* f = std::fopen(o_.shot.c_str(), "wb");
        if (f) {
            std::fwrite(image.GetPtr(), 1, image.GetSize(), f);
            std::fclose(f);
        }
        // Set even when the file could not be opened; otherwise OnScene would wait for the shot
        // forever.
        shotDone_ = true;
    }
#ifdef FRAME_BENCH_MOVIE
    // Handles the movie's end message and ignores other messages and other parameter values. The
    // flag is cleared before the frame resumes, so the next OnScene may already close the loop.
    void OnUser(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kMovieMessage) return;
        if (wParam == 1 && lParam == 0) {
            ++movieEnds_;
            player_.Abort();
            moviePlaying_ = false;
            Pause(FALSE);
        }
    }
    // Plays the movie in this frame's window. The || chain stops at the first step that fails; the
    // frame is then not paused and the run goes on as if no movie had been asked for.
    void StartMovie() {
        moviePlaying_ = true;
        if (player_.SetParentState(*this) != 0 || !player_.Load(o_.movie.c_str()) ||
            !player_.Play(0, 0)) {
            std::fprintf(stderr, "frame_bench: cannot play %s\n", o_.movie.c_str());
            moviePlaying_ = false;
            return;
        }
        // The game pauses its frame while a movie plays; the window shows the video.
        Pause(TRUE);
    }
    static constexpr UINT kMovieMessage = 0x4846;
    CDShow player_;
#endif

    int passes_ = 0;
    int movieEnds_ = 0;
    // True means that no shot is outstanding. Arm turns it to false when a shot was requested.
    bool shotDone_ = true;
    bool moviePlaying_ = false;
    Clock::time_point first_{}, last_{};

    // Has to run before the loop starts: with shotDone_ left at true, OnScene could close the
    // frame before the screenshot arrives.
    void Arm() { shotDone_ = o_.shot.empty(); }

  private:
    // Only a reference is kept, so the caller's Options must outlive the frame.
    const Options& o_;
    CGMan man_;
};

// Runs the Direct3D side: arms the frame, creates it, runs its loop to the end and prints the
// figures that the callbacks left in its members.
int RunFrame(const Options& o) {
    BenchFrame frame(o);
    frame.Arm();
    tagD3DAppCreateState state;
    state.WndClass.lpszClassName = "FrameBench";
    state.lpszTitle = "frame_bench";
    state.dwWidth = o.width;
    state.dwHeight = o.height;
    state.dwBitDepth = 32;
    state.dwRefreshRate = 60;
    state.bFullScreen = o.fullScreen;
    if (const int32_t error = frame.Create(&state)) {
        std::fprintf(stderr, "frame_bench: Create failed (0x%08x)\n", static_cast<unsigned>(error));
        return 1;
    }
    if (const int32_t error = frame.Run()) {
        std::fprintf(stderr, "frame_bench: the loop ended with 0x%08x\n",
                     static_cast<unsigned>(error));
        return 1;
    }
    // The span runs from the first pass to the last, so any pause for a movie between them counts
    // as time and lowers the fps.
    PrintRate(frame.passes_, frame.first_, frame.last_);
    if (!o.movie.empty()) std::printf("movie_end_messages=%d\n", frame.movieEnds_);
    return 0;
}

// The comparison loop: it clears and swaps with no objects, which shows the cost of presenting
// alone.
int RunPeer(const Options& o) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Full screen here is a borderless window of the requested size; the display mode is not
    // changed.
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN |
                         (o.fullScreen ? SDL_WINDOW_BORDERLESS : 0);
    SDL_Window* window =
        SDL_CreateWindow("frame_bench peer", 0, 0, static_cast<int>(o.width),
                         static_cast<int>(o.height), flags);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // Covers a failed window as well, since the context is then null too.
    if (!context) {
        std::fprintf(stderr, "frame_bench: no OpenGL context: %s\n", SDL_GetError());
        return 1;
    }
    // Applies to the current context, which SDL_GL_CreateContext has just set, so it can't move
    // above that call.
    SDL_GL_SetSwapInterval(1);
    glViewport(0, 0, static_cast<GLsizei>(o.width), static_cast<GLsizei>(o.height));
    Clock::time_point first{}, last{};
    for (int pass = 0; pass < o.passes; ++pass) {
        SDL_Event event;
        // The events are discarded; pumping the queue keeps the window responsive.
        while (SDL_PollEvent(&event)) {
        }
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        // Taken after the swap, so a wait for the display is part of each interval.
        last = Clock::now();
        if (pass == 0) first = last;
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    std::printf("peer=gl ");
    PrintRate(o.passes, first, last);
    return 0;
}

}  // namespace

// Exits with 2 for a bad command line and 1 when a run fails.
int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: frame_bench [--mode WxH] [--fullscreen] [--passes N] [--open NAME]... "
                     "[--shot OUT.bmp] [--movie FILE] [--peer gl]\n");
        return 2;
    }
    o.shot = Absolute(o.shot);
    o.movie = Absolute(o.movie);
    if (o.peer) return RunPeer(o);
    // Chosen before RunFrame, because the frame creates its window there. The peer opens its own
    // SDL window and returns before this point.
    kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl);
    return RunFrame(o);
}
