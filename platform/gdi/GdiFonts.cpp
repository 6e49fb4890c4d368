// GDI fonts and memory DCs over fontconfig and FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/WinGdi.h"

namespace {

// Font files are read once and shared by every face made from them.
struct FaceFile {
    // FreeType reads a memory face straight from this buffer and makes no copy, so the bytes must
    // stay unchanged and outlive each face opened on them.
    std::vector<uint8_t> bytes;
};

// One created font: the request as given, the face opened for it, and the file bytes that the face
// reads. Holding the shared pointer here keeps those bytes alive as long as the face.
struct FontObject {
    LOGFONTA logFont{};
    std::shared_ptr<FaceFile> file;
    FT_Face face = nullptr;
    float emX = 16, emY = 16;  // pixels at a world scale of 1
    // Zero means no size has been set yet. SetSize compares against these to skip a needless
    // resize, and GetTextMetricsA reads them as the em in pixels.
    float setX = 0, setY = 0;  // the size last given to FreeType
};

// The selected font is kept as a handle, not a pointer, so a font deleted while still selected is
// simply not found at the next lookup.
struct DcObject {
    HGDIOBJ font = nullptr;
    int mode = GM_COMPATIBLE;
    float scaleX = 1, scaleY = 1;
};

// The glyph last loaded into a face's slot, so that a size query and the fetch that follows
// load (and render) once.
struct LoadedGlyph {
    // Compared by address and not dereferenced. DeleteObject resets the record, because a later
    // font could be allocated at the same address and match by accident.
    const FontObject* font = nullptr;
    float sizeX = 0, sizeY = 0;
    FT_UInt glyph = 0;
    bool mono = false;
    // Rendering turns the slot's outline into a bitmap in place, so this flag records that the
    // pixels are already there.
    bool rendered = false;
};

// All the shared state of the GDI calls. The one mutex covers the maps, the glyph record and the
// FreeType calls made on the library and its faces.
struct GdiState {
    std::mutex mutex;
    LoadedGlyph last;
    FT_Library library = nullptr;
    std::map<uintptr_t, std::unique_ptr<FontObject>> fonts;
    std::map<uintptr_t, DcObject> dcs;
    // Weak entries let a file's bytes go when the last font using them is deleted; the entry for
    // the path stays and is filled again on the next read.
    std::map<std::string, std::weak_ptr<FaceFile>> files;
    // One counter serves fonts and DCs and goes only up, so a stale handle does not come to name a
    // newer object.
    uintptr_t next = 0;
};

GdiState& State() {
    // Allocated once and not deleted, so calls made during program exit do not meet a destroyed
    // mutex or map.
    static GdiState* state = new GdiState;
    return *state;
}

// Handles are tokens: fonts and DCs come from two ranges that never meet real addresses.
constexpr uintptr_t kFontBase = 0x6F000000000ull, kDcBase = 0x6E000000000ull;

FontObject* FindFont(GdiState& s, HGDIOBJ handle) {
    auto it = s.fonts.find(reinterpret_cast<uintptr_t>(handle));
    return it == s.fonts.end() ? nullptr : it->second.get();
}

DcObject* FindDc(GdiState& s, HDC handle) {
    auto it = s.dcs.find(reinterpret_cast<uintptr_t>(handle));
    return it == s.dcs.end() ? nullptr : &it->second;
}

// CP932 bytes to UTF-8 (face names) or to one code point (characters); false when they do not
// convert.
bool FromCp932(const char* in, size_t length, const char* to, std::string* out) {
    iconv_t cd = iconv_open(to, "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte, plus slack, is ample for both targets: a 2-byte character
    // gets 16 bytes of room, while UTF-32LE needs 4 and UTF-8 at most 3 for it.
    std::string result(length * 4 + 8, '\0');
    char* src = const_cast<char*>(in);
    char* dst = result.data();
    size_t left = length, room = result.size();
    // An incomplete trailing lead byte makes iconv fail, and input left over counts as failure
    // too, so a partly converted text is not returned.
    const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    if (!ok) return false;
    // iconv has reduced room to the bytes it did not use; cutting them off leaves just the
    // converted text.
    result.resize(result.size() - room);
    *out = std::move(result);
    return true;
}

// Rebuilds the CP932 byte sequence from the number: 0x41 becomes one byte, 0x82A0 becomes 0x82
// 0xA0, which converts to U+3042.
bool ConvertCodePoint(UINT character, uint32_t* out) {
    char bytes[2];
    size_t n = 0;
    if (character > 0xFF) bytes[n++] = static_cast<char>(character >> 8);
    bytes[n++] = static_cast<char>(character & 0xFF);
    std::string utf32;
    // Exactly one code point must come out. 0x4142, for example, is two single-byte characters,
    // gives 8 bytes and is refused.
    if (!FromCp932(bytes, n, "UTF-32LE", &utf32) || utf32.size() != 4) return false;
    std::memcpy(out, utf32.data(), 4);
    return true;
}

// Conversions are remembered: opening a converter per character would cost more than the glyph.
bool CodePoint(UINT character, uint32_t* out) {
    // This cache has its own lock, so it can be used without holding the GdiState mutex.
    static std::mutex mutex;
    static std::map<UINT, uint32_t> known;  // 0xFFFFFFFF: does not convert
    std::lock_guard lock(mutex);
    auto it = known.find(character);
    if (it == known.end()) {
        uint32_t code = 0xFFFFFFFF;
        if (!ConvertCodePoint(character, &code)) code = 0xFFFFFFFF;
        // Failures are stored as well, so a character that does not convert costs one attempt.
        it = known.emplace(character, code).first;
    }
    *out = it->second;
    return it->second != 0xFFFFFFFF;
}

// The file and face index fontconfig chooses for the LOGFONT.
bool MatchFont(const LOGFONTA& lf, std::string* path, int* index) {
    static std::once_flag init;
    // The flag makes concurrent first callers wait until fontconfig has finished its setup.
    std::call_once(init, [] { FcInit(); });
    FcPattern* pattern = FcPatternCreate();
    std::string face;
    // Bounded because a name that fills all 32 bytes has no terminator.
    const size_t nameLength = strnlen(lf.lfFaceName, LF_FACESIZE);
    // An empty name and one that is not valid CP932 both fall through to the generic family below.
    if (nameLength > 0 && FromCp932(lf.lfFaceName, nameLength, "UTF-8", &face)) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    } else {
        // The low two bits hold the pitch; the rest of the byte is masked off before comparing.
        const bool fixed = (lf.lfPitchAndFamily & 3) == FIXED_PITCH;
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(fixed ? "monospace" : "sans-serif"));
    }
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // LOGFONT weights use the OpenType scale and fontconfig has its own: 400 becomes 80 and 700
    // becomes 200. A weight of 0 adds nothing and leaves the choice to the defaults.
    if (lf.lfWeight > 0) FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(lf.lfWeight));
    if (lf.lfItalic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    // Both substitutions must come before FcFontMatch: the first applies the configured aliases
    // and rules, the second fills in properties that are still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // fontconfig answers with the closest font it has, so an unknown family normally yields a
    // substitute and not a failure.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    // The string belongs to the match pattern, so it is copied before that pattern is destroyed.
    if (ok) *path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    FcPatternDestroy(match);
    return ok;
}

