// SDL's keyboard and mouse state as the DirectInput devices read it. SDL keeps the key state and
// the accumulated relative motion itself; the wheel has no state, so an event watch counts its
// notches until the next read.
#include <SDL2/SDL.h>

#include <atomic>

#include "game/input/InputSource.h"
#include "platform/win32/WindowBackend.h"

namespace kivo::input {
namespace {

class SdlInputSource final : public InputSource {
  public:
    SdlInputSource() { SDL_AddEventWatch(&SdlInputSource::Watch, this); }
    ~SdlInputSource() override { SDL_DelEventWatch(&SdlInputSource::Watch, this); }

    bool HasFocus(HWND window) const override {
        SDL_Window* native = kivo::GetSdlWindow(window);
        return native && SDL_GetKeyboardFocus() == native;
    }

    const uint8_t* KeyState(int* count) override { return SDL_GetKeyboardState(count); }

    void ReadMouse(int* dx, int* dy, int* wheel, uint32_t* buttons) override {
        SDL_GetRelativeMouseState(dx, dy);
        *buttons = SDL_GetMouseState(nullptr, nullptr);
        *wheel = wheel_.exchange(0);
    }

  private:
    static int Watch(void* self, SDL_Event* event) {
        if (event->type == SDL_MOUSEWHEEL) {
            const int steps =
                event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
            static_cast<SdlInputSource*>(self)->wheel_ += steps;
        }
        return 0;
    }

    std::atomic<int> wheel_{0};
};

class IdleInputSource final : public InputSource {
  public:
    bool HasFocus(HWND) const override { return false; }
    const uint8_t* KeyState(int* count) override {
        static const uint8_t kNone[1] = {};
        *count = 0;
        return kNone;
    }
    void ReadMouse(int* dx, int* dy, int* wheel, uint32_t* buttons) override {
        *dx = *dy = *wheel = 0;
        *buttons = 0;
    }
};

}  // namespace

std::unique_ptr<InputSource> MakeIdleInputSource() { return std::make_unique<IdleInputSource>(); }

std::unique_ptr<InputSource> MakeSdlInputSource() {
    if (kivo::CurrentWindowBackend() != kivo::WindowBackendKind::Sdl) return nullptr;
    return std::make_unique<SdlInputSource>();
}

}  // namespace kivo::input
