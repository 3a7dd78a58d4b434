#pragma once
// The rig tab's panadapter card settings: the receiver last used, span, port,
// gain, reference, palette, sensitivity, tracking, peaks, the card's expanded
// state and height, and whether the receiver follows the rig's connection;
// restored into the card's controls and the engine, and kept for the save.
// Owns the panadapter engine when given: assigns its frame handler at once and,
// when released, clears the handler before it stops and frees the engine, so no
// frame reaches a tab that is going. Main thread only.
//
// It also takes in the engine's frames (View.RigControl.PanRender.cpp: the
// automatic reference, the waterfall's row history and its bitmap, scrolled by
// one scan line per frame) and paints the card (View.RigControl.PanPaint.cpp:
// spectrum, scales, band plan, waterfall, markers and boxes from the pure rules
// of Model.PanRender; the trace through the span painter of View.PanTrace.h).
#include "Model.PanColors.h"
#include "Model.PanRender.h"
#include "Model.PanSpots.h"
#include "Service.RigConsoleSeams.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QtCore/qnamespace.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QObject;
class QPainter;
class QPushButton;
class QWidget;

namespace View::RigControl {

// The card's controls (any may be null).
struct TRigTabPanadapterLinks
{
    QComboBox* Span = nullptr;
    QComboBox* Antenna = nullptr;
    QComboBox* Gain = nullptr;
    QComboBox* Reference = nullptr;
    QComboBox* Palette = nullptr;
    QCheckBox* Track = nullptr;
    QCheckBox* Peaks = nullptr;
    QPushButton* Start = nullptr;
    QLabel* Status = nullptr;
    QWidget* Canvas = nullptr;
    // A theme switch is in progress: frames are stored, nothing else happens.
    std::function<bool()> ThemeTransitioning;

    // The rest of the card (View.RigControl.PanControls.cpp).
    QComboBox* Device = nullptr;
    QPushButton* Scan = nullptr;
    QLabel* Title = nullptr;
    QWidget* Sens = nullptr;
    QPushButton* Cfg = nullptr;
    QPushButton* Expand = nullptr;
    QWidget* Card = nullptr;
    QWidget* Strip = nullptr;
    QComboBox* FreqMode = nullptr;
    QLabel* FreqValLabel = nullptr;
    QLineEdit* FreqMHz = nullptr;
    QLineEdit* Ppm = nullptr;
    QCheckBox* SwapIq = nullptr;
    QCheckBox* BiasTee = nullptr;
    QLineEdit* NetHost = nullptr;
    QCheckBox* ProbeHl2 = nullptr;
    QCheckBox* ProbeSoapy = nullptr;
    QPushButton* ApplyCfg = nullptr;
    // The card's neighbours on the rig tab, hidden while it is expanded.
    QWidget* Splitter = nullptr;
    QWidget* Meters = nullptr;
    QWidget* BottomDeck = nullptr;
    // The tab's "filling controls" flag, shared with its other handlers.
    bool* UpdatingControls = nullptr;
    std::function<void()> SaveSettings;
    std::function<bool()> IsRigConnected;
    // The effective receive frequency and the transmit state of the rig.
    std::function<std::pair<std::int64_t, bool>()> RigState;
    std::function<bool()> IsDark;
    // The card's size or expanded state changed (the window lays it out again).
    std::function<void()> LayoutChanged;
    // A frame was taken in (the store's spots may be refreshed).
    std::function<void()> FrameTaken;
};

// The mouse's read-out over the spectrum (set by the card's pointer handling).
struct TPanHoverState
{
    bool Active = false;
    double X = 0;
    double Y = 0;
    std::int64_t FreqHz = 0;
    bool Snapped = false;
    QString SpotCall;
};

// What the paint routine reads besides the card's own state.
struct TPanPaintContext
{
    Model::RigControl::TRigSnapshot Snap = Model::RigControl::TRigSnapshot::CreateDefault();
    Model::RigControl::TPrivilegeCheckResult Privileges;
    std::int64_t TuneSnapHz = 0;
    QString TuneStepLabel = QStringLiteral("Step: Auto");
    // The canvas's devicePixelRatioF().
    double Scale = 1;
    Model::Sdr::TSdrAdapterConfig AdapterConfig;
    TPanHoverState Hover;
    // The spot overlays drawn as labels (none when null).
    const std::vector<Model::Sdr::TSdrBandSpotOverlay>* Spots = nullptr;
};

class TRigTabPanadapter
{
public:
    using TLoadSetting = std::function<QString(const QString& AKey, const QString& ADefault)>;

    TRigTabPanadapter(TRigTabPanadapterLinks ALinks,
                      std::unique_ptr<Service::RigConsole::ISdrPlayPanadapterService> AService);
    ~TRigTabPanadapter();
    TRigTabPanadapter(const TRigTabPanadapter&) = delete;
    TRigTabPanadapter& operator=(const TRigTabPanadapter&) = delete;

