// The panadapter card's frame intake: the automatic reference, the waterfall's
// row history and its bitmap. Rows are scrolled as whole scan lines and written
// from a colour map cached by scheme, sensitivity and pixel format, so a frame
// costs one resample and one table look-up per pixel.
#include "View.RigControl.Panadapter.h"

#include "Model.Numbers.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace View::RigControl {

using namespace Model::PanRender;
using Model::Numbers::ClampLo;
using Model::PanColors::PanColorSchemeColors;
using Model::PanColors::PanPaletteColor;
using Model::PanColors::PanSensitivityCurve;

namespace {

// For these formats a scan line may be handled as an array of 32-bit values; all others take the
// slower setPixel paths below.
bool FourBytesPerPixel(QImage::Format AFormat)
{
    return AFormat == QImage::Format_ARGB32_Premultiplied || AFormat == QImage::Format_ARGB32 ||
           AFormat == QImage::Format_RGB32;
}

// The native value of an ARGB colour in a 4-byte format.
std::uint32_t NativePixel(std::uint32_t AArgb, QImage::Format AFormat)
{
    // Premultiplied formats store colour already scaled by alpha: 0x80FF0000 becomes 0x80800000.
    // RGB32 gets its top byte forced to 0xFF. Writing raw ARGB into a premultiplied image would
    // make translucent colours too bright.
    switch (AFormat) {
    case QImage::Format_ARGB32_Premultiplied:
        return qPremultiply(AArgb);
    case QImage::Format_RGB32:
        return AArgb | 0xFF000000u;
    default:
        return AArgb;
    }
}

} // namespace

// Runs on each frame, so an unchanged text is left alone to spare the widget needless work. A null
// button is ignored.
void TRigTabPanadapter::SetTextIfDiffers(QPushButton* AButton, const QString& AText)
{
    if (AButton && AButton->text() != AText)
        AButton->setText(AText);
}

void TRigTabPanadapter::SetTextIfDiffers(QLabel* ALabel, const QString& AText)
{
    if (ALabel && ALabel->text() != AText)
        ALabel->setText(AText);
}

// Stores the frame, then adjusts the reference, adds a waterfall row and refreshes the linked
// widgets. During a theme transition only the storing happens, so such a frame leaves no row in
// the history.
void TRigTabPanadapter::HandlePanFrame(const Model::Sdr::TSdrSpectrumFrame& AFrame)
{
    // Must be read before the assignment below overwrites them.
    const std::int64_t oldStart = FPanFrame.ViewStartHz, oldEnd = FPanFrame.ViewEndHz;
    FPanFrame = AFrame;
    if (FLinks.ThemeTransitioning && FLinks.ThemeTransitioning())
        return;
    if (AFrame.IsRunning) {
        // Old rows no longer line up once either edge moves by more than 500 Hz: a start going
        // from 14000000 to 14000400 keeps them, 14000600 clears them. An empty earlier range, as
        // before a first real view, is not compared. Clearing comes before the push, or the new
        // row would be lost.
        if (oldStart < oldEnd &&
            (std::llabs(AFrame.ViewStartHz - oldStart) > 500 || std::llabs(AFrame.ViewEndHz - oldEnd) > 500))
            ClearPanWaterfall();
        // Stepped before the push because the row's colours are taken from the level range, which
        // depends on this reference.
        FPanAutoRefDb = StepAutoRef(FPanAutoRefDb, AFrame.NoiseFloorDb, FPanSensitivityPct);
        PushWaterfallRow(AFrame);
    }
    if (FLinks.FrameTaken)
        FLinks.FrameTaken();
    SetTextIfDiffers(FLinks.Start, PanStartButtonText(AFrame));
    SetTextIfDiffers(FLinks.Status, PanStatusLabelText(AFrame));
    if (FLinks.Canvas)
        FLinks.Canvas->update();
}

// Index 0 is the newest row and higher indexes are older, counted from FWfHead around the ring. An
// index outside the valid rows gives an empty result, which callers must test.
Model::Sdr::TSdrBins TRigTabPanadapter::WaterfallRow(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FWfValidRows)
        return {};
    return FWfRowBins[std::size_t((FWfHead + AIndex) % kWfHistoryRows)];
}

void TRigTabPanadapter::ClearPanWaterfall()
{
    FWfValidRows = 0;
    FWfHead = 0;
    for (auto& row : FWfRowBins)
        row.reset();
    if (FWaterfallBmp.isNull() || FWaterfallBmp.width() <= 0 || FWaterfallBmp.height() <= 0)
        return;
    const std::uint32_t back = PanColorSchemeColors(PanColorScheme()).WaterfallBack;
    // fill() with an integer stores the raw pixel value, so it needs the native form; the QColor
    // overload converts by itself.
    if (FourBytesPerPixel(FWaterfallBmp.format()))
        FWaterfallBmp.fill(NativePixel(back, FWaterfallBmp.format()));
    else
        FWaterfallBmp.fill(QColor::fromRgba(back));
}

