// The OpenGL device: Direct3D 9 drawing on an SDL window's OpenGL 3.3 core context.
//
// Back buffers are drawn top row first. An 8-bit back buffer without a depth buffer whose size is
// the window's is drawn straight into the window's own framebuffer, with the clip-space origin at
// the upper left (so rows, facing and rasterisation ties stay as in a framebuffer object) and
// Present only swaps: copying a whole frame each pass is most of a software renderer's work.
// Any other back buffer is a framebuffer object in its own format (so 16-bit back buffers are
// really 16-bit) that Present copies to the window upside down, which is OpenGL's bottom-up order. Managed and system-memory textures keep their pixels in memory and
// are uploaded at the first draw after a change.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/d3d9/D3DLocal.h"
#include "platform/d3d9/D3DXEffectHost.h"
#include "platform/d3d9/GlBuffers.h"
#include "platform/d3d9/GlDevice.h"
#include "platform/d3d9/GlDraw.h"
#include "platform/d3d9/GlFormats.h"
#include "platform/d3d9/GlShader.h"
#include "platform/win32/WindowBackend.h"

namespace kivo::d3d {
namespace {

// Carries out Direct3D 9 calls with OpenGL. Setters mostly just record state; a draw binds the
// framebuffer of the current targets, picks a program, describes the vertices and applies the
// recorded state before issuing the OpenGL call. Creation makes the context, then the programs and
// the back buffer, and a reset rebuilds the back buffer and starts from fresh state. Clears and
// draws mark target textures as newer than their memory copies, which read-backs later bring up to
// date. Present shows the frame and paces the caller, and is refused between BeginScene and
// EndScene.
GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "d3d9: shader does not compile: %s\n", log);
    }
    return shader;
}

