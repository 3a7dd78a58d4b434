/*
 * Works out what the audio bridge window shows and how it answers the pointer, as functions of
 * sizes, settings and telemetry that keep no state between calls. The layout function places the
 * containers in the client area and the controls inside them, with coordinates starting again at
 * each container's corner. The scope, fader and meter functions then take the size of their own
 * panel and derive the drawing positions from it. Hit tests and drags use the same geometry as the
 * drawing, so a change to one has to be carried to the other.
 */
#include "Model.QuillAudioWindow.h"

#include "Model.Numbers.h"
#include "Model.Theme.h"

#include <algorithm>
#include <cmath>

namespace Model::QuillAudioWindow {

using namespace Model::QuillAudio;
using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::RoundHalfEven;
using Model::Numbers::RoundHalfEvenInt;

// The step lists feed both the item texts and NearestIndex, so item i stands for step i. They are
// coarser than the settings allow: a dragged high-pass of 600 Hz has 450 as its nearest step.
const std::array<int, 9> HpfStepsHz{60, 80, 100, 140, 160, 220, 280, 350, 450};
const std::array<int, 9> LpfStepsHz{950, 1100, 1800, 2200, 2500, 2800, 3200, 3600, 3800};
const std::array<int, 7> RxGainStepsDb{-12, -6, -3, 0, 3, 6, 9};
const std::array<int, 7> MicGainStepsDb{-6, 0, 3, 6, 10, 14, 18};
const std::array<int, 6> TxDriveStepsDb{-18, -12, -9, -6, -3, 0};
// GateItems spells these values out by hand, so the two must be changed together and kept in the
// same order.
const std::array<int, 5> GateStepsDbFs{-70, -55, -48, -40, -32};

// Item positions match the TQuillAudioBridgeMode ordinals.
QStringList ModeItems()
{
    return {QStringLiteral("RX Only (Speaker + EQ)"), QStringLiteral("Full Transceive (PC Mic + Spk)")};
}

QStringList PttMethodItems()
{
    return {QStringLiteral("CAT PTT (Standard)"), QStringLiteral("CAT Data-Audio (TX1)"),
            QStringLiteral("Serial COM DTR"), QStringLiteral("Serial COM RTS"), QStringLiteral("Audio VOX")};
}

// Builds the list from the enumeration, so an item's position is the ordinal of its preset.
QStringList PresetItems()
{
    QStringList out;
    for (int k = qaepFlat; k <= qaepCustom; ++k)
        out << EqPresetDisplayName(TQuillAudioEqPresetKind(k));
    return out;
}

QStringList DnrItems()
{
    QStringList out;
    for (int k = qadnrOff; k <= qadnrHigh; ++k)
        out << DnrLevelDisplayName(TQuillAudioDnrLevel(k));
    return out;
}

QStringList GateItems()
{
    return {QStringLiteral("Gate Off (-70 dBFS)"), QStringLiteral("Gentle (-55 dBFS)"),
            QStringLiteral("Normal (-48 dBFS)"), QStringLiteral("Tight (-40 dBFS)"),
            QStringLiteral("Noisy Room (-32 dBFS)")};
}

QStringList HzItems(const int* ASteps, int ACount)
{
    QStringList out;
    for (int i = 0; i < ACount; ++i)
        out << QString::number(ASteps[i]) + QStringLiteral(" Hz");
    return out;
}

QStringList DbItems(const int* ASteps, int ACount)
{
    QStringList out;
    for (int i = 0; i < ACount; ++i)
        out << FormatDbText(float(ASteps[i]), 0);
    return out;
}

// The strict comparison lets the earlier step win a tie: 250 lies 30 from both 220 and 280 and
// gives 220, index 5. With no steps the result is 0, so a caller must not index an empty list with
// it.
int NearestIndex(const int* ASteps, int ACount, double AValue)
{
    int best = 0;
    double bestDiff = 0;
    for (int i = 0; i < ACount; ++i)
    {
        const double d = std::fabs(ASteps[i] - AValue);
        if (i == 0 || d < bestDiff)
        {
            best = i;
            bestDiff = d;
        }
    }
    return best;
}

// Qt reads a single ampersand in button and label texts as a shortcut mark, and a doubled one as
// the character itself. "SSB Hiss & Rumble Cut" would otherwise lose its ampersand on such a
// control.
QString EscapeAmpersands(const QString& AText)
{
    QString out = AText;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

// ---------------------------------------------------------------- layout

TQuillAudioLayout LayoutQuillAudioWindow(QSize AClient)
{
    TQuillAudioLayout L;
    const int cw = AClient.width();
    const int ch = AClient.height();
    // Controls are placed for at least 920 x 610, while the containers follow the true client
    // size. In a smaller area the contents keep their arrangement instead of being squeezed
    // together.
    const int W = std::max(920, cw);
    const int H = std::max(610, ch);
    const int R = std::max(880, W - 20);
    L.R = R;

    // Containers: banner 58, routing card 82 below a 6 gap, footer 44, the body between
    // with margins 10, 6, 10, 6; the scope card on top, the EQ and TX cards below it.
    L.Banner = QRect(0, 0, cw, 58);
    L.RoutingCard = QRect(10, 64, cw - 20, 82);
    L.Footer = QRect(0, ch - 44, cw, 44);
    // The 196 is the 152 above the scope card plus the 44 of the footer. The scope gets 36 percent
    // of the rest, within 152..260: at height 610, 414 * 0.36 is about 149, which is raised to
    // 152.
    const int S = ClampLo(RoundHalfEvenInt((H - 196) * 0.36), 152, 260);
    L.ScopeHeight = S;
    L.ScopeCard = QRect(10, 152, cw - 20, S);
    const int T = W < 980 ? 282 : 292;
    L.TxWidth = T;
    // The 8 is the gap between the lower cards. At width 920, R is 900 and T is 282, so E is 610:
    // the EQ card ends at 620 and the TX card starts at 628.
    const int E = std::max(520, R - T - 8);
    L.EqWidth = E;
    const int lowerTop = 152 + S + 6;
    // The 208 is made up of 152 above the scope, the 6 gap, the footer's 44 and the 6 margin over
    // it. At height 610 this leaves 250, so the cards run from 310 to 560 and the footer starts at
    // 566.
    const int lowerH = std::max(236, H - 208 - S);
    L.LowerHeight = lowerH;
    L.EqCard = QRect(10, lowerTop, E, lowerH);
    L.TxCard = QRect(10 + (cw - 20) - T, lowerTop, T, lowerH);

    // Banner.
    L.Help = QRect(W - 50, 13, 34, 32);
    L.StatePill = QRect(W - 248, 14, 188, 30);
    // Ends the title 12 pixels before the state pill, as it starts at 16 and is 28 narrower than
    // the pill's left edge.
    const int titleW = std::max(240, L.StatePill.left() - 28);
    L.Title = QRect(16, 8, titleW, 24);
    L.Subtitle = QRect(16, 32, titleW, 20);

    // Routing card.
    L.StartStop = QRect(10, 8, 140, 30);
    L.LblMode = QRect(156, 12, 40, 22);
    L.Mode = QRect(198, 8, 186, 30);
    // The two device boxes share what the fixed parts of the row leave. With R at 900, A is 145,
    // the speaker box runs from 689 to 836, and Rescan starts 6 pixels later at 842.
    const int A = std::max(140, (R - 610) / 2);
    L.LblRxIn = QRect(392, 12, 74, 22);
    L.RxIn = QRect(466, 8, A, 30);
    const int X = 474 + A;
    L.LblSpkOut = QRect(X, 12, 70, 22);
    L.SpkOut = QRect(X + 70, 8, std::max(130, R - 64 - (X + 70)), 30);
    L.Rescan = QRect(R - 58, 8, 48, 30);
    // The second row works the same way: with R at 900, M is 152 and V is 474, which puts the
    // recorder check at 750 with a width of 144.
    const int M = std::max(136, (R - 596) / 2);
    L.LblMicIn = QRect(10, 48, 62, 22);
    L.MicIn = QRect(74, 44, M, 30);
    const int U = 82 + M;
    L.LblTxOut = QRect(U, 48, 80, 22);
    L.TxOut = QRect(U + 80, 44, M, 30);
    const int V = U + 88 + M;
    L.LblPtt = QRect(V, 48, 30, 22);
    L.PttMethod = QRect(V + 32, 44, 142, 30);
    L.ComPort = QRect(V + 178, 44, 92, 30);
    L.FeedRec = QRect(V + 276, 47, std::max(128, R - (V + 282)), 24);

    // EQ card: the toolbar (72 high, margins 2) and the band strip (margins 8, 6, 8, 8).
    L.EqToolbar = QRect(2, 2, E - 4, 72);
    L.Bands = QRect(8, 82, E - 16, lowerH - 90);
    const int P = ClampLo(E - 412, 174, 228);
    L.LblPreset = QRect(8, 10, 44, 22);
    L.Preset = QRect(54, 6, P, 28);
    const int K = P + 60;
    L.Flat = QRect(K, 6, 74, 28);
    L.SavePreset = QRect(K + 80, 6, 94, 28);
    L.Bypass = QRect(K + 182, 8, std::max(134, E - (K + 188)), 24);
    const int D = E < 640 ? 96 : 114;
    // Width E reaches 640 at a window width of 950, where 950 - 20 - 282 - 8 = 640.
    if (E >= 640)
    {
        L.LblHpf = QRect(8, 43, 30, 22);
        L.Hpf = QRect(38, 39, 74, 28);
        L.LblLpf = QRect(116, 43, 26, 22);
        L.Lpf = QRect(144, 39, 78, 28);
        L.LblDnr = QRect(226, 43, 32, 22);
        L.Dnr = QRect(258, 39, D, 28);
        const int O = D + 264;
        L.Anf = QRect(O, 41, 88, 24);
        L.QrnLim = QRect(O + 90, 41, 78, 24);
        L.LblRxGain = QRect(O + 170, 43, 28, 22);
        L.RxGain = QRect(O + 200, 39, 82, 28);
    }
    else
    {
        // The compact row: its formula above would end 20 pixels past a 610 card (the
        // smallest window), so the same controls sit a little closer together.
        L.LblHpf = QRect(8, 43, 30, 22);
        L.Hpf = QRect(38, 39, 70, 28);
        L.LblLpf = QRect(112, 43, 26, 22);
        L.Lpf = QRect(138, 39, 74, 28);
        L.LblDnr = QRect(216, 43, 32, 22);
        L.Dnr = QRect(248, 39, D, 28);
        L.Anf = QRect(348, 41, 86, 24);
        L.QrnLim = QRect(436, 41, 72, 24);
        L.LblRxGain = QRect(510, 43, 28, 22);
        L.RxGain = QRect(538, 39, 66, 28);
    }
    const int stripW = L.Bands.width();
    const int stripH = L.Bands.height();
    const int N = stripW > 420 ? std::max(480, std::min(E - 16, stripW)) : std::max(480, E - 16);
    const int G = stripH > 120 ? std::max(148, stripH) : std::max(148, lowerH - 88);
    // The 42 is the seven gaps of 6 between eight bands. A strip 594 wide gives 69 for each band,
    // and 8 * 69 + 42 fills it exactly; otherwise the division leaves a few pixels free at the
    // right.
    const int F = (N - 42) / 8;
    for (int i = 0; i < 8; ++i)
        L.Band[std::size_t(i)] = QRect(i * (F + 6), 0, F, G);

    // TX card: the heading, two rows of combos, two rows of checks, the meters and the buttons.
    L.TxHdr = QRect(2, 2, T - 4, 28);
    // Splits the card into two columns 6 apart within margins of 10. With T at 282, half is 131:
    // the left column ends at 141, the right one starts at 147 and ends at 272.
    const int half = (T - 20) / 2;
    L.LblMicGain = QRect(10, 34, 66, 22);
    L.MicGain = QRect(76, 32, half - 66, 26);
    L.LblTxDrive = QRect(10 + half + 6, 34, 44, 22);
    L.TxDrive = QRect(10 + half + 50, 32, T - 10 - (10 + half + 50), 26);
    L.LblGate = QRect(10, 62, 66, 22);
    L.Gate = QRect(76, 60, T - 86, 26);
    L.TxHpf = QRect(10, 88, half, 17);
    L.TxPresence = QRect(10 + half + 6, 88, T - 16 - (10 + half), 17);
    L.TxLimiter = QRect(10, 105, half, 17);
    L.MuteOnTx = QRect(10 + half + 6, 105, T - 16 - (10 + half), 17);
    L.Ptt = QRect(10, lowerH - 40, T - 104, 32);
    L.AbortTx = QRect(T - 88, lowerH - 40, 78, 32);
    // The meters sit at 146 and reach down to the PTT row; on the lowest cards their
    // four rows (80 pixels) would run into the buttons, so they start higher there.
    const int metersTop = std::min(146, L.Ptt.top() - 6 - 80);
    // On a card 250 high the PTT row starts at 210, so the meters start at 124, just under the
    // checks that end at 122, and get their 80. From a height of 272 on they start at 146 and take
    // up the extra room.
    L.Meters = QRect(10, metersTop, T - 20, std::max(80, L.Ptt.top() - 6 - metersTop));

    // Footer.
    L.Close = QRect(W - 112, 6, 96, 32);
    L.FooterStatus = QRect(16, 11, std::max(240, W - 136), 22);
    return L;
}

// ---------------------------------------------------------------- scope

namespace {

struct TCardDims
{
    double W, H, C;
};

// C divides the card at 55 percent of its width, with the spectrum plot on the left and the
// response curve on the right. The minimum sizes keep both plots from collapsing while the card is
// very small.
TCardDims CardDims(QSizeF ACard)
{
    const double W = std::max(320.0, ACard.width());
    const double H = std::max(90.0, ACard.height());
    return {W, H, double(RoundHalfEven(W * 0.55))};
}

} // namespace

// Built from two corner points, not from a corner and a size. A card of 900 x 152 has C at 495, so
// the plot spans 36..481 across and 25..131 down.
QRectF ScopeRtaRect(QSizeF ACard)
{
    const TCardDims d = CardDims(ACard);
    return QRectF(QPointF(36, 25), QPointF(std::max(140.0, d.C - 14), std::max(60.0, d.H - 21)));
}

// On the same 900 x 152 card this plot spans 521..864. The hit test and the drag use this
// rectangle, so moving it moves the grab areas too.
QRectF ScopeCurveRect(QSizeF ACard)
{
    const TCardDims d = CardDims(ACard);
    return QRectF(QPointF(d.C + 26, 25), QPointF(std::max(d.C + 120, d.W - 36), std::max(60.0, d.H - 21)));
}

// A linear scale with 0 Hz at the left edge and 4000 Hz at the right, and no clamping.
// ScopeDragFrequency is its inverse and must keep the same span.
double FreqToX(const QRectF& APlot, double AHz)
{
    return APlot.left() + AHz / 4000 * APlot.width();
}

// Shows 72 dB, from -86 at the bottom to -14 at the top; levels beyond that stick to the edge. -50
// falls in the middle.
double DbfsToRtaY(const QRectF& APlot, double ADbFs)
{
    const double v = ClampLo(ADbFs, -86.0, -14.0);
    return APlot.bottom() - (v + 86) / 72 * APlot.height();
}

// Spans 40 dB, from -24 to +16, so 0 dB lies at 24/40, or 60 percent of the height above the
// bottom.
double DbToCurveY(const QRectF& APlot, double ADb)
{
    const double g = ClampLo(ADb, -24.0, 16.0);
    return APlot.bottom() - (g + 24) / 40 * APlot.height();
}

// Dividing by 199 puts bin 0 on the left edge and bin 199 on the right, which suits 200 bins.
double BinToX(const QRectF& APlot, int ABin)
{
    return APlot.left() + double(ABin) / 199 * APlot.width();
}

QString FreqGridLabel(int AK)
{
    if (AK == 0)
        return QStringLiteral("0");
    return FormatFixed(500.0 * AK / 1000, 1) + QLatin1Char('k');
}

QString NotchText(bool AAnfEnabled, float AAnfLockedHz)
{
    if (!AAnfEnabled)
        return QStringLiteral("ANF Off");
    if (AAnfLockedHz > 50)
        return QStringLiteral("ANF ") + FormatFixed(AAnfLockedHz, 0) + QStringLiteral("Hz");
    return QStringLiteral("ANF On");
}

// The template already holds the minus sign, so the reduction is passed as a positive number: 5
// shows as "DNR -5.0dB". The last two texts go in with one call, so a percent sign in the first
// can't be taken for a marker.
QString ScopeInfoLine(int AHpfHz, int ALpfHz, float ANoiseReductionDb, const QString& ANotch)
{
    return QStringLiteral("HPF %1 | LPF %2 | DNR -%3dB | %4")
        .arg(AHpfHz)
        .arg(ALpfHz)
        .arg(FormatFixed(ANoiseReductionDb, 1), ANotch);
}

// The tag sits right of its line, from 2 to 48 pixels past it. Near either side of the plot the
// limits stop it 2 pixels inside the edge.
QRectF HpfTagRect(const QRectF& P, double AXh)
{
    return QRectF(QPointF(std::min(P.right() - 48, std::max(P.left() + 2, AXh + 2)), P.top() + 3),
                  QPointF(std::min(P.right() - 2, std::max(P.left() + 48, AXh + 48)), P.top() + 17));
}

// Sits left of its line, so the tags of a narrow passband turn inwards, towards each other. Only
// the left side needs a limit, as the tag ends before the line.
QRectF LpfTagRect(const QRectF& P, double AXl)
{
    return QRectF(QPointF(std::max(P.left() + 2, AXl - 52), P.top() + 3),
                  QPointF(std::max(P.left() + 54, AXl - 2), P.top() + 17));
}

// AOutside separates a press beyond the plot from one inside it that is near no line; both return
// sdtNone. The right and bottom edges count as outside.
TScopeDragTarget ScopeHitTest(QSizeF ACard, double AX, double AY, int AHpfHz, int ALpfHz, bool& AOutside)
{
    const QRectF c = ScopeCurveRect(ACard);
    AOutside = !(AX >= c.left() && AX < c.right() && AY >= c.top() && AY < c.bottom());
    if (AOutside)
        return sdtNone;
    const double xh = FreqToX(c, AHpfHz);
    const double xl = FreqToX(c, ALpfHz);
    // The high-pass line is tested first and wins where the grab areas overlap. That happens at
    // the narrowest passband: 200 Hz on a plot 343 wide is about 17 pixels, less than the two
    // reaches of 14.
    if (std::fabs(AX - xh) <= 14)
        return sdtHpf;
    if (std::fabs(AX - xl) <= 14)
        return sdtLpf;
    return sdtNone;
}

// A pointer past the plot is held at 0 or 4000 Hz, so a drag may leave the card. The result still
// has to pass through ApplyScopeDrag for the filter limits.
int ScopeDragFrequency(QSizeF ACard, double AX)
{
    const QRectF c = ScopeCurveRect(ACard);
    const double q = ClampLo((AX - c.left()) / std::max(1.0, c.width()), 0.0, 1.0);
    return RoundHalfEvenInt(4000 * q);
}

// Holds the 200 Hz distance by stopping the dragged edge and leaves the other where it is. With
// the low-pass at 700 the high-pass stops at 500; with the high-pass at 600 the low-pass stops at
// 800. sdtNone changes nothing.
void ApplyScopeDrag(TScopeDragTarget ATarget, int AFreqHz, std::int32_t& AHpfHz, std::int32_t& ALpfHz)
{
    if (ATarget == sdtHpf)
        AHpfHz = ClampLo(AFreqHz, 50, std::min(600, ALpfHz - 200));
    else if (ATarget == sdtLpf)
        ALpfHz = ClampLo(AFreqHz, std::max(700, AHpfHz + 200), 4000);
}

// ---------------------------------------------------------------- faders

TFaderGeometry FaderGeometry(QSizeF APanel)
{
    const double PW = APanel.width();
    const double PH = APanel.height();
    TFaderGeometry g;
    g.Label = QRectF(QPointF(2, 3), QPointF(PW - 2, 19));
    g.PlusBox = QRectF(QPointF(PW / 2 - 16, 21), QPointF(PW / 2 + 16, 37));
    g.MinusBox = QRectF(QPointF(PW / 2 - 16, PH - 39), QPointF(PW / 2 + 16, PH - 23));
    g.Value = QRectF(QPointF(2, PH - 21), QPointF(PW - 2, PH - 2));
    g.CX = PW / 2 + 5;
    // The track runs from 45 down to Y1, and D is its length, at least 44. A panel 160 high gives
    // Y1 = 113 and D = 68. FaderGainFromY repeats these numbers, so the knob follows the pointer
    // only while both agree.
    g.Y1 = std::max(89.0, PH - 47);
    g.D = g.Y1 - 45;
    return g;
}

// Decides by height alone, across the full panel width. The zones reach 2 pixels beyond the plus
// and minus boxes on both sides: the plus box covers 21..37 and its zone 19..39.
TFaderPress FaderPressKind(QSizeF APanel, double AY)
{
    const double PH = APanel.height();
    if (AY >= 19 && AY <= 39)
        return fpNudgeUp;
    if (AY >= PH - 41 && AY <= PH - 21)
        return fpNudgeDown;
    return fpDrag;
}

// The top of the track is +12 dB and the bottom -12. On a panel 160 high, 62 is a quarter of the
// way down and gives +6, and 79 is the middle and gives 0.
double FaderGainFromY(QSizeF APanel, double AY)
{
    const double y1 = std::max(45.0 + 44, APanel.height() - 47);
    const double q = ClampLo((AY - 45) / (y1 - 45), 0.0, 1.0);
    double d = 12 - 24 * q;
    // Widens the catch around 0 dB: 0.3 would round to 0.5 on the half-dB grid but becomes 0 here.
    if (std::fabs(d) < 0.35)
        d = 0;
    else
        d = double(RoundHalfEven(2 * d)) / 2;
    return ClampLo(d, -12.0, 12.0);
}

// Also brings the gain onto the half-dB grid: 2.3 plus 0.5 is 2.8 and ends at 3.0.
double FaderNudge(double AGainDb, double AStepDb)
{
    return ClampLo(double(RoundHalfEven(2 * (AGainDb + AStepDb))) / 2, -12.0, 12.0);
}

// Adds the step without rounding, so 2.3 plus 0.5 stays 2.8; only the limits apply.
double FaderWheel(double AGainDb, double AStepDb)
{
    return ClampLo(AGainDb + AStepDb, -12.0, 12.0);
}

QString FaderScaleLabel(int ADb)
{
    return ADb > 0 ? QStringLiteral("+%1").arg(ADb) : QString::number(ADb);
}

// Bypass outranks the gain, so all bands look inactive then. Gains within 0.1 dB of zero take the
// neutral colour.
TAlphaColor FaderLevelColor(double AGainDb, bool ABypass, bool AIsDark)
{
    if (ABypass)
        return AIsDark ? 0xFF64748B : 0xFF94A3B8;
    if (AGainDb > 0.1)
        return AIsDark ? 0xFF38BDF8 : 0xFF0284C7;
    if (AGainDb < -0.1)
        return AIsDark ? 0xFF10B981 : 0xFF059669;
    return AIsDark ? 0xFF94A3B8 : 0xFF475569;
}

// ---------------------------------------------------------------- meters

TMeterRow MeterRowGeometry(QSizeF APanel, int ARow, float AValueDbFs)
{
    const double W = APanel.width();
    const double H = APanel.height();
    // Four rows share the height left by the margins, but none is under 18 high. At the layout's
    // minimum of 80 the rows are 18 each and end at 78, just inside the panel.
    const double RH = std::max(18.0, (H - 12) / 4);
    const double T = 6 + ARow * RH;
    // The track starts at 62, and the 56 at its right holds a gap of 4, the value text and a
    // margin of 6.
    const double BW = std::max(60.0, W - 62 - 56);
    TMeterRow r;
    // Maps -72..0 dBFS to 0..1. In a panel 262 wide the track is 144, so -48 fills a third of it,
    // 48 pixels.
    r.Fill = ClampLo((double(AValueDbFs) + 72) / 72, 0.0, 1.0);
    r.Label = QRectF(QPointF(8, T), QPointF(58, T + RH - 2));
    r.Track = QRectF(QPointF(62, T + 4), QPointF(62 + BW, T + RH - 6));
    r.Bar = QRectF(QPointF(62, T + 4), QPointF(62 + BW * r.Fill, T + RH - 6));
    r.Value = QRectF(QPointF(62 + BW + 4, T), QPointF(W - 6, T + RH - 2));
    return r;
}

QString MeterValueText(float AValueDbFs)
{
    if (AValueDbFs <= -90)
        return QStringLiteral("-inf");
    return FormatFixed(AValueDbFs, 0) + QStringLiteral("dB");
}

// Returns a text only when the bridge is stopped for something other than an ordinary stop. The
// match is exact, so a change to the wording of that ordinary text would make it show up as a
// reason.
QString StoppedReason(const Model::QuillAudio::TQuillAudioTelemetry& ATelemetry)
{
    if (ATelemetry.State != Model::QuillAudio::qabsStopped ||
        ATelemetry.StatusText == QLatin1String("Audio Bridge stopped"))
        return QString();
    return ATelemetry.StatusText;
}

// ---------------------------------------------------------------- pill

TPillLook StatePill(bool ATransmitting, bool ARunning, bool ABypass, bool APaused, bool AIsDark)
{
    // The first state that holds wins: transmitting, then running, then paused, then off. ABypass
    // therefore shows only while receiving.
    if (ATransmitting)
        return {QStringLiteral("ON AIR TX (PC MIC)"), AIsDark ? 0xFF450A0Au : 0xFFFEE2E2u, 0xFFEF4444u,
                AIsDark ? 0xFFFCA5A5u : 0xFF991B1Bu};
    if (ARunning)
        return {ABypass ? QStringLiteral("RX LIVE (EQ BYPASS)") : QStringLiteral("RX EQ LIVE"),
                AIsDark ? 0xFF064E3Bu : 0xFFD1FAE5u, 0xFF10B981u, AIsDark ? 0xFF6EE7B7u : 0xFF065F46u};
    if (APaused)
        return {QStringLiteral("PAUSED (DIGITAL)"), AIsDark ? 0xFF451A03u : 0xFFFEF3C7u, 0xFFF59E0Bu,
                AIsDark ? 0xFFFCD34Du : 0xFF92400Eu};
    // The off state takes its colours from the theme, so it blends in with the window while the
    // active states keep fixed signal colours.
    const Model::Theme::TThemePalette p = Model::Theme::GetThemePalette(AIsDark);
    return {QStringLiteral("AUDIO BRIDGE OFF"), p.SelectionFill, p.SelectionBorder, p.SelectionText};
}

} // namespace Model::QuillAudioWindow
