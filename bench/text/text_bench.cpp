// text_bench: the demo corpus (or one text) as text objects of the 2D library on the OpenGL
// device in a real window, with the demo font table: a cold run (glyphs rendered and uploaded)
// and a warm one (the same objects made again from the glyph cache). ms_cold and ms_warm time the
// making of the text objects (glyph rendering, reduction and texture fill); the first frame that
// draws them (texture upload) is reported beside. With --peer freetype, FreeType renders the same
// glyphs at double size (what smoothing rasterises) for comparison.
//
//   text_bench [--text UTF8] [--corpus FILE] [--smooth 0|1] [--shot OUT.png] [--peer freetype]
//
// Every glyph placed by a text object is checked against FreeType's own metrics for the same face
// at the font's height with the same hinting: pen advance and ink box within one pixel. Last
// lines: "glyphs=N metrics_match=M" and "ms_cold=A ms_warm=B peer_ms=P".
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/text/CGTextObj.h"
#include "platform/win32/WindowBackend.h"
#include "tests/support/PngWrite.h"

namespace {

// Relative paths here are resolved after main has changed to the program's folder, not against the
// folder the user started from.
struct Options {
    std::string text;
    std::string corpus = "dat/text/corpus.txt";
    bool smooth = true;
    std::string shot;
    bool peer = false;
};

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--text" && more) {
            o->text = argv[++i];
        } else if (a == "--corpus" && more) {
            o->corpus = argv[++i];
        } else if (a == "--smooth" && more) {
            // Anything but "0" turns smoothing on.
            o->smooth = std::string(argv[++i]) != "0";
        } else if (a == "--shot" && more) {
            o->shot = argv[++i];
        } else if (a == "--peer" && more && std::string(argv[i + 1]) == "freetype") {
            // The condition has already looked at the value without consuming it, so it is stepped
            // over here. Another peer name falls through to the refusal.
            o->peer = true;
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// Returns an empty string both when the converter can not be opened and when a character has no
// CP932 form; the caller can not tell these from an empty input.
std::string ToCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // CP932 needs at most two bytes a character, so twice the UTF-8 length is always enough room.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* src = const_cast<char*>(utf8.data());
    char* dst = out.data();
    size_t left = utf8.size(), room = out.size();
    const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return {};
    // iconv lowers `room` by what it wrote. One 3-byte kana gets a buffer of 10, uses 2 and leaves
    // 8, so the result is cut to 2.
    out.resize(out.size() - room);
    return out;
}

double Ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// FreeType on the face fontconfig gives the LOGFONT, sized by GDI's height rule.
class Peer {
  public:
    Peer() { FT_Init_FreeType(&library_); }
    // Faces belong to the library and have to be released before it.
    ~Peer() {
        for (auto& [key, face] : faces_) FT_Done_Face(face);
        FT_Done_FreeType(library_);
    }

    // The returned face stays owned by this object and is shared by later calls with the same
    // height and scale, so callers must not free it. Null means that no font was found or opened,
    // and that result is not cached.
    FT_Face Face(const LOGFONTA& lf, float scale) {
        // Height and scale are all that tells faces apart here; the other LOGFONT fields do not
        // influence the choice of font.
        const auto key = std::make_pair(lf.lfHeight, scale);
        if (auto it = faces_.find(key); it != faces_.end()) return it->second;
        // Fontconfig wants the substitutions applied to the pattern before matching, hence the
        // order of the next calls.
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:lang=ja"));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        FcChar8* file = nullptr;
        int index = 0;
        FT_Face face = nullptr;
        // The file name points into the matched pattern, so the face is opened before that pattern
        // is destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face);
        }
        if (match) FcPatternDestroy(match);
        if (!face) return nullptr;
        // A positive height means the whole cell, ascent plus descent, and a negative one the em
        // itself. With 1000 units per em and a cell of 1200, height 24 gives an em of 20 pixels,
        // while -24 gives 24. Fonts without an OS/2 table use the face's own ascender and
        // descender.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const float cell = os2 ? static_cast<float>(os2->usWinAscent + os2->usWinDescent)
                               : static_cast<float>(face->ascender - face->descender);
        const float em = lf.lfHeight < 0
                             ? static_cast<float>(-lf.lfHeight)
                             : static_cast<float>(lf.lfHeight) * face->units_per_EM / cell;
        // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 20 pixels
        // become 1280, or 2560 at scale 2.
        const auto size = static_cast<FT_F26Dot6>(std::lround(em * scale * 64));
        FT_Set_Char_Size(face, size, size, 72, 72);
        faces_[key] = face;
        return face;
    }

  private:
    FT_Library library_ = nullptr;
    std::map<std::pair<LONG, float>, FT_Face> faces_;
};

