#pragma once
// The ARQ tab's painted views: the passband spectrum over the waterfall, the IQ
// constellation card and the link-status card, each painted into a given
// rectangle from the modem's telemetry and the tab's settings; and the station
// directory's cell delegate. Geometry, texts and fixed colours come from
// Model.ArqDisplays; theme colours from the palette handed to ApplyTheme.
//
// TArqDisplays owns what the three cards share: the colour map, the waterfall
// image, the last spectrum row, and the pens, brushes and fonts, made once per
// theme, so a repaint allocates nothing of its own beyond its texts. Main
// thread only.
#include "Model.ArqDisplays.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStyledItemDelegate>

#include <array>
#include <span>
#include <vector>

class QHeaderView;
class QPainter;

namespace View::ArqDisplays {

using Model::ArqData::TArqSettings;
using Model::ArqData::TArqTelemetry;
using Model::Theme::TThemePalette;

class TArqDisplays
{
public:
    // The colour map and a blank waterfall, in the light theme until ApplyTheme.
    TArqDisplays();
    TArqDisplays(const TArqDisplays&) = delete;
    TArqDisplays& operator=(const TArqDisplays&) = delete;

    void ApplyTheme(const TThemePalette& APalette);
    // One spectrum row of the modem (196 levels in dB over 100..3200 Hz): kept
    // for the trace and pushed onto the waterfall.
    void PushSpectrumRow(std::span<const float> ABins);
    // A new blank waterfall (the last row is kept for the trace).
    void ResetWaterfall();

    const Model::ArqDisplays::TColorLut& ColorLut() const noexcept { return FColorLut; }
    const Model::ArqDisplays::TWaterfall& Waterfall() const noexcept { return FWaterfall; }
    std::span<const float> LatestBins() const noexcept { return FLatestBins; }

    // Each paints the whole rectangle of its panel (antialiased; the painter's
    // pen, brush and font are left changed). The spectrum reads Engine and
    // Bandwidth from the settings, the status card Engine. What changes only
    // with the panel's size, scale and the few values in its key is drawn into
    // a backdrop image once and copied on every repaint.
    void PaintSpectrumCanvas(QPainter& AP, const QRectF& AR, const TArqTelemetry& ATelemetry,
                             const TArqSettings& ASettings);
    void PaintConstellationCard(QPainter& AP, const QRectF& AR, const TArqTelemetry& ATelemetry);
    void PaintStatsCard(QPainter& AP, const QRectF& AR, const TArqTelemetry& ATelemetry,
                        const TArqSettings& ASettings);

private:
    struct TBackdropKey
    {
        QSizeF Size;
        qreal Dpr = 0; // 0: nothing drawn yet
        int Variant = 0;
        bool Busy = false;
        QString Text;
        bool operator==(const TBackdropKey&) const = default;
    };
    struct TBackdrop
    {
        TBackdropKey Key;
        QImage Image;
    };
    // True when the backdrop must be drawn again (then it is blank in AFill).
    static bool PrepareBackdrop(TBackdrop& AB, const TBackdropKey& AKey, Model::Theme::TAlphaColor AFill);
    void MakePaintTools();

    Model::ArqDisplays::TColorLut FColorLut{};
    Model::ArqDisplays::TWaterfall FWaterfall;
    QImage FWaterfallImage; // over FWaterfall's pixels, never a copy
    std::vector<float> FLatestBins;
    std::vector<QPointF> FTrace;
    TBackdrop FSpectrumBackdrop, FConstellationBackdrop, FStatsBackdrop;
    TThemePalette FPalette;

    // Pens, brushes and fonts of the three cards, made by MakePaintTools.
    QPen FCanvasBorder, FPassbandEdge, FCentreLine, FScaleLine, FScaleText, FTraceRx, FTraceTx, FCanvasTitle;
    QBrush FCanvasFill, FPassbandFill, FPassbandBusyFill;
    QPen FConstellationTitle, FAxes, FReferenceRing, FCardBorder, FSecondaryText, FPrimaryText, FTrackBorder;
    QBrush FDotFill, FCardFill, FTrackFill;
    std::array<QBrush, 4> FMeterFills;
    struct TPillTools
    {
        QPen Border, Text;
        QBrush Fill;
    };
    std::array<TPillTools, 6> FPills; // the status kinds skReady .. skError, then the idle pill
    QFont FScaleFont, FCanvasTitleFont, FConstellationTitleFont, FPillFont, FSummaryFont, FMeterFont;
};

// The item-data role through which the directory grid's model gives a row's
// station role (TArqStationRole as an int); rows that do not answer it get the
// plain look in the role column.
inline constexpr int KArqStationRoleDataRole = Qt::UserRole + 1;

// The directory grid's cells: font 9.8, column 0 bold in the accent colour, the
// role column bold in its role's colour, everything else regular. The cell's
// background (banded rows, selection) is the view's own; only the text is ours,
// so a style sheet on the grid cannot recolour it.
class TArqDirectoryCellDelegate : public QStyledItemDelegate
{
public:
    explicit TArqDirectoryCellDelegate(QObject* AParent = nullptr);
    void ApplyTheme(const TThemePalette& APalette);

    void paint(QPainter* AP, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override;

private:
    Model::ArqDisplays::TDirectoryCellStyle CellStyle(const QModelIndex& AIndex) const;

    TThemePalette FPalette;
    QFont FRegular, FBold;
};

// The directory header's look: font 9.8 bold, text in the accent colour. Set on
// the header itself (its own style sheet, which adds to the grid's rules rather
// than replacing them); call again at every theme change.
void ApplyDirectoryHeaderLook(QHeaderView* AHeader, const TThemePalette& APalette);

} // namespace View::ArqDisplays
