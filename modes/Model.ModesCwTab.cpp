/*
 * Supplies the CW tab's choice lists, transcript handling, status texts, spectrum and waterfall
 * arithmetic and control positions. A choice list's texts are built from a value table or written
 * in the same order, so an index chosen in the list leads back to the value. AppendTranscript is
 * the one routine that changes a state it is given, and the caller owns that state. The spectrum
 * functions share one frequency scale for drawing and for clicks. The layout functions raise too
 * small a width to a minimum and then place every control from it.
 */
#include "Model.ModesCwTab.h"

#include "Model.Numbers.h"
#include "Model.Theme.h"

#include <algorithm>
#include <cmath>

namespace Model::ModesCwTab {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEvenInt;
using namespace Model::ModesCW;

// The order of these tables is the order of the items in their lists, so inserting a value moves
// the indexes of those after it.
const std::vector<int> KPitchValues = {450, 500, 550, 600, 650, 700, 750, 800, 900};
const std::vector<int> KFilterValues = {50, 100, 150, 250, 400, 600};
const std::vector<int> KWpmValues = {8, 10, 12, 15, 18, 20, 22, 25, 28, 30, 35, 40, 45};
// Paired by position with the hand-written automatic texts in ThresholdItems; both must be changed
// together.
const std::vector<int> KAutoMarginValues = {5, 8, 12, 16};
const std::vector<int> KManualThresholdValues = {20, 32, 45, 55, 65, 75, 85};
const std::vector<int> KGainValues = {-6, 0, 6, 12, 18, 24};
const std::vector<int> KToneVolValues = {0, 25, 50, 70, 90, 100};
const std::vector<int> KWeightValues = {45, 50, 55, 60};
// The 0 in first place stands for standard spacing, which FarnsworthItems writes out itself before
// starting at index 1.
const std::vector<int> KFarnsworthValues = {0, 10, 13, 15, 18};

namespace {

QStringList Suffixed(const std::vector<int>& AValues, const char* ASuffix)
{
    QStringList out;
    for (int v : AValues)
        out << FormatInt(v) + QLatin1String(ASuffix);
    return out;
}

QString TrimRight(const QString& AText)
{
    // Only the end is cut, unlike trimmed(), so blanks at the start of a line stay.
    int n = int(AText.size());
    while (n > 0 && AText.at(n - 1).isSpace())
        --n;
    return AText.left(n);
}

QString OneLine(const QString& AText)
{
    QString s = AText;
    // The pair must be replaced before the single line feed, otherwise its carriage return would
    // be left in the text.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

} // namespace

QStringList PitchItems()
{
    return Suffixed(KPitchValues, " Hz");
}
QStringList FilterItems()
{
    return Suffixed(KFilterValues, " Hz");
}
QStringList WpmItems()
{
    return Suffixed(KWpmValues, " WPM");
}
QStringList LevelModeItems()
{
    return {QStringLiteral("Auto Level"), QStringLiteral("Manual Thr")};
}
QStringList ThresholdItems(bool AManual)
{
    // The two lists differ in length, 4 against 7 items, so an index from one does not fit the
    // other after a change of level mode.
    if (!AManual)
        return {QStringLiteral("Auto +5 dB (Weak DX)"), QStringLiteral("Auto +8 dB (Normal)"),
                QStringLiteral("Auto +12 dB (Noisy)"), QStringLiteral("Auto +16 dB (QRN)")};
    QStringList out;
    // Percent to dB is pct * 0.8 - 80: 45 % gives -44 dB. ManualThresholdFromX uses the inverse,
    // so both must keep the same scale.
    for (int pct : KManualThresholdValues)
        out << QStringLiteral("Thr %1% (%2 dB)").arg(FormatInt(pct), FormatInt(RoundHalfEvenInt(pct * 0.8 - 80)));
    return out;
}
QStringList GainItems()
{
    QStringList out;
    for (int v : KGainValues)
        out << (v > 0 ? QStringLiteral("+") : QString()) + FormatInt(v) + QStringLiteral(" dB");
    return out;
}
QStringList TxMethodItems()
{
    return {QStringLiteral("Sidetone Practice"), QStringLiteral("Audio Tone + PTT"), QStringLiteral("CAT Keyer (KY/CI-V)"),
            QStringLiteral("Serial DTR / RTS")};
}
QStringList SerialLineItems()
{
    // The positions are decoded by SerialLinesOfItem and found again by SerialLineItemOf; all
    // three must agree.
    return {QStringLiteral("CW=DTR | PTT=None"), QStringLiteral("CW=DTR | PTT=RTS"), QStringLiteral("CW=RTS | PTT=None"),
            QStringLiteral("CW=RTS | PTT=DTR")};
}
QStringList ToneVolItems()
{
    QStringList out;
    for (int v : KToneVolValues)
        out << (v == 0 ? QStringLiteral("Mute") : FormatInt(v) + QStringLiteral("%"));
    return out;
}
QStringList SendModeItems()
{
    return {QStringLiteral("Send: Full Line (Enter)"), QStringLiteral("Send: Live Word (Space)")};
}
QStringList WeightItems()
{
    QStringList out;
    for (int v : KWeightValues)
        out << QStringLiteral("Weight %1%").arg(FormatInt(v));
    return out;
}
QStringList FarnsworthItems()
{
    QStringList out{QStringLiteral("Spacing: Standard")};
    for (std::size_t i = 1; i < KFarnsworthValues.size(); ++i)
        out << QStringLiteral("Farnsworth %1 WPM").arg(FormatInt(KFarnsworthValues[i]));
    return out;
}
QStringList MacroSlotItems()
{
    QStringList out;
    for (int i = 1; i <= KCwMacroCount; ++i)
        out << QStringLiteral("M") + FormatInt(i);
    return out;
}

int NearestValueIndex(const std::vector<int>& ATable, double AValue)
{
    int best = -1;
    double bestDiff = 0;
    for (std::size_t i = 0; i < ATable.size(); ++i) {
        const double d = std::abs(double(ATable[i]) - AValue);
        // The strict comparison leaves a tie with the earlier entry: 11 in KWpmValues lies as near
        // to 10 as to 12 and gives index 1, the 10. An empty table returns -1.
        if (best < 0 || d < bestDiff) {
            best = int(i);
            bestDiff = d;
        }
    }
    return best;
}

int SelectItemByText(const QStringList& AItems, const QString& AText)
{
    if (AItems.isEmpty())
        return -1;
    const QString t = AText.trimmed();
    // A blank or unknown text selects the first item; -1 is reserved for an empty list.
    if (t.isEmpty())
        return 0;
    for (int i = 0; i < AItems.size(); ++i) {
        const QString item = AItems.at(i).trimmed();
        // A partial text is enough, so "600" finds "600 Hz". The first hit in list order wins, and
        // an exact match further down has no precedence.
        if (item.compare(t, Qt::CaseInsensitive) == 0 || item.contains(t, Qt::CaseInsensitive))
            return i;
    }
    return 0;
}

void SerialLinesOfItem(int AItem, TCwSerialLine& AKey, TCwSerialLine& APtt)
{
    switch (AItem) {
    case 1:
        AKey = cslDtr;
        APtt = cslRts;
        return;
    case 2:
        AKey = cslRts;
        APtt = cslNone;
        return;
    case 3:
        AKey = cslRts;
        APtt = cslDtr;
        return;
    // Also takes item 0 and an index of -1 when nothing is selected.
    default:
        AKey = cslDtr;
        APtt = cslNone;
        return;
    }
}

int SerialLineItemOf(TCwSerialLine AKey, TCwSerialLine APtt)
{
    if (AKey == cslDtr && APtt == cslRts)
        return 1;
    if (AKey == cslRts && APtt == cslNone)
        return 2;
    if (AKey == cslRts && APtt == cslDtr)
        return 3;
    // Any pair that the list does not offer is shown as the first item.
    return 0;
}

int SyncedTxWpm(double AEstimatedRxWpm)
{
    // The limits are the ends of KWpmValues, but the result need not be an entry: 23.4 gives 23,
    // and 60 gives 45.
    return ClampLo(RoundHalfEvenInt(AEstimatedRxWpm), 8, 45);
}

// Adds a piece of received or sent text and keeps at most one line open for continuation. Returns
// true when the piece was the first content of an empty transcript, which a blank received piece
// is not.
bool AppendTranscript(TTranscript& AT, const QString& AText, bool ATransmit)
{
    if (AText.isEmpty())
        return false;
    const bool wasEmpty = AT.Lines.isEmpty();
    // Emptying Lines is enough to restart: flags left from the old content are dropped here.
    if (wasEmpty) {
        AT.RxLineOpen = false;
        AT.TxLineOpen = false;
    }
    if (ATransmit) {
        // Sending ends the received line, whose trailing blank is cut off.
        if (AT.RxLineOpen && !AT.Lines.isEmpty()) {
            AT.Lines.last() = TrimRight(AT.Lines.last());
            AT.RxLineOpen = false;
        }
        if (AT.TxLineOpen && !AT.Lines.isEmpty()) {
            // The bracket is taken off and put back after the new text, so the marker is complete
            // after every call and StripTxMarkers can find its end. "[TX: CQ]" plus " DE" becomes
            // "[TX: CQ DE]".
            QString& last = AT.Lines.last();
            if (last.endsWith(QLatin1Char(']')))
                last.chop(1);
            last += AText + QLatin1Char(']');
        } else {
            AT.Lines << QStringLiteral("[TX: ") + AText + QLatin1Char(']');
            AT.TxLineOpen = true;
        }
        return wasEmpty;
    }
    // Done before the test for a blank, so any received piece, even one that adds nothing, makes
    // the next sent text start a new marker.
    AT.TxLineOpen = false;
    if (AT.RxLineOpen && !AT.Lines.isEmpty()) {
        const QString candidate = AT.Lines.last() + AText;
        // A line may break only at a single blank, which keeps words whole even if they run past
        // 96 characters. A blank after 96 characters is dropped and an empty line is added;
        // RxLineOpen stays true, so the next piece lands on it.
        if (candidate.size() <= 96 || AText != QLatin1String(" ")) {
            AT.Lines.last() = candidate;
        } else {
            AT.Lines.last() = TrimRight(AT.Lines.last());
            AT.Lines << QString();
        }
        return wasEmpty;
    }
    // A blank cannot open a line.
    if (AText.trimmed().isEmpty())
        return false;
    AT.Lines << AText;
    AT.RxLineOpen = true;
    return wasEmpty;
}

QString TranscriptTitle(double AFreqKHz, const QString& ABand, const QString& AMode, std::int64_t AConversationId)
{
    QString s = QStringLiteral("LIVE CW TRANSCRIPT  \u2014  %1 kHz (%2 %3)").arg(FormatFixed(AFreqKHz, 3), ABand, AMode);
    // An Id of 0 or below means that the session is not stored, so no number is shown.
    if (AConversationId > 0)
        s += QStringLiteral("  |  Saved Session #") + FormatInt(AConversationId);
    return s;
}

QString TxQueueStatus(const TCwSignalTelemetry& ATelemetry, int ATxWpm)
{
    if (ATelemetry.Transmitting)
        return QStringLiteral("TX ACTIVE (%1 WPM)  |  %2 pending")
            .arg(FormatInt(ATxWpm), FormatInt(ATelemetry.TxPendingChars));
    return QStringLiteral("TX Ready (%1 WPM)").arg(FormatInt(ATxWpm));
}

QString IdleQsoStatus(double AFreqKHz, const QString& ABand)
{
    return QStringLiteral("%1 kHz %2 CW").arg(FormatFixed(AFreqKHz, 2), ABand);
}

QStringList HistoryRow(const TCwConversationRecord& R)
{
    // The trimmed() below removes the blank left when the band is empty.
    QString freq = R.FrequencyKHz > 0 ? FormatFixed(R.FrequencyKHz, 1) + QLatin1Char(' ') + R.Band : R.Band;
    QString title = OneLine(R.Title.trimmed());
    // 61 characters and three dots keep a shortened title at exactly 64.
    if (title.size() > 64)
        title = title.left(61) + QStringLiteral("...");
    return {R.GetSavedUtcDisplay(),
            R.Callsign.isEmpty() ? QStringLiteral("--") : R.Callsign,
            freq.trimmed(),
            FormatFixed(R.RxWpm, 0) + QLatin1Char('/') + FormatInt(R.TxWpm),
            title};
}

QString SuggestedExportName(const TCwConversationRecord& R)
{
    const QString call = R.Callsign.trimmed().isEmpty() ? QStringLiteral("Session") : R.Callsign.trimmed();
    // The time is given in UTC, like the saved time shown in the history. Without a callsign the
    // name begins "CW_Session_".
    return QStringLiteral("CW_%1_%2.txt").arg(call, R.SavedAtUTC.toUTC().toString(QStringLiteral("yyyyMMdd_HHmm")));
}

QString NotesWithSnippet(const QString& ANotes, const QString& ATranscript, bool AAttach)
{
    const QString notes = ANotes.trimmed();
    if (!AAttach || ATranscript.trimmed().isEmpty())
        return notes;
    // Flattened before cutting, so the 180 characters are counted on the text that is stored. The
    // end of the transcript is kept, not its start.
    QString snippet = OneLine(ATranscript.trimmed());
    if (snippet.size() > 180)
        snippet = snippet.right(180);
    return notes.isEmpty() ? QStringLiteral("CW: ") + snippet : notes + QStringLiteral(" | CW: ") + snippet;
}

bool ZeroBeatIsNeeded(double AHeardHz, int ATargetPitchHz)
{
    // The difference is rounded first: 651.4 against 650 gives 1 and needs no step, 652 gives 2
    // and does.
    return std::abs(RoundHalfEvenInt(AHeardHz - ATargetPitchHz)) > 1;
}

std::int64_t ZeroBeatRigStep(double AHeardHz, int ATargetPitchHz, const QString& ARigMode)
{
    const int delta = RoundHalfEvenInt(AHeardHz - ATargetPitchHz);
    // In these modes the audio pitch moves against the dial, so the step changes its sign. A tone
    // heard at 700 with a target of 650 gives +50 in CW and -50 in CW-R.
    const bool reversed = ARigMode.contains(QLatin1Char('R'), Qt::CaseInsensitive) ||
                          ARigMode.compare(QLatin1String("CWL"), Qt::CaseInsensitive) == 0 ||
                          ARigMode.compare(QLatin1String("LSB"), Qt::CaseInsensitive) == 0;
    return reversed ? -delta : delta;
}

double SpectrumX(const QRectF& APanel, double AFreqHz)
{
    // Maps 200..1500 Hz to the span from 34 after the left edge to 8 before the right one;
    // frequencies outside stick to the ends. In a panel from 0 with width 342, 850 Hz lies at 34 +
    // 0.5 * 300 = 184.
    return APanel.left() + 34 + ClampLo((AFreqHz - 200) / 1300, 0.0, 1.0) * (APanel.width() - 42);
}

TAxisLabel SpectrumAxisLabel(const QRectF& APanel, double ABottom, int AFreqHz)
{
    const double x = SpectrumX(APanel, AFreqHz);
    TAxisLabel l{QRectF(x - 22, ABottom + 1, 44, 14), false};
    const double limit = APanel.right() - 2;
    // A label that would leave the panel is pushed back inside and marked for right alignment.
    // With width 342 the label of 1500 Hz would span 312 to 356 and is moved to 296 to 340.
    if (l.Rect.right() > limit) {
        l.Rect.moveRight(limit);
        l.AlignRight = true;
    }
    return l;
}

bool SpectrumClickHz(double AX, double AWidth, double& AFreqHz)
{
    // Refuses a plot of 20 or less, which also rules out a division by zero; AFreqHz is then left
    // alone.
    if (AWidth - 42 <= 20)
        return false;
    // The inverse of SpectrumX, with AX counted from the panel's left edge: 184 in a width of 342
    // gives 850 Hz back. Margins and range must be changed in both.
    AFreqHz = ClampLo((AX - 34) / (AWidth - 42), 0.0, 1.0) * 1300 + 200;
    return true;
}

int ClickedPitchHz(double AFreqHz)
{
    // Rounds to steps of 10 and then limits: 847 gives 850, and a click at 1500 gives 1200.
    return ClampLo(RoundHalfEvenInt(AFreqHz / 10) * 10, 300, 1200);
}

TSpectrumGeometry SpectrumGeometry(const QRectF& P)
{
    TSpectrumGeometry g;
    // A panel below 60 by 50 is returned without the geometry, and Drawn is not set.
    if (P.width() < 60 || P.height() < 50)
        return g;
    g.Drawn = true;
    g.SpecTop = P.top() + 6;
    // The trace takes 44 % of the height left after 26 for margins and gap. For a panel from 0
    // with height 226 it runs from 6 to 94, and the waterfall starts at 110 with height 112.
    g.SpecHeight = std::max(42.0, (P.height() - 26) * 0.44);
    g.SpecBottom = g.SpecTop + g.SpecHeight;
    g.WaterTop = g.SpecBottom + 16;
    g.WaterHeight = std::max(28.0, P.bottom() - g.WaterTop - 4);
    return g;
}

double TraceY(const TSpectrumGeometry& AG, float ALevelDbFs)
{
    // -90 dB lies on the bottom line and -4 dB at the top, 4 below SpecTop; levels beyond are held
    // there.
    return AG.SpecBottom - ClampLo((double(ALevelDbFs) + 90) / 86, 0.0, 1.0) * (AG.SpecHeight - 4);
}

std::array<std::uint32_t, 256> BuildWaterfallPalette()
{
    struct TStop
    {
        double T;
        std::uint32_t C;
    };
    static constexpr TStop stops[] = {
        {0, 0x050B16}, {0.25, 0x0B2C52}, {0.55, 0x0EA5E9}, {0.8, 0x34D399}, {1.0, 0xFDE047}};
    const auto blend = [](std::uint32_t A, std::uint32_t B, double T) {
        T = ClampLo(T, 0.0, 1.0);
        // Starts with full alpha, then adds each colour channel on its own.
        std::uint32_t out = 0xFF000000u;
        for (int shift : {16, 8, 0}) {
            // Signed values are needed because a channel may fall from one stop to the next.
            const int a = int((A >> shift) & 0xFF), b = int((B >> shift) & 0xFF);
            out |= std::uint32_t(ClampLo(RoundHalfEvenInt(a + (b - a) * T), 0, 255)) << shift;
        }
        return out;
    };
    std::array<std::uint32_t, 256> lut{};
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        std::size_t k = 0;
        // Finds the pair of stops around t. The bound stops at the last pair, so k + 1 stays a
        // valid index. Index 128 gives t of about 0.50, between 0.25 and 0.55, and so a blend of
        // about 0.84 of the way.
        while (k + 2 < std::size(stops) && t > stops[k + 1].T)
            ++k;
        lut[std::size_t(i)] = blend(stops[k].C, stops[k + 1].C, (t - stops[k].T) / (stops[k + 1].T - stops[k].T));
    }
    return lut;
}

int WaterfallIndex(float ALevelDbFs)
{
    // -86 dB and below give 0, -12 dB and above 255; -49 dB lies halfway and gives 128.
    return ClampLo(RoundHalfEvenInt(ClampLo((double(ALevelDbFs) + 86) / 74, 0.0, 1.0) * 255), 0, 255);
}

THistoryCellColors HistoryCellColors(bool AIsDark, int ARow, bool AFocusedRow)
{
    const Model::Theme::TThemePalette p = Model::Theme::GetThemePalette(AIsDark);
    // The focused row has its own colours and takes no part in the striping of even and odd rows.
    if (AFocusedRow)
        return {AIsDark ? 0xFF1E3A5Fu : 0xFFDBEAFEu, p.PrimaryButtonFill};
    return {ARow % 2 == 0 ? p.CardBackground : p.SubtleSurface, p.DividerLine};
}

int ManualThresholdFromX(double AX, double AWidth)
{
    // The floor of 60 keeps the division valid on a very narrow meter.
    const double f = ClampLo((AX - 12) / std::max(60.0, AWidth - 24), 0.05, 0.95);
    // The place becomes a level from -85 to 0 dB, then a percentage by the inverse of the scale in
    // ThresholdItems. With AWidth 324 and AX 162, f is 0.5, the level -42.5 dB and the result 47.
    return ClampLo(RoundHalfEvenInt((f * 85 - 85 + 80) / 0.8), 5, 95);
}

double OffsetDotX(double AX0, double AW, double APitchOffsetHz)
{
    // Full deflection is reached at 150 Hz to either side. The factor 0.48 keeps the dot 2 % off
    // the ends: 75 Hz on a width of 200 puts it at 148.
    const double t = ClampLo(APitchOffsetHz / 150, -1.0, 1.0);
    return AX0 + AW * (0.5 + 0.48 * t);
}

int HistoryCardWidth(int AInner, int AWanted)
{
    constexpr int KMin = 250, KConsoleMin = 520, KSplitter = 6;
    // The inner max keeps the upper limit from falling below KMin, which std::clamp requires. With
    // AInner 1000 the card may reach 474; with 700 it stays at 250.
    return std::clamp(AWanted, KMin, std::max(KMin, AInner - KSplitter - KConsoleMin));
}

QString ComposeTitle(int ACardWidth)
{
    const int w = std::max(520, ACardWidth);
    // Repeats the title width of ConsoleCardLayout. The long text is used when that width is at
    // least 245, which means a card of 851 or more.
    return std::max(100, w - 606) >= 245 ? QStringLiteral("CW ENCODER  (Enter = Send, Esc = Abort)")
                                         : QStringLiteral("CW ENCODER");
}

TToolbarLayout ToolbarLayout(int AToolbarWidth, bool ASerial)
{
    const int W = std::max(860, AToolbarWidth);
    TToolbarLayout l;
    constexpr int y1 = 8, yl1 = 12, y2 = 48, yl2 = 52, hb = 32, hl = 24;
    l.DecodeToggle = {10, y1, 124, hb};
    l.LblInDev = {140, yl1, 38, hl};
    // The input list absorbs the spare width of the first row; the controls behind it keep their
    // sizes and are moved along by x.
    const int inW = ClampLo(W - 920, 150, 250);
    l.InDev = {180, y1, inW, hb};
    int x = 184 + inW;
    l.RescanAudio = {x, y1, 52, hb};
    x += 60;
    l.LblPitch = {x, yl1, 36, hl};
    x += 38;
    l.Pitch = {x, y1, 84, hb};
    x += 90;
    l.LblFilter = {x, yl1, 26, hl};
    x += 28;
    l.Filter = {x, y1, 82, hb};
    x += 88;
    l.Afc = {x, yl1, 56, hl};
    x += 60;
    l.ZeroBeat = {x, y1, 108, hb};
    x += 114;
    l.AutoWpm = {x, yl1, 88, hl};
    x += 92;
    l.RxWpm = {x, y1, 88, hb};

    l.LblLevelMode = {10, yl2, 36, hl};
    l.LevelMode = {48, y2, 108, hb};
    l.LblThresh = {162, yl2, 32, hl};
    l.Thresh = {196, y2, 150, hb};
    l.LblGain = {352, yl2, 32, hl};
    l.Gain = {386, y2, 78, hb};
    l.LblTxMode = {472, yl2, 34, hl};
    l.TxMethod = {508, y2, 148, hb};
    // The output choice does the same for the second row. Between W 1056 and 1226 the row ends 12
    // before the right edge.
    const int h = ClampLo(W - 946, 110, 280);
    if (ASerial) {
        const int p = std::max(86, int(0.46 * h));
        l.SerialPort = {662, y2, p, hb};
        l.SerialLine = {662 + p + 4, y2, std::max(110, h - p - 4), hb};
    } else {
        l.OutDev = {662, y2, h, hb};
    }
    x = 662 + h + 8;
    l.LblTxWpm = {x, yl2, 22, hl};
    x += 24;
    l.TxWpm = {x, y2, 86, hb};
    x += 90;
    l.SyncWpm = {x, y2, 42, hb};
    x += 48;
    l.LblVol = {x, yl2, 32, hl};
    x += 34;
    l.ToneVol = {x, y2, 68, hb};
    return l;
}

TConsoleCardLayout ConsoleCardLayout(int ACardWidth)
{
    const int Wc = std::max(520, ACardWidth);
    TConsoleCardLayout l;
    l.Width = Wc;
    // Controls given as Wc minus a constant are tied to the right edge; the others take the
    // remaining width.
    l.NewSession = {Wc - 96, 0, 88, 28};
    l.SaveConv = {Wc - 238, 0, 136, 28};
    l.CaptureToLog = {Wc - 380, 0, 136, 28};
    l.TranscriptTitle = {10, 2, std::max(140, Wc - 392), 24};
    l.MacroSlot = {8, 0, 66, 30};
    l.MacroTitle = {80, 0, 96, 30};
    l.MacroBody = {182, 0, std::max(120, Wc - 368), 30};
    l.MacroSaveSlot = {Wc - 178, 0, 88, 30};
    l.MacroResetDefaults = {Wc - 84, 0, 76, 30};
    l.EditMacros = {Wc - 94, 0, 86, 30};
    l.MacroSendNow = {Wc - 186, 3, 88, 24};
    // Eight equal buttons with gaps of 4, ending short of MacroSendNow. For Wc 1034 each is 100
    // wide and the last ends at 836. The 8 is written out here and in the loop, so a change of
    // KCwMacroCount does not reach it.
    const int m = (std::max(320, Wc - 198) - 36) / 8;
    for (int i = 0; i < 8; ++i)
        l.Macros[std::size_t(i)] = {8 + i * (m + 4), 0, m, 30};
    // ComposeTitle() chooses its text by this same width formula; keep the two in step.
    l.ComposeTitle = {10, 8, std::max(100, Wc - 606), 24};
    l.SendMode = {Wc - 594, 5, 162, 28};
    l.Weight = {Wc - 426, 5, 106, 28};
    l.Farnsworth = {Wc - 314, 5, 140, 28};
    l.TxQueueStatus = {Wc - 168, 8, 158, 24};
    l.Compose = {8, 40, std::max(180, Wc - 222), 34};
    l.SendLine = {Wc - 208, 40, 100, 34};
    l.AbortTx = {Wc - 102, 40, 94, 34};
    return l;
}

THistoryCardLayout HistoryCardLayout(int ACardWidth)
{
    const int Wh = std::max(250, ACardWidth);
    // Three equal buttons, two gaps of 4 and margins of 8 make up the 24. A width of 324 gives
    // buttons of 100.
    const int b = (Wh - 24) / 3;
    THistoryCardLayout l;
    l.Title = {10, 6, Wh - 20, 22};
    l.Search = {8, 32, Wh - 16, 30};
    l.Load = {8, 5, b, 30};
    l.Export = {b + 12, 5, b, 30};
    l.Delete = {2 * b + 16, 5, b, 30};
    return l;
}

TQuickLogLayout QuickLogLayout(int ACardWidth)
{
    const int Wq = std::max(860, ACardWidth);
    constexpr int y = 9, yl = 13, hb = 32, hl = 24;
    TQuickLogLayout l;
    l.Hdr = {10, yl, 82, hl};
    l.Call = {96, y, 96, hb};
    l.Lookup = {196, y, 60, hb};
    l.RstS = {262, y, 48, hb};
    l.RstR = {314, y, 48, hb};
    l.Name = {368, y, 96, hb};
    l.Qth = {468, y, 106, hb};
    l.Grid = {578, y, 68, hb};
    // The notes field takes the width that the fixed controls leave.
    const int n = std::max(86, Wq - 1038);
    l.Notes = {652, y, n, hb};
    int x = 658 + n;
    l.AttachTranscript = {x, yl, 82, hl};
    x += 86;
    l.LogQso = {x, y, 84, hb};
    x += 88;
    l.Clear = {x, y, 56, hb};
    x += 62;
    // Once the notes have grown past their minimum, 136 is left for the status: with Wq 1300 the
    // notes get 262 and x is 1156.
    l.Status = {x, yl, std::max(80, Wq - x - 8), hl};
    return l;
}

} // namespace Model::ModesCwTab