// Codes above 0xFF are two bytes, lead byte first: 0x82A0 becomes 82 A0 and then U+3042. Smaller
// codes are sent as one byte. The result is written as little-endian UTF-32 straight into the
// integer, which relies on a little-endian machine, and stays 0 if the conversion fails.
uint32_t Unicode(uint16_t code) {
    char bytes[2];
    size_t n = 0;
    if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code);
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    uint32_t out = 0;
    char* src = bytes;
    char* dst = reinterpret_cast<char*>(&out);
    size_t left = n, room = 4;
    iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    return out;
}

// Numbers are copied out of the glyph so that they can still be compared after the text objects
// are closed. The font is only pointed to, so the uses must not outlive the manager's font data.
struct GlyphUse {
    const FontRecord* font;
    uint16_t code;
    float advance;  // pen advance the text object applied (back-buffer pixels)
    float box[4];   // ink box as placed: left, top, width, height relative to the pen
};

// Collects what each glyph of a text object (and its ruby) was placed with.
void Collect(CGTextObj* text, std::vector<GlyphUse>* out) {
    for (size_t i = 0; i < text->GlyphCount(); ++i) {
        CGGlyph* g = text->Glyph(i);
        const GlyphCacheEntry* e = g->Entry();
        // Glyphs without a cache entry, and those shown as pictures, have no font metrics to
        // compare.
        if (!e || g->Picture()) continue;
        const GlyphData& d = g->Data();
        // The vertical origin is negated so that the top counts downwards, the same sign as used
        // for FreeType's box in Run.
        out->push_back(GlyphUse{e->key.font,
                                d.code,
                                static_cast<float>(d.cellIncX),
                                {static_cast<float>(d.originX), static_cast<float>(-d.originY),
                                 static_cast<float>(d.width), static_cast<float>(d.height)}});
    }
    // Ruby texts are text objects themselves, so the same function descends into them.
    for (size_t i = 0; i < text->RubyCount(); ++i) Collect(text->Ruby(i), out);
}

