// Texture upload and the state a draw applies: stage 0, the alpha test, blending, depth,
// culling and the viewport.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/d3d9/GlDraw.h"

#include <algorithm>

#include "platform/d3d9/GlFormats.h"

namespace kivo::d3d {
namespace {

// Carries Direct3D 9 state over to OpenGL for one draw: small translators map Direct3D values to
// OpenGL ones, and the larger functions feed them into uniforms, texture parameters and fixed
// state. Stage 0's texture goes through BindStageTexture, then BindStore, which uploads changed
// pixels and refilters stale mip levels before the sampler states are set on the bound texture.
// The store's dirty and mipsStale flags carry that work from one call to the next. Uniforms go to
// the current program, so the program passed in must already be in use. The fit tests at the end
// tell when a plain program can replace the general one.
GLenum GlBlend(DWORD blend) {
    switch (blend) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

// D3DCMP_ALWAYS and unlisted values take the default, so a depth test with an unset function
// passes everything.
GLenum GlCompare(DWORD func) {
    switch (func) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

GLint GlAddress(DWORD address) {
    switch (address) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        default: return GL_REPEAT;
    }
}

// Row-by-column product for Direct3D's row vectors: the transform in a is applied first, then b.
// The result must start zeroed because the loop adds into it.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

}  // namespace

GLenum GlPrimitive(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        default: return GL_TRIANGLE_FAN;
    }
}

GLenum GlTextureTarget(const TextureStore& store) {
    return store.Faces() == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// Direct3D's faces and OpenGL's share numbering and orientation: rows stored top first are
// OpenGL's first rows, and both sample with the same face axes.
GLenum GlImageTarget(const TextureStore& store, UINT face) {
    // OpenGL numbers the six face targets consecutively as +X, -X, +Y, -Y, +Z, -Z, so face 3 gives
    // the -Y image. A 2D store ignores face.
    return store.Faces() == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

// Respecifies the storage of the texture already named by deviceName; no name is created here. The
// texture stays bound on the active unit, which BindStoreAsTarget relies on.
void Upload(TextureStore& store) {
    GlFormat gl{};
    GlFormatOf(store.Format(), &gl);
    const GLenum target = GlTextureTarget(store);
    glBindTexture(target, store.deviceName);
    const bool autoMips = (store.Usage() & D3DUSAGE_AUTOGENMIPMAP) != 0;
    const UINT levels = autoMips ? 1 : store.Levels();
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // OpenGL expects a full mip chain down to 1x1 unless told otherwise, and a shorter one would
    // be incomplete under mip filtering. A store of 4 levels sets the last level to 3; Levels()
    // must be at least 1.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(store.Levels() - 1));
    // A format without alpha may still carry padding bits, so sampling is made to return alpha 1
    // whatever they hold.
    if (gl.opaque && !gl.depth) glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // OpenGL takes each uncompressed row as starting on a 4-byte boundary: a row of three 16-bit
    // texels is 6 bytes but advances 8. The store's rows must be padded the same way.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (UINT f = 0; f < store.Faces(); ++f)
        for (UINT i = 0; i < levels; ++i) {
            const PixelLevel& level = store.Level(f, i);
            const GLenum image = GlImageTarget(store, f);
            if (gl.compressed)
                glCompressedTexImage2D(image, static_cast<GLint>(i), gl.internalFormat,
                                       static_cast<GLsizei>(level.width),
                                       static_cast<GLsizei>(level.height), 0,
                                       static_cast<GLsizei>(level.bytes.size()), level.bytes.data());
            else
                glTexImage2D(image, static_cast<GLint>(i), static_cast<GLint>(gl.internalFormat),
                             static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height),
                             0, gl.format, gl.type, level.bytes.data());
        }
    // Has to wait until the loop is done: a cube's mip levels can be generated only once all six
    // base faces are in place.
    if (autoMips && !gl.depth) glGenerateMipmap(target);
    // Pixels and mip levels now both match the store, so BindStore does not filter a second time
    // right after an upload.
    store.dirty = false;
    store.mipsStale = false;
}

void BindStore(TextureStore& store) {
    // Comes first because glGenerateMipmap works on the bound texture, and because an upload here
    // clears mipsStale and so skips the filtering below.
    BindStoreAsTarget(store);
    if (store.mipsStale && (store.Usage() & D3DUSAGE_AUTOGENMIPMAP)) {
        glGenerateMipmap(GlTextureTarget(store));
        store.mipsStale = false;
    }
}

void BindStoreAsTarget(TextureStore& store) {
    if (store.dirty) {
        Upload(store);
        return;
    }
    glBindTexture(GlTextureTarget(store), store.deviceName);
}

// Reads whatever OpenGL holds without looking at dirty, so pixels not yet uploaded are
// overwritten. Each level's bytes must already have their full size, since OpenGL writes through
// the bare pointer.
void ReadBackStore(TextureStore& store) {
    GlFormat gl{};
    GlFormatOf(store.Format(), &gl);
    const GLenum target = GlTextureTarget(store);
    glBindTexture(target, store.deviceName);
    // Same row padding as Upload uses, so bytes read back can be uploaded again unchanged.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const UINT levels = (store.Usage() & D3DUSAGE_AUTOGENMIPMAP) ? 1 : store.Levels();
    for (UINT f = 0; f < store.Faces(); ++f)
        for (UINT i = 0; i < levels; ++i) {
            PixelLevel& level = store.Level(f, i);
            if (gl.compressed)
                glGetCompressedTexImage(GlImageTarget(store, f), static_cast<GLint>(i),
                                        level.bytes.data());
            else
                glGetTexImage(GlImageTarget(store, f), static_cast<GLint>(i), gl.format, gl.type,
                              level.bytes.data());
        }
}

void BindStageTexture(GLuint program, const DeviceState& state) {
    TextureStore* store = StoreOf(state.texture[0]);
    const bool cube = store && store->Faces() == 6;
    // A uniform the program does not have yields location -1, which glUniform silently ignores, so
    // simpler programs can pass through here too.
    glUniform1i(glGetUniformLocation(program, "uHasTexture"), store ? 1 : 0);
    glUniform1i(glGetUniformLocation(program, "uIsCube"), cube ? 1 : 0);
    if (!store) return;
    // OpenGL refuses a draw whose program has samplers of different types on the same unit, hence
    // separate units for 2D and cube.
    glActiveTexture(cube ? GL_TEXTURE1 : GL_TEXTURE0);
    BindStore(*store);
    ApplySamplerStates(GlTextureTarget(*store), state.sampler[0], store->Levels());
    // Unit 0 is made active again so that later binds that select no unit do not land on the
    // cube's unit.
    glActiveTexture(GL_TEXTURE0);
}

// These parameters belong to the texture object, not the unit, so they are set again at each stage
// bind; the texture must be bound to target on the active unit.
void ApplySamplerStates(GLenum target, const DWORD* s, UINT levels) {
    const bool mip = s[D3DSAMP_MIPFILTER] != D3DTEXF_NONE && levels > 1;
    // The filter values rise from none, point and linear to anisotropic, so anisotropic counts as
    // linear here.
    const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    // OpenGL folds both filters into one value. Linear minification with point mips gives
    // GL_LINEAR_MIPMAP_NEAREST; the same states on a one-level texture keep GL_LINEAR.
    if (mip)
        minFilter = s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR
                        ? (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                        : (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER,
                    s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GlAddress(s[D3DSAMP_ADDRESSU]));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GlAddress(s[D3DSAMP_ADDRESSV]));
}

// Each switchable state is set both ways, on or off, so nothing from the previous draw leaks into
// this one.
void ApplyDrawStates(GLuint program, const DeviceState& state, const DrawTarget& target,
                     bool hasDepth, const VertexLayout& layout) {
    const DWORD* r = state.render;
    auto uniform = [program](const char* name) { return glGetUniformLocation(program, name); };
    glUniform1i(uniform("uPreTransformed"), layout.preTransformed);
    // A negative diffuse entry in the layout means the vertices carry no diffuse colour.
    glUniform1i(uniform("uHasDiffuse"), layout.diffuse >= 0);
    const D3DMATRIX wvp = Multiply(Multiply(state.world, state.view), state.projection);
    // The rows are sent untransposed and OpenGL reads them as columns. That transposes the matrix,
    // so matrix times column vector in GLSL equals Direct3D's row vector times matrix.
    glUniformMatrix4fv(uniform("uWorldViewProj"), 1, GL_FALSE, &wvp.m[0][0]);
    const D3DVIEWPORT9& v = state.viewport;
    // glViewport below spans the whole target, so the Direct3D viewport's position and size reach
    // the program only through this uniform.
    glUniform4f(uniform("uViewport"), static_cast<float>(v.X), static_cast<float>(v.Y),
                static_cast<float>(v.Width), static_cast<float>(v.Height));
    glUniform2f(uniform("uDepthRange"), v.MinZ, v.MaxZ);
    glUniform2f(uniform("uTarget"), static_cast<float>(target.width),
                static_cast<float>(target.height));
    const DWORD* st = state.stage[0];
    glUniform3i(uniform("uColor"), static_cast<GLint>(st[D3DTSS_COLOROP]),
                static_cast<GLint>(st[D3DTSS_COLORARG1]),
                static_cast<GLint>(st[D3DTSS_COLORARG2]));
    glUniform3i(uniform("uAlpha"), static_cast<GLint>(st[D3DTSS_ALPHAOP]),
                static_cast<GLint>(st[D3DTSS_ALPHAARG1]),
                static_cast<GLint>(st[D3DTSS_ALPHAARG2]));
    const D3DCOLOR f = r[D3DRS_TEXTUREFACTOR];
    // D3DCOLOR packs alpha, red, green, blue from the top byte down, while the uniform takes red
    // first: 0x80FF0000 becomes (1, 0, 0, 0.502).
    glUniform4f(uniform("uFactor"), ((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f,
                (f & 0xFF) / 255.0f, (f >> 24) / 255.0f);
    glUniform1i(uniform("uAlphaTest"), r[D3DRS_ALPHATESTENABLE] != 0);
    glUniform1i(uniform("uAlphaFunc"), static_cast<GLint>(r[D3DRS_ALPHAFUNC]));
    // The reference stays on the 0 to 255 scale, and only its low byte counts: 0x180 is sent as
    // 128.
    glUniform1f(uniform("uAlphaRef"), static_cast<float>(r[D3DRS_ALPHAREF] & 0xFF));
    // Highest value of each colour channel in a 16-bit target: 5 bits reach 31, 6 bits reach 63.
    // Other formats send all zeros.
    switch (target.format) {
        case D3DFMT_R5G6B5: glUniform4f(uniform("uLevels"), 31, 63, 31, 1); break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: glUniform4f(uniform("uLevels"), 31, 31, 31, 1); break;
        default: glUniform4f(uniform("uLevels"), 0, 0, 0, 0); break;
    }

    if (r[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(GlBlend(r[D3DRS_SRCBLEND]), GlBlend(r[D3DRS_DESTBLEND]));
    } else {
        glDisable(GL_BLEND);
    }
    // Without a depth buffer the test is off whatever ZENABLE says. OpenGL also writes no depth
    // while the test is off.
    if (r[D3DRS_ZENABLE] && hasDepth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(r[D3DRS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // Set even when the test is off, because glClear obeys this mask as well.
    glDepthMask(r[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    // Rows are stored top first, so a triangle that is clockwise on Direct3D's screen is
    // counter-clockwise to OpenGL.
    if (r[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        // D3DCULL_CCW drops triangles that are counter-clockwise on Direct3D's screen; those are
        // clockwise to OpenGL, hence back faces under GL_CCW.
        glCullFace(r[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    // Drawing stays inside the viewport, and inside the scissor rectangle while it is on.
    LONG x0 = static_cast<LONG>(v.X), y0 = static_cast<LONG>(v.Y);
    LONG x1 = static_cast<LONG>(v.X + v.Width), y1 = static_cast<LONG>(v.Y + v.Height);
    // Intersects the two rectangles, right and bottom edges exclusive: a viewport from 0 to 640
    // with a scissor from 100 to 800 leaves 100 to 640.
    if (r[D3DRS_SCISSORTESTENABLE]) {
        x0 = std::max(x0, state.scissor.left);
        y0 = std::max(y0, state.scissor.top);
        x1 = std::min(x1, state.scissor.right);
        y1 = std::min(y1, state.scissor.bottom);
    }
    // On for each draw, since the scissor is what confines drawing to the viewport while
    // glViewport covers the full target.
    glEnable(GL_SCISSOR_TEST);
    // Rectangles that do not overlap give a negative size, which glScissor rejects, keeping the
    // previous rectangle. Clamping to 0 draws nothing instead.
    const LONG height = std::max<LONG>(y1 - y0, 0);
    // For the window the top edge is turned into a distance from the bottom: target height 480, y0
    // 10 and height 100 give 370.
    glScissor(x0, target.window ? static_cast<LONG>(target.height) - y0 - height : y0,
              std::max<LONG>(x1 - x0, 0), height);
    glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
}

HRESULT GlDeviceCaps(D3DCAPS9* caps) {
    *caps = D3DCAPS9{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    // One bit for each of the eight comparison functions that GlCompare returns.
    caps->ZCmpCaps = caps->AlphaCmpCaps = 0xFF;
    // Ten low bits, one for each blend factor GlBlend lists by name.
    caps->SrcBlendCaps = caps->DestBlendCaps = 0x3FF;
    caps->TextureCaps = D3DPTEXTURECAPS_ALPHA;
    caps->MaxTextureWidth = caps->MaxTextureHeight = kMaxTextureSize;
    caps->MaxTextureAspectRatio = kMaxTextureSize;
    caps->MaxTextureRepeat = kMaxTextureSize;
    caps->TextureOpCaps = 0x3FFFFFF;
    caps->FVFCaps = 8;
    // One stage and one texture, in line with the draw code above, which reads only entry 0 of the
    // stage, sampler and texture arrays.
    caps->MaxTextureBlendStages = 1;
    caps->MaxSimultaneousTextures = 1;
    caps->MaxActiveLights = 8;
    caps->MaxPointSize = 1.0f;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 255;
    // Adds to the alpha bit assigned earlier, so it must stay below that plain assignment.
    caps->TextureCaps |= D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps->Caps2 |= D3DCAPS2_CANAUTOGENMIPMAP;
    caps->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                              D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                              D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MAGFLINEAR;
    caps->RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
    caps->MaxAnisotropy = 16;
    // Effects' GLSL programs stand for shader model 3.
    caps->VertexShaderVersion = 0xFFFE0300u;
    // The low word holds the version, major 3 and minor 0; the high word tells pixel shaders
    // (0xFFFF) from vertex shaders (0xFFFE).
    caps->PixelShaderVersion = 0xFFFF0300u;
    caps->MaxVertexShaderConst = 256;
    return D3D_OK;
}

namespace {

// Stage 0 MODULATE of TEXTURE and DIFFUSE for colour and alpha, the alpha test GREATER than 0,
// an 8-bit target: the state both plain programs stand in for.
bool ModulateStateWithAlphaTest(const DeviceState& state, const DrawTarget& target) {
    const DWORD* st = state.stage[0];
    const DWORD* r = state.render;
    // The 16-bit formats, for which ApplyDrawStates sends non-zero uLevels, are turned away and
    // stay with the general program.
    const bool eightBit = target.format == D3DFMT_X8R8G8B8 || target.format == D3DFMT_A8R8G8B8;
    // The match is exact: swapped arguments give the same product but still fail, which merely
    // keeps the general program. The reference is masked as in ApplyDrawStates, so 0x100 counts as
    // 0.
    return eightBit && st[D3DTSS_COLOROP] == D3DTOP_MODULATE &&
           st[D3DTSS_COLORARG1] == D3DTA_TEXTURE && st[D3DTSS_COLORARG2] == D3DTA_DIFFUSE &&
           st[D3DTSS_ALPHAOP] == D3DTOP_MODULATE && st[D3DTSS_ALPHAARG1] == D3DTA_TEXTURE &&
           st[D3DTSS_ALPHAARG2] == D3DTA_DIFFUSE && r[D3DRS_ALPHATESTENABLE] &&
           r[D3DRS_ALPHAFUNC] == D3DCMP_GREATER && (r[D3DRS_ALPHAREF] & 0xFF) == 0;
}

}  // namespace

bool GlModulateProgramFits(const DeviceState& state, const DrawTarget& target) {
    const TextureStore* store = StoreOf(state.texture[0]);
    // Cube stores are refused, and the null test must come before Faces(). An empty stage 0 is
    // left to GlDiffuseProgramFits, so the two never both accept a draw.
    return store && store->Faces() == 1 && ModulateStateWithAlphaTest(state, target);
}

// Without a texture the general program takes the texture argument as white, and white times
// the diffuse colour is the diffuse colour exactly.
bool GlDiffuseProgramFits(const DeviceState& state, const DrawTarget& target) {
    return StoreOf(state.texture[0]) == nullptr && ModulateStateWithAlphaTest(state, target);
}

}  // namespace kivo::d3d
