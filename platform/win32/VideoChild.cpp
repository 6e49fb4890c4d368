/*
 * Shows video frames in a small native window laid over part of a parent window. A frame is copied
 * into the child under its lock, and at most one draw request at a time is posted to the parent.
 * Handling that request leads to DrawVideoChildren, which finds the parent's children in a global
 * list and uploads and presents their newest frames through SDL. Frames that arrive faster than
 * they are drawn replace one another.
 */
#include "platform/win32/VideoChild.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/WindowBackend.h"

namespace kivo {

// The window, renderer, texture and shown flag are used without the lock, so they belong to the
// parent's thread.
struct VideoChild {
    HWND parent = nullptr;
    RECT rect{};
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    bool shown = false;
    std::mutex lock;  // guards the frame and the request flag
    std::vector<uint8_t> frame;
    int width = 0, height = 0;
    bool fresh = false, requested = false;
    uint64_t drawn = 0;
};

namespace {

// Guards only the list and is never held together with a child's own lock, so the two cannot
// deadlock.
std::mutex g_childrenLock;
std::vector<VideoChild*> g_children;

// The child's native window sits on the parent's client rectangle in screen coordinates.
void Place(VideoChild* child) {
    if (!child->window) return;
    // With the client area's origin at screen (100, 200), a rect starting at (10, 20) puts the
    // window at (110, 220).
    POINT at{child->rect.left, child->rect.top};
    ClientToScreen(child->parent, &at);
    SDL_SetWindowPosition(child->window, at.x, at.y);
}

}  // namespace

UINT VideoChildMessage() {
    static const UINT message = RegisterWindowMessageA("KivoVideoChildFrame");
    return message;
}

VideoChild* CreateVideoChild(HWND parent, const RECT& rect) {
    if (!IsWindow(parent)) return nullptr;
    auto* child = new VideoChild;
    child->parent = parent;
    child->rect = rect;
    // An empty or inverted rect still gives a window of one pixel.
    const int w = std::max<LONG>(1, rect.right - rect.left);
    const int h = std::max<LONG>(1, rect.bottom - rect.top);
    if (CurrentWindowBackend() == WindowBackendKind::Sdl) {
        // A popup window takes no focus from the parent, whose frame would take that for a
        // switch to another program.
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
        child->window = SDL_CreateWindow("", 0, 0, w, h,
                                         SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN |
                                             SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP |
                                             SDL_WINDOW_SKIP_TASKBAR);
        if (child->window)
            child->renderer = SDL_CreateRenderer(child->window, -1, SDL_RENDERER_SOFTWARE);
        Place(child);
    }
    VideoChildMessage();
    std::lock_guard guard(g_childrenLock);
    g_children.push_back(child);
    return child;
}

// No thread may still be posting frames to the child, as its lock and buffer go with it. A request
// left in the queue does no harm: it carries no pointer, and the child is off the list.
void DestroyVideoChild(VideoChild* child) {
    if (!child) return;
    {
        std::lock_guard guard(g_childrenLock);
        g_children.erase(std::remove(g_children.begin(), g_children.end(), child),
                         g_children.end());
    }
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order.
    if (child->texture) SDL_DestroyTexture(child->texture);
    if (child->renderer) SDL_DestroyRenderer(child->renderer);
    if (child->window) SDL_DestroyWindow(child->window);
    delete child;
}

void ShowVideoChild(VideoChild* child, bool show) {
    if (!child) return;
    child->shown = show;
    if (!child->window) return;
    if (show) {
        Place(child);
        SDL_ShowWindow(child->window);
        SDL_RaiseWindow(child->window);
    } else {
        SDL_HideWindow(child->window);
    }
}

void PostVideoFrame(VideoChild* child, const uint8_t* bgrx, int width, int height, int pitch) {
    if (!child || width <= 0 || height <= 0) return;
    bool post = false;
    {
        std::lock_guard guard(child->lock);
        child->frame.resize(static_cast<size_t>(width) * height * 4);
        // Rows are packed without padding: at width 320 and pitch 1344, 1280 bytes are copied and
        // 64 skipped. The signed offset also allows a negative pitch, with bgrx at the top row.
        for (int y = 0; y < height; ++y)
            std::memcpy(&child->frame[static_cast<size_t>(y) * width * 4],
                        bgrx + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(width) * 4);
        child->width = width;
        child->height = height;
        child->fresh = true;
        // While a request is under way, a new frame only replaces the old one, so a slow parent's
        // queue does not fill up.
        post = !child->requested;
        child->requested = true;
    }
    if (post) PostMessageA(child->parent, VideoChildMessage(), 0, 0);
}

namespace {

void Draw(VideoChild* child) {
    std::lock_guard guard(child->lock);
    // Cleared under the lock before drawing, so the next frame posts a new request.
    child->requested = false;
    if (!child->fresh) return;
    child->fresh = false;
    // Counted before the renderer check, so hidden and headless children count frames too.
    ++child->drawn;
    if (!child->renderer || !child->shown) return;
    if (!child->texture || child->textureWidth != child->width ||
        child->textureHeight != child->height) {
        if (child->texture) SDL_DestroyTexture(child->texture);
        // SDL's RGB888 is 32 bits per pixel and on little-endian machines lies in memory as B, G,
        // R, X, so frames need no conversion.
        child->texture = SDL_CreateTexture(child->renderer, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, child->width,
                                           child->height);
        child->textureWidth = child->width;
        child->textureHeight = child->height;
    }
    if (!child->texture) return;
    SDL_UpdateTexture(child->texture, nullptr, child->frame.data(), child->width * 4);
    SDL_RenderCopy(child->renderer, child->texture, nullptr, nullptr);
    SDL_RenderPresent(child->renderer);
}

}  // namespace

void DrawVideoChildren(HWND window) {
    // Copying the matches first keeps the list lock free while SDL draws. The pointers stay valid
    // because children are destroyed on this same thread.
    std::vector<VideoChild*> mine;
    {
        std::lock_guard guard(g_childrenLock);
        for (VideoChild* child : g_children)
            if (child->parent == window) mine.push_back(child);
    }
    for (VideoChild* child : mine) Draw(child);
}

uint64_t VideoChildFramesDrawn(const VideoChild* child) {
    return child ? child->drawn : 0;
}

}  // namespace kivo