// The caller must hold the state mutex, since the file map is changed here. Returns null when the
// file cannot be opened.
std::shared_ptr<FaceFile> ReadFile(GdiState& s, const std::string& path) {
    // Indexing creates an empty entry for a new path; locking that, or an entry whose fonts are
    // all gone, gives null and leads to a fresh read.
    if (auto held = s.files[path].lock()) return held;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    auto file = std::make_shared<FaceFile>();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        file->bytes.insert(file->bytes.end(), buffer, buffer + n);
    std::fclose(f);
    s.files[path] = file;
    return file;
}

// The em sizes by GDI's height rule: positive heights are cells (the font's Windows ascent plus
// descent), negative ones characters; 0 takes a 16-pixel em.
void EmSizes(FontObject& font) {
    const FT_Face face = font.face;
    const float upem = face->units_per_EM ? static_cast<float>(face->units_per_EM) : 1000.0f;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType's descender is normally negative, so subtracting it adds the two extents. This sum
    // serves when the font has no usable Windows metrics.
    float cell = static_cast<float>(face->ascender - face->descender);
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0)
        cell = static_cast<float>(os2->usWinAscent + os2->usWinDescent);
    const LONG h = font.logFont.lfHeight;
    float em = 16.0f;
    if (h < 0) em = static_cast<float>(-h);
    // Scales the em so that the whole cell is h pixels high. With 1000 units per em and a cell of
    // 1200, a height of 24 gives an em of 20.
    if (h > 0) em = static_cast<float>(h) * upem / cell;
    font.emY = em;
    font.emX = em;
    // A non-zero lfWidth asks for an average character width, so the horizontal em is stretched to
    // meet it. With an average of 500 units in 1000, an em of 20 averages 10 pixels; a width of 12
    // makes emX 24.
    if (font.logFont.lfWidth != 0 && os2 && os2->xAvgCharWidth > 0)
        font.emX = em * static_cast<float>(std::abs(font.logFont.lfWidth)) /
                   (static_cast<float>(os2->xAvgCharWidth) * em / upem);
}