// Makes *program (counted, so kept even when the link fails) from the common vertex shader and
// the fragment shader given; true when it links.
bool LinkProgram(GLuint* program, const char* fragmentSource) {
    *program = glCreateProgram();
    CountGlObject(GlObjectKind::kProgram, 1);
    const GLuint vs = Compile(GL_VERTEX_SHADER, kGlVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(*program, vs);
    glAttachShader(*program, fs);
    glLinkProgram(*program);
    // A shader that is attached is only flagged here; OpenGL frees it together with the program,
    // so no shader names need to be kept.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(*program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

// Installed in each texture store as its destroyName. It takes off the same byte count that
// GiveGlTexture added. With no context current there is nothing to delete the name from, and only
// the tally changes.
void DeleteTextureName(TextureStore& store) {
    CountGlObject(GlObjectKind::kTexture, -1, -store.Bytes());
    const GLuint name = store.deviceName;
    if (SDL_GL_GetCurrentContext()) glDeleteTextures(1, &name);
}

// Makes one name and counts it without a size. The program case returns before the count, because
// LinkProgram has counted it already.
void GenCounted(GlObjectKind kind, GLuint* name) {
    switch (kind) {
        case GlObjectKind::kBuffer: glGenBuffers(1, name); break;
        case GlObjectKind::kFramebuffer: glGenFramebuffers(1, name); break;
        case GlObjectKind::kRenderbuffer: glGenRenderbuffers(1, name); break;
        case GlObjectKind::kTexture: glGenTextures(1, name); break;
        case GlObjectKind::kProgram: return;  // made by glCreateProgram, counted there
    }
    CountGlObject(kind, 1);
}

// Skips a zero name and zeroes the name afterwards, so calling it twice, or for an object that was
// never made, neither deletes nor counts anything. A program is left alone here; the device's
// destructor handles those.
void DeleteCounted(GlObjectKind kind, GLuint* name) {
    if (!*name) return;
    switch (kind) {
        case GlObjectKind::kBuffer: glDeleteBuffers(1, name); break;
        case GlObjectKind::kFramebuffer: glDeleteFramebuffers(1, name); break;
        case GlObjectKind::kRenderbuffer: glDeleteRenderbuffers(1, name); break;
        case GlObjectKind::kTexture: glDeleteTextures(1, name); break;
        case GlObjectKind::kProgram: return;
    }
    CountGlObject(kind, -1);
    *name = 0;
}

bool IsRenderTargetFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

// Occlusion queries count samples with an OpenGL query object; event queries wait on a fence.
class GlQuery : public RefCounted<IDirect3DQuery9> {
  public:
    GlQuery(IDirect3DDevice9* device, D3DQUERYTYPE type, void (*makeCurrent)(void*))
        : device_(device), type_(type), makeCurrent_(makeCurrent) {
        // The query keeps the device alive, because its later calls and its destructor need the
        // device's context.
        device_->AddRef();
        makeCurrent_(device_);
        if (type_ == D3DQUERYTYPE_OCCLUSION) glGenQueries(1, &name_);
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }
    D3DQUERYTYPE GetType() override { return type_; }
    DWORD GetDataSize() override { return sizeof(DWORD); }
    HRESULT Issue(DWORD flags) override {
        makeCurrent_(device_);
        if (type_ == D3DQUERYTYPE_OCCLUSION) {
            if (flags & D3DISSUE_BEGIN) {
                // OpenGL allows one running query per target, so a second begin without an end
                // closes the first run, whose count is dropped.
                if (running_) glEndQuery(GL_SAMPLES_PASSED);
                glBeginQuery(GL_SAMPLES_PASSED, name_);
                running_ = true;
                // The result of an earlier run no longer counts once a new one has begun.
                issued_ = false;
            }
            // An end without a begin is accepted and changes nothing.
            if ((flags & D3DISSUE_END) && running_) {
                glEndQuery(GL_SAMPLES_PASSED);
                running_ = false;
                issued_ = true;
            }
            return D3D_OK;
        }
        // An event marks a single point in the command stream, so it has an end but no begin.
        if (flags & D3DISSUE_BEGIN) return D3DERR_INVALIDCALL;
        if (flags & D3DISSUE_END) {
            // Issuing again moves the event to the new point; the fence of the old one is freed
            // first.
            if (fence_) glDeleteSync(fence_);
            fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            issued_ = true;
        }
        return D3D_OK;
    }
    HRESULT GetData(void* data, DWORD size, DWORD flags) override {
        // Asking during a run is an error, while asking before anything was issued only says "not
        // ready". A program that polls on S_FALSE must therefore have issued the end first.
        if (running_) return D3DERR_INVALIDCALL;
        if (!issued_) return S_FALSE;
        if (data && size < sizeof(DWORD)) return D3DERR_INVALIDCALL;
        makeCurrent_(device_);
        // An event query's answer is TRUE once it is reached; an occlusion query replaces this
        // with its sample count.
        DWORD value = TRUE;
        if (type_ == D3DQUERYTYPE_OCCLUSION) {
            GLuint available = 0;
            // Reading the result itself would block until the GPU is done, so its availability is
            // asked first.
            glGetQueryObjectuiv(name_, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available) {
                // Without a flush the query's commands may stay queued, and a caller that polls in
                // a loop could wait for a long time.
                if (flags & D3DGETDATA_FLUSH) glFlush();
                return S_FALSE;
            }
            GLuint samples = 0;
            glGetQueryObjectuiv(name_, GL_QUERY_RESULT, &samples);
            value = samples;
        } else {
            // The timeout of zero makes this a poll: a fence not yet reached gives S_FALSE and the
            // caller asks again. The flush bit sends the queued commands off, so that the fence
            // can be reached at all.
            const GLenum status = glClientWaitSync(
                fence_, (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
            if (status == GL_TIMEOUT_EXPIRED) return S_FALSE;
        }
        // A null data pointer only asks whether the result is there.
        if (data) std::memcpy(data, &value, sizeof value);
        return D3D_OK;
    }

  protected:
    ~GlQuery() override {
        makeCurrent_(device_);
        if (name_) glDeleteQueries(1, &name_);
        if (fence_) glDeleteSync(fence_);
        // Comes last: this may be the final reference to the device, and the deletions above need
        // its context.
        device_->Release();
    }

  private:
    IDirect3DDevice9* device_;
    D3DQUERYTYPE type_;
    void (*makeCurrent_)(void*);
    GLuint name_ = 0;
    GLsync fence_ = nullptr;
    // running_ holds between begin and end of an occlusion query, issued_ from the end on, when
    // GetData has something to look for.
    bool running_ = false, issued_ = false;
};

// Serves as the Direct3D device, as the check of texture sizes and formats, and as the host
// through which effects supply a program for draws. Nearly all OpenGL state is derived from state_
// and the held targets at draw time, so a new setter should record there and leave OpenGL alone.
class GlDevice : public RefCounted<IDirect3DDevice9>,
                 public TextureRequirements,
                 public EffectHost {
  public:
    // Takes over the context, which the destructor deletes; the window is used but not destroyed.
    GlDevice(SDL_Window* window, HWND hwnd, SDL_GLContext context)
        : window_(window), hwnd_(hwnd), context_(context) {}

    // Must succeed before the device is used. It may stop partway: the names start at zero, so the
    // destructor can tell what was made.
    HRESULT Initialise(const D3DPRESENT_PARAMETERS& parameters) {
        MakeCurrent();
        if (!LinkProgram(&program_, kGlFragmentShader)) return D3DERR_NOTAVAILABLE;
        glGenVertexArrays(1, &vao_);
        GenCounted(GlObjectKind::kBuffer, &vbo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        if (!LinkProgram(&modulateProgram_, kGlModulateFragmentShader))
            return D3DERR_NOTAVAILABLE;
        // glUniform1i writes to the program in use, so each program is selected before its
        // samplers are set.
        glUseProgram(modulateProgram_);
        glUniform1i(glGetUniformLocation(modulateProgram_, "uTexture"), 0);
        if (!LinkProgram(&diffuseProgram_, kGlDiffuseFragmentShader)) return D3DERR_NOTAVAILABLE;
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "uTexture"), 0);
        // The two samplers get texture units of their own; OpenGL refuses a draw in which samplers
        // of different types share a unit.
        glUniform1i(glGetUniformLocation(program_, "uCube"), 1);
        GenCounted(GlObjectKind::kFramebuffer, &targetFbo_);
        // Optional: without the extension the pointer stays null, and the back buffer stays in its
        // framebuffer object.
        if (SDL_GL_ExtensionSupported("GL_ARB_clip_control"))
            clipControl_ = reinterpret_cast<ClipControlFn>(SDL_GL_GetProcAddress("glClipControl"));
        // OpenGL starts with dithering on, which could alter colours written to 16-bit targets.
        glDisable(GL_DITHER);
        // Rows start on four-byte boundaries in both directions, which is also how ReadBack
        // computes its pitch.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return ApplyParameters(parameters);
    }

    // D3D_OK, or D3DERR_NOTAVAILABLE for formats without a render target here.
    HRESULT ApplyParameters(const D3DPRESENT_PARAMETERS& requested) {
        // Works on a copy, in which zero sizes and an unknown format are filled in. It becomes
        // parameters_ only after the new framebuffer has proved complete.
        D3DPRESENT_PARAMETERS p = requested;
        int desktopW = 0, desktopH = 0;
        kivo::GetDesktopSize(&desktopW, &desktopH);
        if (p.Windowed) {
            RECT client{};
            GetClientRect(hwnd_, &client);
            // In a window, zero means the size of the client area: a 640x480 client area with
            // width and height 0 gives a 640x480 back buffer. A full-screen request gets no such
            // default and is refused below.
            if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(client.right);
            if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(client.bottom);
            if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
        } else {
            // Full screen: a borderless top-most window of the mode's size at the origin.
            SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_SYSMENU));
            SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, static_cast<int>(p.BackBufferWidth),
                         static_cast<int>(p.BackBufferHeight), SWP_SHOWWINDOW);
        }
        // The size and format checks come before DestroyTarget, so a request refused by them
        // leaves the present back buffer in place.
        GlFormat color{};
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
            p.BackBufferWidth > kMaxTextureSize || p.BackBufferHeight > kMaxTextureSize ||
            !IsBackBufferFormat(p.BackBufferFormat) || !GlFormatOf(p.BackBufferFormat, &color))
            return D3DERR_NOTAVAILABLE;
        if (p.EnableAutoDepthStencil && !IsDepthFormat(p.AutoDepthStencilFormat))
            return D3DERR_NOTAVAILABLE;
        MakeCurrent();
        DestroyTarget();
        GenCounted(GlObjectKind::kFramebuffer, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        GenCounted(GlObjectKind::kRenderbuffer, &colorBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, color.internalFormat,
                              static_cast<GLsizei>(p.BackBufferWidth),
                              static_cast<GLsizei>(p.BackBufferHeight));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  colorBuffer_);
        if (p.EnableAutoDepthStencil) {
            // These three formats carry stencil bits and share one 24+8 storage. Of the others,
            // D16 gets 16 bits and the rest 24: D24X8, for instance, becomes GL_DEPTH_COMPONENT24.
            const bool stencil = p.AutoDepthStencilFormat == D3DFMT_D24S8 ||
                                 p.AutoDepthStencilFormat == D3DFMT_D15S1 ||
                                 p.AutoDepthStencilFormat == D3DFMT_D24X4S4;
            GenCounted(GlObjectKind::kRenderbuffer, &depthBuffer_);
            glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
            glRenderbufferStorage(GL_RENDERBUFFER,
                                  stencil ? GL_DEPTH24_STENCIL8
                                  : p.AutoDepthStencilFormat == D3DFMT_D16 ? GL_DEPTH_COMPONENT16
                                                                           : GL_DEPTH_COMPONENT24,
                                  static_cast<GLsizei>(p.BackBufferWidth),
                                  static_cast<GLsizei>(p.BackBufferHeight));
            glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                      stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                      GL_RENDERBUFFER, depthBuffer_);
        }
        // The old back buffer is gone by now, so after this failure the device has none until a
        // later call succeeds.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            DestroyTarget();
            return D3DERR_NOTAVAILABLE;
        }
        parameters_ = p;
        // Releases the bound objects before the assignment overwrites their pointers; the other
        // way round those references would be lost and the objects never freed.
        state_.ReleaseBindings();
        state_ = DeviceState();
        Hold(colorTarget_, nullptr);
        Hold(depthTarget_, nullptr);
        autoDepthBound_ = p.EnableAutoDepthStencil != FALSE;
        state_.scissor = RECT{0, 0, static_cast<LONG>(p.BackBufferWidth),
                              static_cast<LONG>(p.BackBufferHeight)};
        // Depth testing starts out on only when there is an automatic depth buffer to test
        // against, as Direct3D 9 has it.
        state_.render[D3DRS_ZENABLE] = p.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
        state_.viewport = D3DVIEWPORT9{0, 0, p.BackBufferWidth, p.BackBufferHeight, 0.0f, 1.0f};
        // Has to follow the lines above: the test reads parameters_ and leaves fbo_ bound when it
        // has looked at the window.
        inWindow_ = WindowCanHoldBackBuffer();
        SDL_GL_SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        return D3D_OK;
    }

    HRESULT TestCooperativeLevel() override { return D3D_OK; }

    // The device window stands for the focus window: the adapter makes the device on the
    // window it was given, and the game gives the same window for both.
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = D3DDEVICE_CREATION_PARAMETERS{0, D3DDEVTYPE_HAL, hwnd_, 0};
        return D3D_OK;
    }
    // The device's own references (bound textures, buffers, targets) go first: only what the
    // application still holds of the default pool stops a reset.
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
        // Refused within a scene. When it fails later on, the bindings released below stay
        // released, so the caller has to set its state again.
        if (!parameters || inScene_) return D3DERR_INVALIDCALL;
        state_.ReleaseBindings();
        Hold(colorTarget_, nullptr);
        Hold(depthTarget_, nullptr);
        if (DefaultPoolResources(this) > 0) return D3DERR_INVALIDCALL;
        const HRESULT hr = ApplyParameters(*parameters);
        // The caller gets back the values in effect, with zero sizes and an unknown format filled
        // in.
        if (SUCCEEDED(hr)) *parameters = parameters_;
        return hr;
    }

    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        if (inScene_) return D3DERR_INVALIDCALL;
        MakeCurrent();
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(window_, &width, &height);
        // A window resized under the back buffer needs the scaling copy from now on.
        if (inWindow_ && (static_cast<UINT>(width) != parameters_.BackBufferWidth ||
                          static_cast<UINT>(height) != parameters_.BackBufferHeight))
            LeaveWindow();
        if (!inWindow_) {
            const int bbWidth = static_cast<int>(parameters_.BackBufferWidth);
            const int bbHeight = static_cast<int>(parameters_.BackBufferHeight);
            // Scaled to the window with its aspect kept; the bars beside it are black.
            const kivo::ShownRect shown = kivo::FitKeepingAspect(width, height, bbWidth, bbHeight);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The scissor test limits clears and blits too; left on from a draw, it would cut the
            // frame.
            glDisable(GL_SCISSOR_TEST);
            // The bars need clearing only when the picture does not fill the window. glClear obeys
            // the colour mask, so the mask is opened for it, and mask and clear colour are put
            // back afterwards.
            if (shown.width != width || shown.height != height) {
                GLfloat clear[4] = {};
                GLboolean mask[4] = {};
                glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
                glGetBooleanv(GL_COLOR_WRITEMASK, mask);
                glClearColor(0, 0, 0, 1);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glClear(GL_COLOR_BUFFER_BIT);
                glClearColor(clear[0], clear[1], clear[2], clear[3]);
                glColorMask(mask[0], mask[1], mask[2], mask[3]);
            }
            // An unscaled copy takes pixels as they are; a scaled one is filtered.
            const bool same = shown.width == bbWidth && shown.height == bbHeight;
            // The two target y values are swapped, which turns the picture over. A 640x480 frame
            // shown as 1440x1080 at (240, 0) in a 1920x1080 window goes to x 240 to 1680 and y
            // 1080 down to 0.
            glBlitFramebuffer(0, 0, bbWidth, bbHeight, shown.x, height - shown.y, shown.x + shown.width,
                              height - shown.y - shown.height, GL_COLOR_BUFFER_BIT,
                              same ? GL_NEAREST : GL_LINEAR);
        }
        // The swap itself waits for the frame's drawing; nothing needs finishing after it.
        SDL_GL_SwapWindow(window_);
        PaceToDisplay();
        // A full-screen window reaches its mode's size after the reset; a discarded back buffer
        // with no depth surface of its own can move into the window from the next frame on.
        if (!inWindow_ && !depthTarget_ && parameters_.SwapEffect == D3DSWAPEFFECT_DISCARD)
            inWindow_ = WindowCanHoldBackBuffer();
        // The copy bound separate read and draw framebuffers; this makes both the back buffer
        // again, wherever it now lives.
        glBindFramebuffer(GL_FRAMEBUFFER, inWindow_ ? 0 : fbo_);
        return D3D_OK;
    }

    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                          IDirect3DSurface9** surface) override {
        if (swapChain != 0 || index != 0 || !surface) return D3DERR_INVALIDCALL;
        return GetBackBufferSurface(surface);
    }

    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        if (index != 0 || !surface) return D3DERR_INVALIDCALL;
        // A texture level or separate surface is handed out itself, with a reference added; the
        // back buffer has no lasting surface object and gets a new one on each call.
        if (colorTarget_) {
            colorTarget_->AddRef();
            *surface = colorTarget_;
            return D3D_OK;
        }
        return GetBackBufferSurface(surface);
    }

    // Makes a surface whose pixels are fetched by ReadBack. It has no texture store, and that is
    // how SetRenderTarget tells it from a surface with a texture behind it. The caller owns it,
    // and two calls give two different pointers for the same back buffer.
    HRESULT GetBackBufferSurface(IDirect3DSurface9** surface) {
        const D3DSURFACE_DESC desc{parameters_.BackBufferFormat, D3DRTYPE_SURFACE,
                                   D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
                                   parameters_.BackBufferWidth, parameters_.BackBufferHeight};
        *surface = new MemorySurface(this, desc, [this](PixelLevel& level) { ReadBack(level); });
        return D3D_OK;
    }

    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
        // A windowed device reports the desktop, a full-screen one its own back buffer's size and
        // format. The rate is given as 60 in both cases.
        if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
        int width = 0, height = 0;
        kivo::GetDesktopSize(&width, &height);
        *mode = parameters_.Windowed
                    ? D3DDISPLAYMODE{static_cast<UINT>(width), static_cast<UINT>(height), 60,
                                     D3DFMT_X8R8G8B8}
                    : D3DDISPLAYMODE{parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                                     60, parameters_.BackBufferFormat};
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;

    HRESULT BeginScene() override {
        // Scenes do no OpenGL work. The flag enforces the pairing of BeginScene and EndScene and
        // makes Present and Reset fail in between.
        if (inScene_) return D3DERR_INVALIDCALL;
        inScene_ = true;
        return D3D_OK;
    }

    HRESULT EndScene() override {
        if (!inScene_) return D3DERR_INVALIDCALL;
        inScene_ = false;
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        // A count without rectangles and rectangles without a count are both refused; the two must
        // be given together or left out together.
        if ((count > 0) != (rects != nullptr)) return D3DERR_INVALIDCALL;
        BindTarget();
        // Without a depth surface the depth and stencil bits of the request are ignored, and the
        // colour is still cleared.
        const bool hasDepth = depthTarget_ != nullptr || autoDepthBound_;
        // D3DCOLOR is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives
        // red 1.0, green and blue 0 and alpha 128/255.
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                     (color & 0xFF) / 255.0f, (color >> 24) / 255.0f);
        glClearDepth(z);
        glClearStencil(static_cast<GLint>(stencil));
        // glClear obeys the write masks, whereas a Direct3D clear writes whatever the render
        // states say, so the masks are opened first.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        GLbitfield mask = 0;
        if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
        if ((flags & D3DCLEAR_ZBUFFER) && hasDepth) mask |= GL_DEPTH_BUFFER_BIT;
        if ((flags & D3DCLEAR_STENCIL) && hasDepth) mask |= GL_STENCIL_BUFFER_BIT;
        // Clears stay inside the viewport (and the scissor rectangle while it is on), and inside
        // each rectangle when given.
        const D3DVIEWPORT9& v = state_.viewport;
        // whole is the area a clear may touch, held as edges and not as a size: a viewport at (10,
        // 20) of 100x50 gives 10, 20, 110, 70.
        D3DRECT whole{static_cast<LONG>(v.X), static_cast<LONG>(v.Y),
                      static_cast<LONG>(v.X + v.Width), static_cast<LONG>(v.Y + v.Height)};
        if (state_.render[D3DRS_SCISSORTESTENABLE]) {
            whole.x1 = std::max(whole.x1, state_.scissor.left);
            whole.y1 = std::max(whole.y1, state_.scissor.top);
            whole.x2 = std::min(whole.x2, state_.scissor.right);
            whole.y2 = std::min(whole.y2, state_.scissor.bottom);
        }
        MarkTargetsDrawn();
        const DrawTarget target = CurrentTarget();
        // A call without rectangles still makes one round, which clears the whole permitted area.
        for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
            D3DRECT r = count ? rects[i] : whole;
            r.x1 = std::max(r.x1, whole.x1);
            r.y1 = std::max(r.y1, whole.y1);
            r.x2 = std::min(r.x2, whole.x2);
            r.y2 = std::min(r.y2, whole.y2);
            // Nothing is left of this rectangle after clipping. Skipping it also keeps negative
            // sizes away from glScissor, which would report an error.
            if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
            // A scissored clear is a drawing pass to a software renderer; the whole target is not.
            const bool all = r.x1 == 0 && r.y1 == 0 && static_cast<UINT>(r.x2) == target.width &&
                             static_cast<UINT>(r.y2) == target.height;
            if (all) {
                glDisable(GL_SCISSOR_TEST);
            } else {
                glEnable(GL_SCISSOR_TEST);
                // glScissor counts rows from the bottom of the window, so there the lower edge is
                // converted: rows 10 to 110 of a 480-row target start at y 370. In a framebuffer
                // object the rows are stored top first and y is used as it is.
                glScissor(r.x1, target.window ? static_cast<LONG>(target.height) - r.y2 : r.y1,
                          r.x2 - r.x1, r.y2 - r.y1);
            }
            glClear(mask);
        }
        return D3D_OK;
    }

    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        // The viewport has to lie within the current colour target. Set the render target first:
        // SetRenderTarget replaces the viewport with the new target's full size.
        const DrawTarget target = CurrentTarget();
        if (!viewport || viewport->X + viewport->Width > target.width ||
            viewport->Y + viewport->Height > target.height)
            return D3DERR_INVALIDCALL;
        state_.viewport = *viewport;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
        if (!viewport) return D3DERR_INVALIDCALL;
        *viewport = state_.viewport;
        return D3D_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override {
        // Null for a matrix this device does not keep, so transforms other than world, view and
        // projection are refused.
        D3DMATRIX* slot = Transform(type);
        if (!slot || !matrix) return D3DERR_INVALIDCALL;
        *slot = *matrix;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override {
        D3DMATRIX* slot = Transform(type);
        if (!slot || !matrix) return D3DERR_INVALIDCALL;
        *matrix = *slot;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        if (!material) return D3DERR_INVALIDCALL;
        state_.material = *material;
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override {
        // The type indexes the state array directly, so this check guards the access; the value is
        // stored as given.
        if (type >= kRenderStateCount) return D3DERR_INVALIDCALL;
        state_.render[type] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) override {
        if (type >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
        *value = state_.render[type];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        if (stage >= 8 || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
        state_.stage[stage][type] = value;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* value) override {
        if (stage >= 8 || type >= kTextureStageStateCount || !value) return D3DERR_INVALIDCALL;
        *value = state_.stage[stage][type];
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        if (sampler >= 8 || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
        state_.sampler[sampler][type] = value;
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        if (stage >= 8) return D3DERR_INVALIDCALL;
        // A texture without a store could not be given to OpenGL later, so it is turned away here
        // and not at the draw.
        if (texture && !StoreOf(texture)) return D3DERR_INVALIDCALL;
        // The new texture gains its reference before the old one loses its own. When the same
        // texture is set again, the other order could destroy it in between.
        if (texture) texture->AddRef();
        if (state_.texture[stage]) state_.texture[stage]->Release();
        state_.texture[stage] = texture;
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
        if (stage >= 8 || !texture) return D3DERR_INVALIDCALL;
        *texture = state_.texture[stage];
        if (*texture) (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD fvf) override {
        // A vertex format and a declaration exclude each other: setting one drops the other, so
        // Layout has a single description to follow.
        state_.fvf = fvf;
        if (state_.declaration) state_.declaration->Release();
        state_.declaration = nullptr;
        return D3D_OK;
    }
    HRESULT GetFVF(DWORD* fvf) override {
        if (!fvf) return D3DERR_INVALIDCALL;
        *fvf = state_.fvf;
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override {
        // Only stream 0 exists. The type check is what allows the draw calls to use a static_cast
        // on the stored pointer.
        if (stream != 0 || (buffer && !dynamic_cast<GlVertexBuffer*>(buffer)))
            return D3DERR_INVALIDCALL;
        if (buffer) buffer->AddRef();
        if (state_.stream) state_.stream->Release();
        state_.stream = buffer;
        state_.streamOffset = offset;
        state_.streamStride = stride;
        return D3D_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override {
        auto* buffer = static_cast<GlVertexBuffer*>(state_.stream);
        // Zero stands for a draw with no vertices and is refused along with a missing buffer or
        // stride.
        const UINT vertices = VertexCount(type, count);
        if (!buffer || vertices == 0 || state_.streamStride == 0) return D3DERR_INVALIDCALL;
        // Computed in 64 bits, so large arguments cannot wrap around and pass the check. With
        // stride 20 and start vertex 4, a list of two triangles begins at byte 80 and needs 6 * 20
        // bytes, so the buffer must hold at least 200.
        const uint64_t first =
            state_.streamOffset + static_cast<uint64_t>(startVertex) * state_.streamStride;
        if (first + static_cast<uint64_t>(vertices) * state_.streamStride >
            buffer->Buffer().Length())
            return D3DERR_INVALIDCALL;
        return Draw(type, vertices, buffer->Buffer().Name(), first, state_.streamStride, nullptr);
    }

    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                            UINT stride) override {
        const UINT vertices = VertexCount(type, count);
        if (!data || vertices == 0 || stride == 0) return D3DERR_INVALIDCALL;
        MakeCurrent();
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        // Gives vbo_ new storage on each call, so draws still queued keep the vertices they were
        // issued with. The caller's memory is copied and may be reused at once.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices) * stride, data,
                     GL_STREAM_DRAW);
        return Draw(type, vertices, vbo_, 0, stride, nullptr);
    }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*) override {
        if (!texture || width == 0 || height == 0 || width > kMaxTextureSize ||
            height > kMaxTextureSize || !TextureUsageFits(usage, format, pool))
            return D3DERR_INVALIDCALL;
        auto* created = new MemoryTexture(this, width, height, levels, usage, format, pool);
        // The OpenGL name is made now; it is attached to the store, which deletes it through
        // destroyName.
        GiveGlTexture(created->Store());
        *texture = created;
        return D3D_OK;
    }

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE*) override {
        if (!buffer || length == 0) return D3DERR_INVALIDCALL;
        *buffer = new GlVertexBuffer(this, length, usage, fvf, pool, MakeCurrentOf, this);
        return D3D_OK;
    }

    // Colour target 0 is the back buffer or a level of a render-target texture (one target at
    // a time); the depth surface is the automatic one, a depth-stencil surface or none.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        D3DSURFACE_DESC desc{};
        if (index != 0 || !surface || FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
        auto* memory = dynamic_cast<MemorySurface*>(surface);
        if (!memory || !(desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
        // A surface without a store can only stand for the back buffer, so it has to match it in
        // size and format. A back-buffer surface kept from before a reset to another size fails
        // here.
        if (!memory->Store()) {
            const bool backBuffer = desc.Width == parameters_.BackBufferWidth &&
                                    desc.Height == parameters_.BackBufferHeight &&
                                    desc.Format == parameters_.BackBufferFormat;
            if (!backBuffer) return D3DERR_NOTAVAILABLE;
            Hold(colorTarget_, nullptr);
        } else {
            Hold(colorTarget_, surface);
        }
        // As in Direct3D 9, a new target resets the viewport and the scissor rectangle to its full
        // size, also when the same target is set again.
        state_.viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        state_.scissor = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        return D3D_OK;
    }
    // The automatic depth buffer is a surface without pixels in memory; the device does not
    // hold it (it holds the device), a flag says it is bound.
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        D3DSURFACE_DESC desc{};
        // The cast of a null surface gives null. A null argument then passes the checks, releases
        // the held surface and clears the flag, which turns depth off.
        auto* memory = dynamic_cast<MemorySurface*>(surface);
        if (surface && (FAILED(surface->GetDesc(&desc)) || !memory || !IsDepthFormat(desc.Format)))
            return D3DERR_INVALIDCALL;
        const bool automatic = memory && !memory->Store();
        if (automatic && !parameters_.EnableAutoDepthStencil) return D3DERR_INVALIDCALL;
        // Releases the previous surface either way; at most one of depthTarget_ and
        // autoDepthBound_ is set afterwards.
        Hold(depthTarget_, automatic ? nullptr : surface);
        autoDepthBound_ = automatic;
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        if (!surface) return D3DERR_INVALIDCALL;
        *surface = depthTarget_;
        if (depthTarget_) {
            depthTarget_->AddRef();
            return D3D_OK;
        }
        // The pointer has been set to null above, so the caller does not see an old value together
        // with this error.
        if (!autoDepthBound_) return D3DERR_NOTFOUND;
        const D3DSURFACE_DESC depth{parameters_.AutoDepthStencilFormat, D3DRTYPE_SURFACE,
                                    D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
                                    parameters_.BackBufferWidth, parameters_.BackBufferHeight};
        *surface = new MemorySurface(this, depth, [](PixelLevel&) {});
        return D3D_OK;
    }

    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL lockable,
                               IDirect3DSurface9** surface, HANDLE*) override {
        if (!surface || width == 0 || height == 0 || width > kMaxTextureSize ||
            height > kMaxTextureSize || !IsRenderTargetFormat(format) ||
            multiSample != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        return MakeSurface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                           lockable != FALSE, surface);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                                      IDirect3DSurface9** surface, HANDLE*) override {
        if (!surface || width == 0 || height == 0 || width > kMaxTextureSize ||
            height > kMaxTextureSize || !IsDepthFormat(format) ||
            multiSample != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        // Of the depth formats, only these two may be locked.
        const bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
        return MakeSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, lockable,
                           surface);
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE*) override {
        if (!surface || width == 0 || height == 0 || width > kMaxTextureSize ||
            height > kMaxTextureSize || !IsTextureFormat(format))
            return D3DERR_INVALIDCALL;
        return MakeSurface(width, height, format, 0, pool, true, surface);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE*) override {
        if (!texture || edge == 0 || edge > kMaxTextureSize ||
            !TextureUsageFits(usage, format, pool))
            return D3DERR_INVALIDCALL;
        auto* created = new MemoryCubeTexture(this, edge, levels, usage, format, pool);
        GiveGlTexture(created->Store());
        *texture = created;
        return D3D_OK;
    }

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override {
        if (!declaration || DeclarationLength(elements) < 0) return D3DERR_INVALIDCALL;
        *declaration = new MemoryVertexDeclaration(this, elements);
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        if (declaration && !dynamic_cast<MemoryVertexDeclaration*>(declaration))
            return D3DERR_INVALIDCALL;
        if (declaration) declaration->AddRef();
        if (state_.declaration) state_.declaration->Release();
        state_.declaration = declaration;
        // Setting a null declaration leaves the vertex format as it is, while a real one clears
        // it.
        if (declaration) state_.fvf = 0;
        return D3D_OK;
    }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override {
        if (!declaration) return D3DERR_INVALIDCALL;
        *declaration = state_.declaration;
        if (*declaration) (*declaration)->AddRef();
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override {
        if (indices && !dynamic_cast<GlIndexBuffer*>(indices)) return D3DERR_INVALIDCALL;
        if (indices) indices->AddRef();
        if (state_.indices) state_.indices->Release();
        state_.indices = indices;
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT, UINT,
                                 UINT startIndex, UINT count) override {
        auto* buffer = static_cast<GlVertexBuffer*>(state_.stream);
        auto* indices = static_cast<GlIndexBuffer*>(state_.indices);
        // Here the result is the number of indices: four triangles of a list take 12.
        const UINT indexCount = VertexCount(type, count);
        if (!buffer || !indices || indexCount == 0 || state_.streamStride == 0)
            return D3DERR_INVALIDCALL;
        const UINT indexBytes = indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
        // Checked in 64 bits. With 16-bit indices, starting at index 6 and reading 12 of them
        // needs (6 + 12) * 2 = 36 bytes.
        if ((static_cast<uint64_t>(startIndex) + indexCount) * indexBytes >
            indices->Buffer().Length())
            return D3DERR_INVALIDCALL;
        // The stream offset goes into the vertex pointers, while baseVertex is left to OpenGL,
        // which adds it to each index it fetches.
        const IndexedDraw indexed{indices->Buffer().Name(), indexBytes, startIndex, baseVertex};
        return Draw(type, indexCount, buffer->Buffer().Name(), state_.streamOffset,
                    state_.streamStride, &indexed);
    }
    HRESULT SetScissorRect(const RECT* rect) override {
        if (!rect || rect->left > rect->right || rect->top > rect->bottom)
            return D3DERR_INVALIDCALL;
        state_.scissor = *rect;
        return D3D_OK;
    }
    HRESULT GetScissorRect(RECT* rect) override {
        if (!rect) return D3DERR_INVALIDCALL;
        *rect = state_.scissor;
        return D3D_OK;
    }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override {
        if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT)
            return D3DERR_NOTAVAILABLE;
        // A null pointer only asks whether the type is supported, so success comes back without a
        // query being made.
        if (query) *query = new GlQuery(this, type, MakeCurrentOf);
        return D3D_OK;
    }
    // OpenGL keeps managed textures and buffers itself: nothing to drop here.
    HRESULT EvictManagedResources() override { return D3D_OK; }

    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE*) override {
        if (!ValidIndexBufferRequest(length, format, buffer)) return D3DERR_INVALIDCALL;
        *buffer = new GlIndexBuffer(this, length, usage, format, pool, MakeCurrentOf, this);
        return D3D_OK;
    }

    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        return CopyConstants(vertexConstants_, kVertexShaderConstants, start, data, count, true);
    }
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override {
        return CopyConstants(vertexConstants_, kVertexShaderConstants, start, data, count, false);
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        return CopyConstants(pixelConstants_, kPixelShaderConstants, start, data, count, true);
    }
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override {
        return CopyConstants(pixelConstants_, kPixelShaderConstants, start, data, count, false);
    }

    // EffectHost
    void SetEffectPass(EffectPass* pass) override { effectPass_ = pass; }
    EffectPass* GetEffectPass() const override { return effectPass_; }
    // Gives an effect the device's context before it makes OpenGL calls of its own.
    bool PrepareOpenGL() override {
        MakeCurrent();
        return true;
    }
    void NoteEffectCall(const std::string&) override {}
    bool NotesEffectCalls() const override { return false; }

    HRESULT CheckTextureRequirements(UINT* width, UINT* height, UINT* levels, DWORD,
                                     D3DFORMAT* format, D3DPOOL) override {
        // A null pointer, zero and 0xFFFFFFFF all mean "no wish", and each side then becomes 256
        // on its own: a width of 512 with no height gives 512x256. Larger sizes are cut to
        // kMaxTextureSize.
        UINT w = width && *width && *width != 0xFFFFFFFFu ? *width : 256;
        UINT h = height && *height && *height != 0xFFFFFFFFu ? *height : 256;
        w = std::min(w, kMaxTextureSize);
        h = std::min(h, kMaxTextureSize);
        if (width) *width = w;
        if (height) *height = h;
        if (levels) {
            // The full chain is worked out from the corrected size, so a level count asked for
            // with a larger size is cut to what the texture can have.
            const UINT full = FullChainLevels(w, h);
            *levels = *levels == 0 || *levels == 0xFFFFFFFFu ? full : std::min(*levels, full);
        }
        if (format && !IsTextureFormat(*format)) *format = D3DFMT_A8R8G8B8;
        return D3D_OK;
    }

  protected:
    ~GlDevice() override {
        // The device's references go first, while the context still exists, because releasing the
        // last one deletes OpenGL objects.
        state_.ReleaseBindings();
        Hold(colorTarget_, nullptr);
        Hold(depthTarget_, nullptr);
        MakeCurrent();
        DestroyTarget();
        DeleteCounted(GlObjectKind::kFramebuffer, &targetFbo_);
        DeleteCounted(GlObjectKind::kBuffer, &vbo_);
        glDeleteVertexArrays(1, &vao_);
        // Counts off one for each program that was made. If Initialise stopped at the second
        // program, program_ and modulateProgram_ are set and diffuseProgram_ is zero, so this
        // gives -2. glDeleteProgram ignores a zero name.
        CountGlObject(GlObjectKind::kProgram, -long{program_ != 0} - long{modulateProgram_ != 0} -
                                                  long{diffuseProgram_ != 0});
        glDeleteProgram(program_);
        glDeleteProgram(modulateProgram_);
        glDeleteProgram(diffuseProgram_);
        // Detaches the context from the thread before deleting it. Buffers destroyed later find no
        // current context and skip their OpenGL calls.
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }

  private:
    static HRESULT CopyConstants(float* registers, UINT limit, UINT start, const float* data,
                                 UINT count, bool set) {
        // start and count are in registers of four floats. Comparing count with what is left after
        // start avoids an overflowing sum.
        if (!data || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
        // One register takes 16 bytes: start 8 and count 2 copy floats 32 to 39. The reading
        // direction casts const away, because both directions share one parameter; the getters
        // pass memory that may be written.
        if (set)
            std::memcpy(registers + size_t{start} * 4, data, size_t{count} * 16);
        else
            std::memcpy(const_cast<float*>(data), registers + size_t{start} * 4, size_t{count} * 16);
        return D3D_OK;
    }

    static bool IsBackBufferFormat(D3DFORMAT format) {
        return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ||
               format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
               format == D3DFMT_A1R5G5B5;
    }

    void MakeCurrent() {
        // Switching contexts is costly, so it is done only when another one, or none, is current.
        if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
    }
    // The form of MakeCurrent that buffers and queries keep as a plain function pointer, with the
    // device as its argument.
    static void MakeCurrentOf(void* device) { static_cast<GlDevice*>(device)->MakeCurrent(); }

    // Replaces a held surface. The new one gains its reference first, so holding the surface
    // already in the slot does not destroy it; null just empties the slot.
    static void Hold(IDirect3DSurface9*& slot, IDirect3DSurface9* surface) {
        if (surface) surface->AddRef();
        if (slot) slot->Release();
        slot = surface;
    }

    // Render targets live in the default pool; depth formats only as depth-stencil textures.
    static bool TextureUsageFits(DWORD usage, D3DFORMAT format, D3DPOOL pool) {
        // A format OpenGL has no counterpart for is refused whatever the usage. Without a target
        // usage, depth formats are refused as well.
        GlFormat gl{};
        if (!GlFormatOf(format, &gl)) return false;
        if (usage & D3DUSAGE_RENDERTARGET)
            return pool == D3DPOOL_DEFAULT && IsRenderTargetFormat(format);
        if (usage & D3DUSAGE_DEPTHSTENCIL) return pool == D3DPOOL_DEFAULT && gl.depth;
        return !gl.depth;
    }

    void GiveGlTexture(TextureStore& store) {
        MakeCurrent();
        GLuint name = 0;
        glGenTextures(1, &name);
        // Adds the store's size to the tally; DeleteTextureName later subtracts the same figure.
        CountGlObject(GlObjectKind::kTexture, 1, store.Bytes());
        store.deviceName = name;
        store.destroyName = DeleteTextureName;
        // Lets the store fetch pixels that were drawn on the GPU. The function holds this device's
        // pointer, so it can be called only while the device lives.
        store.readBack = [this](TextureStore& s) {
            MakeCurrent();
            ReadBackStore(s);
        };
    }

    HRESULT MakeSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                        bool lockable, IDirect3DSurface9** surface) {
        const HRESULT hr =
            MakeStandaloneSurface(this, width, height, format, usage, pool, lockable, surface);
        // On success the new surface has a store, and that store needs its OpenGL name before the
        // surface can serve as a target. On failure the surface pointer is not touched.
        if (SUCCEEDED(hr)) GiveGlTexture(*static_cast<MemorySurface*>(*surface)->Store());
        return hr;
    }

    DrawTarget CurrentTarget() {
        D3DSURFACE_DESC desc{};
        // The window flag is passed on only for the back buffer: a texture target is drawn top row
        // first even while inWindow_ is true.
        if (colorTarget_ && SUCCEEDED(colorTarget_->GetDesc(&desc)))
            return DrawTarget{desc.Width, desc.Height, desc.Format};
        return DrawTarget{parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                          parameters_.BackBufferFormat, inWindow_};
    }

    // True when the back buffer can be the window's own framebuffer: its size and 8-bit colour
    // without alpha, no automatic depth buffer (the window has none to share with texture
    // targets), and a way to put the clip-space origin at the upper left.
    bool WindowCanHoldBackBuffer() {
        // The cheap conditions come first. Clip control is needed because without it a picture
        // drawn into the window would be upside down.
        if (!clipControl_ || parameters_.BackBufferFormat != D3DFMT_X8R8G8B8 ||
            parameters_.EnableAutoDepthStencil || parameters_.MultiSampleType != D3DMULTISAMPLE_NONE)
            return false;
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(window_, &width, &height);
        if (static_cast<UINT>(width) != parameters_.BackBufferWidth ||
            static_cast<UINT>(height) != parameters_.BackBufferHeight)
            return false;
        // The bit sizes are asked of the bound framebuffer, so the window's is bound for the query
        // and fbo_ afterwards.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint bits[4] = {};
        const GLenum sizes[4] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,
                                 GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
        for (int i = 0; i < 4; ++i)
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, sizes[i], &bits[i]);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        // If the query raised an error, the sizes mean nothing and the answer is no. The window
        // must have no alpha bits, just as X8R8G8B8 has no alpha.
        return glGetError() == GL_NO_ERROR && bits[0] == 8 && bits[1] == 8 && bits[2] == 8 &&
               bits[3] == 0;
    }

    // Moves the back buffer from the window into its framebuffer object, picture and all.
    void LeaveWindow() {
        const GLint w = static_cast<GLint>(parameters_.BackBufferWidth);
        const GLint h = static_cast<GLint>(parameters_.BackBufferHeight);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Reads the picture being drawn, not the one on show.
        glReadBuffer(GL_BACK);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
        glDisable(GL_SCISSOR_TEST);
        // The window's rows run bottom up and those of the framebuffer object top down, so the
        // target runs from h to 0. Same size and GL_NEAREST: the pixels are copied unchanged.
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        inWindow_ = false;
    }

    void SetClipOrigin(bool upperLeft) {
        // Does nothing when the origin is right already. Without clip control it stays at OpenGL's
        // lower left, which is what framebuffer objects use here.
        if (!clipControl_ || upperLeft == upperLeftOrigin_) return;
        clipControl_(upperLeft ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        upperLeftOrigin_ = upperLeft;
    }

    // Binds the framebuffer of the current colour and depth targets: the back buffer's own, or
    // one whose attachments follow the targets.
    void BindTarget() {
        MakeCurrent();
        auto* color = static_cast<MemorySurface*>(colorTarget_);
        auto* depth = static_cast<MemorySurface*>(depthTarget_);
        TextureStore* colorStore = color ? color->Store() : nullptr;
        TextureStore* depthStore = depth ? depth->Store() : nullptr;
        // Neither target has a texture, so the back buffer's own framebuffer serves, with its
        // automatic depth buffer attached. In the window the clip origin moves to the upper left.
        if (!colorStore && !depthStore) {
            glBindFramebuffer(GL_FRAMEBUFFER, inWindow_ ? 0 : fbo_);
            SetClipOrigin(inWindow_);
            return;
        }
        // A depth texture under the back buffer's colour needs the colour in a renderbuffer.
        if (inWindow_ && !colorStore) LeaveWindow();
        // Targets in a framebuffer object use the lower-left origin, whose first row in memory is
        // the top row of the picture.
        SetClipOrigin(false);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
        if (colorStore) {
            glActiveTexture(GL_TEXTURE0);
            BindStoreAsTarget(*colorStore);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                   GlImageTarget(*colorStore, color->Face()),
                                   colorStore->deviceName, static_cast<GLint>(color->MipLevel()));
        } else {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      colorBuffer_);
        }
        // targetFbo_ is shared by the various texture targets, so the depth attachment of the
        // previous one is removed first. This point covers both depth and stencil; a leftover of
        // another size could spoil the new combination.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (depthStore) {
            // The attachment point has to fit the texture's format: a combined format goes to
            // depth and stencil together, a pure depth format to depth alone.
            GlFormat gl{};
            GlFormatOf(depthStore->Format(), &gl);
            glActiveTexture(GL_TEXTURE0);
            BindStoreAsTarget(*depthStore);
            glFramebufferTexture2D(GL_FRAMEBUFFER,
                                   gl.format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                 : GL_DEPTH_ATTACHMENT,
                                   GL_TEXTURE_2D, depthStore->deviceName, 0);
        } else if (autoDepthBound_ && depthBuffer_) {
            // The same three formats as in ApplyParameters; the two lists must agree, since that
            // one chose the storage attached here.
            const bool stencil = parameters_.AutoDepthStencilFormat == D3DFMT_D24S8 ||
                                 parameters_.AutoDepthStencilFormat == D3DFMT_D15S1 ||
                                 parameters_.AutoDepthStencilFormat == D3DFMT_D24X4S4;
            glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                      stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                      GL_RENDERBUFFER, depthBuffer_);
        }
    }

    // After a clear or a draw: textures drawn into hold newer pixels than their memory copy.
    void MarkTargetsDrawn() {
        for (IDirect3DSurface9* target : {colorTarget_, depthTarget_}) {
            auto* surface = static_cast<MemorySurface*>(target);
            // Surfaces without a store have no memory copy that could fall behind.
            if (!surface || !surface->Store()) continue;
            // Two separate notes: the memory copy is older than the texture, and the smaller
            // levels no longer match the one drawn into.
            surface->Store()->deviceNewer = true;
            surface->Store()->mipsStale = true;
        }
    }

    // Removes only what depends on the back buffer's size. targetFbo_ is made once in Initialise
    // and survives a reset.
    void DestroyTarget() {
        DeleteCounted(GlObjectKind::kFramebuffer, &fbo_);
        DeleteCounted(GlObjectKind::kRenderbuffer, &colorBuffer_);
        DeleteCounted(GlObjectKind::kRenderbuffer, &depthBuffer_);
    }

    // Returns a pointer into state_, so SetTransform can write through it and GetTransform read
    // through it.
    D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE type) {
        switch (type) {
            case D3DTS_WORLD: return &state_.world;
            case D3DTS_VIEW: return &state_.view;
            case D3DTS_PROJECTION: return &state_.projection;
            default: return nullptr;
        }
    }

    void ReadBack(PixelLevel& level) {
        MakeCurrent();
        GlFormat gl{};
        GlFormatOf(parameters_.BackBufferFormat, &gl);
        const UINT bpp = D3DFormatBytesPerPixel(parameters_.BackBufferFormat);
        level.width = parameters_.BackBufferWidth;
        level.height = parameters_.BackBufferHeight;
        // Rounds the row up to a multiple of four, as GL_PACK_ALIGNMENT makes glReadPixels do. A
        // 16-bit row of 641 pixels has 1282 bytes and a pitch of 1284.
        level.pitch = (level.width * bpp + 3) & ~3u;
        level.bytes.assign(static_cast<size_t>(level.pitch) * level.height, 0);
        if (!inWindow_) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
            glReadPixels(0, 0, static_cast<GLsizei>(level.width),
                         static_cast<GLsizei>(level.height), gl.format, gl.type,
                         level.bytes.data());
            return;
        }
        // The window's rows run bottom up.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height),
                     gl.format, gl.type, level.bytes.data());
        std::vector<uint8_t> row(level.pitch);
        // Swaps rows from the outside in, until the two indices meet; with an odd height the
        // middle row stays where it is.
        for (UINT top = 0, bottom = level.height - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = level.bytes.data() + size_t{top} * level.pitch;
            uint8_t* b = level.bytes.data() + size_t{bottom} * level.pitch;
            std::memcpy(row.data(), a, level.pitch);
            std::memcpy(a, b, level.pitch);
            std::memcpy(b, row.data(), level.pitch);
        }
    }

    // What an indexed draw needs beyond a plain one; Draw gets a null pointer when there are no
    // indices.
    struct IndexedDraw {
        GLuint buffer;
        UINT indexBytes;
        UINT startIndex;
        int baseVertex;
    };

    // Draws count vertices (or indices) from the buffer object, whose first vertex starts at
    // offset bytes.
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT count, GLuint buffer, uint64_t offset, UINT stride,
                 const IndexedDraw* indexed) {
        const VertexLayout layout = state_.Layout();
        // A layout without a position cannot be drawn, and a stride shorter than the layout would
        // make vertices read into their neighbours.
        if (layout.position < 0 || stride < layout.stride) return D3DERR_INVALIDCALL;
        // Taken before BindTarget, which may move the back buffer out of the window when a depth
        // texture is bound.
        const DrawTarget target = CurrentTarget();
        BindTarget();
        // The two special programs serve draws whose state fits them, the first taking precedence;
        // program_ takes the rest.
        GLuint program = GlModulateProgramFits(state_, target)  ? modulateProgram_
                         : GlDiffuseProgramFits(state_, target) ? diffuseProgram_
                                                                : program_;
        if (effectPass_) {
            // The pass puts its own program in use and binds its stages' textures.
            const EffectDrawContext context{&state_, &layout, vertexConstants_, pixelConstants_};
            // Zero means the pass could not prepare, and the draw is given up before any geometry
            // is sent.
            program = effectPass_->PrepareDraw(context);
            if (!program) return D3DERR_INVALIDCALL;
        }
        glUseProgram(program);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        const auto at = [offset](int field) {
            // With a buffer bound, OpenGL takes this pointer as a byte offset: with a start of 80,
            // a field at byte 12 of the vertex gives 92.
            return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + field));
        };
        glEnableVertexAttribArray(0);
        // Transformed vertices have a fourth float after x, y and z, which the shader needs as
        // well.
        glVertexAttribPointer(0, layout.preTransformed ? 4 : 3, GL_FLOAT, GL_FALSE,
                              static_cast<GLsizei>(stride), at(layout.position));
        if (layout.diffuse >= 0) {
            glEnableVertexAttribArray(1);
            // D3DCOLOR's bytes are B, G, R, A.
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE,
                                  static_cast<GLsizei>(stride), at(layout.diffuse));
        } else {
            glDisableVertexAttribArray(1);
        }
        if (layout.texcoord0 >= 0) {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, static_cast<GLint>(layout.texcoord0Floats), GL_FLOAT,
                                  GL_FALSE, static_cast<GLsizei>(stride), at(layout.texcoord0));
        } else {
            glDisableVertexAttribArray(2);
            // A disabled attribute reads one constant value for all vertices; this sets it to the
            // origin, with 1 as the last component.
            glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        // Normal and specular colour reach effect programs by their usage locations.
        if (layout.normal >= 0) {
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                  at(layout.normal));
        } else {
            glDisableVertexAttribArray(3);
        }
        if (layout.specular >= 0) {
            glEnableVertexAttribArray(4);
            glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE,
                                  static_cast<GLsizei>(stride), at(layout.specular));
        } else {
            glDisableVertexAttribArray(4);
        }
        // Without an effect the device binds the stage's texture itself. Doing it for an effect
        // too would disturb the bindings the pass has just made.
        if (!effectPass_) BindStageTexture(program, state_);
        ApplyDrawStates(program, state_, target, depthTarget_ != nullptr || autoDepthBound_, layout);
        if (indexed) {
            // The index buffer binding belongs to the vertex array object, so it is made after
            // vao_ is bound.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexed->buffer);
            glDrawElementsBaseVertex(
                GlPrimitive(type), static_cast<GLsizei>(count),
                indexed->indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                reinterpret_cast<const void*>(
                    static_cast<uintptr_t>(indexed->startIndex) * indexed->indexBytes),
                indexed->baseVertex);
        } else {
            // Starts at vertex 0, because the vertex pointers already contain the offset of the
            // first one.
            glDrawArrays(GlPrimitive(type), 0, static_cast<GLsizei>(count));
        }
        MarkTargetsDrawn();
        return D3D_OK;
    }

    // A presentation interval other than "immediate" waits for the display's next frame. Where
    // the swap does not wait itself (no vertical blank, as on a virtual X server), a swap
    // follows the one before by most of a display frame at the earliest; a swap that does wait
    // is already that late, so this never halves its rate.
    void PaceToDisplay() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (parameters_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE) {
            // Still noted, so that the time is current should a reset switch to a waiting
            // interval.
            lastSwap_ = now;
            return;
        }
        SDL_DisplayMode mode{};
        // A full-screen device goes by the rate it asked for, a windowed one by the display's. If
        // neither is known, or the figure is above 1000, 60 is used; this also keeps zero out of
        // the division below.
        int rate = parameters_.Windowed ? 0 : static_cast<int>(parameters_.FullScreen_RefreshRateInHz);
        if (rate <= 0 && SDL_GetWindowDisplayMode(window_, &mode) == 0) rate = mode.refresh_rate;
        if (rate <= 0 || rate > 1000) rate = 60;
        // 95 percent of a frame: at 60 Hz that is 15833 microseconds, against about 16667 for the
        // whole frame.
        const auto earliest = lastSwap_ + std::chrono::microseconds(950000 / rate);
        if (now < earliest) std::this_thread::sleep_until(earliest);
        // Stores the planned time and not the time of waking, so a sleep that runs over does not
        // push the later frames back.
        lastSwap_ = std::max(now, earliest);
    }

    SDL_Window* window_;
    std::chrono::steady_clock::time_point lastSwap_{};
    HWND hwnd_;
    // Owned by the device; the calls that use OpenGL make it current first.
    SDL_GLContext context_;
    // vbo_ receives the vertices of DrawPrimitiveUP; other draws bind the buffer object of the
    // stream.
    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
    GLuint modulateProgram_ = 0;
    GLuint diffuseProgram_ = 0;
    // The back buffer in its own framebuffer object. It exists even while inWindow_ is true, so
    // that LeaveWindow has somewhere to copy the picture.
    GLuint fbo_ = 0, colorBuffer_ = 0, depthBuffer_ = 0;
    GLuint targetFbo_ = 0;  // draws into textures
    using ClipControlFn = void (*)(GLenum, GLenum);
    ClipControlFn clipControl_ = nullptr;
    bool inWindow_ = false;         // the back buffer is the window's own framebuffer
    bool upperLeftOrigin_ = false;  // the clip-space origin in use
    IDirect3DSurface9* colorTarget_ = nullptr;  // held; null: the back buffer
    IDirect3DSurface9* depthTarget_ = nullptr;  // held; null: the automatic one or none
    // True while the automatic depth buffer is the current one; it says nothing when depthTarget_
    // is set.
    bool autoDepthBound_ = false;
    D3DPRESENT_PARAMETERS parameters_{};
    // Holds references to the bound textures, buffers, indices and declaration. ReleaseBindings
    // gives them up and has to run before the state is replaced.
    DeviceState state_;
    bool inScene_ = false;
    // Set by the effect for the draws of its pass; the device neither holds nor frees it.
    EffectPass* effectPass_ = nullptr;
    // Four floats for each register. They are handed to the effect's pass at a draw; the device's
    // own programs are not given them here.
    float vertexConstants_[kVertexShaderConstants * 4] = {};
    float pixelConstants_[kPixelShaderConstants * 4] = {};
};

