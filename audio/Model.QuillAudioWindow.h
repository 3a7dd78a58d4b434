#pragma once
// The audio bridge window's rules as pure functions: its fixed choice tables, the
// nearest-step rule, the responsive layout, the scope's plot rectangles and axes,
// the band faders' geometry and gain edits, the meter rows and the state pill.
// Qt Core values only; the window (View.QuillAudio) applies them.
#include "Model.QuillAudio.h"
#include "Model.ThemeKinds.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace Model::QuillAudioWindow {

using Model::Theme::TAlphaColor;

// ---- choice tables (index = the stored value where the field is an enumeration)
extern const std::array<int, 9> HpfStepsHz;
extern const std::array<int, 9> LpfStepsHz;
extern const std::array<int, 7> RxGainStepsDb;
extern const std::array<int, 7> MicGainStepsDb;
extern const std::array<int, 6> TxDriveStepsDb;
extern const std::array<int, 5> GateStepsDbFs;
QStringList ModeItems();
QStringList PttMethodItems();
QStringList PresetItems();
QStringList DnrItems();
QStringList GateItems();
QStringList HzItems(const int* ASteps, int ACount);
QStringList DbItems(const int* ASteps, int ACount);

// The index whose value differs least from AValue; the lower index wins a tie.
int NearestIndex(const int* ASteps, int ACount, double AValue);

// Every "&" doubled: bridge texts on the status line.
QString EscapeAmpersands(const QString& AText);

// ---- layout
struct TQuillAudioLayout
{
    // Containers, in window coordinates.
    QRect Banner, RoutingCard, ScopeCard, EqCard, TxCard, Footer;
    // Inside the banner.
    QRect Help, StatePill, Title, Subtitle;
    // Inside the routing card.
    QRect StartStop, LblMode, Mode, LblRxIn, RxIn, LblSpkOut, SpkOut, Rescan, LblMicIn, MicIn, LblTxOut, TxOut,
        LblPtt, PttMethod, ComPort, FeedRec;
    // Inside the EQ card: the toolbar and the band strip, and inside the toolbar its rows.
    QRect EqToolbar, Bands;
    QRect LblPreset, Preset, Flat, SavePreset, Bypass, LblHpf, Hpf, LblLpf, Lpf, LblDnr, Dnr, Anf, QrnLim, LblRxGain,
        RxGain;
    // Inside the band strip.
    std::array<QRect, 8> Band;
    // Inside the TX card.
    QRect TxHdr, LblMicGain, MicGain, LblTxDrive, TxDrive, LblGate, Gate, TxHpf, TxPresence, TxLimiter, MuteOnTx,
        Meters, Ptt, AbortTx;
    // Inside the footer.
    QRect Close, FooterStatus;
    // The figures the formulas name.
    int R = 0, ScopeHeight = 0, TxWidth = 0, EqWidth = 0, LowerHeight = 0;
};
TQuillAudioLayout LayoutQuillAudioWindow(QSize AClient);

// ---- scope
QRectF ScopeRtaRect(QSizeF ACard);
QRectF ScopeCurveRect(QSizeF ACard);
double FreqToX(const QRectF& APlot, double AHz);
double DbfsToRtaY(const QRectF& APlot, double ADbFs);
double DbToCurveY(const QRectF& APlot, double ADb);
double BinToX(const QRectF& APlot, int ABin);
// "0" for k 0, else "%.1fk" of 0.5 k.
QString FreqGridLabel(int AK);
QString NotchText(bool AAnfEnabled, float AAnfLockedHz);
QString ScopeInfoLine(int AHpfHz, int ALpfHz, float ANoiseReductionDb, const QString& ANotch);
QRectF HpfTagRect(const QRectF& APlot, double AXh);
QRectF LpfTagRect(const QRectF& APlot, double AXl);

enum TScopeDragTarget
{
    sdtNone,
    sdtHpf,
    sdtLpf
};
// What a left press at (AX, AY) of the card grabs; nothing outside the curve plot
// (AOutside true: leave the drag as it was).
TScopeDragTarget ScopeHitTest(QSizeF ACard, double AX, double AY, int AHpfHz, int ALpfHz, bool& AOutside);
// The frequency under AX in the curve plot, 0 .. 4000 Hz, half to even.
int ScopeDragFrequency(QSizeF ACard, double AX);
// A dragged edge applied to the settings' edges (the other edge bounds it).
void ApplyScopeDrag(TScopeDragTarget ATarget, int AFreqHz, std::int32_t& AHpfHz, std::int32_t& ALpfHz);

// ---- band faders
struct TFaderGeometry
{
    QRectF Label, PlusBox, MinusBox, Value;
    double CX = 0, Y0 = 45, Y1 = 89, D = 44;
    double GainToY(double AGainDb) const { return 45 + (12 - AGainDb) / 24 * D; }
};
TFaderGeometry FaderGeometry(QSizeF APanel);
enum TFaderPress
{
    fpNudgeUp,
    fpNudgeDown,
    fpDrag
};
TFaderPress FaderPressKind(QSizeF APanel, double AY);
double FaderGainFromY(QSizeF APanel, double AY);
double FaderNudge(double AGainDb, double AStepDb);
double FaderWheel(double AGainDb, double AStepDb);
// "+12", "+6", "0", "-6", "-12".
QString FaderScaleLabel(int ADb);
// The level colour of a fader.
TAlphaColor FaderLevelColor(double AGainDb, bool ABypass, bool AIsDark);

// ---- meters
struct TMeterRow
{
    QRectF Label, Track, Bar, Value;
    double Fill = 0;
};
TMeterRow MeterRowGeometry(QSizeF APanel, int ARow, float AValueDbFs);
QString MeterValueText(float AValueDbFs);

// Why a bridge that had been started is stopped now (a device that did not open
// or delivers nothing): the telemetry's text while stopped, when it is not the
// plain stopped text; empty otherwise.
QString StoppedReason(const Model::QuillAudio::TQuillAudioTelemetry& ATelemetry);

// ---- the state pill
struct TPillLook
{
    QString Text;
    TAlphaColor Fill = 0, Border = 0, TextColor = 0;
};
// AFromPalette: the stopped look (the palette's selection colours).
TPillLook StatePill(bool ATransmitting, bool ARunning, bool ABypass, bool APaused, bool AIsDark);

} // namespace Model::QuillAudioWindow