// Applies the DC's scale to the font's em. Two DCs can share one font at different scales, so the
// face may be resized from call to call and the size must be set before each use.
bool SetSize(FontObject& font, const DcObject& dc) {
    const float x = font.emX * dc.scaleX, y = font.emY * dc.scaleY;
    if (x == font.setX && y == font.setY) return true;
    // Sizes go in as 26.6 fixed point, and at 72 dpi one point is one pixel: an em of 20 pixels is
    // passed as 1280.
    if (FT_Set_Char_Size(font.face, static_cast<FT_F26Dot6>(std::lround(x * 64)),
                         static_cast<FT_F26Dot6>(std::lround(y * 64)), 72, 72) != 0)
        return false;
    // Recorded after FreeType accepts the size, so a failed call is not mistaken for the current
    // size later.
    font.setX = x;
    font.setY = y;
    return true;
}

// The font selected into a DC, sized for its transform; null when there is none.
FontObject* Prepare(GdiState& s, HDC dc) {
    // The caller must hold the state mutex, as the returned pointer is valid only until the font
    // is deleted. An unknown DC, no selection and a deleted selection all end in null.
    DcObject* d = FindDc(s, dc);
    FontObject* font = d ? FindFont(s, d->font) : nullptr;
    if (!font || !SetSize(*font, *d)) return nullptr;
    return font;
}

}  // namespace

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
    if (!logFont) return nullptr;
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    // FreeType is started by the first font creation, under the lock, and then shared by all
    // faces.
    if (!s.library && FT_Init_FreeType(&s.library) != 0) return nullptr;
    std::string path;
    int index = 0;
    if (!MatchFont(*logFont, &path, &index)) return nullptr;
    auto font = std::make_unique<FontObject>();
    font->logFont = *logFont;
    font->file = ReadFile(s, path);
    if (!font->file ||
        FT_New_Memory_Face(s.library, font->file->bytes.data(),
                           static_cast<FT_Long>(font->file->bytes.size()), index, &font->face) != 0)
        return nullptr;
    EmSizes(*font);
    // Steps of 16 keep the tokens apart: if the first object created is a font, its handle is
    // 0x6F000000010.
    const uintptr_t handle = kFontBase + 16 * ++s.next;
    s.fonts[handle] = std::move(font);
    return reinterpret_cast<HFONT>(handle);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  const char* face) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<uint8_t>(italic);
    lf.lfUnderline = static_cast<uint8_t>(underline);
    lf.lfStrikeOut = static_cast<uint8_t>(strikeOut);
    lf.lfCharSet = static_cast<uint8_t>(charSet);
    lf.lfOutPrecision = static_cast<uint8_t>(outPrecision);
    lf.lfClipPrecision = static_cast<uint8_t>(clipPrecision);
    lf.lfQuality = static_cast<uint8_t>(quality);
    lf.lfPitchAndFamily = static_cast<uint8_t>(pitchAndFamily);
    // The structure starts zeroed and at most 31 bytes are copied, so the last byte remains a
    // terminator. A null face leaves the name empty, which selects by pitch in MatchFont.
    if (face != nullptr) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    // No lock is taken in this function because the callee takes the mutex, which cannot be locked
    // twice by one thread.
    return CreateFontIndirectA(&lf);
}