    Service::RigConsole::ISdrPlayPanadapterService* PanadapterService() const { return FPanService.get(); }
    int PanSensitivityPct() const { return FPanSensitivityPct; }
    bool IsPanExpanded() const { return FPanExpanded; }
    double SavedPanHeight() const { return FSavedPanHeight; }
    // The card's height as the window's layout or its splitter left it.
    void SetSavedPanHeight(double AHeight) { FSavedPanHeight = AHeight; }
    // From the operator profile; a change applies to the present connection.
    bool SdrFollowsRigConnection() const { return FSdrFollowsRigConnection; }
    void SetSdrFollowsRigConnection(bool AFollows);
    QString SavedSdrDeviceSerial() const { return FSavedSdrDeviceSerial; }
    QString SavedSdrDeviceName() const { return FSavedSdrDeviceName; }
    bool SavedSdrWasHardware() const { return FSavedSdrWasHardware; }

    // The stored settings into the controls and the engine (the engine's
    // adapter configurations and device scan first).
    void LoadSettings(const TLoadSetting& ALoad);
    // The settings to store, in the order they are written.
    QList<std::pair<QString, QString>> SettingPairs() const;

    // A running receiver follows the rig's receive frequency and transmit state.
    void FollowRig(std::int64_t ARxFreqHz, bool AIsTransmitting);
    // The newest frame the engine delivered (the stopped frame after a stop).
    const Model::Sdr::TSdrSpectrumFrame& PanFrame() const { return FPanFrame; }
    // The engine stops and is freed.
    void Release() noexcept;

    // ---- frame intake and waterfall (View.RigControl.PanRender.cpp)
    // The engine's frame handler.
    void HandlePanFrame(const Model::Sdr::TSdrSpectrumFrame& AFrame);
    // Drops the row history and paints the bitmap with the scheme's waterfall back.
    void ClearPanWaterfall();
    // Repaints the whole bitmap from the stored rows with the current colours.
    void RenderWaterfallFromRows();
    // Sizes the bitmap (256..4096 × 64..1200); a new size repaints it from the rows.
    void EnsureWaterfallBitmap(int AWidth, int AHeight);
    // The reference and floor of the level mapping; the result is the range.
    float GetPanLevelRange(float& ARefDb, float& AFloorDb) const;
    Model::PanRender::TPanLevelRange PanLevelRange() const;
    // One row on top of the history and of the bitmap; frames of 7 values or
    // fewer add nothing.
    void PushWaterfallRow(const Model::Sdr::TSdrSpectrumFrame& AFrame);
    // The 2048-entry colour map for the scheme, sensitivity and pixel format.
    void BuildWaterfallColorLut(QImage::Format APixelFormat);

    Model::PanColors::TPanColorScheme PanColorScheme() const
    {
        return Model::PanColors::TPanColorScheme(FPanColorScheme);
    }
    // A new scheme or sensitivity recolours the whole history at once; a new
    // sensitivity while running moves the automatic reference to its target.
    void SetPanColorScheme(int AScheme);
    void SetPanSensitivityPct(int APct);
    float PanAutoRefDb() const { return FPanAutoRefDb; }
    const QImage& WaterfallImage() const { return FWaterfallBmp; }
    int WaterfallValidRows() const { return FWfValidRows; }
    // Row k of the history, 0 the newest; null when empty.
    Model::Sdr::TSdrBins WaterfallRow(int AIndex) const;
    const std::array<std::uint32_t, Model::PanRender::kWfLutSize>& WaterfallColorLut() const { return FWfColorLut; }

    // ---- painting (View.RigControl.PanPaint.cpp)
    // Paints the whole card into ARect of the canvas.
    void HandlePanCanvasDraw(QPainter& AGraphics, const QRectF& ARect, const TPanPaintContext& AContext);
    // The plot area of the last paint (the pointer handling maps with it).
    const QRectF& PanPlotRect() const { return FPanPlotRect; }
    // The hover read-out the rig tab's paint shows.
    const TPanHoverState& PanHover() const { return FPanHover; }
    void SetPanHover(const TPanHoverState& AHover) { FPanHover = AHover; }
    // The spot labels of the last paint (Spot indexes the overlays it was given).
    const std::vector<Model::PanSpots::TPanSpotLabel>& PanSpotLabels() const { return FPanSpotLabels; }

    // ---- controls (View.RigControl.PanControls.cpp)
    // Connects the card's controls to the handlers below (once).
    void BindControls(QObject* AContext);
    // The seven static lists, each at item 0, and the device combo.
    void FillPanCombos();
    // The device list with a " (Reconnect Ready)" entry first for remembered
    // hardware that is not listed; selects the remembered receiver.
    void RefreshSdrDeviceCombo();
    // The remembered receiver by serial, else by name (trimmed, any case);
    // simulators are never found; -1 when none.
    static int FindSdrDeviceIndex(const std::vector<Model::Sdr::TSdrDeviceEntry>& ADevices, const QString& ASerial,
                                  const QString& AName);
    // The engine's list index of the combo's selection; -1 for the reconnect
    // entry or no selection.
    int ResolveSelectedPanDeviceIndex() const;
    QString GetActivePanTitleBadge(bool ACompact) const;
    void StartPanadapterForRig();
    void StopPanadapterForRig();
    void UpdatePanadapterFollowState();

