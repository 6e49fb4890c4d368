/*
 * Works out where a source picture lands in the output frame and paints it there, and translates
 * video source aspect codes into pixel aspects and MPEG-1 or MPEG-2 codes. ArrangeSourceImage
 * paints masked edges into the source, asks PlanSourceArrangement for a decision based on sizes
 * alone, then fills, copies or hands two rectangles to a resizer. For interlaced pictures the plan
 * keeps the top offsets even, so that each field stays on its own rows. The pixel aspect and code
 * lookups share the table kAspects, where an unknown code counts as square pixels.
 */
#include "Library/job/ImageArrange.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/core/EncoderTypes.h"
#include "platform/dxpack/DIB.h"

namespace {

// The clamp comes before the cast because converting an out-of-range double to an integer is
// undefined. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt32(double v) {
    return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

int32_t RoundUpEven(int32_t v) { return v + (v & 1); }

// Splits a height-over-width pixel aspect into two factors of which neither is below 1, so a
// picture is stretched along one axis and never shrunk along the other. 1.125 gives x = 1, y =
// 1.125; 0.8 gives x = 1.25, y = 1. Zero or a negative aspect counts as square.
void AspectFactors(double a, double& x, double& y) {
    if (a >= 1) {
        x = 1;
        y = a;
    } else {
        x = a > 0 ? 1 / a : 1;
        y = 1;
    }
}

// A rectangle lying wholly outside collapses to zero width or height, which Empty() then reports.
TArrangeRect Clamp(TArrangeRect r, int32_t w, int32_t h) {
    r.Left = std::clamp(r.Left, 0, w);
    r.Right = std::clamp(r.Right, 0, w);
    r.Top = std::clamp(r.Top, 0, h);
    r.Bottom = std::clamp(r.Bottom, 0, h);
    return r;
}

void PutPixel(TDIB& dib, int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = dib.ScanLine(y) + static_cast<ptrdiff_t>(x) * (dib.BitCount() / 8);
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

void PaintBand(TDIB& dib, TArrangeRect band, uint32_t color) {
    // PutPixel checks no bounds, so the band is cut to the picture first. A mask wider than the
    // picture simply covers it all.
    band = Clamp(band, dib.Width(), dib.Height());
    if (band.Empty()) return;
    const auto r = static_cast<uint8_t>(color), g = static_cast<uint8_t>(color >> 8),
               b = static_cast<uint8_t>(color >> 16);
    for (int32_t y = band.Top; y < band.Bottom; ++y)
        for (int32_t x = band.Left; x < band.Right; ++x) PutPixel(dib, x, y, b, g, r);
}

}  // namespace

TArrangePlan PlanSourceArrangement(int32_t width, int32_t height,
                                   const TMPEGEncodeJob_Source_Video_Clipping& clipping,
                                   bool clipEnabled,
                                   const TMPEGEncodeJob_Source_Video_ImageArrange& arrange,
                                   double sourceAspect, bool interlaced, int32_t sourceWidth,
                                   int32_t sourceHeight, double destinationAspect) {
    // The plan starts as FillOnly, so each early return below yields a frame of plain fill colour.
    TArrangePlan plan;
    plan.Interlaced = interlaced && height >= 480;
    const bool il = plan.Interlaced;

    TArrangeRect src{0, 0, sourceWidth, sourceHeight};
    if (clipEnabled) {
        // A masked edge stays inside the source rectangle, because it is painted over and still
        // takes up room in the output.
        src.Left = clipping.LeftMask ? 0 : clipping.Left;
        src.Top = clipping.TopMask ? 0 : clipping.Top;
        src.Right = sourceWidth - (clipping.RightMask ? 0 : clipping.Right);
        src.Bottom = sourceHeight - (clipping.BottomMask ? 0 : clipping.Bottom);
        // An odd top cut would start the picture on the other field, so it grows by one row: 5
        // becomes 6.
        if (il) src.Top = RoundUpEven(src.Top);
        src = Clamp(src, sourceWidth, sourceHeight);
    }
    if (src.Empty() || width <= 0 || height <= 0) return plan;

    double sx, sy, dx, dy;
    AspectFactors(sourceAspect, sx, sy);
    AspectFactors(destinationAspect, dx, dy);
    const double w = src.Width(), h = src.Height();
    // Size of the clipped picture in output pixels before any scaling to the frame. 720x480 with a
    // source aspect of 1.125 and a square output gives 720x540.
    const double trueW = w * sx / dx, trueH = h * sy / dy;
    double tw = 0, th = 0;
    switch (arrange.ArrangeType) {
        case MPEGVideoConfig_ImageArrangeType_Center: tw = w; th = h; break;
        case MPEGVideoConfig_ImageArrangeType_Center_KeepAspectRatio:
            tw = RoundToInt32(trueW);
            th = RoundToInt32(trueH);
            break;
        case MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize:
            tw = arrange.Width;
            th = arrange.Height;
            break;
        case MPEGVideoConfig_ImageArrangeType_FullScreen: tw = width; th = height; break;
        case MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio: {
            // The smaller scale fits the whole picture inside the frame. 720x540 into 640x480
            // gives 480/540 and 640/720, both 0.889, and so exactly 640x480.
            const double s = std::min(height / trueH, width / trueW);
            tw = trueW * s;
            th = trueH * s;
            break;
        }
        case MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio2: {
            // The scale comes from the unclipped source, so clipping does not enlarge what
            // remains. With square pixels, a 720x480 source clipped to 360x240 stays 360x240 in a
            // 720x480 frame, where the plain keep-aspect rule would double it.
            const double s = std::min(height / (sourceHeight * sy / dy),
                                      width / (sourceWidth * sx / dx));
            tw = trueW * s;
            th = trueH * s;
            break;
        }
        case MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio3: {
            // The larger scale covers the whole frame, and the overhang is cut off below. 640x480
            // into 720x400 with square pixels scales by 1.125 to 720x540.
            const double s = std::max(height / trueH, width / trueW);
            tw = trueW * s;
            th = trueH * s;
            break;
        }
    }
    const int32_t tW = RoundToInt32(tw), tH = RoundToInt32(th);
    if (tW < 1 || tH < 1) return plan;

    TArrangeRect dst{0, 0, width, height};
    if (tW != width || tH != height) {
        dst.Left = width / 2 - tW / 2;
        dst.Top = height / 2 - tH / 2;
        // The remainder takes the sign of the dividend, so -35 becomes -34 and 35 becomes 34. An
        // even offset keeps field parity.
        if (il) dst.Top -= dst.Top % 2;  // toward zero
        dst.Right = dst.Left + tW;
        dst.Bottom = dst.Top + tH;
    }

    // Cut what sticks out of the output from the source in proportion.
    const double hr = w / tW, vr = h / tH;
    // The ratios are source pixels per output pixel; tW and tH are at least 1 here, so they are
    // finite. In the 720x540 case above, 70 rows overhang at the top and at the bottom, and 70 *
    // 480 / 540 rounds to 62 source rows cut from each, leaving rows 62 to 418.
    if (dst.Left < 0) src.Left += RoundToInt32(-dst.Left * hr);
    if (dst.Top < 0) {
        int32_t skip = RoundToInt32(-dst.Top * vr);
        if (il) skip = RoundUpEven(skip);
        src.Top += skip;
    }
    if (dst.Right > width) src.Right -= RoundToInt32((dst.Right - width) * hr);
    if (dst.Bottom > height) src.Bottom -= RoundToInt32((dst.Bottom - height) * vr);
    if (src.Empty()) return plan;
    src = Clamp(src, sourceWidth, sourceHeight);
    dst = Clamp(dst, width, height);
    if (src.Empty() || dst.Empty()) return plan;

    plan.SourceRect = src;
    plan.DestRect = dst;
    // Copy needs both rectangles whole and equal sizes. A clipped picture that happens to land at
    // its own size is still a Resize, since its pixels move.
    const bool wholeDst = dst == TArrangeRect{0, 0, width, height};
    const bool wholeSrc = src == TArrangeRect{0, 0, sourceWidth, sourceHeight};
    plan.Action = (wholeDst && wholeSrc && width == sourceWidth && height == sourceHeight)
                      ? TArrangePlan::Copy
                      : TArrangePlan::Resize;
    return plan;
}

void FillPicture(TDIB& picture, uint32_t color) {
    const auto r = static_cast<uint8_t>(color), g = static_cast<uint8_t>(color >> 8),
               b = static_cast<uint8_t>(color >> 16);
    // A grey has three equal bytes, so one memset does the whole buffer. In a 32-bit picture this
    // also sets the fourth byte, which PaintBand leaves alone for other colours.
    if (r == g && g == b) {
        if (picture.Size() != 0) std::memset(picture.PBits(), r, picture.Size());
        return;
    }
    PaintBand(picture, {0, 0, picture.Width(), picture.Height()}, color);
}

void NearestRectResize(TDIB& destination, const TArrangeRect& destRect, const TDIB& source,
                       const TArrangeRect& sourceRect, bool interlaced) {
    const int32_t dw = destRect.Width(), dh = destRect.Height();
    const int32_t sw = sourceRect.Width(), sh = sourceRect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const int sbpp = source.BitCount() / 8;
    for (int32_t y = 0; y < dh; ++y) {
        int32_t sy;
        if (interlaced && dh >= 2 && sh >= 2) {
            // Each output field samples the same field of the source.
            const int32_t field = y & 1;
            // Rows of this field on each side; with an odd height the first field has one more, so
            // 5 rows split into 3 and 2. Scaling 8 rows to 4, output row 3 is row 1 of field 1,
            // maps to field row 1 * 4 / 2 = 2 and reads source row 5. Both rectangles must start
            // on even rows for the parity to hold in the full pictures.
            const int32_t fieldRows = (sh - field + 1) / 2;
            const int32_t outRows = (dh - field + 1) / 2;
            sy = field + 2 * std::min<int32_t>(
                                 static_cast<int32_t>(int64_t(y / 2) * fieldRows / outRows),
                                 fieldRows - 1);
        } else {
            // The product is formed in 64 bits and rounded down. As y stays below dh, the result
            // stays below sh.
            sy = static_cast<int32_t>(int64_t(y) * sh / dh);
        }
        const uint8_t* srow = source.ScanLine(sourceRect.Top + sy);
        for (int32_t x = 0; x < dw; ++x) {
            const int32_t sxp = sourceRect.Left + static_cast<int32_t>(int64_t(x) * sw / dw);
            const uint8_t* p = srow + static_cast<ptrdiff_t>(sxp) * sbpp;
            PutPixel(destination, destRect.Left + x, destRect.Top + y, p[0], p[1], p[2]);
        }
    }
}

void ArrangeSourceImage(TDIB& destination, int32_t width, int32_t height,
                        const TMPEGEncodeJob_Source_Video_Clipping& clipping, bool clipEnabled,
                        const TMPEGEncodeJob_Source_Video_ImageArrange& arrange,
                        double sourceAspect, bool interlaced, TDIB& source,
                        double destinationAspect, const TArrangeResizer& resizer,
                        bool sourceSpent) {
    if (clipEnabled && !source.Empty()) {
        const int32_t sw = source.Width(), sh = source.Height();
        const uint32_t c = arrange.FillColor;
        // The masks go into the source before it is scaled, so they keep their width in source
        // pixels and scale with the picture.
        if (clipping.LeftMask && clipping.Left > 0) PaintBand(source, {0, 0, clipping.Left, sh}, c);
        if (clipping.RightMask && clipping.Right > 0)
            PaintBand(source, {sw - clipping.Right, 0, sw, sh}, c);
        if (clipping.TopMask && clipping.Top > 0) PaintBand(source, {0, 0, sw, clipping.Top}, c);
        if (clipping.BottomMask && clipping.Bottom > 0)
            PaintBand(source, {0, sh - clipping.Bottom, sw, sh}, c);
    }
    const TArrangePlan plan =
        PlanSourceArrangement(width, height, clipping, clipEnabled, arrange, sourceAspect,
                              interlaced, source.Width(), source.Height(), destinationAspect);
    // A 32-bit source with a Copy plan goes on to the resizer, because the destination has to be
    // 24-bit.
    if (plan.Action == TArrangePlan::Copy && source.BitCount() == 24) {
        if (sourceSpent) {
            destination.Swap(source);
        } else {
            destination.Assign(source);
        }
        return;
    }
    destination.SetSize(width, height, 24);
    // The fill comes first, since the resizer is only given DestRect and the borders around it
    // must already hold the colour.
    FillPicture(destination, arrange.FillColor);
    if (plan.Action == TArrangePlan::FillOnly) return;
    resizer(destination, plan.DestRect, source, plan.SourceRect, plan.Interlaced);
}

// With rates 32000, 44100 and 48000, a source of 16000 takes 32000, 22050 takes 44100, and 96000
// has no multiple or higher rate and takes 48000.
int32_t ChooseSamplingFrequency(const std::vector<int32_t>& supportedRates, int32_t sourceRate) {
    int32_t best = 0;
    // The sourceRate test comes before the remainder, which would otherwise divide by zero.
    for (int32_t r : supportedRates)
        if (sourceRate > 0 && r > 0 && r % sourceRate == 0 && (best == 0 || r < best)) best = r;
    if (best != 0) return best;
    for (int32_t r : supportedRates)
        if (r > sourceRate && (best == 0 || r < best)) best = r;
    if (best != 0) return best;
    int64_t bestDistance = -1;
    for (int32_t r : supportedRates) {
        // The distance is taken in 64 bits so that extreme rates cannot overflow it.
        const int64_t d = r > sourceRate ? int64_t(r) - sourceRate : int64_t(sourceRate) - r;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = r;
        }
    }
    return best;
}

