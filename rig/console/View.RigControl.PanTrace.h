#pragma once
// The spectrum trace's own painter. The trace is a function of x with one point
// per device pixel; QPainter's antialiased wide polylines cost tens of
// milliseconds at that density, so the trace, its glow and the gradient under it
// are written straight into a premultiplied ARGB32 layer as antialiased
// vertical spans, one per device column, and the layer is drawn once.
//
// Points: AY[i] is the y (device pixels from the layer's top) at
// x = i · AStepX (device pixels from its left), i = 0..ACount − 1.
#include <QImage>

#include <cstdint>

namespace View::RigControl::PanTrace {

// Writes the whole layer: transparent above the trace, the vertical gradient
// from ATopArgb (layer top) to ABottomArgb (layer bottom) from the trace down,
// the boundary pixel by its covered share.
void FillUnderTrace(QImage& ALayer, const float* AY, int ACount, double AStepX, std::uint32_t ATopArgb,
                    std::uint32_t ABottomArgb);

// The polyline of AWidth device pixels in AArgb, over the layer (source-over) or,
// with ABehind, under what the layer already holds (destination-over: as if it
// had been drawn first).
void StrokeTrace(QImage& ALayer, const float* AY, int ACount, double AStepX, double AWidth, std::uint32_t AArgb,
                 bool ABehind = false);

// The same as the glow stroke followed by the line stroke, in one pass.
void StrokeTraceWithGlow(QImage& ALayer, const float* AY, int ACount, double AStepX, double AGlowWidth,
                         std::uint32_t AGlowArgb, double ALineWidth, std::uint32_t ALineArgb);

} // namespace View::RigControl::PanTrace
