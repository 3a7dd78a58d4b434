#pragma once
// The glass VFO display: the paint routine of the whole face and a widget that
// paints it. The routine draws one TGlassVfoView into a rectangle from the pure
// layout of Model.GlassVfoLayout and returns the rectangles as drawn, which the
// rig tab's pointer handling tests against. Painting changes no other state.
#include "Model.GlassVfo.h"
#include "Model.GlassVfoLayout.h"

#include <QWidget>

#include <functional>

class QPainter;

namespace View::GlassVfo {

using Model::GlassVfo::TGlassLayout;
using Model::GlassVfo::TGlassVfoView;

struct TGlassPaintResult
{
    TGlassLayout Layout;
    // The automatic-mode badge as drawn; empty when there was no room for it.
    QRectF AutoModePill;
};

// A rounded pill with a solid fill and a one-pixel border, its text centred on
// one line in the bold interface font; a text wider than the pill is set a
// little smaller rather than cut.
void DrawGlassPill(QPainter& APainter, const QRectF& ARect, const QString& AText,
                   const Model::Theme::TChipColors& AColors, double AFontSize, double ARadius);

// AExposed, when not empty, is the part being repainted (the painter is clipped
// to it): parts of the face wholly outside it are not drawn. The chip row is
// always drawn, as the result's automatic-mode badge comes from it.
TGlassPaintResult PaintGlassVfo(QPainter& APainter, const QRectF& ARect, const TGlassVfoView& AView,
                                const QRectF& AExposed = QRectF());

// Text widths for the layout, from the theme's fonts (bold).
double MeasureGlassText(const QString& AText, double ASize, bool AMono);

// Paints the face over its parent. It takes no pointer input (the parent
// panel gets it), asks OnQueryView for what to show on every paint and hands
// the drawn rectangles to OnPainted.
class TGlassVfoDisplay : public QWidget
{
public:
    explicit TGlassVfoDisplay(QWidget* AParent = nullptr);
    std::function<TGlassVfoView()> OnQueryView;
    std::function<void(const TGlassPaintResult&)> OnPainted;
    // What to show while OnQueryView is not set.
    void SetView(const TGlassVfoView& AView);
    // What the face draws from now.
    TGlassVfoView CurrentView() const { return OnQueryView ? OnQueryView() : FView; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TGlassVfoView FView;
};

// A small opaque patch over the face for a part that changes on nearly every poll
// (the link pill's event count and latency): repainting the patch paints only it,
// not the face and every window under the face. It draws what the face draws there,
// so it is placed only where the face's own background is opaque.
class TGlassVfoPatch : public QWidget
{
public:
    explicit TGlassVfoPatch(TGlassVfoDisplay* AFace);
    // Covers ARect of the face (face coordinates) when it lies inside the face's
    // opaque area of ALayout; otherwise the patch is hidden. Returns whether it shows.
    bool Place(const QRect& ARect, const TGlassLayout& ALayout);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TGlassVfoDisplay* FFace;
};

} // namespace View::GlassVfo
