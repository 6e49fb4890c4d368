// How each Direct3D colour format is held and moved in OpenGL.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/d3d9/d3d9.h"

namespace kivo::d3d {

// One row of the table in GlFormatOf. The rows are positional initialiser lists, so the order of
// these fields matters, and a row that stops early takes the two defaults.
struct GlFormat {
    GLenum internalFormat;
    GLenum format;  // client-side layout matching the Direct3D bytes
    GLenum type;
    bool opaque;    // X formats and R8G8B8: alpha reads 1
    bool compressed = false;
    bool depth = false;  // attaches as depth (and stencil for GL_DEPTH_STENCIL)
};

// False for formats without an OpenGL form here.
inline bool GlFormatOf(D3DFORMAT format, GlFormat* out) {
    switch (format) {
        // The _REV type reads a 32-bit word from its low bits up, so GL_BGRA finds blue lowest and
        // alpha highest: 0x80FF0000 is red 255 with alpha 128.
        case D3DFMT_A8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false}; return true;
        // The pixel keeps its four-byte client layout, but the store has no alpha channel, so the
        // X byte is dropped.
        case D3DFMT_X8R8G8B8: *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true}; return true;
        case D3DFMT_R8G8B8: *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true}; return true;
        case D3DFMT_R5G6B5: *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true}; return true;
        case D3DFMT_A1R5G5B5: *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false}; return true;
        case D3DFMT_X1R5G5B5: *out = {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true}; return true;
        case D3DFMT_A4R4G4B4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false}; return true;
        case D3DFMT_X4R4G4B4: *out = {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true}; return true;
        // Compressed blocks are uploaded as they are, so there is no client format or type to
        // give.
        case D3DFMT_DXT1: *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, false, true}; return true;
        case D3DFMT_DXT3: *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false, true}; return true;
        case D3DFMT_DXT5: *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false, true}; return true;
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            *out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, true, false, true};
            return true;
        // D32 shares the 24-bit store, so its lowest depth bits may be lost.
        case D3DFMT_D24X8:
        case D3DFMT_D32:
            *out = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true, false, true};
            return true;
        case D3DFMT_D24S8:
            *out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true, false, true};
            return true;
        case D3DFMT_D32F_LOCKABLE:
            *out = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, true, false, true};
            return true;
        // The caller's struct is left untouched here, so it must not be read after false.
        default: return false;
    }
}

}  // namespace kivo::d3d
