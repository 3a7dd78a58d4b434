// The trace's span painter: per device column, the rows the stroke can reach,
// each pixel weighted by its covered share (from its centre's distance to the
// polyline; the fill's edge from the line's height at the column's centre).
#include "View.RigControl.PanTrace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace View::RigControl::PanTrace {

namespace {

// Writes the trace's gradient and strokes directly into the pixels of a premultiplied 32-bit
// image. The public functions check their input with Usable and otherwise return with the layer
// untouched; the helpers below them rely on that check. FillUnderTrace overwrites every pixel, so
// it has to run before the strokes, which blend with what is there. A stroke first collects each
// column's smallest squared distance per row and then colours those rows, so overlapping segments
// never blend twice. Nothing is kept between calls.
struct TPremul
{
    std::uint32_t A, R, G, B; // 0..255, colour premultiplied
};

// Divides the product by 255 with rounding, using shifts only. For 255 and 255: 65025 + 128 =
// 65153, plus 254 is 65407, and the shift gives 255. Both inputs must be 0..255.
inline std::uint32_t Mul255(std::uint32_t AX, std::uint32_t AY)
{
    const std::uint32_t t = AX * AY + 128;
    return (t + (t >> 8)) >> 8;
}

// Alpha is rounded first and the colours are scaled by the rounded value, so no channel exceeds
// alpha. 0x80FF0000 at coverage 0.5 gives alpha 64 and red 64.
TPremul Premultiply(std::uint32_t AArgb, double ACoverage)
{
    const auto a = std::uint32_t(double(AArgb >> 24) * std::clamp(ACoverage, 0.0, 1.0) + 0.5);
    return {a, Mul255((AArgb >> 16) & 0xFF, a), Mul255((AArgb >> 8) & 0xFF, a), Mul255(AArgb & 0xFF, a)};
}

// Nothing is masked, so a channel above 255 would spill into its neighbour.
inline std::uint32_t Pack(const TPremul& AP)
{
    return (AP.A << 24) | (AP.R << 16) | (AP.G << 8) | AP.B;
}

// The sums cannot carry between channels as long as both colours are premultiplied. Alpha 64 over
// an opaque pixel leaves inv 191, and 64 + 191 = 255.
inline void SourceOver(std::uint32_t& ADst, const TPremul& AS)
{
    const std::uint32_t inv = 255 - AS.A;
    const std::uint32_t d = ADst;
    ADst = ((AS.A + Mul255(d >> 24, inv)) << 24) | ((AS.R + Mul255((d >> 16) & 0xFF, inv)) << 16) |
           ((AS.G + Mul255((d >> 8) & 0xFF, inv)) << 8) | (AS.B + Mul255(d & 0xFF, inv));
}

// An opaque pixel gives inv 0 and stays as it is; a fully transparent one takes the whole source
// colour.
inline void DestinationOver(std::uint32_t& ADst, const TPremul& AS)
{
    const std::uint32_t d = ADst;
    const std::uint32_t inv = 255 - (d >> 24);
    ADst = (((d >> 24) + Mul255(AS.A, inv)) << 24) | ((((d >> 16) & 0xFF) + Mul255(AS.R, inv)) << 16) |
           ((((d >> 8) & 0xFF) + Mul255(AS.G, inv)) << 8) | ((d & 0xFF) + Mul255(AS.B, inv));
}

// The centre line, linear between the points and held at both ends.
class TCentreLine
{
public:
    // Keeps the pointer without copying the points, so the array must outlive this object.
    TCentreLine(const float* AY, int ACount, double AStepX) : FY(AY), FCount(ACount), FStep(AStepX) {}

    double MaxX() const { return (FCount - 1) * FStep; }

    double At(double AX) const
    {
        const double u = std::clamp(AX / FStep, 0.0, double(FCount - 1));
        // The index stops at the last segment so that i + 1 stays inside the array. With 3 points
        // and AX at the last one, u is 2, i is 1 and the fraction 1 yields the last value.
        const int i = std::min(int(u), FCount - 2);
        return FY[i] + (double(FY[i + 1]) - FY[i]) * (u - i);
    }

private:
    const float* FY;
    int FCount;
    double FStep;
};

// Two points make the one segment the loops need, the step is a divisor, and the pixel code reads
// and writes 32-bit premultiplied values.
bool Usable(const QImage& ALayer, const float* AY, int ACount, double AStepX)
{
    return AY && ACount >= 2 && AStepX > 0 && !ALayer.isNull() &&
           (ALayer.format() == QImage::Format_ARGB32_Premultiplied);
}

} // namespace

