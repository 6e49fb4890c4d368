// Pieces and their vertices, the fill pass and the batching draw with its device states.
#include <cmath>

#include "engine/graphics2d/object/GObjShared.h"

namespace {

// Row vector times matrix, x and y alone: with a scale of 2 and a shift of 10, x = 5 gives 20.
// Depth does not pass through the matrix; SetCorners stores it directly.
void Transform(const D3DXMATRIX& m, float x, float y, tagVSprite* v) {
    v->x = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
    v->y = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
}

// Writes the corners of a piece: positions, z, rhw 1, colour.
void SetCorners(TexPieceSlot* s, const D3DXMATRIX& m, float z, D3DCOLOR colour, float x0, float y0,
                float x1, float y1) {
    // Corner order is top left, top right, bottom left, bottom right; CreatePiece's texture
    // coordinates and FillVertices' triangles rely on it. Texture coordinates are not touched
    // here, so Update can move a piece without setting them again.
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; ++k) {
        tagVSprite& v = s->vertices[k];
        Transform(m, xs[k], ys[k], &v);
        v.z = z;
        v.rhw = 1.0f;
        v.diffuse = colour;
    }
}

// Sends the pending run but leaves its start and count in place; Draw resets both after calling
// this. An empty run is skipped, as at the first object of a pass.
void Flush(DrawBatch& b, IDirect3DDevice9* device) {
    if (b.count == 0) return;
    if (b.texture)
        BindPageTexture(b.texture);
    else
        device->SetTexture(0, nullptr);
    device->DrawPrimitive(b.type, b.start, b.count);
}

// A null slot stands for "no texture" and matches just another null, so untextured objects do not
// join textured runs.
bool SamePage(const TexPieceSlot* a, const TexPieceSlot* b) {
    if (!a || !b) return a == b;
    return a->page == b->page;
}

}  // namespace

void ApplyGObjStates(IDirect3DDevice9* device) {
    static const std::pair<D3DRENDERSTATETYPE, DWORD> kRender[] = {
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_BLENDOP, 1},  // ADD
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_DITHERENABLE, TRUE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_MULTISAMPLEANTIALIAS, FALSE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_ZWRITEENABLE, TRUE},
    };
    // The alpha test (greater than 0) drops fully transparent pixels before they write depth, so
    // they do not hide what is drawn behind them later.
    for (const auto& [state, value] : kRender) device->SetRenderState(state, value);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // Stages above 0 are switched off, up to what the device has and at most stage 7, so that
    // stage 0 alone decides the colour.
    for (DWORD stage = 1; stage < caps.MaxTextureBlendStages && stage < 8; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Clamping keeps linear filtering at a page's border from mixing in texels of the opposite
    // border; wrapping is the fallback where the device cannot clamp.
    const DWORD address = (caps.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP) ? D3DTADDRESS_CLAMP
                                                                             : D3DTADDRESS_WRAP;
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
}

// The nesting count rests at -1. The outermost begin brings it to 0, sets it to 1 and applies the
// states; a nested pair goes 1, 2, 1 and touches nothing; the outermost end reaches 0 and goes
// back to -1. Begins and ends have to be paired.
uint32_t BeginGObjStates(bool begin) {
    GObjShared& s = Shared();
    if (!s.device) return 0xF1FFFFF7;
    if (begin) {
        if (++s.beginCount == 0) {
            s.beginCount = 1;
            ApplyGObjStates(s.device);
            s.device->SetFVF(0x1C4);
            // The batch restarts together with the device states. Draw sends just the stage
            // operations that differ from the batch's record, so the record has to hold what
            // ApplyGObjStates has set.
            s.batch = DrawBatch{};
            const DWORD standard[6] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                       D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
            for (int i = 0; i < 6; ++i) s.batch.ops[i] = standard[i];
        }
    } else if (--s.beginCount == 0) {
        s.beginCount = -1;
        // Unbinding makes the device let go of the vertex buffer and texture, which it would
        // otherwise keep referenced after the pass.
        s.device->SetStreamSource(0, nullptr, 0, 0);
        s.device->SetTexture(0, nullptr);
        s.batch = DrawBatch{};
    }
    return 0;
}