HRESULT GlDevice::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    return GlDeviceCaps(caps);
}

}  // namespace

namespace {

// Guards driverStrings, which device creation writes and the adapter's identifier query reads.
std::mutex driverStringsLock;
// Empty until the first device has been made. Until then FillGlAdapterIdentifier falls back to its
// generic names.
GlDriverStrings driverStrings{};

void CopyGlString(GLenum name, char* out, size_t size) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString gives null when it fails, and that becomes an empty string. Longer text is cut
    // to the size of the field and still ends in a zero.
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

GlDriverStrings GetGlDriverStrings() {
    std::lock_guard guard(driverStringsLock);
    // Returns a copy, so the caller can read it after the lock is gone.
    return driverStrings;
}

HRESULT CreateGlDevice(HWND window, const D3DPRESENT_PARAMETERS& parameters,
                       IDirect3DDevice9** device) {
    SDL_Window* native = kivo::GetSdlWindow(window);
    if (!native) return D3DERR_NOTAVAILABLE;
    // The attributes apply to contexts created afterwards, so they have to be set before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(native);
    if (!context) {
        std::fprintf(stderr, "d3d9: no OpenGL 3.3 context: %s\n", SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    {
        std::lock_guard guard(driverStringsLock);
        // Only the first device fills the strings. This has to come after the context is made,
        // since glGetString needs a current one.
        if (!driverStrings.renderer[0]) {
            CopyGlString(GL_RENDERER, driverStrings.renderer, sizeof driverStrings.renderer);
            CopyGlString(GL_VENDOR, driverStrings.vendor, sizeof driverStrings.vendor);
            CopyGlString(GL_VERSION, driverStrings.version, sizeof driverStrings.version);
        }
    }
    auto* created = new GlDevice(native, window, context);
    const HRESULT hr = created->Initialise(parameters);
    if (FAILED(hr)) {
        // The release destroys the half-made device, and its destructor deletes the context, so
        // nothing else is cleaned up here. The caller's pointer is left untouched.
        created->Release();
        return hr;
    }
    *device = created;
    return D3D_OK;
}

}  // namespace kivo::d3d