    void HandlePanDeviceChanged();
    void HandlePanScanClick();
    void HandlePanStartClick();
    void HandlePanSpanChanged();
    void HandlePanAntChanged();
    void HandlePanGainChanged();
    void HandlePanRefChanged();
    void HandlePanPaletteChanged();
    void HandlePanTrackChanged();
    void HandlePanPeaksChanged();

    // Sensitivity 10..100 %; from a slider x: 6 px margins on either side.
    void SetPanSensitivity(int APct, bool ASave);
    void SetPanSensitivityFromX(double AX, bool ASave);
    void HandlePanSensDraw(QPainter& AGraphics, const QRectF& ARect);
    void HandlePanSensMouseDown(Qt::MouseButton AButton, double AX);
    void HandlePanSensMouseMove(Qt::MouseButtons AButtons, double AX);
    void HandlePanSensMouseUp(double AX);
    // True when the wheel moved the slider.
    bool HandlePanSensMouseWheel(bool AShift, int AWheelDelta);

    void HandlePanCfgToggleClick();
    void SyncPanAdapterControlsForSelectedDevice();
    void HandlePanFreqModeChanged();
    void HandlePanApplyAdapterCfg();
    void HandlePanProbeOptionChanged() { HandlePanApplyAdapterCfg(); }
    void HandlePanExpandClick();
    void SetPanExpanded(bool AExpanded);

private:
    friend class TPanControlFilter;
    bool PanEventFilter(QObject* AWatched, QEvent* AEvent);
    void RememberDeviceEntry(const Model::Sdr::TSdrDeviceEntry& AEntry);
    // The device combo's list as wide as its longest name.
    void FitDeviceListWidth();
    // The tab's flag when linked, else the card's own.
    bool& UpdatingFlag();
    void SaveSettings();
    void RepaintCanvas();
    void RepaintSens();
    void SetStartEnabled(bool AEnabled);
    void ApplyCanvasFill();
    void SetTextIfDiffers(QPushButton* AButton, const QString& AText);
    void SetTextIfDiffers(QLabel* ALabel, const QString& AText);
    void WriteWaterfallRow(std::uint32_t* ARow, int AWidth, const float* ALevels,
                           const Model::PanRender::TPanLevelRange& ARange);
    void FillWaterfallRow(int ARow, std::uint32_t APixel, std::uint32_t AArgb);
    void PaintSpotLabels(QPainter& AGraphics, const std::vector<Model::Sdr::TSdrBandSpotOverlay>& ASpots,
                         const Model::PanRender::TPanView& AView, const Model::PanRender::TPanCardLayout& ALayout,
                         double ALaneStart, double AStatusBoxLeft, bool AIsLight);
    void PaintTrace(QPainter& AGraphics, const QRectF& AS, double AScale, const Model::PanColors::TPanSchemeColors& AC,
                    const Model::PanRender::TPanLevelRange& ARange, bool APeaksShown);

    TRigTabPanadapterLinks FLinks;
    std::unique_ptr<Service::RigConsole::ISdrPlayPanadapterService> FPanService;
    std::unique_ptr<QObject> FControlFilter;
    bool FPanSensDragging = false;
    bool FOwnUpdating = false;
    int FPanColorScheme = 0;
    int FPanSensitivityPct = 60;
    bool FPanExpanded = false;
    double FSavedPanHeight = 224;
    int FPanSpan = 0;
    int FPanAnt = 0;
    int FPanGain = 0;
    int FPanRef = 0;
    QString FSavedSdrDeviceSerial;
    QString FSavedSdrDeviceName;
    bool FSavedSdrWasHardware = false;
    bool FSdrFollowsRigConnection = false;
    Model::Sdr::TSdrSpectrumFrame FPanFrame;

    // Waterfall: the bitmap, its row history (a ring: row k sits at
    // FWfHead + k; each row shares the frame's bins) and the colour map's key.
    QImage FWaterfallBmp;
    std::array<Model::Sdr::TSdrBins, Model::PanRender::kWfHistoryRows> FWfRowBins{};
    int FWfHead = 0;
    int FWfValidRows = 0;
    std::vector<float> FWfScratchDb = std::vector<float>(Model::PanRender::kWfMaxWidth);
    int FWfBmpWidth = 1024;
    int FWfBmpHeight = 192;
    std::array<std::uint32_t, Model::PanRender::kWfLutSize> FWfColorLut{};
    std::array<std::uint32_t, Model::PanRender::kWfLutSize> FWfPixelLut{};
    int FWfLutScheme = -1;
    int FWfLutSensPct = -1;
    QImage::Format FWfLutPixFmt = QImage::Format_Invalid;
    bool FWfLutValid = false;
    float FPanAutoRefDb = -32;

    // Painting: the plot of the last paint and the trace's layer image.
    QRectF FPanPlotRect;
    TPanHoverState FPanHover;
    std::vector<Model::PanSpots::TPanSpotLabel> FPanSpotLabels;
    QImage FTraceLayer;
    std::vector<float> FTraceDb;
    std::vector<float> FTraceY;
};

} // namespace View::RigControl