// Draw sends a run when a different one begins, so the last run of a pass stays pending until this
// call, which has to come before the outermost end.
void FlushGObjBatch() {
    GObjShared& s = Shared();
    if (s.device) Flush(s.batch, s.device);
}

// Replacing existing pieces goes through ReleasePieces, which also clears the state flags; flags
// meant to last are set after this call.
uint32_t CGTexObj::SetPieceCount(int n) {
    if (!params_->pieces.empty()) ReleasePieces();
    for (int i = 0; i < n; ++i) params_->pieces.push_back(std::make_unique<TexPieceSlot>());
    return 0;
}

uint32_t CGTexObj::CreatePiece(int i, D3DFORMAT format, const float origin[2],
                               const float offset[2], const int size[2], D3DFORMAT* outFormat) {
    if (i < 0 || i >= PieceCount()) return 0xF1FFFFF7;
    TexPieceSlot* s = params_->pieces[i].get();
    // Allocation comes first: it fills in the texture coordinates used below, and when it fails
    // the piece's position and size are not changed.
    const uint32_t code = AllocatePiece(s, format, size[0], size[1], outFormat);
    if (code != 0) return code;
    s->position[0] = origin[0];
    s->position[1] = origin[1];
    s->offset[0] = offset[0];
    s->offset[1] = offset[1];
    s->size[0] = static_cast<float>(size[0]);
    s->size[1] = static_cast<float>(size[1]);
    // These corners are not rounded and take the plain diffuse colour; Update writes them again,
    // rounded and with the effect's colour, once the object is dirty.
    const float x0 = origin[0] + offset[0], y0 = origin[1] + offset[1];
    SetCorners(s, DrawMatrix(), DrawZ(), params_->diffuse, x0, y0, x0 + s->size[0],
               y0 + s->size[1]);
    const float u[4] = {s->tex[0], s->tex[2], s->tex[0], s->tex[2]};
    const float v[4] = {s->tex[1], s->tex[1], s->tex[3], s->tex[3]};
    for (int k = 0; k < 4; ++k) {
        s->vertices[k].u = u[k];
        s->vertices[k].v = v[k];
    }
    flags_ |= gobj::kRebuilt;
    return 0;
}

uint32_t CGTexObj::LockPiece(int i, TexPieceLock* out) {
    if (i < 0 || i >= PieceCount()) return 0xF1FFFFFF;
    return LockPieceSlot(params_->pieces[i].get(), out);
}

uint32_t CGTexObj::UnlockPiece(int i) {
    if (i < 0 || i >= PieceCount()) return 0xF1FFFFFF;
    return UnlockPieceSlot(params_->pieces[i].get());
}

// Clears every flag, kLoaded included, so Update, FillVertices and Draw pass the object over until
// it is marked loaded again.
void CGTexObj::ReleasePieces() {
    params_->pieces.clear();
    flags_ = 0;
}

int CGTexObj::Update(int elapsedMs) {
    if (!(flags_ & gobj::kLoaded)) return 0;
    // The effect steps before the dirty test, so a change it marks reaches the vertices in the
    // same call.
    int r = StepEffect(elapsedMs);
    if (flags_ & gobj::kDirty) {
        // A hidden object stays dirty, so its vertices are written at the first Update after it is
        // shown.
        if (!(flags_ & gobj::kHidden)) {
            const D3DCOLOR colour =
                (flags_ & (gobj::kEffectRunning | gobj::kEffectHeld)) && effect_
                    ? effect_->current
                    : params_->diffuse;
            const D3DXMATRIX m = DrawMatrix();
            const float z = DrawZ();
            for (auto& piece : params_->pieces) {
                TexPieceSlot* s = piece.get();
                // Snap to whole pixels, halves to even, before the matrix.
                const float x0 = std::nearbyint(s->position[0] + s->offset[0]);
                const float y0 = std::nearbyint(s->position[1] + s->offset[1]);
                // The far edge is taken from the rounded near edge, so a whole size survives:
                // position 10.5 and size 32 give 10 to 42, and 11.5 gives 12 to 44.
                const float x1 = std::nearbyint(x0 + s->size[0]);
                const float y1 = std::nearbyint(y0 + s->size[1]);
                SetCorners(s, m, z, colour, x0, y0, x1, y1);
            }
            flags_ &= ~gobj::kDirty;
        }
        flags_ |= gobj::kRebuilt;
        r |= 1;
    }
    return r;
}

