// The graphic-object base: the abstract root CGObj and CGTexObj, from which every 2D object kind
// derives.
//
// An object holds its name block, rectangle and origin (float, in its own coordinates: image
// coordinates, or client pixels when a placement is set), state flags, drawing priority, timed
// effect, owner link, the manager's image size and its render parameters (matrix, transform
// block, pieces in texture pages, stage-0 operations, placement, format, diffuse colour). The
// first object of the process sets up the state all objects share (device, focus window, draw
// batch, page pool); the last one takes it down. Objects are used on the thread that drives
// their managers. Results are 0 or the library's 32-bit codes; nothing is thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/memory/CMem.h"
#include "engine/graphics2d/PlaniscaApi.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "platform/d3d9/d3dx9.h"

// State flags of graphic objects.
namespace gobj {
constexpr uint32_t kHidden = 0x1;
constexpr uint32_t kAdditive = 0x2;
constexpr uint32_t kTransformOff = 0x4;
constexpr uint32_t kEffectRunning = 0x10;
constexpr uint32_t kEffectHeld = 0x20;
constexpr uint32_t kClickable = 0x100;
constexpr uint32_t kAlphaHit = 0x400;
constexpr uint32_t kPassThrough = 0x800;
constexpr uint32_t kLoaded = 0x1000;
constexpr uint32_t kDirty = 0x2000;
constexpr uint32_t kBatchable = 0x4000;
constexpr uint32_t kNoEndMessage = 0x8000;
constexpr uint32_t kUntextured = 0x10000;
constexpr uint32_t kWholeImage = 0x100000;
constexpr uint32_t kRebuilt = 0x200000;
// The bits a file's flag word may set.
constexpr uint32_t kFileFlagMask = 0xD02;
// Posted to the focus window when an effect ends: wParam the object, lParam 0.
constexpr UINT kEffectEndMessage = 0x4845;
}  // namespace gobj

// Effect kinds of CGTexObj::StartEffect.
namespace gobj_effect {
constexpr uint32_t kStop = 0, kHalfAlpha = 7, kFlashFlat = 8, kFlashAdd = 9, kReverse = 10;
constexpr uint32_t kFade = 0x1000000, kBlendFlat = 0x2000000, kAddColour = 0x3000000;
}  // namespace gobj_effect

struct GObjEffect {
    uint32_t kind = 0;
    int32_t elapsed = 0;
    int32_t duration = 0;
    uint8_t start = 0, target = 0, level = 0;
    D3DCOLOR base = 0xFFFFFFFF;
    D3DCOLOR current = 0xFFFFFFFF;
    uint32_t reserved = 0;
};

struct GObjTransform {
    D3DXVECTOR3 scalingCentre{0.0f, 0.0f, 0.0f};
    D3DXQUATERNION scalingRotation{0.0f, 0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 scaling{1.0f, 1.0f, 1.0f};
    D3DXVECTOR3 rotationCentre{0.0f, 0.0f, 0.0f};
    D3DXQUATERNION rotation{0.0f, 0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 translation{0.0f, 0.0f, 0.0f};
};

struct GObjRenderParams {
    GObjRenderParams();
    D3DXMATRIX matrix;
    GObjTransform transform;
    std::vector<std::unique_ptr<TexPieceSlot>> pieces;
    float z = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;  // back buffer / image
    DWORD colorOp = 4, colorArg1 = 2, colorArg2 = 0;
    DWORD alphaOp = 4, alphaArg1 = 2, alphaArg2 = 0;
    uint32_t placement = 0;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    D3DCOLOR diffuse = 0xFFFFFFFF;
};

class PLANISCA_API CGObj {
  public:
    CGObj();
    CGObj(const CGObj& other);
    CGObj& operator=(const CGObj&) = delete;

    // Advances the effect: 0 nothing changed, 1 the colour changed, 2 the effect finished.
    virtual int StepEffect(int elapsedMs) = 0;
    virtual ~CGObj();
    // Reads the file (a path or archive+member) and loads it; LoadToCMem's code when it fails.
    virtual uint32_t OpenFile(const char* name, int show) = 0;
    virtual uint32_t Load(const CMem& data, const char* name, int show) = 0;
    // mode 1: image coordinates, 0: client; flag 0x20000: relative to the top-left corner.
    virtual void Move(float x, float y, unsigned flags, int mode) = 0;
    virtual uint32_t StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                                 uint32_t durationMs) = 0;
    virtual int Show(int show) = 0;
    // The object under a client point with code 3 (clickable) or 1 (blocking), else null.
    virtual CGObj* HitTest(const POINT* clientPoint, int* code) = 0;
    // Where keyboard focus puts the mouse: the first clickable point of a square spiral from
    // the centre of the visible rectangle.
    virtual bool GetFocusPoint(POINT* out);
    virtual void GetRect(float rect[4], int mode) = 0;
    virtual uint32_t GetType() = 0;
    virtual int Update(int elapsedMs);
    virtual void GetPos(float point[2], int mode);

    uint32_t GetState(uint32_t mask) const { return flags_ & mask; }
    void SetState(uint32_t mask) { flags_ |= mask; }
    void ResetState(uint32_t mask) { flags_ &= ~mask; }
    uint32_t GetPriority() const { return priority_; }
    void SetPriority(uint32_t priority) { priority_ = priority; }
    CGObj* GetOwner() const { return owner_; }
    void SetOwner(CGObj* owner) { owner_ = owner; }
    // The last non-null owner up the chain, or null.
    CGObj* GetRoot() const;
    const GObjEffect* GetEffect() const { return effect_.get(); }
    const CMem& GetName() const { return name_; }
    // Takes over another object's effect record (or stops the effect when its kind is 0).
    void CopyEffectState(const GObjEffect& record);

  protected:
    CMem name_;
    float rect_[4] = {};
    float origin_[2] = {};
    uint32_t flags_ = 0;
    uint32_t priority_ = 0;
    std::unique_ptr<GObjEffect> effect_;
    CGObj* owner_ = nullptr;
};

class PLANISCA_API CGTexObj : public CGObj {
  public:
    // Joins the live objects; the first one sets up the shared state on the device.
    CGTexObj(IDirect3DDevice9* device, const int imageSize[2]);
    // Shares the name block and the page allocations of the pieces; duplicates the rest.
    CGTexObj(const CGTexObj& other);
    ~CGTexObj() override;