HDC CreateCompatibleDC(HDC) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    const uintptr_t handle = kDcBase + 16 * ++s.next;
    // Starts with no font, compatible mode and scale 1. Text calls on the DC fail until
    // SelectObject gives it a font.
    s.dcs[handle] = DcObject{};
    return reinterpret_cast<HDC>(handle);
}

BOOL DeleteDC(HDC dc) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    // The selected font is not touched; it lives until its own DeleteObject.
    return s.dcs.erase(reinterpret_cast<uintptr_t>(dc)) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    DcObject* d = FindDc(s, dc);
    // Fonts are the sole kind of object accepted, and a refusal leaves the current selection as it
    // was.
    if (!d || !FindFont(s, object)) return nullptr;
    HGDIOBJ previous = d->font;
    d->font = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.fonts.find(reinterpret_cast<uintptr_t>(object));
    if (it == s.fonts.end()) return FALSE;
    // Must precede the erase, while the pointer still identifies this font.
    if (s.last.font == it->second.get()) s.last = LoadedGlyph{};
    // The face is closed before the erase, since erasing the font may free the file bytes the face
    // reads.
    FT_Done_Face(it->second->face);
    s.fonts.erase(it);
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, void* buffer) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    const FontObject* font = FindFont(s, object);
    if (!font) return 0;
    if (!buffer) return static_cast<int>(sizeof(LOGFONTA));
    // A negative size copies nothing, and one above 60 is cut to the structure's size.
    const int n = std::clamp(size, 0, static_cast<int>(sizeof(LOGFONTA)));
    std::memcpy(buffer, &font->logFont, static_cast<size_t>(n));
    return n;
}

DWORD GetObjectType(HGDIOBJ object) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    if (FindFont(s, object)) return OBJ_FONT;
    if (FindDc(s, object)) return OBJ_MEMDC;
    return 0;
}

int SetGraphicsMode(HDC dc, int mode) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    DcObject* d = FindDc(s, dc);
    // Zero can signal the error because the two accepted modes are 1 and 2.
    if (!d || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
    const int previous = d->mode;
    d->mode = mode;
    return previous;
}