// Sets up window, device and manager, times the cold and warm builds, then checks the metrics.
// Returns the exit code; a failed screenshot sets it to 1 but the measurements still run and
// print.
int Run(const Options& o) {
    std::vector<std::string> lines;
    if (!o.text.empty()) {
        lines.push_back(ToCp932(o.text));
    } else {
        std::ifstream in(o.corpus);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) lines.push_back(ToCp932(line));
        if (lines.empty()) {
            std::fprintf(stderr, "text_bench: no lines in %s\n", o.corpus.c_str());
            return 1;
        }
    }
    // The backend has to be chosen before the window is created.
    if (!kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl)) {
        std::fprintf(stderr, "text_bench: needs a display\n");
        return 1;
    }
    WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0,           nullptr,
                   nullptr,   nullptr, nullptr,        nullptr, "TextBench", nullptr};
    RegisterClassExA(&wc);
    const int width = 640, height = 480;
    const HWND window = CreateWindowExA(0, "TextBench", "text_bench", WS_POPUP, 0, 0, width, height,
                                        nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    // Present must not wait for the display's refresh, which would swamp the frame times.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device))) {
        std::fprintf(stderr, "text_bench: no Direct3D device\n");
        return 1;
    }
    int status = 0;
    {
        // This block ends the manager's life before the device it was given is released below.
        CGMan man;
        if (man.Init(window, device, 0, nullptr, false) != 0) return 1;
        man.SetFontTable("dat\\zudat000.pak+font.tbl");
        man.SetFontSmooth(o.smooth ? 1 : 0);
        // Draws and presents one frame of everything the manager holds. With `rgb` it also copies
        // the back buffer, which has to happen before Present, because the discard swap effect
        // leaves its contents undefined afterwards. On failure `rgb` stays empty.
        auto frame = [&](std::vector<uint8_t>* rgb) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
            device->BeginScene();
            man.UpdateObjects(16);
            man.Render();
            device->EndScene();
            if (rgb) {
                IDirect3DSurface9* back = nullptr;
                D3DLOCKED_RECT locked{};
                if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
                    SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                    rgb->resize(static_cast<size_t>(width) * height * 3);
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            // Rows are reached through Pitch, since the surface may pad them. A
                            // pixel lies in memory as blue, green, red and an unused byte, so the
                            // copy swaps to red, green, blue.
                            const uint8_t* s = static_cast<const uint8_t*>(locked.pBits) +
                                               y * locked.Pitch + x * 4;
                            uint8_t* d = &(*rgb)[(static_cast<size_t>(y) * width + x) * 3];
                            d[0] = s[2], d[1] = s[1], d[2] = s[0];
                        }
                    back->UnlockRect();
                }
                // The surface may have been obtained even if locking it failed, so the release is
                // separate from the copy.
                if (back) back->Release();
            }
            device->Present(nullptr, nullptr, nullptr, nullptr);
        };
        // Makes the text objects (timed into *made) and draws them (timed into *drawn).
        auto build = [&](std::vector<void*>* handles, double* made, double* drawn) {
            auto begin = std::chrono::steady_clock::now();
            // Lines are placed at y = 16, 54, 92 and so on; long corpora simply run off the bottom
            // of the window.
            int y = 16;
            for (const std::string& line : lines) {
                void* h = man.CreateTextObj(line.c_str(), 8, y, 0);
                // A failure stops the build at once, and handles made up to then remain in the
                // vector.
                if (!h) return false;
                handles->push_back(h);
                y += 38;
            }
            *made = Ms(begin);
            begin = std::chrono::steady_clock::now();
            frame(nullptr);
            *drawn = Ms(begin);
            return true;
        };
        // The device's first frame (programs, the first texture page) is not the glyphs' cost.
        if (void* warmup = man.CreateTextObj("#", 0, 0, 0)) {
            frame(nullptr);
            // Closed again so that the extra text is not drawn in the measured frames.
            man.CloseGObj(warmup);
        }
        std::vector<void*> handles;
        double cold = 0, coldFrame = 0, warm = 0, warmFrame = 0;
        if (!build(&handles, &cold, &coldFrame)) {
            std::fprintf(stderr, "text_bench: a text could not be made (0x%08x)\n",
                         man.GetLastError());
            return 1;
        }
        // Warm: the masters stay in the cache while the objects are made again.
        std::vector<GlyphUse> uses;
        // Collected from the cold objects while they are still open, outside both timings.
        for (void* h : handles) Collect(static_cast<CGTextObj*>(h), &uses);
        std::vector<void*> again;
        // The warm set is built while the cold one is still open, so the glyphs stay in use. The
        // warm frame therefore draws both sets.
        build(&again, &warm, &warmFrame);
        // Closing the first set here leaves the screenshot with one copy of each line, not two
        // blended over each other.
        for (void* h : handles) man.CloseGObj(h);
        std::vector<uint8_t> rgb;
        frame(o.shot.empty() ? nullptr : &rgb);
        if (!o.shot.empty() && (rgb.empty() || !WriteRgbPng(o.shot, width, height, rgb.data())))
            status = 1;

        // Metrics against FreeType at the font's own height and hinting.
        Peer peer;
        int matches = 0;
        // The hinting target has to follow the smoothing option, because it changes both advances
        // and ink boxes.
        const FT_Int32 flags =
            FT_LOAD_DEFAULT | (o.smooth ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_MONO);
        for (const GlyphUse& u : uses) {
            FT_Face face = peer.Face(u.font->logFont, 1.0f);
            // A glyph FreeType can not load is passed over: it still counts in glyphs=N but not in
            // metrics_match=M, and no mismatch line is printed.
            if (!face || FT_Load_Char(face, Unicode(u.code), flags) != 0) continue;
            FT_Render_Glyph(face->glyph, o.smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
            const FT_GlyphSlot s = face->glyph;
            // The advance is in 64ths of a pixel, and adding 32 rounds to the nearest: 1000 is
            // 15.6 pixels and gives 1032 >> 6 = 16.
            const float advance = static_cast<float>((s->advance.x + 32) >> 6);
            // bitmap_top counts upwards from the baseline, so it is negated to match the order and
            // signs of GlyphUse::box.
            const float box[4] = {
                static_cast<float>(s->bitmap_left), static_cast<float>(-s->bitmap_top),
                static_cast<float>(s->bitmap.width), static_cast<float>(s->bitmap.rows)};
            bool ok = std::fabs(advance - u.advance) <= 1.0f;
            // Blank glyphs such as a space have no ink on one side or the other, so only their
            // advance is compared.
            if (s->bitmap.width > 0 && u.box[2] > 0)
                for (int k = 0; k < 4; ++k) ok = ok && std::fabs(box[k] - u.box[k]) <= 1.0f;
            matches += ok;
            if (!ok)
                std::fprintf(stderr,
                             "mismatch %04x h=%ld: adv %.0f/%.0f box %.0f %.0f %.0f %.0f / %.0f "
                             "%.0f %.0f %.0f\n",
                             u.code, static_cast<long>(u.font->logFont.lfHeight), u.advance,
                             advance, u.box[0], u.box[1], u.box[2], u.box[3], box[0], box[1],
                             box[2], box[3]);
        }
        double peerMs = 0;
        if (o.peer) {
            // The same glyphs at double size, as smoothing rasterises them.
            const auto start = std::chrono::steady_clock::now();
            // A fresh object starts with no open faces, so the peer's time includes finding and
            // opening the fonts.
            Peer doubled;
            // Each use is rendered, repeats included; nothing here keeps a finished glyph for the
            // next occurrence.
            for (const GlyphUse& u : uses) {
                FT_Face face = doubled.Face(u.font->logFont, 2.0f);
                if (face && FT_Load_Char(face, Unicode(u.code), flags) == 0)
                    FT_Render_Glyph(face->glyph,
                                    o.smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
            }
            peerMs = Ms(start);
        }
        std::printf("lines=%zu frame_ms_cold=%.3f frame_ms_warm=%.3f\n", lines.size(), coldFrame,
                    warmFrame);
        std::printf("glyphs=%zu metrics_match=%d\n", uses.size(), matches);
        std::printf("ms_cold=%.3f ms_warm=%.3f peer_ms=%.3f\n", cold, warm, peerMs);
    }
    // The device goes before the interface that made it, and the window it presents to goes last.
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return status;
}

}  // namespace

// Exit code 2 means a bad command line, 1 a failure while setting up or running.
int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: text_bench [--text UTF8] [--corpus FILE] [--smooth 0|1] "
                     "[--shot OUT.png] [--peer freetype]\n");
        return 2;
    }
    char folder[4096];
    // Entering this folder is what lets the relative "dat" paths, for the corpus and the font
    // table, be found from anywhere. It also moves the base of a relative --shot or --corpus path.
    if (Fundara::GetModuleFilePath(nullptr, folder, sizeof folder) == 0 || ::chdir(folder) != 0) {
        std::fprintf(stderr, "text_bench: cannot enter the program's folder\n");
        return 1;
    }
    InstallIPFProc();
    return Run(o);
}