    int StepEffect(int elapsedMs) override;
    uint32_t OpenFile(const char* name, int show) override;
    uint32_t Load(const CMem& data, const char* name, int show) override;
    void Move(float x, float y, unsigned flags, int mode) override;
    uint32_t StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                         uint32_t durationMs) override;
    int Show(int show) override;
    void GetRect(float rect[4], int mode) override;
    int Update(int elapsedMs) override;
    void GetPos(float point[2], int mode) override;

    virtual void SetClickMode(int first, int second);
    virtual CGTexObj* Clone() = 0;
    virtual uint32_t RestorePixels() = 0;
    // The batching draw: merges consecutive pieces and objects that share a page and states.
    virtual int Draw();
    virtual D3DPRIMITIVETYPE GetPrimType() { return D3DPT_TRIANGLELIST; }
    virtual int GetPieceVertices() { return 6; }
    virtual int GetPiecePrims() { return 2; }
    // Writes 6 vertices per piece when they fit before end; returns the count in any case.
    virtual int FillVertices(tagVSprite* at, tagVSprite* end);
    virtual uint32_t InvalidateDevice();
    virtual uint32_t ValidateDevice(IDirect3DDevice9* device);
    virtual void SetDiffuseColor(D3DCOLOR argb);
    virtual void SetZ(float z);
    virtual float GetZ();
    virtual void SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                          const D3DXQUATERNION* rotation);
    virtual void SetRotate(const D3DXQUATERNION* rotation, unsigned flags,
                           const D3DXVECTOR3* centre);
    virtual void UpdateTransform();
    virtual D3DFORMAT GetTextureFormat();
    virtual void SetPlacement(uint32_t placement);

    uint32_t SetColorOp(DWORD op, DWORD arg1, DWORD arg2);
    uint32_t SetAlphaOp(DWORD op, DWORD arg1, DWORD arg2);
    uint32_t SetPieceCount(int n);
    uint32_t CreatePiece(int i, D3DFORMAT format, const float origin[2], const float offset[2],
                         const int size[2], D3DFORMAT* outFormat);
    uint32_t LockPiece(int i, TexPieceLock* out);
    uint32_t UnlockPiece(int i);
    void ReleasePieces();
    void MultiplyTransform(const D3DXMATRIX& m);
    // Takes another object's transform block and matrix (an animation mirroring onto a frame).
    void CopyTransformFrom(const CGTexObj& other);
    // Draws this object alone through the caller's vertex buffer (grown by doubling).
    uint32_t DrawAlone(IDirect3DVertexBuffer9** buffer);

    const GObjRenderParams& RenderParams() const { return *params_; }
    D3DCOLOR GetDiffuseColor() const { return params_->diffuse; }
    uint32_t GetPlacement() const { return params_->placement; }
    int PieceCount() const { return static_cast<int>(params_->pieces.size()); }
    const TexPieceSlot* Piece(int i) const { return params_->pieces[i].get(); }
    const int* ImageSize() const { return imageSize_; }

  protected:
    // The matrix that maps stored coordinates to the back buffer (scaled when not anchored).
    D3DXMATRIX DrawMatrix() const;
    float DrawZ() const;
    void SetStandardOps();

    int imageSize_[2] = {};
    std::unique_ptr<GObjRenderParams> params_;

    friend void PlacementOffset(const CGTexObj* object, uint32_t placement, float out[2]);
    friend void InverseTransformPoint(const CGTexObj* object, float point[2]);
};

// The shift of an anchored object's image position (0, 0 when the scales are both 1).
PLANISCA_API void PlacementOffset(const CGTexObj* object, uint32_t placement, float out[2]);
// Maps a client point into the object's untransformed stored coordinates.
PLANISCA_API void InverseTransformPoint(const CGTexObj* object, float point[2]);
// Nested begin and end of the draw pass's device states; 0xF1FFFFF7 without shared device.
PLANISCA_API uint32_t BeginGObjStates(bool begin);
// Points in the object rectangle: left <= x < right, top <= y < bottom.
bool PointInRect(const float rect[4], float x, float y);