float TRigTabPanadapter::GetPanLevelRange(float& ARefDb, float& AFloorDb) const
{
    const TPanLevelRange r = PanLevelRange();
    ARefDb = r.RefDb;
    AFloorDb = r.FloorDb;
    return r.RangeDb;
}

Model::PanRender::TPanLevelRange TRigTabPanadapter::PanLevelRange() const
{
    // Without a linked list box the item is -1, the same value Qt reports when nothing is
    // selected.
    const int item = FLinks.Reference ? FLinks.Reference->currentIndex() : -1;
    return Model::PanRender::PanLevelRange(item, FPanAutoRefDb, FPanSensitivityPct);
}

// Fills two tables: FWfColorLut in plain ARGB for setPixel and FWfPixelLut in the image's own form
// for direct writes. The sensitivity curve is baked in, so row writers need only a linear index.
// Any change in a cached key rebuilds both.
void TRigTabPanadapter::BuildWaterfallColorLut(QImage::Format APixelFormat)
{
    if (FWfLutValid && FWfLutScheme == FPanColorScheme && FWfLutSensPct == FPanSensitivityPct &&
        FWfLutPixFmt == APixelFormat)
        return;
    const bool native = FourBytesPerPixel(APixelFormat);
    for (int i = 0; i < kWfLutSize; ++i) {
        const std::uint32_t c =
            PanPaletteColor(PanColorScheme(), PanSensitivityCurve(double(i) / (kWfLutSize - 1), FPanSensitivityPct));
        FWfColorLut[std::size_t(i)] = c;
        FWfPixelLut[std::size_t(i)] = native ? NativePixel(c, APixelFormat) : c;
    }
    FWfLutScheme = FPanColorScheme;
    FWfLutSensPct = FPanSensitivityPct;
    FWfLutPixFmt = APixelFormat;
    FWfLutValid = true;
}

// BuildWaterfallColorLut must have run for this image format first. A floor of -110 and a range of
// 80 put a level of -70 halfway up the table. The minimum of 10 keeps a tiny or zero range from
// blowing up the scale.
void TRigTabPanadapter::WriteWaterfallRow(std::uint32_t* ARow, int AWidth, const float* ALevels,
                                          const TPanLevelRange& ARange)
{
    // The colour index of step 4 of the level mapping, with its constants
    // hoisted out of the loop.
    const double scale = double(kWfLutSize - 1) / std::max(10.0f, ARange.RangeDb);
    const double floor = ARange.FloorDb;
    for (int x = 0; x < AWidth; ++x) {
        const double v = (double(ALevels[x]) - floor) * scale;
        // Limits are applied to the double before the cast, so levels far outside the range land
        // on the first or last colour without overflowing the int.
        const int i = v <= 0 ? 0 : v >= kWfLutSize - 1 ? kWfLutSize - 1 : int(std::nearbyint(v));
        ARow[x] = FWfPixelLut[std::size_t(i)];
    }
}

void TRigTabPanadapter::FillWaterfallRow(int ARow, std::uint32_t APixel, std::uint32_t AArgb)
{
    const int w = std::min(FWaterfallBmp.width(), kWfMaxWidth);
    if (FourBytesPerPixel(FWaterfallBmp.format())) {
        auto* row = reinterpret_cast<std::uint32_t*>(FWaterfallBmp.scanLine(ARow));
        std::fill(row, row + w, APixel);
    } else {
        for (int x = 0; x < w; ++x)
            FWaterfallBmp.setPixel(x, ARow, AArgb);
    }
}

// Keeps the bins in the ring as well as drawing them, so RenderWaterfallFromRows can recolour or
// resize the picture later. While there is no bitmap, frames are not recorded.
void TRigTabPanadapter::PushWaterfallRow(const Model::Sdr::TSdrSpectrumFrame& AFrame)
{
    if (FWaterfallBmp.isNull() || !AFrame.BinsDb || AFrame.BinsDb->size() <= 7)
        return;
    // The head moves backwards; adding kWfHistoryRows - 1 avoids a negative remainder, so 0 wraps
    // to the last slot. Once the ring is full this overwrites the oldest row.
    FWfHead = (FWfHead + kWfHistoryRows - 1) % kWfHistoryRows;
    FWfRowBins[std::size_t(FWfHead)] = AFrame.BinsDb;
    FWfValidRows = std::min(FWfValidRows + 1, kWfHistoryRows);

    const int w = ClampLo(FWaterfallBmp.width(), 1, kWfMaxWidth);
    const int h = ClampLo(FWaterfallBmp.height(), 1, kWfHistoryRows);
    const TPanLevelRange range = PanLevelRange();
    const QImage::Format format = FWaterfallBmp.format();
    BuildWaterfallColorLut(format);
    const auto& bins = *AFrame.BinsDb;
    ResampleBinsToPixels(bins.data(), int(bins.size()), w, true, FWfScratchDb.data());
    if (FourBytesPerPixel(format)) {
        uchar* bits = FWaterfallBmp.bits();
        const qsizetype stride = FWaterfallBmp.bytesPerLine();
        // Shifts the picture down one line, dropping the bottom one. Source and target overlap,
        // which memmove allows and memcpy does not.
        if (h > 1)
            std::memmove(bits + stride, bits, std::size_t(stride) * std::size_t(h - 1));
        WriteWaterfallRow(reinterpret_cast<std::uint32_t*>(bits), w, FWfScratchDb.data(), range);
    } else {
        // Goes from the bottom up so each line is read before it is overwritten.
        for (int y = h - 1; y >= 1; --y)
            for (int x = 0; x < w; ++x)
                FWaterfallBmp.setPixel(x, y, FWaterfallBmp.pixel(x, y - 1));
        for (int x = 0; x < w; ++x)
            FWaterfallBmp.setPixel(x, 0, FWfColorLut[std::size_t(WaterfallColorIndex(FWfScratchDb[std::size_t(x)], range))]);
    }
}