int32_t GetDefaultAspectRatio(int32_t width, int32_t height) {
    struct Size {
        int32_t w, h, code;
    };
    // Sizes must match exactly; others, such as 640x480, get code 1 for square pixels. The codes
    // are those of kAspects.
    static constexpr Size kSizes[] = {
        {240, 480, 13}, {320, 480, 13}, {352, 480, 13}, {360, 480, 13}, {480, 480, 13},
        {352, 240, 44}, {704, 480, 44}, {720, 480, 44}, {720, 486, 44}, {856, 480, 1},
        {240, 576, 13}, {320, 576, 13}, {352, 576, 13}, {360, 576, 13}, {480, 576, 13},
        {352, 288, 40}, {704, 576, 40}, {720, 576, 40}, {1024, 576, 1},
    };
    for (const Size& s : kSizes)
        if (s.w == width && s.h == height) return s.code;
    return 1;
}

// The two bands let in 29.97, 30 and 25 frames per second, and keep out 23.976, 24 and 50.
bool IsInterlacedTVFormat(int32_t height, long double frameRate) {
    return height >= 480 &&
           ((frameRate >= 28 && frameRate <= 31) || (frameRate >= 24.8L && frameRate <= 25.2L));
}

namespace {

// One source aspect code with its equivalents. A pixelAspect of 0 makes GetPixelAspectRatio
// compute the value from the picture size and the mpeg2 code, because a display shape fixes no
// pixel shape on its own.
struct AspectRow {
    int32_t code;
    long double pixelAspect;  // 0: from the picture size
    int32_t mpeg1, mpeg2, lineSystem;
    const char* name;
};

constexpr AspectRow kAspects[] = {
    {1, 1.0L, 1, 1, 0, "1:1 (VGA)"},
    {3, 0.7031L, 3, 3, 1, "16:9 625 line (PAL)"},
    {6, 0.8437L, 6, 3, 2, "16:9 525 line (NTSC)"},
    {8, 0.9375L, 8, 2, 1, "4:3 625 line (PAL)"},
    {12, 1.125L, 12, 2, 2, "4:3 525 line (NTSC)"},
    {13, 0, 1, 2, 0, "4:3 Display"},
    {14, 0, 1, 3, 0, "16:9 Display"},
    {15, 0, 1, 4, 0, "2.21:1 Display"},
    {40, 11.0L / 12.0L, 8, 2, 1, "4:3 625 line (PAL, 704x576)"},
    {44, 1.1L, 12, 2, 2, "4:3 525 line (NTSC, 704x480)"},
};

const AspectRow* FindAspect(int32_t code) {
    for (const AspectRow& row : kAspects)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

long double GetPixelAspectRatio(int32_t width, int32_t height, int32_t aspectCode) {
    const AspectRow* row = FindAspect(aspectCode);
    if (!row) return 1.0L;
    if (row->pixelAspect == 0) return MPEG2PixelAspectRatio(width, height, row->mpeg2);
    return row->pixelAspect;
}

int32_t GetMPEG1AspectRatioCode(int32_t aspectCode) {
    const AspectRow* row = FindAspect(aspectCode);
    return row ? row->mpeg1 : 1;
}

int32_t GetMPEG2AspectRatioCode(int32_t aspectCode, int32_t& lineSystem) {
    const AspectRow* row = FindAspect(aspectCode);
    // Written for unknown codes too, so the caller never reads a stale value.
    lineSystem = row ? row->lineSystem : 0;
    return row ? row->mpeg2 : 1;
}

std::string GetAspectRatioName(int32_t aspectCode) {
    const AspectRow* row = FindAspect(aspectCode);
    return row ? row->name : std::string();
}

std::string GetMPEG1AspectRatioName(int32_t mpeg1Code) {
    switch (mpeg1Code) {
        // These codes are also source aspect codes with a row in kAspects, so the lookup cannot
        // return null. A case added here needs such a row.
        case 1: case 3: case 6: case 8: case 12: return FindAspect(mpeg1Code)->name;
        default: return {};
    }
}

std::string GetMPEG2AspectRatioName(int32_t mpeg2Code) {
    switch (mpeg2Code) {
        case 1: return "1:1 (VGA)";
        case 2: return "4:3 Display";
        case 3: return "16:9 Display";
        case 4: return "2.21:1 Display";
        default: return {};
    }
}