// Skips hidden and unloaded objects just as Draw does. Draw finds vertices by counting, so both
// passes have to visit the same objects in the same order, or later runs would start at the wrong
// vertex.
int CGTexObj::FillVertices(tagVSprite* at, tagVSprite* end) {
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded)) return 0;
    if ((flags_ & gobj::kRebuilt) && (flags_ & gobj::kDirty)) Update(0);
    flags_ &= ~gobj::kRebuilt;
    const int n = PieceCount();
    // With too little room nothing is written, and the count tells the caller what is needed: 3
    // pieces in a space for 12 vertices still return 18.
    if (end - at < 6 * static_cast<ptrdiff_t>(n)) return 6 * n;
    for (const auto& piece : params_->pieces) {
        // Two triangles, 0 1 2 and 1 2 3, share the diagonal. They wind in opposite directions,
        // which works because ApplyGObjStates turns culling off.
        const tagVSprite* v = piece->vertices;
        *at++ = v[0];
        *at++ = v[1];
        *at++ = v[2];
        *at++ = v[1];
        *at++ = v[2];
        *at++ = v[3];
    }
    return 6 * n;
}

// Extends the pending run while page, primitive type, blending and stage operations stay the same,
// and otherwise sends it and starts another. The vertices must already be in the bound stream, as
// this just counts through them.
int CGTexObj::Draw() {
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded)) return 0;
    GObjShared& s = Shared();
    if (!s.device) return 0;
    const int n = PieceCount();
    if (n == 0 && !(flags_ & gobj::kUntextured)) return 0;
    DrawBatch& b = s.batch;
    const TexPieceSlot* texture = n > 0 ? params_->pieces[0].get() : nullptr;
    const GObjRenderParams& p = *params_;
    const DWORD ops[6] = {p.colorOp, p.colorArg1, p.colorArg2, p.alphaOp, p.alphaArg1, p.alphaArg2};
    const bool additive = (flags_ & gobj::kAdditive) != 0;
    bool differs = !SamePage(texture, b.texture) || GetPrimType() != b.type ||
                   additive != b.additive;
    for (int i = 0; i < 6; ++i) differs = differs || ops[i] != b.ops[i];
    // An object without kBatchable starts a new run even when nothing differs.
    if (differs || !(flags_ & gobj::kBatchable)) {
        // The pending run goes out before the states change, because it was gathered under the old
        // ones.
        Flush(b, s.device);
        if (additive != b.additive)
            s.device->SetRenderState(D3DRS_DESTBLEND,
                                     additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
        static const D3DTEXTURESTAGESTATETYPE kStates[6] = {
            D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
            D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
        for (int i = 0; i < 6; ++i)
            if (ops[i] != b.ops[i]) s.device->SetTextureStageState(0, kStates[i], ops[i]);
        b.texture = texture;
        b.type = GetPrimType();
        b.additive = additive;
        for (int i = 0; i < 6; ++i) b.ops[i] = ops[i];
        b.start = b.counter;
        b.count = 0;
    }
    // Piece 0 is counted here, as is an untextured object without pieces. With the counter at 12,
    // two triangle pieces on one page make a run that starts at 12 with 4 primitives and leave the
    // counter at 24.
    b.counter += GetPieceVertices();
    b.count += GetPiecePrims();
    for (int i = 1; i < n; ++i) {
        const TexPieceSlot* piece = params_->pieces[i].get();
        // Within one object the page alone can change, so a new run needs just a new texture and
        // start.
        if (!SamePage(piece, b.texture)) {
            Flush(b, s.device);
            b.texture = piece;
            b.start = b.counter;
            b.count = 0;
        }
        b.counter += GetPieceVertices();
        b.count += GetPiecePrims();
    }
    return 0;
}

namespace {

uint32_t SetStageOps(CGTexObj* object, const D3DTEXTURESTAGESTATETYPE states[3],
                     const DWORD values[3], DWORD* stored[3]) {
    IDirect3DDevice9* device = Shared().device;
    if (!device) return 0xF1FFFFF7;
    for (int i = 0; i < 3; ++i) {
        // A value is recorded after the device has accepted it. If the second one fails, the first
        // stays recorded and the other two keep their old values; without a device nothing is
        // recorded.
        if (FAILED(device->SetTextureStageState(0, states[i], values[i]))) return 0xF1FFFFFF;
        *stored[i] = values[i];
    }
    (void)object;
    return 0;
}

}  // namespace

uint32_t CGTexObj::SetColorOp(DWORD op, DWORD arg1, DWORD arg2) {
    static const D3DTEXTURESTAGESTATETYPE kStates[3] = {D3DTSS_COLOROP, D3DTSS_COLORARG1,
                                                        D3DTSS_COLORARG2};
    const DWORD values[3] = {op, arg1, arg2};
    DWORD* stored[3] = {&params_->colorOp, &params_->colorArg1, &params_->colorArg2};
    return SetStageOps(this, kStates, values, stored);
}

uint32_t CGTexObj::SetAlphaOp(DWORD op, DWORD arg1, DWORD arg2) {
    static const D3DTEXTURESTAGESTATETYPE kStates[3] = {D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                                                        D3DTSS_ALPHAARG2};
    const DWORD values[3] = {op, arg1, arg2};
    DWORD* stored[3] = {&params_->alphaOp, &params_->alphaArg1, &params_->alphaArg2};
    return SetStageOps(this, kStates, values, stored);
}

// These are the operations a pass begins with, so objects that use them can share runs without
// stage changes.
void CGTexObj::SetStandardOps() {
    SetColorOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    SetAlphaOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
}

uint32_t CGTexObj::DrawAlone(IDirect3DVertexBuffer9** buffer) {
    IDirect3DDevice9* device = Shared().device;
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded) || !device || !buffer || !*buffer)
        return 0;
    // Fills, and doubles the buffer until the vertices fit: with room for 8 and 18 needed, it
    // grows to 16 and then 32. FillVertices is called again after each growth, as it wrote nothing
    // before.
    for (;;) {
        D3DVERTEXBUFFER_DESC desc{};
        (*buffer)->GetDesc(&desc);
        const UINT capacity = desc.Size / sizeof(tagVSprite);
        void* data = nullptr;
        if (FAILED((*buffer)->Lock(0, 0, &data, 0))) return 0;
        auto* at = static_cast<tagVSprite*>(data);
        const int n = FillVertices(at, at + capacity);
        (*buffer)->Unlock();
        if (static_cast<UINT>(n) <= capacity) break;
        // The new buffer is created before the old one is released, so on failure the caller still
        // holds a valid buffer. On success the caller's pointer is replaced and it owns the new
        // one.
        IDirect3DVertexBuffer9* bigger = nullptr;
        if (FAILED(device->CreateVertexBuffer(desc.Size * 2, desc.Usage, desc.FVF, desc.Pool,
                                              &bigger, nullptr)))
            return 0;
        (*buffer)->Release();
        *buffer = bigger;
    }
    // The object's vertices lie at the start of the buffer, which fits the fresh batch that an
    // outermost begin sets up.
    BeginGObjStates(true);
    device->SetStreamSource(0, *buffer, 0, sizeof(tagVSprite));
    Draw();
    // The run has to be sent before the end below, which discards the batch and unbinds the
    // buffer.
    FlushGObjBatch();
    BeginGObjStates(false);
    return 0;
}