// Repaints every line from the stored bins with the present range and colours. Pushed lines keep
// the reference of their moment, so after this call older lines may change shade.
void TRigTabPanadapter::RenderWaterfallFromRows()
{
    if (FWaterfallBmp.isNull())
        return;
    const int w = ClampLo(FWaterfallBmp.width(), 1, kWfMaxWidth);
    const int h = ClampLo(FWaterfallBmp.height(), 1, kWfHistoryRows);
    const TPanLevelRange range = PanLevelRange();
    const QImage::Format format = FWaterfallBmp.format();
    BuildWaterfallColorLut(format);
    const std::uint32_t backArgb = PanColorSchemeColors(PanColorScheme()).WaterfallBack;
    const std::uint32_t backPixel = NativePixel(backArgb, format);
    const bool native = FourBytesPerPixel(format);
    for (int y = 0; y < h; ++y) {
        const Model::Sdr::TSdrBins row = WaterfallRow(y);
        // Covers lines older than the history as well; they get the background colour.
        if (!row || row->size() <= 7) {
            FillWaterfallRow(y, backPixel, backArgb);
            continue;
        }
        ResampleBinsToPixels(row->data(), int(row->size()), w, true, FWfScratchDb.data());
        if (native) {
            WriteWaterfallRow(reinterpret_cast<std::uint32_t*>(FWaterfallBmp.scanLine(y)), w, FWfScratchDb.data(),
                              range);
        } else {
            for (int x = 0; x < w; ++x)
                FWaterfallBmp.setPixel(
                    x, y, FWfColorLut[std::size_t(WaterfallColorIndex(FWfScratchDb[std::size_t(x)], range))]);
        }
    }
}

void TRigTabPanadapter::EnsureWaterfallBitmap(int AWidth, int AHeight)
{
    const int w = ClampLo(AWidth, 256, kWfMaxWidth);
    const int h = ClampLo(AHeight, 64, kWfHistoryRows);
    if (!FWaterfallBmp.isNull() && FWfBmpWidth == w && FWfBmpHeight == h && FWaterfallBmp.width() == w &&
        FWaterfallBmp.height() == h)
        return;
    FWfBmpWidth = w;
    FWfBmpHeight = h;
    // Forces the colour tables to be rebuilt for the new image.
    FWfLutValid = false;
    // A new QImage has undefined contents. Its size is within the limits the rendering uses, so
    // the call below overwrites every pixel.
    FWaterfallBmp = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    RenderWaterfallFromRows();
}

void TRigTabPanadapter::SetPanColorScheme(int AScheme)
{
    const int scheme = ClampLo(AScheme, 0, Model::PanColors::kPanColorSchemeCount - 1);
    if (scheme == FPanColorScheme)
        return;
    FPanColorScheme = scheme;
    // The scheme must be set first: it is one of the table's keys, and the changed value makes the
    // rendering rebuild it.
    RenderWaterfallFromRows();
    if (FLinks.Canvas)
        FLinks.Canvas->update();
}

void TRigTabPanadapter::SetPanSensitivityPct(int APct)
{
    // 5 becomes 10 and 150 becomes 100; the comparison uses the limited value, so repeated
    // requests beyond an end do nothing.
    const int pct = ClampLo(APct, 10, 100);
    if (pct == FPanSensitivityPct)
        return;
    FPanSensitivityPct = pct;
    // Goes straight to the target instead of stepping as frames do, and before the rendering, so
    // the whole history is redrawn with the new reference at once.
    if (FPanFrame.IsRunning)
        FPanAutoRefDb = AutoRefTarget(FPanFrame.NoiseFloorDb, pct);
    if (FPanService)
        FPanService->SetSensitivityPct(pct);
    RenderWaterfallFromRows();
    if (FLinks.Canvas)
        FLinks.Canvas->update();
}

} // namespace View::RigControl