void FillUnderTrace(QImage& ALayer, const float* AY, int ACount, double AStepX, std::uint32_t ATopArgb,
                    std::uint32_t ABottomArgb)
{
    if (!Usable(ALayer, AY, ACount, AStepX))
        return;
    const int w = ALayer.width(), h = ALayer.height();
    const TCentreLine line(AY, ACount, AStepX);
    // The default lies below the last row, so columns past the last point fail no test for being
    // above the line and come out transparent.
    std::vector<float> top(std::size_t(w), float(h) + 1);
    for (int c = 0; c < w; ++c)
        if (c < line.MaxX())
            top[std::size_t(c)] = float(line.At(c + 0.5));
    // The gradient per row, interpolated premultiplied at the pixel centre.
    const TPremul t0 = Premultiply(ATopArgb, 1), t1 = Premultiply(ABottomArgb, 1);
    std::vector<std::uint32_t> grad(std::size_t(h), 0u);
    for (int y = 0; y < h; ++y) {
        // Row centres never reach 0 or 1: with 4 rows f runs 0.125, 0.375, 0.625, 0.875.
        const double f = (y + 0.5) / h;
        const auto mix = [f](std::uint32_t A0, std::uint32_t A1) {
            // The difference is taken in double because an unsigned one would wrap when the lower
            // colour is smaller.
            return std::uint32_t(std::lround(A0 + (double(A1) - A0) * f));
        };
        grad[std::size_t(y)] = Pack({mix(t0.A, t1.A), mix(t0.R, t1.R), mix(t0.G, t1.G), mix(t0.B, t1.B)});
    }
    uchar* bits = ALayer.bits();
    const qsizetype stride = ALayer.bytesPerLine();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bits + stride * y);
        const std::uint32_t g = grad[std::size_t(y)];
        for (int c = 0; c < w; ++c) {
            const float ft = top[std::size_t(c)];
            // Rows count downwards, so this pixel lies wholly above the line. It is written as 0,
            // not skipped, which removes the previous picture.
            if (y + 1 <= ft) {
                row[c] = 0;
            } else if (y >= ft) {
                row[c] = g;
            } else {
                // The line crosses this pixel. With ft 10.25 and y 10 the covered part is 0.75,
                // share 191; scaling all four channels alike keeps the pixel premultiplied.
                const auto share = std::uint32_t(std::lround((y + 1 - ft) * 255));
                row[c] = (Mul255(g >> 24, share) << 24) | (Mul255((g >> 16) & 0xFF, share) << 16) |
                         (Mul255((g >> 8) & 0xFF, share) << 8) | Mul255(g & 0xFF, share);
            }
        }
    }
}

