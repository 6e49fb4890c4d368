// The GDI calls the game family makes to rasterise text, on Linux: fonts, memory device contexts,
// the world transform and glyph outlines, over FreeType and fontconfig.
//
// A LOGFONTA becomes a fontconfig pattern: the face name (CP932 bytes) as family, weight, slant
// and lang=ja; an empty face with fixed pitch is "monospace:lang=ja". lfHeight keeps GDI's sign
// rule: positive is the cell height (ascent + descent), negative the character (em) height.
// Character codes given to GetGlyphOutlineA are CP932 (lead byte * 256 + trail byte) and reach
// FreeType as Unicode. Glyph metrics have y upwards, as GDI's. Grey glyphs are hinted lightly
// (FT_LOAD_TARGET_LIGHT: vertical only), so a glyph rendered at double size and reduced keeps the
// box of the single size within a pixel; monochrome ones take the monochrome hinting. Handles are
// tokens owned by the caller until DeleteObject / DeleteDC; every call is safe from any thread.
#pragma once

#include <cstdint>

#include "platform/win32/WinUser.h"

struct HFONT__;
using HFONT = HFONT__*;
using HGDIOBJ = void*;

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);

struct TEXTMETRICA {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading;
    LONG tmAveCharWidth, tmMaxCharWidth, tmWeight, tmOverhang;
    LONG tmDigitizedAspectX, tmDigitizedAspectY;
    uint8_t tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
    uint8_t tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
};

struct FIXED {
    uint16_t fract;
    int16_t value;
};

struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    int16_t gmCellIncX;
    int16_t gmCellIncY;
};

struct XFORM {
    float eM11, eM12, eM21, eM22, eDx, eDy;
};

constexpr uint8_t DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128;
constexpr uint8_t OUT_TT_PRECIS = 4, PROOF_QUALITY = 2, FIXED_PITCH = 1;
constexpr int GM_COMPATIBLE = 1, GM_ADVANCED = 2;
constexpr UINT GGO_METRICS = 0, GGO_BITMAP = 1, GGO_GRAY8_BITMAP = 6;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;
constexpr DWORD OBJ_FONT = 6, OBJ_MEMDC = 10;

HFONT CreateFontIndirectA(const LOGFONTA* font);
// The same font from its fields one by one (face: CP932 bytes, at most 31 kept); null when no
// font matches.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  const char* face);
// A memory DC; the reference DC (any, or null) is not needed.
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
// Selects a font into a memory DC; answers the previous one (null at first), null on error.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a font; false for anything else.
BOOL DeleteObject(HGDIOBJ object);
// For a font: copies up to size bytes of its LOGFONTA; answers the bytes copied (60 when buffer
// is null), 0 for an unknown object.
int GetObjectA(HGDIOBJ object, int size, void* buffer);
// OBJ_FONT, OBJ_MEMDC, or 0 for what is not a live GDI object.
DWORD GetObjectType(HGDIOBJ object);
// Answers the previous mode, 0 for an unknown DC.
int SetGraphicsMode(HDC dc, int mode);
// Only the scale (eM11, eM22) is taken; needs GM_ADVANCED.
BOOL SetWorldTransform(HDC dc, const XFORM* transform);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// GGO_METRICS, GGO_BITMAP (rows of bits, most significant first, padded to 32 bits) and
// GGO_GRAY8_BITMAP (one byte per pixel, levels 0 to 64, rows padded to 4 bytes). Without a
// buffer: the size the data need. GDI_ERROR for unknown DCs, formats or characters that do not
// convert. The MAT2 must be the identity (the only one the game uses).
DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       void* buffer, const MAT2* matrix);