BOOL SetWorldTransform(HDC dc, const XFORM* transform) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    DcObject* d = FindDc(s, dc);
    // Zero or negative scales are refused, so mirroring is not available and the sizes computed in
    // SetSize keep their sign.
    if (!d || !transform || d->mode != GM_ADVANCED || transform->eM11 <= 0 || transform->eM22 <= 0)
        return FALSE;
    // The new scale replaces the old one and takes effect when Prepare next sizes the font: an em
    // of 20 with eM22 of 2 is rendered at 40 pixels.
    d->scaleX = transform->eM11;
    d->scaleY = transform->eM22;
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    FontObject* font = tm ? Prepare(s, dc) : nullptr;
    if (!font) return FALSE;
    const FT_Face face = font->face;
    const float upem = static_cast<float>(face->units_per_EM);
    // Prepare has just set this, so it includes the DC's scale and the metrics below come out in
    // scaled pixels.
    const float ppemY = font->setY;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const float ascentUnits = os2 ? os2->usWinAscent : static_cast<float>(face->ascender);
    // Negated because FreeType's descender points down from the baseline while tmDescent is a
    // positive distance.
    const float descentUnits = os2 ? os2->usWinDescent : -static_cast<float>(face->descender);
    *tm = TEXTMETRICA{};
    tm->tmAscent = static_cast<LONG>(std::lround(ascentUnits * ppemY / upem));
    tm->tmDescent = static_cast<LONG>(std::lround(descentUnits * ppemY / upem));
    // Summing the rounded parts keeps height equal to ascent plus descent. With 900 and 300 units
    // of 1000 at 20 pixels, that is 18 + 6 = 24, and the internal leading is 24 - 20 = 4.
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(std::lround(ppemY)));
    // Without an OS/2 table there is no average to scale, so half the em stands in.
    tm->tmAveCharWidth =
        os2 ? static_cast<LONG>(std::lround(os2->xAvgCharWidth * font->setX / upem))
            : static_cast<LONG>(std::lround(font->setX / 2));
    // The advance is in 64ths of a pixel and is rounded up: 641 becomes 11, while 640 stays 10.
    tm->tmMaxCharWidth = static_cast<LONG>((face->size->metrics.max_advance + 63) / 64);
    tm->tmWeight = font->logFont.lfWeight ? font->logFont.lfWeight : 400;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    // Style, pitch and character set repeat what the LOGFONT asked for, not what the matched font
    // has.
    tm->tmItalic = font->logFont.lfItalic;
    tm->tmUnderlined = font->logFont.lfUnderline;
    tm->tmStruckOut = font->logFont.lfStrikeOut;
    tm->tmPitchAndFamily = font->logFont.lfPitchAndFamily;
    tm->tmCharSet = font->logFont.lfCharSet;
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       void* buffer, const MAT2* matrix) {
    if (!metrics || !matrix) return GDI_ERROR;
    if (format != GGO_METRICS && format != GGO_BITMAP && format != GGO_GRAY8_BITMAP)
        return GDI_ERROR;
    const MAT2& m = *matrix;
    if (m.eM11.value != 1 || m.eM22.value != 1 || m.eM12.value != 0 || m.eM21.value != 0 ||
        m.eM12.fract != 0 || m.eM21.fract != 0)
        return GDI_ERROR;
    uint32_t code = 0;
    // Done before the state mutex is taken, so the conversion cache's lock and the state lock are
    // not nested.
    if (!CodePoint(character, &code)) return GDI_ERROR;
    GdiState& s = State();
    std::lock_guard lock(s.mutex);
    FontObject* font = Prepare(s, dc);
    if (!font) return GDI_ERROR;
    const FT_Face face = font->face;
    const bool mono = format == GGO_BITMAP;
    // A character absent from the font gives index 0, and its missing-character glyph is returned
    // instead of an error.
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    LoadedGlyph& last = s.last;
    // Size is part of the test because another DC may have resized this face, and mono because it
    // changes the hinting.
    const bool same = last.font == font && last.sizeX == font->setX && last.sizeY == font->setY &&
                      last.glyph == glyph && last.mono == mono;
    if (!same) {
        // Cleared first, since a failed load leaves the slot without a glyph that could be reused.
        last = LoadedGlyph{};
        if (FT_Load_Glyph(face, glyph,
                          FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT)) !=
            0)
            return GDI_ERROR;
        last = LoadedGlyph{font, font->setX, font->setY, glyph, mono, false};
    }
    // Loading presets the bitmap's size and place; rendering is needed only for the bits.
    const bool outline = face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    // After rendering, the slot's format is no longer outline, so the rendered flag is what stops
    // a second pass on a repeated call.
    if ((buffer || !outline) && !last.rendered) {
        if (FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
            last = LoadedGlyph{};
            return GDI_ERROR;
        }
        last.rendered = true;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const UINT width = bitmap.width, height = bitmap.rows;
    *metrics = GLYPHMETRICS{};
    // Rounds 64ths of a pixel to the nearest whole one: 672, or 10.5 pixels, becomes 11.
    metrics->gmCellIncX = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    metrics->gmCellIncY = 0;
    if (width == 0 || height == 0) {
        // A blank character: metrics only.
        metrics->gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
        return 0;
    }
    metrics->gmBlackBoxX = width;
    metrics->gmBlackBoxY = height;
    metrics->gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
    if (format == GGO_METRICS) return 0;
    // Rows are padded to 4 bytes: a mono width of 33 takes 8 bytes, a grey width of 13 takes 16.
    const UINT pitch = mono ? ((width + 31) / 32) * 4 : (width + 3) & ~3u;
    const DWORD needed = pitch * height;
    if (!buffer) return needed;
    if (size < needed) return GDI_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    // Clears the padding too, as the copy below writes just the bytes that hold pixels.
    std::memset(out, 0, needed);
    for (UINT y = 0; y < height; ++y) {
        // FreeType's pitch is signed and can differ from the padded one, so source and destination
        // rows are located separately.
        const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* dst = out + static_cast<size_t>(y) * pitch;
        // Mono rows already have the wanted bit order; a width of 33 copies 5 bytes of the 8. Grey
        // levels are scaled with rounding: 255 gives 64 and 128 gives 32.
        if (mono) {
            std::memcpy(dst, row, (width + 7) / 8);
        } else {
            // FreeType's 256 levels become GDI's 65.
            for (UINT x = 0; x < width; ++x)
                dst[x] = static_cast<uint8_t>((row[x] * 64 + 127) / 255);
        }
    }
    return needed;
}
