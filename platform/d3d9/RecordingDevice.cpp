// The recording adapter and device: answers from a configuration, resources in memory, a log of
// every device call, and injected losses and reset failures.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/D3DLocal.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/d3d9/D3DXEffectHost.h"

namespace kivo::d3d {
namespace {

// Formats one piece of a log line. vsnprintf stops at the buffer's size, so text beyond 255
// characters is cut off instead of overrunning. The arguments pass through C varargs, so each must
// be a plain value that matches its format specifier.
std::string Line(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

bool Contains(const std::vector<D3DFORMAT>& list, D3DFORMAT format) {
    return std::find(list.begin(), list.end(), format) != list.end();
}

// Queries answer at once: events are done, occlusion counts the configured samples.
class RecordingQuery : public RefCounted<IDirect3DQuery9> {
  public:
    // The query holds a reference to its device, so the device outlives every query made from it;
    // the destructor gives the reference back.
    RecordingQuery(IDirect3DDevice9* device, D3DQUERYTYPE type, DWORD samples)
        : device_(device), type_(type), samples_(samples) {
        device_->AddRef();
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        // The caller receives a reference of its own and has to release it.
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }
    D3DQUERYTYPE GetType() override { return type_; }
    DWORD GetDataSize() override { return sizeof(DWORD); }
    // Moves the query between its states: BEGIN opens it and drops an earlier result, END makes
    // the result ready. With both flags in one call the END part runs last, so the query finishes
    // as ended.
    HRESULT Issue(DWORD flags) override {
        if (flags & D3DISSUE_BEGIN) {
            // Only occlusion queries span a range of draws; an event is just ended, so a BEGIN for
            // it is refused before any state changes.
            if (type_ != D3DQUERYTYPE_OCCLUSION) return D3DERR_INVALIDCALL;
            begun_ = true;
            ended_ = false;
        }
        if (flags & D3DISSUE_END) {
            begun_ = false;
            ended_ = true;
        }
        return D3D_OK;
    }
    HRESULT GetData(void* data, DWORD size, DWORD) override {
        // A query still open is an error, while one that was never issued reports S_FALSE, the
        // answer for data that is not ready.
        if (!ended_) return begun_ ? D3DERR_INVALIDCALL : S_FALSE;
        // A null pointer asks only whether the result is there, so the size matters only when
        // there is somewhere to write.
        if (data && size < sizeof(DWORD)) return D3DERR_INVALIDCALL;
        // An event that has ended reads as TRUE. The occlusion count is the number given at
        // construction, whatever was drawn between BEGIN and END.
        const DWORD value = type_ == D3DQUERYTYPE_OCCLUSION ? samples_ : TRUE;
        if (data) std::memcpy(data, &value, sizeof value);
        return D3D_OK;
    }

  protected:
    ~RecordingQuery() override { device_->Release(); }

  private:
    IDirect3DDevice9* device_;
    D3DQUERYTYPE type_;
    DWORD samples_;
    bool begun_ = false, ended_ = false;
};

// A device that draws nothing. Each call checks its arguments, updates the state in state_ or
// creates a resource in memory, and usually ends in Log, which notes the call and hands the result
// back. Several getters return early on bad arguments without a log line. Loss is simulated with
// lost_, notReset_ and lostReports_, which InjectLoss sets and a successful Reset clears. One
// object also serves as the test control, the texture requirement check and the effect host, so
// all of them see the same state and log.
class RecordingDevice : public RefCounted<IDirect3DDevice9>,
                        public TextureRequirements,
                        public RecordingControl,
                        public EffectHost {
  public:
    RecordingDevice(const VirtualAdapter& adapter, const D3DPRESENT_PARAMETERS& parameters)
        : adapter_(adapter), parameters_(parameters) {
        // ResetState reads parameters_ and looks at depthTarget_, so it runs in the body, once the
        // initialisers have set both.
        ResetState();
    }
    RecordingDevice(const VirtualAdapter& adapter, const D3DPRESENT_PARAMETERS& parameters,
                    const D3DDEVICE_CREATION_PARAMETERS& creation)
        : RecordingDevice(adapter, parameters) {
        // A delegating constructor cannot initialise members as well, so the creation parameters
        // are assigned afterwards.
        creation_ = creation;
    }

    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) override {
        if (!out) return Log(D3DERR_INVALIDCALL, "GetCreationParameters()");
        *out = creation_;
        return Log(D3D_OK, "GetCreationParameters()");
    }

    // RecordingControl
    void InjectLoss(int lostReports) override {
        // With a count of 2, TestCooperativeLevel answers D3DERR_DEVICELOST twice and
        // D3DERR_DEVICENOTRESET from the third call on, until a reset succeeds. With 0 the device
        // can be reset at once.
        lost_ = true;
        notReset_ = true;
        lostReports_ = lostReports;
    }
    void FailResets(int count, HRESULT result) override {
        // Only resets that pass the other checks use up the count, so a call refused for a
        // leftover resource does not consume an injected failure.
        failResets_ = count;
        failResult_ = result;
    }
    // Returns the live log, not a copy: later calls append to it and may invalidate iterators or
    // references to its lines.
    const std::vector<std::string>& CallLog() const override { return log_; }
    void ClearCallLog() override { log_.clear(); }
    // Turning logging off keeps the lines already noted; it only stops new ones.
    void KeepCallLog(bool keep) override { logging_ = keep; }
    D3DPRESENT_PARAMETERS PresentParameters() const override { return parameters_; }

    HRESULT TestCooperativeLevel() override {
        HRESULT hr = D3D_OK;
        // Each poll uses up one lost report. Once they are gone, notReset_ decides the answer, and
        // it stays set until Reset succeeds, so polling alone never brings the device back to
        // D3D_OK.
        if (lost_ && lostReports_ > 0) {
            --lostReports_;
            hr = D3DERR_DEVICELOST;
        } else if (notReset_) {
            lost_ = false;
            hr = D3DERR_DEVICENOTRESET;
        }
        return Log(hr, "TestCooperativeLevel()");
    }

    // Checks in a fixed order: bad arguments, leftover resources or an open scene first, then a
    // loss still being reported, then an injected failure, and only then success. A failed reset
    // leaves parameters_ as they were, but the bindings dropped at the top are not restored.
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
        HRESULT hr = D3D_OK;
        // The device's own references go first: only what the application still holds of the
        // default pool stops a reset.
        if (parameters && !inScene_) {
            state_.ReleaseBindings();
            if (depthTarget_) depthTarget_->Release();
            depthTarget_ = nullptr;
        }
        // The count is taken after the device has let go of its own references; counted earlier, a
        // default-pool texture that was still bound would block the reset even though the
        // application had released it.
        if (!parameters || DefaultPoolResources(this) > 0 || inScene_)
            hr = D3DERR_INVALIDCALL;
        else if (lost_ && lostReports_ > 0)
            hr = D3DERR_DEVICELOST;
        else if (failResets_ > 0) {
            --failResets_;
            hr = failResult_;
            // After an injected failure the device is marked as needing a reset, even if it was
            // not lost before, so Present fails and TestCooperativeLevel asks for another reset.
            notReset_ = true;
        } else {
            // The new parameters go in before ResetState, which takes the viewport and scissor
            // sizes from them. Shader constants and the current effect pass are not touched by a
            // reset.
            parameters_ = *parameters;
            lost_ = notReset_ = false;
            ResetState();
        }
        return Log(hr, "Reset(%ux%u, %u, windowed %d)", parameters ? parameters->BackBufferWidth : 0,
                   parameters ? parameters->BackBufferHeight : 0,
                   parameters ? static_cast<UINT>(parameters->BackBufferFormat) : 0u,
                   parameters ? parameters->Windowed : 0);
    }

    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        // A loss takes precedence over an open scene. Present does not use up a lost report; only
        // TestCooperativeLevel counts them down.
        return Log(lost_ || notReset_ ? D3DERR_DEVICELOST : inScene_ ? D3DERR_INVALIDCALL : D3D_OK,
                   "Present()");
    }

    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                          IDirect3DSurface9** surface) override {
        if (swapChain != 0 || index != 0 || !surface)
            return Log(D3DERR_INVALIDCALL, "GetBackBuffer()");
        // A successful call leaves two lines in the log, this one and the one from
        // GetRenderTarget, which does the work.
        Log(D3D_OK, "GetBackBuffer()");
        return GetRenderTarget(0, surface);
    }

    // Makes a new surface on each call, described by the back buffer's size and format, even after
    // SetRenderTarget was given another target. Two calls therefore return different pointers, and
    // code must not compare them to find out which target is set.
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        if (index != 0 || !surface) return Log(D3DERR_INVALIDCALL, "GetRenderTarget(%u)", index);
        const D3DSURFACE_DESC desc{parameters_.BackBufferFormat, D3DRTYPE_SURFACE,
                                   D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
                                   parameters_.BackBufferWidth, parameters_.BackBufferHeight};
        *surface = new MemorySurface(this, desc, [desc](PixelLevel& level) {
            level.width = desc.Width;
            level.height = desc.Height;
            // Rows are padded to a multiple of 4 bytes: 5 pixels of 2 bytes take 10 bytes and get
            // a pitch of 12.
            level.pitch = (desc.Width * D3DFormatBytesPerPixel(desc.Format) + 3) & ~3u;
            level.bytes.assign(static_cast<size_t>(level.pitch) * desc.Height, 0);
        });
        return Log(D3D_OK, "GetRenderTarget(%u)", index);
    }

    // A windowed device shares the desktop's mode; a full-screen one reports the mode it was
    // created or last reset with, including a refresh rate of 0 if that was asked for.
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
        if (swapChain != 0 || !mode) return Log(D3DERR_INVALIDCALL, "GetDisplayMode()");
        *mode = parameters_.Windowed
                    ? adapter_.desktop
                    : D3DDISPLAYMODE{parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                                     parameters_.FullScreen_RefreshRateInHz,
                                     parameters_.BackBufferFormat};
        return Log(D3D_OK, "GetDisplayMode()");
    }

    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        if (!caps) return Log(D3DERR_INVALIDCALL, "GetDeviceCaps()");
        *caps = adapter_.caps;
        return Log(D3D_OK, "GetDeviceCaps()");
    }

    HRESULT BeginScene() override {
        // Scenes do not nest: a second BeginScene fails and leaves the first one open.
        const HRESULT hr = inScene_ ? D3DERR_INVALIDCALL : D3D_OK;
        if (SUCCEEDED(hr)) inScene_ = true;
        return Log(hr, "BeginScene()");
    }
    HRESULT EndScene() override {
        const HRESULT hr = inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
        inScene_ = false;
        return Log(hr, "EndScene()");
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        // The count and the pointer must agree: no rectangles with a null pointer clears the whole
        // target, while a count without an array, or an array with a count of 0, is refused.
        return Log((count > 0) != (rects != nullptr) ? D3DERR_INVALIDCALL : D3D_OK,
                   "Clear(%u, 0x%x, 0x%08x, %g, %u)", count, flags, color, z, stencil);
    }

    HRESULT SetViewport(const D3DVIEWPORT9* v) override {
        if (!v) return Log(D3DERR_INVALIDCALL, "SetViewport()");
        // The viewport is stored as given, with no check against the size of the target.
        state_.viewport = *v;
        return Log(D3D_OK, "SetViewport(%u, %u, %u, %u)", v->X, v->Y, v->Width, v->Height);
    }
    HRESULT GetViewport(D3DVIEWPORT9* v) override {
        if (!v) return D3DERR_INVALIDCALL;
        *v = state_.viewport;
        return Log(D3D_OK, "GetViewport()");
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override {
        // Transform returns null for matrices the device does not hold, so an unsupported type and
        // a null matrix fail in the same way.
        D3DMATRIX* slot = Transform(type);
        if (!slot || !matrix) return Log(D3DERR_INVALIDCALL, "SetTransform(%u)", type);
        *slot = *matrix;
        return Log(D3D_OK, "SetTransform(%u)", type);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override {
        D3DMATRIX* slot = Transform(type);
        if (!slot || !matrix) return Log(D3DERR_INVALIDCALL, "GetTransform(%u)", type);
        *matrix = *slot;
        return Log(D3D_OK, "GetTransform(%u)", type);
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        if (!material) return Log(D3DERR_INVALIDCALL, "SetMaterial()");
        state_.material = *material;
        return Log(D3D_OK, "SetMaterial()");
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override {
        // The type indexes an array directly, so this bound keeps a bad value from writing outside
        // it. The value itself is stored unchecked.
        if (type >= kRenderStateCount) return Log(D3DERR_INVALIDCALL, "SetRenderState(%u)", type);
        state_.render[type] = value;
        return Log(D3D_OK, "SetRenderState(%u, %u)", type, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) override {
        if (type >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
        *value = state_.render[type];
        return Log(D3D_OK, "GetRenderState(%u)", type);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        // Both indices are checked before the two-dimensional array is touched: eight stages, each
        // with its own row of states.
        if (stage >= 8 || type >= kTextureStageStateCount)
            return Log(D3DERR_INVALIDCALL, "SetTextureStageState(%u, %u)", stage, type);
        state_.stage[stage][type] = value;
        return Log(D3D_OK, "SetTextureStageState(%u, %u, %u)", stage, type, value);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* value) override {
        if (stage >= 8 || type >= kTextureStageStateCount || !value) return D3DERR_INVALIDCALL;
        *value = state_.stage[stage][type];
        return Log(D3D_OK, "GetTextureStageState(%u, %u)", stage, type);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        if (sampler >= 8 || type >= kSamplerStateCount)
            return Log(D3DERR_INVALIDCALL, "SetSamplerState(%u, %u)", sampler, type);
        state_.sampler[sampler][type] = value;
        return Log(D3D_OK, "SetSamplerState(%u, %u, %u)", sampler, type, value);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        if (stage >= 8) return Log(D3DERR_INVALIDCALL, "SetTexture(%u)", stage);
        // The new texture gains its reference before the old one loses its own. When the same
        // texture is set again, the other order could drop its last reference and destroy it.
        if (texture) texture->AddRef();
        if (state_.texture[stage]) state_.texture[stage]->Release();
        state_.texture[stage] = texture;
        return Log(D3D_OK, "SetTexture(%u, %s)", stage, texture ? "texture" : "null");
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
        if (stage >= 8 || !texture) return D3DERR_INVALIDCALL;
        *texture = state_.texture[stage];
        // An empty stage gives a null pointer and still succeeds, so callers must test the pointer
        // as well as the result before releasing it.
        if (*texture) (*texture)->AddRef();
        return Log(D3D_OK, "GetTexture(%u)", stage);
    }
    HRESULT SetFVF(DWORD fvf) override {
        // An FVF and a vertex declaration are alternatives. Setting one clears the other, so a
        // draw never finds two descriptions of the vertex layout.
        state_.fvf = fvf;
        if (state_.declaration) state_.declaration->Release();
        state_.declaration = nullptr;
        return Log(D3D_OK, "SetFVF(0x%x)", fvf);
    }
    HRESULT GetFVF(DWORD* fvf) override {
        if (!fvf) return D3DERR_INVALIDCALL;
        *fvf = state_.fvf;
        return Log(D3D_OK, "GetFVF()");
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override {
        // Only stream 0 is kept, so vertices split over several streams are refused here.
        if (stream != 0) return Log(D3DERR_INVALIDCALL, "SetStreamSource(%u)", stream);
        if (buffer) buffer->AddRef();
        if (state_.stream) state_.stream->Release();
        state_.stream = buffer;
        // The offset and stride are stored even with a null buffer; the draw calls test the buffer
        // alone.
        state_.streamOffset = offset;
        state_.streamStride = stride;
        return Log(D3D_OK, "SetStreamSource(%u, %s, %u, %u)", stream, buffer ? "buffer" : "null",
                   offset, stride);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        // The order matters: PrepareEffectDraw runs only when the stream and the count are good,
        // so a refused draw leaves no effect notes. It runs before Log, so the effect's notes
        // stand ahead of the draw's own line.
        const bool ok = state_.stream && VertexCount(type, count) > 0 && PrepareEffectDraw();
        return Log(ok ? D3D_OK : D3DERR_INVALIDCALL, "DrawPrimitive(%u, %u, %u)", type, start,
                   count);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                            UINT stride) override {
        // The vertices come straight from the caller, so no stream needs to be bound. The data is
        // only tested for null and is not read here.
        const bool ok = data && stride && VertexCount(type, count) > 0 && PrepareEffectDraw();
        return Log(ok ? D3D_OK : D3DERR_INVALIDCALL, "DrawPrimitiveUP(%u, %u, %u)", type, count,
                   stride);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*) override {
        // Only the two target bits choose the list of formats; other usage flags are masked out,
        // so a dynamic texture is checked against the same list as a plain one.
        const auto& accepted = FormatsFor(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
        HRESULT hr = D3D_OK;
        // The output pointer is tested first, because the success branch writes through it. On
        // failure it is left unwritten.
        if (!texture || width == 0 || height == 0 || width > adapter_.caps.MaxTextureWidth ||
            height > adapter_.caps.MaxTextureHeight || !IsTextureFormat(format) ||
            !Contains(accepted, format))
            hr = D3DERR_INVALIDCALL;
        else
            *texture = new MemoryTexture(this, width, height, levels, usage, format, pool);
        return Log(hr, "CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height, levels, usage,
                   format, pool);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE*) override {
        HRESULT hr = D3D_OK;
        if (!buffer || length == 0)
            hr = D3DERR_INVALIDCALL;
        else
            *buffer = new MemoryVertexBuffer(this, length, usage, fvf, pool);
        return Log(hr, "CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, pool);
    }

    // Targets are noted by their size only; the recording device keeps no reference to them.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        D3DSURFACE_DESC desc{};
        // Slot 0 must always have a target, while the other three can be emptied with null. In
        // that case desc stays zeroed and the log shows 0x0.
        if (index >= 4 || (index == 0 && !surface) || (surface && FAILED(surface->GetDesc(&desc))))
            return Log(D3DERR_INVALIDCALL, "SetRenderTarget(%u)", index);
        // As in Direct3D 9, setting the main target resets the viewport and scissor to cover all
        // of it, so an application has to set its own viewport after the target.
        if (index == 0) {
            state_.viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
            state_.scissor = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        }
        return Log(D3D_OK, "SetRenderTarget(%u, %ux%u)", index, desc.Width, desc.Height);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        D3DSURFACE_DESC desc{};
        if (surface && FAILED(surface->GetDesc(&desc)))
            return Log(D3DERR_INVALIDCALL, "SetDepthStencilSurface()");
        // Unlike a colour target, the depth surface is kept, because GetDepthStencilSurface has to
        // return the same pointer. The reference is taken before the old one is dropped in case
        // both are the same surface; null detaches the surface.
        if (surface) surface->AddRef();
        if (depthTarget_) depthTarget_->Release();
        depthTarget_ = surface;
        return Log(D3D_OK, "SetDepthStencilSurface(%ux%u)", desc.Width, desc.Height);
    }

    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE*) override {
        HRESULT hr = D3D_OK;
        if (!ValidIndexBufferRequest(length, format, buffer))
            hr = D3DERR_INVALIDCALL;
        else
            *buffer = new MemoryIndexBuffer(this, length, usage, format, pool);
        return Log(hr, "CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, format, pool);
    }

    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                               DWORD, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE*) override {
        HRESULT hr = D3DERR_INVALIDCALL;
        // The result starts as a failure and changes only if every check passes and the surface is
        // made. The multisample arguments are ignored.
        if (surface && width && height && width <= adapter_.caps.MaxTextureWidth &&
            height <= adapter_.caps.MaxTextureHeight &&
            Contains(FormatsFor(D3DUSAGE_RENDERTARGET), format))
            hr = MakeStandaloneSurface(this, width, height, format, D3DUSAGE_RENDERTARGET,
                                       D3DPOOL_DEFAULT, lockable != FALSE, surface);
        return Log(hr, "CreateRenderTarget(%u, %u, %u, lockable %d)", width, height, format,
                   lockable);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                      IDirect3DSurface9** surface, HANDLE*) override {
        HRESULT hr = D3DERR_INVALIDCALL;
        // The two lockable depth formats are accepted even if the adapter's depth list lacks them,
        // and they alone give a surface that can be locked.
        const bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
        if (surface && width && height && width <= adapter_.caps.MaxTextureWidth &&
            height <= adapter_.caps.MaxTextureHeight &&
            (Contains(FormatsFor(D3DUSAGE_DEPTHSTENCIL), format) || lockable))
            hr = MakeStandaloneSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL,
                                       D3DPOOL_DEFAULT, lockable, surface);
        return Log(hr, "CreateDepthStencilSurface(%u, %u, %u)", width, height, format);
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE*) override {
        HRESULT hr = D3DERR_INVALIDCALL;
        // Plain surfaces are checked for a known texture format and a size above zero, but not
        // against the adapter's limits or format lists. They are always lockable, in whatever pool
        // is asked for.
        if (surface && width && height && IsTextureFormat(format))
            hr = MakeStandaloneSurface(this, width, height, format, 0, pool, true, surface);
        return Log(hr, "CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height, format,
                   pool);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        if (!surface) return Log(D3DERR_INVALIDCALL, "GetDepthStencilSurface()");
        *surface = depthTarget_;
        if (!depthTarget_) return Log(D3DERR_NOTFOUND, "GetDepthStencilSurface()");
        depthTarget_->AddRef();
        return Log(D3D_OK, "GetDepthStencilSurface()");
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE*) override {
        const auto& accepted = FormatsFor(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
        HRESULT hr = D3D_OK;
        // A cube has one edge length for all faces, so it is compared with the texture width limit
        // alone.
        if (!texture || edge == 0 || edge > adapter_.caps.MaxTextureWidth ||
            !IsTextureFormat(format) || !Contains(accepted, format))
            hr = D3DERR_INVALIDCALL;
        else
            *texture = new MemoryCubeTexture(this, edge, levels, usage, format, pool);
        return Log(hr, "CreateCubeTexture(%u, %u, 0x%x, %u, %u)", edge, levels, usage, format,
                   pool);
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override {
        const int length = DeclarationLength(elements);
        // A negative length marks a declaration that cannot be used, and it is refused before the
        // object is built.
        if (!declaration || length < 0)
            return Log(D3DERR_INVALIDCALL, "CreateVertexDeclaration()");
        *declaration = new MemoryVertexDeclaration(this, elements);
        return Log(D3D_OK, "CreateVertexDeclaration(%d)", length);
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        if (declaration) declaration->AddRef();
        if (state_.declaration) state_.declaration->Release();
        state_.declaration = declaration;
        // Only a real declaration clears the FVF. Setting null leaves the stored value alone, so
        // an FVF that is in force survives it.
        if (declaration) state_.fvf = 0;
        return Log(D3D_OK, "SetVertexDeclaration(%s)", declaration ? "declaration" : "null");
    }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override {
        if (!declaration) return D3DERR_INVALIDCALL;
        *declaration = state_.declaration;
        if (*declaration) (*declaration)->AddRef();
        return Log(D3D_OK, "GetVertexDeclaration()");
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override {
        if (indices) indices->AddRef();
        if (state_.indices) state_.indices->Release();
        state_.indices = indices;
        return Log(D3D_OK, "SetIndices(%s)", indices ? "buffer" : "null");
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int base, UINT minIndex, UINT vertices,
                                 UINT start, UINT count) override {
        // Needs both buffers bound. The base, start and vertex range are logged but not compared
        // with the buffer sizes.
        const bool ok = state_.stream && state_.indices && VertexCount(type, count) > 0 &&
                        PrepareEffectDraw();
        return Log(ok ? D3D_OK : D3DERR_INVALIDCALL, "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)",
                   type, base, minIndex, vertices, start, count);
    }
    HRESULT SetScissorRect(const RECT* rect) override {
        if (!rect) return Log(D3DERR_INVALIDCALL, "SetScissorRect()");
        state_.scissor = *rect;
        return Log(D3D_OK, "SetScissorRect(%d, %d, %d, %d)", rect->left, rect->top, rect->right,
                   rect->bottom);
    }
    HRESULT GetScissorRect(RECT* rect) override {
        if (!rect) return D3DERR_INVALIDCALL;
        *rect = state_.scissor;
        return Log(D3D_OK, "GetScissorRect()");
    }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override {
        const auto& types = adapter_.queryTypes;
        // Support comes from the adapter's configured list, so a configuration can leave out a
        // query type to exercise the application's fallback.
        if (std::find(types.begin(), types.end(), type) == types.end())
            return Log(D3DERR_NOTAVAILABLE, "CreateQuery(%u)", type);
        // A null pointer is the usual way to ask whether a type is supported: it succeeds without
        // creating anything, and the log marks it as a probe.
        if (query) *query = new RecordingQuery(this, type, adapter_.occlusionSamples);
        return Log(D3D_OK, "CreateQuery(%u%s)", type, query ? "" : ", probe");
    }
    HRESULT EvictManagedResources() override { return Log(D3D_OK, "EvictManagedResources()"); }

    // Adjusts a requested texture to what the adapter can take, writing the results back through
    // the pointers. Any of them may be null, and that value is then not reported. It always
    // succeeds: values that do not fit are changed, not refused.
    HRESULT CheckTextureRequirements(UINT* width, UINT* height, UINT* levels, DWORD usage,
                                     D3DFORMAT* format, D3DPOOL pool) override {
        // A missing size, 0 or 0xFFFFFFFF all mean the caller has no preference, and 256 is used.
        UINT w = width && *width && *width != 0xFFFFFFFFu ? *width : 256;
        UINT h = height && *height && *height != 0xFFFFFFFFu ? *height : 256;
        // Rounds up to the next power of two: 300 x 200 becomes 512 x 256, and a size that is
        // already a power of two stays as it is.
        if (adapter_.caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
            UINT pw = 1, ph = 1;
            while (pw < w) pw <<= 1;
            while (ph < h) ph <<= 1;
            w = pw;
            h = ph;
        }
        // The square step follows the rounding, so 512 x 256 becomes 512 x 512. The adapter's
        // limits are applied after it and have the last word.
        if (adapter_.caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
        w = std::min(w, adapter_.maxTextureWidth);
        h = std::min(h, adapter_.maxTextureHeight);
        if (width) *width = w;
        if (height) *height = h;
        if (levels) {
            // The chain length is worked out from the adjusted size, not the requested one. No
            // preference gives the full chain, and a larger request is cut down to it.
            const UINT full = FullChainLevels(w, h);
            *levels = *levels == 0 || *levels == 0xFFFFFFFFu ? full : std::min(*levels, full);
        }
        if (format) {
            // An unknown format is treated as A8R8G8B8. A substitution listed in
            // textureFormatGranted wins even when the asked format is supported; without one the
            // format is kept if plain textures accept it, and otherwise becomes A8R8G8B8.
            const D3DFORMAT asked = *format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : *format;
            auto granted = adapter_.textureFormatGranted.find(asked);
            if (granted != adapter_.textureFormatGranted.end())
                *format = granted->second;
            else
                *format = Contains(FormatsFor(0), asked) ? asked : D3DFMT_A8R8G8B8;
        }
        return Log(D3D_OK, "D3DXCheckTextureRequirements(%u, %u, 0x%x, %u, %u)", w, h, usage,
                   format ? static_cast<UINT>(*format) : 0u, pool);
    }

    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        // The copy happens while the arguments to Log are worked out, so it takes place whether or
        // not logging is on.
        return Log(CopyConstants(vertexConstants_, kVertexShaderConstants, start, data, count, true),
                   "SetVertexShaderConstantF(%u, %u)", start, count);
    }
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override {
        return Log(CopyConstants(vertexConstants_, kVertexShaderConstants, start, data, count, false),
                   "GetVertexShaderConstantF(%u, %u)", start, count);
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        return Log(CopyConstants(pixelConstants_, kPixelShaderConstants, start, data, count, true),
                   "SetPixelShaderConstantF(%u, %u)", start, count);
    }
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override {
        return Log(CopyConstants(pixelConstants_, kPixelShaderConstants, start, data, count, false),
                   "GetPixelShaderConstantF(%u, %u)", start, count);
    }

    // EffectHost
    void SetEffectPass(EffectPass* pass) override { effectPass_ = pass; }
    EffectPass* GetEffectPass() const override { return effectPass_; }
    // There is no OpenGL behind this device, so the answer is the same at any time.
    bool PrepareOpenGL() override { return false; }
    void NoteEffectCall(const std::string& line) override {
        // Effect notes share the log with the device calls, which keeps their order relative to
        // the draws. They are stored whole, without the length limit in Line.
        if (logging_) log_.push_back(line);
    }
    bool NotesEffectCalls() const override { return logging_; }

  protected:
    ~RecordingDevice() override {
        // The bindings and the depth surface are raw pointers that hold references, so they must
        // be given back by hand.
        state_.ReleaseBindings();
        if (depthTarget_) depthTarget_->Release();
    }

  private:
    // Moves shader constants in either direction, one register being four floats or 16 bytes.
    // Setting copies from data to the registers, getting copies the other way.
    static HRESULT CopyConstants(float* registers, UINT limit, UINT start, const float* data,
                                 UINT count, bool set) {
        // Comparing count with what is left after start avoids adding the two, which could wrap
        // around. With a limit of 256 and a start of 250, a count of 6 passes and 7 is refused.
        // Nothing is copied on failure.
        if (!data || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
        if (set)
            std::memcpy(registers + size_t{start} * 4, data, size_t{count} * 16);
        else
            std::memcpy(const_cast<float*>(data), registers + size_t{start} * 4, size_t{count} * 16);
        return D3D_OK;
    }

    // An effect pass in place notes what its shaders receive before the draw is logged.
    bool PrepareEffectDraw() {
        // Without an effect pass there is nothing to prepare and the draw goes ahead.
        if (!effectPass_) return true;
        const VertexLayout layout = state_.Layout();
        // The context points at a local layout and at the device's own arrays, so it is good only
        // during the PrepareDraw call and must not be kept. A result of 0 from that call makes the
        // draw fail.
        const EffectDrawContext context{&state_, &layout, vertexConstants_, pixelConstants_};
        return effectPass_->PrepareDraw(context) != 0;
    }

    // Returns the result it was given, so a method can log and return in one statement. Failed
    // calls get the code appended, such as " -> 0x8876086c" for D3DERR_INVALIDCALL; successful
    // ones show only the call.
    template <typename... Args>
    HRESULT Log(HRESULT hr, const char* format, Args... args) {
        if (!logging_) return hr;
        std::string line = Line(format, args...);
        if (FAILED(hr)) line += Line(" -> 0x%08x", static_cast<uint32_t>(hr));
        log_.push_back(std::move(line));
        return hr;
    }

    const std::vector<D3DFORMAT>& FormatsFor(DWORD usage) {
        // A usage missing from the configuration yields this shared empty list, so every format is
        // refused for it. It is static because a reference to it is returned.
        static const std::vector<D3DFORMAT> none;
        auto found = adapter_.formatsByUsage.find(usage);
        return found == adapter_.formatsByUsage.end() ? none : found->second;
    }

    // Maps a transform type to its place in state_, for both reading and writing. Null stands for
    // a type that is not held, and the callers turn it into an error.
    D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE type) {
        switch (type) {
            case D3DTS_WORLD: return &state_.world;
            case D3DTS_VIEW: return &state_.view;
            case D3DTS_PROJECTION: return &state_.projection;
            default: return nullptr;
        }
    }

    void ResetState() {
        // The bindings are released before the assignment below overwrites their pointers; in the
        // other order those references would leak.
        state_.ReleaseBindings();
        state_ = DeviceState();
        // Depth testing starts on only when the parameters ask for an automatic depth buffer,
        // which is Direct3D's own default.
        state_.render[D3DRS_ZENABLE] = parameters_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
        state_.viewport = D3DVIEWPORT9{0, 0, parameters_.BackBufferWidth,
                                       parameters_.BackBufferHeight, 0.0f, 1.0f};
        state_.scissor = RECT{0, 0, static_cast<LONG>(parameters_.BackBufferWidth),
                              static_cast<LONG>(parameters_.BackBufferHeight)};
        if (depthTarget_) depthTarget_->Release();
        depthTarget_ = nullptr;
    }

    // A copy, so the device does not depend on the adapter object that created it staying alive.
    VirtualAdapter adapter_;
    D3DPRESENT_PARAMETERS parameters_;
    DeviceState state_;
    std::vector<std::string> log_;
    bool logging_ = true;
    // lost_ means a loss is still being reported, and notReset_ that only a successful Reset will
    // make the device usable again. InjectLoss sets both, and polling can clear only the first.
    bool inScene_ = false, lost_ = false, notReset_ = false;
    int lostReports_ = 0, failResets_ = 0;
    HRESULT failResult_ = D3DERR_DEVICELOST;
    D3DDEVICE_CREATION_PARAMETERS creation_{};
    IDirect3DSurface9* depthTarget_ = nullptr;  // held with a reference
    // Borrowed, unlike depthTarget_: it is neither counted nor released here.
    EffectPass* effectPass_ = nullptr;
    float vertexConstants_[kVertexShaderConstants * 4] = {};
    float pixelConstants_[kPixelShaderConstants * 4] = {};
};

// Answers the questions an application asks before it creates a device, purely from config_. An
// adapter number past the end of the list gives D3DERR_INVALIDCALL, or 0 modes, while a valid
// question with a negative answer gives D3DERR_NOTAVAILABLE. Nothing here is logged; the log
// begins with the device.
class RecordingAdapter : public RefCounted<IDirect3D9> {
  public:
    explicit RecordingAdapter(const VirtualAdapterConfig& config) : config_(config) {}

    UINT GetAdapterCount() override { return static_cast<UINT>(config_.adapters.size()); }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
        if (adapter >= config_.adapters.size() || !id) return D3DERR_INVALIDCALL;
        *id = config_.adapters[adapter].identifier;
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        // An adapter or format that is not listed has no modes, so an application that enumerates
        // by count simply skips it.
        const VirtualDisplayFormat* display = Display(adapter, format);
        return display ? static_cast<UINT>(display->modes.size()) : 0;
    }

    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE* out) override {
        const VirtualDisplayFormat* display = Display(adapter, format);
        if (!display || !out || mode >= display->modes.size()) return D3DERR_INVALIDCALL;
        *out = display->modes[mode];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter >= config_.adapters.size() || !mode) return D3DERR_INVALIDCALL;
        *mode = config_.adapters[adapter].desktop;
        return D3D_OK;
    }

    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer,
                            BOOL windowed) override {
        if (adapter >= config_.adapters.size()) return D3DERR_INVALIDCALL;
        // The display format, back buffer format and windowed flag must match one entry together.
        // Having each of them in a different entry is not enough.
        for (const auto& t : config_.adapters[adapter].deviceTypes)
            if (t.displayFormat == display && t.backBufferFormat == backBuffer &&
                t.windowed == (windowed != FALSE))
                return D3D_OK;
        return D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                              D3DFORMAT format) override {
        if (adapter >= config_.adapters.size()) return D3DERR_INVALIDCALL;
        const auto& byUsage = config_.adapters[adapter].formatsByUsage;
        // Uses the same mask as texture creation on the device, so a format reported as available
        // here is also found in the list that CreateTexture consults.
        auto found = byUsage.find(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
        return found != byUsage.end() && Contains(found->second, format) ? D3D_OK
                                                                         : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                       D3DMULTISAMPLE_TYPE type, DWORD* quality) override {
        if (adapter >= config_.adapters.size()) return D3DERR_INVALIDCALL;
        const auto& types = config_.adapters[adapter].multiSampleTypes;
        const bool ok = std::find(types.begin(), types.end(), type) != types.end();
        // The quality count is written even when the type is refused, so the caller reads 0 and
        // not an old value.
        if (quality) *quality = ok ? 1 : 0;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target,
                                   D3DFORMAT depth) override {
        if (adapter >= config_.adapters.size()) return D3DERR_INVALIDCALL;
        const auto& matches = config_.adapters[adapter].depthStencilMatches;
        // Each entry is an ordered pair, colour target first and depth format second. The display
        // format plays no part.
        return std::find(matches.begin(), matches.end(), std::pair{target, depth}) != matches.end()
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
        if (adapter >= config_.adapters.size() || !caps) return D3DERR_INVALIDCALL;
        *caps = config_.adapters[adapter].caps;
        // The ordinal is set from the argument, so the configured caps need not carry the right
        // number for each adapter.
        caps->AdapterOrdinal = adapter;
        return D3D_OK;
    }

    // Applies the same checks the application could have made through the Check methods, so a
    // combination refused there cannot be created here. The output pointer is written only on
    // success.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        if (adapter >= config_.adapters.size() || !parameters || !device)
            return D3DERR_INVALIDCALL;
        const VirtualAdapter& a = config_.adapters[adapter];
        // A window lives on the desktop, so its display format is the desktop's; a full-screen
        // device switches the display to the format of its back buffer.
        const D3DFORMAT display = parameters->Windowed ? a.desktop.Format
                                                       : parameters->BackBufferFormat;
        if (FAILED(CheckDeviceType(adapter, type, display, parameters->BackBufferFormat,
                                   parameters->Windowed)))
            return D3DERR_NOTAVAILABLE;
        // Full screen needs a listed mode with exactly this size. A refresh rate of 0 accepts any
        // rate, so 640 x 480 at 0 matches a 60 Hz entry, while asking for 75 needs an entry with
        // 75.
        if (!parameters->Windowed) {
            const VirtualDisplayFormat* modes = Display(adapter, display);
            const bool listed =
                modes && std::any_of(modes->modes.begin(), modes->modes.end(), [&](auto& m) {
                    return m.Width == parameters->BackBufferWidth &&
                           m.Height == parameters->BackBufferHeight &&
                           (parameters->FullScreen_RefreshRateInHz == 0 ||
                            m.RefreshRate == parameters->FullScreen_RefreshRateInHz);
                });
            if (!listed) return D3DERR_NOTAVAILABLE;
        }
        // The depth format matters only when an automatic depth buffer is requested; otherwise
        // that field is ignored and may hold anything.
        if (parameters->EnableAutoDepthStencil &&
            FAILED(CheckDepthStencilMatch(adapter, type, display, parameters->BackBufferFormat,
                                          parameters->AutoDepthStencilFormat)))
            return D3DERR_NOTAVAILABLE;
        *device = new RecordingDevice(a, *parameters, {adapter, type, focusWindow, behavior});
        return D3D_OK;
    }

  private:
    // Returns a pointer into config_, or null for an unknown adapter or format. It stays good as
    // long as the adapter object, since config_ is not changed after construction.
    const VirtualDisplayFormat* Display(UINT adapter, D3DFORMAT format) const {
        if (adapter >= config_.adapters.size()) return nullptr;
        for (const auto& d : config_.adapters[adapter].displayFormats)
            if (d.format == format) return &d;
        return nullptr;
    }

    VirtualAdapterConfig config_;
};

}  // namespace

// The configuration is copied into the adapter, so the caller may change or drop its own
// afterwards.
IDirect3D9* CreateRecordingAdapter(const VirtualAdapterConfig& config) {
    return new RecordingAdapter(config);
}

// Gives null for a null device or for one that is not a recording device, so callers can use it to
// tell the two kinds apart. No reference is added: the control is part of the device and is valid
// only while the device lives.
RecordingControl* GetRecordingControl(IDirect3DDevice9* device) {
    return dynamic_cast<RecordingControl*>(device);
}

}  // namespace kivo::d3d