namespace {

struct TPen
{
    // The 256 shades are worked out once per pen, so a stroked pixel costs a lookup instead of a
    // multiplication per channel.
    TPen(double AWidth, std::uint32_t AArgb) : Reach(AWidth / 2 + 0.5)
    {
        for (int k = 0; k < 256; ++k)
            ByShare[std::size_t(k)] = Premultiply(AArgb, k / 255.0);
    }
    double Reach; // half width + half a pixel
    std::array<TPremul, 256> ByShare; // the colour at share k / 255
};

// One or two pens along the same polyline: each pixel's distance to the line is
// found once and gives each pen its share (the second pen drawn over the first).
void StrokePens(QImage& ALayer, const float* AY, int ACount, double AStepX, const TPen* APens, int APenCount,
                bool ABehind)
{
    const int w = ALayer.width(), h = ALayer.height();
    // The widest pen sets the search distance; a narrower one drops out later through its own
    // share.
    double reach = 0;
    for (int k = 0; k < APenCount; ++k)
        reach = std::max(reach, APens[k].Reach);
    const double maxX = (ACount - 1) * AStepX;
    uchar* bits = ALayer.bits();
    const qsizetype stride = ALayer.bytesPerLine();
    // The smallest distance per row of one column, over the segments near it.
    std::vector<float> dist(std::size_t(h), 1e9f);
    for (int c = 0; c < w && c < maxX + reach; ++c) {
        const double px = c + 0.5;
        // Segments that can touch this column: with reach 2, step 1 and px 10.5 these are 8 to 12.
        // The clamps keep at least one segment and i + 1 inside the array.
        const int first = std::clamp(int(std::floor((px - reach) / AStepX)), 0, ACount - 2);
        const int last = std::clamp(int(std::floor((px + reach) / AStepX)), first, ACount - 2);
        int top = h, bottom = 0;
        for (int i = first; i <= last; ++i) {
            const double ax = i * AStepX, ay = AY[i], dx = AStepX, dy = double(AY[i + 1]) - ay;
            const double inv = 1.0 / (dx * dx + dy * dy);
            // Only the part of the segment within reach of the column's centre
            // horizontally can reach its pixels.
            const double t0 = std::clamp((px - reach - ax) / dx, 0.0, 1.0);
            const double t1 = std::clamp((px + reach - ax) / dx, 0.0, 1.0);
            const double ya = ay + t0 * dy, yb = ay + t1 * dy;
            // Rows are cut to the layer, so a segment wholly above or below it gives an empty
            // range.
            const int y0 = std::max(0, int(std::floor(std::min(ya, yb) - reach)));
            const int y1 = std::min(h, int(std::ceil(std::max(ya, yb) + reach)));
            top = std::min(top, y0);
            bottom = std::max(bottom, y1);
            for (int y = y0; y < y1; ++y) {
                const double py = y + 0.5;
                // Clamping t to the segment makes its ends the nearest points beyond them, which
                // rounds the joins and the line's ends.
                const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) * inv, 0.0, 1.0);
                const double ex = ax + t * dx - px, ey = ay + t * dy - py;
                auto& cell = dist[std::size_t(y)];
                // Squared distances are compared here so that the root is taken only once per
                // pixel.
                cell = std::min(cell, float(ex * ex + ey * ey));
            }
        }
        // This range covers every cell written above and resets each one, so the next column
        // starts clean without refilling the array. Rows in a gap between segments still hold 1e9
        // and are skipped.
        for (int y = top; y < bottom; ++y) {
            auto& cell = dist[std::size_t(y)];
            if (cell >= reach * reach) {
                cell = 1e9f;
                continue;
            }
            // A pixel's share from its centre's distance against the half width
            // (a box-filtered edge).
            const double d = std::sqrt(double(cell));
            cell = 1e9f;
            auto& dst = reinterpret_cast<std::uint32_t*>(bits + stride * y)[c];
            for (int k = 0; k < APenCount; ++k) {
                // A pen 2 wide has Reach 1.5: a centre 0.5 away is fully covered, one 1.0 away
                // gets share 0.5 and table entry 128. Shares above 1 use the last entry.
                const double share = APens[k].Reach - d;
                if (share <= 0)
                    continue;
                const TPremul& s = APens[k].ByShare[share >= 1 ? 255u : std::size_t(share * 255 + 0.5)];
                if (ABehind)
                    DestinationOver(dst, s);
                else
                    SourceOver(dst, s);
            }
        }
    }
}

} // namespace

void StrokeTrace(QImage& ALayer, const float* AY, int ACount, double AStepX, double AWidth, std::uint32_t AArgb,
                 bool ABehind)
{
    if (!Usable(ALayer, AY, ACount, AStepX) || AWidth <= 0)
        return;
    const TPen pen(AWidth, AArgb);
    StrokePens(ALayer, AY, ACount, AStepX, &pen, 1, ABehind);
}

void StrokeTraceWithGlow(QImage& ALayer, const float* AY, int ACount, double AStepX, double AGlowWidth,
                         std::uint32_t AGlowArgb, double ALineWidth, std::uint32_t ALineArgb)
{
    if (!Usable(ALayer, AY, ACount, AStepX) || AGlowWidth <= 0 || ALineWidth <= 0)
        return;
    // The order matters: the pens are blended in turn, so the glow must come first to lie under
    // the line. If either width is not positive, neither is drawn.
    const TPen pens[] = {TPen(AGlowWidth, AGlowArgb), TPen(ALineWidth, ALineArgb)};
    StrokePens(ALayer, AY, ACount, AStepX, pens, 2, false);
}

} // namespace View::RigControl::PanTrace
