/*
 * Turns modem settings, telemetry and reporter stations into what a tab displays: list items,
 * texts, colours, pixels and rectangles. The functions keep no state between calls; results depend
 * on the arguments and on constant tables, and only the waterfall push changes an object passed
 * in. Several pieces must agree by position or scale: item lists with their index mappings,
 * reporter cells with the column tables, and the squelch mark with the SNR meter. The waterfall
 * runs from the palette, through a blank image, to one pushed row per set of bins.
 */
#include "Model.FreeDvTab.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>

namespace Model::FreeDvTab {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEvenInt;

namespace {

QString Signed(int AValue)
{
    return AValue > 0 ? QStringLiteral("+") + FormatInt(AValue) : FormatInt(AValue);
}

// "-0" never appears: a value that rounds to zero reads "0".
QString WholeDb(double AValue)
{
    const int v = RoundHalfEvenInt(AValue);
    return FormatInt(v) + QStringLiteral(" dB");
}

TRect R(int AX, int AY, int AW, int AH)
{
    return TRect{AX, AY, AW, AH};
}

} // namespace

// ---------------------------------------------------------------- lists

QStringList ModeItems()
{
    return {QStringLiteral("RADE V1 (Neural)"), QStringLiteral("FreeDV 700D"), QStringLiteral("FreeDV 700E"),
            QStringLiteral("FreeDV 1600")};
}

QStringList PathItems()
{
    return {QStringLiteral("Digital FreeDV"), QStringLiteral("Analog SSB")};
}

QStringList RigLockItems()
{
    return {QStringLiteral("SSB (USB/LSB)"), QStringLiteral("DATA (PKT)"), QStringLiteral("Manual / Off")};
}

QStringList PttMethodItems()
{
    return {QStringLiteral("CAT PTT"), QStringLiteral("Serial DTR"), QStringLiteral("Serial RTS"),
            QStringLiteral("Audio VOX")};
}

QStringList SquelchItems()
{
    QStringList out;
    // Ten items, 2 dB apart. SquelchDbOfIndex and SquelchIndexOfDb repeat this start, step and
    // count as literals, so a change here has to be made there too.
    for (int db = -6; db <= 12; db += 2)
        out << Signed(db) + QStringLiteral(" dB");
    return out;
}

QStringList MicGainItems()
{
    QStringList out;
    // Eleven items, 3 dB apart; the two microphone gain mappings below hold the same start, step
    // and count.
    for (int db = -12; db <= 18; db += 3)
        out << QStringLiteral("Mic ") + Signed(db) + QStringLiteral(" dB");
    return out;
}

QStringList TxDriveItems()
{
    QStringList out;
    // Nine items, 3 dB apart, ending at 0 dB; the two drive mappings below hold the same numbers.
    for (int db = -24; db <= 0; db += 3)
        out << QStringLiteral("TX ") + Signed(db) + QStringLiteral(" dB");
    return out;
}

QStringList VkDelayItems()
{
    // The order matches KSeconds in VkDelaySecOfIndex, which is read with the index of this list.
    return {QStringLiteral("3s Pause"), QStringLiteral("5s Pause"), QStringLiteral("8s Pause"),
            QStringLiteral("12s Pause")};
}

QStringList RepRoleItems()
{
    return {QStringLiteral("Report TX/RX"), QStringLiteral("View Only")};
}

QStringList RepBandItems()
{
    // "All Bands" has to stay first: SelectBandFilterItem falls back to item 0, so an unknown
    // stored text then shows the stations unfiltered. FilterStations recognises the first two
    // entries by their text and treats the rest as band names.
    return {KAllBands,          KActiveBand,        QStringLiteral("160m"), QStringLiteral("80m"),
            QStringLiteral("60m"), QStringLiteral("40m"), QStringLiteral("20m"),  QStringLiteral("17m"),
            QStringLiteral("15m"), QStringLiteral("12m"), QStringLiteral("10m")};
}

int ClampIndex(int AIndex, int ACount)
{
    // A negative index, such as the -1 Qt uses for no selection, becomes 0. With an empty list the
    // result is still 0, so a caller has to check the count before indexing with it.
    if (ACount <= 0 || AIndex < 0)
        return 0;
    return std::min(AIndex, ACount - 1);
}

double SquelchDbOfIndex(int AIndex)
{
    return ClampIndex(AIndex, 10) * 2 - 6;
}

int SquelchIndexOfDb(double ADb)
{
    // Inverse of SquelchDbOfIndex for values on the 2 dB grid; others move to a near item. For
    // example 3 dB gives 9 / 2 = 4.5, which rounds to the even 4 and reads back as +2 dB.
    return ClampIndex(RoundHalfEvenInt((ADb + 6) / 2), 10);
}

double MicGainDbOfIndex(int AIndex)
{
    return ClampIndex(AIndex, 11) * 3 - 12;
}

int MicGainIndexOfDb(double ADb)
{
    // A level between steps goes to the nearest one: 1 dB gives 13 / 3 = 4.33, so item 4, which
    // reads back as 0 dB.
    return ClampIndex(RoundHalfEvenInt((ADb + 12) / 3), 11);
}

double TxDriveDbOfIndex(int AIndex)
{
    return ClampIndex(AIndex, 9) * 3 - 24;
}

int TxDriveIndexOfDb(double ADb)
{
    // For example -10 dB gives 14 / 3 = 4.67, so item 5, which reads back as -9 dB.
    return ClampIndex(RoundHalfEvenInt((ADb + 24) / 3), 9);
}

int VkDelaySecOfIndex(int AIndex)
{
    static constexpr int KSeconds[] = {3, 5, 8, 12};
    return KSeconds[ClampIndex(AIndex, 4)];
}

int VkDelayIndexOfSec(int ASeconds)
{
    // Picks the nearest of 3, 5, 8 and 12 seconds, with a tie going to the longer pause: 4 becomes
    // 5 s, 6 stays at 5 s, 7 becomes 8 s and 10 becomes 12 s. Zero and negative values give the
    // shortest pause.
    if (ASeconds <= 3)
        return 0;
    if (ASeconds <= 6)
        return 1;
    if (ASeconds <= 9)
        return 2;
    return 3;
}

int SelectDeviceItem(const QStringList& AItems, const QString& AStored)
{
    // A negative search result means no match; raising it to 0 selects the first item. On an empty
    // list the result is 0 as well, although there is no such item.
    return std::max(0, Model::ModesCwTab::SelectItemByText(AItems, AStored));
}

int SelectBandFilterItem(const QStringList& AItems, const QString& AText)
{
    const QString t = AText.trimmed();
    for (int i = 0; i < AItems.size(); ++i)
        if (AItems.at(i).compare(t, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

const std::array<TCallFrequency, 9> KCallFrequencies = {{
    {"14.236 MHz (20m USB)", 14236, "USB"},
    {"7.177 MHz (40m LSB)", 7177, "LSB"},
    {"7.077 MHz (40m RADE)", 7077, "LSB"},
    {"3.625 MHz (80m LSB)", 3625, "LSB"},
    {"3.850 MHz (75m LSB)", 3850, "LSB"},
    {"18.118 MHz (17m USB)", 18118, "USB"},
    {"21.313 MHz (15m USB)", 21313, "USB"},
    {"24.933 MHz (12m USB)", 24933, "USB"},
    {"28.330 MHz (10m USB)", 28330, "USB"},
}};

QStringList CallFrequencyItems()
{
    QStringList out;
    // Keeps the table's order, so an index into this list is also the index into KCallFrequencies.
    for (const TCallFrequency& f : KCallFrequencies)
        out << QString::fromLatin1(f.Label);
    return out;
}

QString RigModeForQsy(double AFreqKHz, TFreeDvRigLockPolicy APolicy, const QString& AFallback)
{
    const QString m = Model::FreeDvRigLock::RigModeForLockPolicy(AFreqKHz, APolicy);
    // An empty mode from the policy means it imposes none, and only then is the fallback used.
    return m.isEmpty() ? AFallback : m;
}

QString RigModeForStationQsy(double AFreqKHz, TFreeDvRigLockPolicy APolicy)
{
    // The fallback is the answer the SSB policy gives for the same frequency, so a policy that
    // names no mode still yields the mode that the SSB policy would choose.
    return RigModeForQsy(AFreqKHz, APolicy,
                         Model::FreeDvRigLock::RigModeForLockPolicy(AFreqKHz, Model::FreeDvRigLock::fdvRigLockSsb));
}

// ---------------------------------------------------------------- texts

QString SignedOneDecimal(double AValue)
{
    const QString t = FormatFixed(AValue, 1);
    return AValue >= 0 ? QStringLiteral("+") + t : t;
}

QString MHzText(double AFreqKHz)
{
    return FormatFixed(AFreqKHz / 1000.0, 3);
}

QString LogLine(const QDateTime& AUtc, const QString& AText)
{
    // The time is converted first, so a local date and time passed in still prints as UTC.
    return QStringLiteral("[") + AUtc.toUTC().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + AText;
}

QString DecodedLine(const QString& ACall, const QString& ASourceTag, const QString& AModeCode, double ASnrDb,
                    double ARigKHz)
{
    // The values go in through one arg() call, which substitutes them in a single pass. With
    // chained calls, a "%2" inside a received text would be taken for a placeholder.
    return QStringLiteral("DECODED %1 (%2)  |  Mode %3  |  SNR %4 dB  |  %5 MHz")
        .arg(ACall, ASourceTag, AModeCode, SignedOneDecimal(ASnrDb), MHzText(ARigKHz));
}

QString HistoryLine(const TFreeDvRxLogEntry& AEntry)
{
    return QStringLiteral("[%1 UTC] RX %2  |  %3  |  SNR %4 dB  |  %5 MHz")
        .arg(AEntry.LoggedAtUTC.toUTC().toString(QStringLiteral("HH:mm:ss")), AEntry.RemoteCallsign,
             AEntry.FreeDvMode, SignedOneDecimal(AEntry.SnrDb), MHzText(AEntry.FrequencyKHz));
}

QString StartedText(TFreeDvMode AMode, TFreeDvAudioPath APath)
{
    return QStringLiteral("Started FreeDV %1 (%2).")
        .arg(Model::FreeDV::FreeDvModeDisplayName(AMode),
             APath == Model::FreeDV::fdvPathAnalogSsb ? QStringLiteral("Analog SSB Pass-Through")
                                                       : QStringLiteral("Digital Modem"));
}

QString DefaultQsoStatus(double ARigKHz, TFreeDvRigLockPolicy APolicy, const QString& ARigMode)
{
    return QStringLiteral("%1 MHz %2 | DIGITALVOICE/FREEDV").arg(MHzText(ARigKHz), RigModeForQsy(ARigKHz, APolicy, ARigMode));
}

QString QsyRequestText(const Model::FreeDV::TFreeDvQsyRequest& ARequest)
{
    // The request is in hertz while MHzText takes kHz, hence the division: 14236000 Hz becomes
    // 14236 kHz and prints as 14.236.
    return QStringLiteral("QSY REQUEST from %1 -> %2 MHz (%3)")
        .arg(ARequest.FromCallsign, MHzText(double(ARequest.FrequencyHz) / 1000.0), ARequest.MessageText);
}

QString ReporterTitle(int ARows)
{
    return QStringLiteral("FREEDV REPORTER (%1)").arg(FormatInt(ARows));
}

QStringList ReporterRow(const TFreeDvReporterStation& S)
{
    return {S.Callsign,
            S.GetFrequencyMHzText(),
            S.Band.isEmpty() ? QStringLiteral("--") : S.Band,
            S.Mode.isEmpty() ? QStringLiteral("RADEV1") : S.Mode,
            S.GetStateDisplayText(),
            S.GetSnrDisplayText(),
            S.GridSquare,
            S.StatusMessage.isEmpty() ? S.Version : S.StatusMessage};
}

std::vector<TFreeDvReporterStation> FilterStations(const std::vector<TFreeDvReporterStation>& AAll,
                                                   const QString& ABandFilter, const QString& ARigBand,
                                                   const QString& ASearch)
{
    QString band = ABandFilter.trimmed();
    if (band.compare(KActiveBand, Qt::CaseInsensitive) == 0)
        band = ARigBand.trimmed();
    else if (band.compare(KAllBands, Qt::CaseInsensitive) == 0)
        band.clear();
    const QString search = ASearch.trimmed().toUpper();
    std::vector<TFreeDvReporterStation> out;
    for (const TFreeDvReporterStation& s : AAll) {
        if (!band.isEmpty() && s.Band.compare(band, Qt::CaseInsensitive) != 0)
            continue;
        if (!search.isEmpty()) {
            const auto has = [&](const QString& AField) { return AField.contains(search, Qt::CaseInsensitive); };
            // One matching field is enough, and a part of the field counts: "20" finds a station
            // on 20m as well as one with 20 in its callsign.
            if (!has(s.Callsign) && !has(s.GridSquare) && !has(s.Mode) && !has(s.StatusMessage) && !has(s.Band))
                continue;
        }
        out.push_back(s);
    }
    return out;
}

std::uint64_t HzOfKHz(double AKHz)
{
    // Written as a negated comparison so that NaN is caught too. Zero, negative and NaN input must
    // not reach the unsigned conversion below.
    if (!(AKHz > 0))
        return 0;
    return std::uint64_t(Model::Numbers::RoundHalfEven(AKHz * 1000.0));
}

// ---------------------------------------------------------------- waterfall

TColorLut BuildColorLut()
{
    struct TStop
    {
        double X;
        std::uint32_t C;
    };
    // Positions must rise strictly, since each segment divides by the distance between its two
    // stops. The inner positions are repeated as literals in the segment choice below, so both
    // places change together.
    static constexpr TStop KStops[] = {
        {0.00, 0xFF070E1Au}, {0.25, 0xFF0F3460u}, {0.55, 0xFF0891B2u}, {0.82, 0xFF10B981u}, {1.00, 0xFFFDE047u}};
    TColorLut lut{};
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        // A position equal to a stop starts the next segment. The highest segment is 3, so reading
        // stop seg + 1 stays within the five stops.
        const int seg = x < 0.25 ? 0 : x < 0.55 ? 1 : x < 0.82 ? 2 : 3;
        const TStop& a = KStops[seg];
        const TStop& b = KStops[seg + 1];
        const double t = ClampLo((x - a.X) / (b.X - a.X), 0.0, 1.0);
        std::uint32_t c = 0xFF000000u;
        // Blends red, green and blue separately, with alpha fixed at opaque. Entry 32 lies at 32 /
        // 255 = 0.1255, halfway along the first segment (t = 0.502): red goes from 7 towards 15
        // and gives 11, green 33 and blue 61, so the entry is 0xFF0B213D.
        for (int shift : {16, 8, 0}) {
            const double s = double((a.C >> shift) & 0xFFu);
            const double e = double((b.C >> shift) & 0xFFu);
            c |= std::uint32_t(ClampLo(RoundHalfEvenInt(s + (e - s) * t), 0, 255)) << shift;
        }
        lut[std::size_t(i)] = c;
    }
    return lut;
}

int LevelEntry(float ADb)
{
    // Maps a span of 72 dB onto the palette: -56 dB gives 36 / 72 = 0.5, then 127.5, which rounds
    // to the even 128.
    const double level = ClampLo((double(ADb) + 92.0) / 72.0, 0.0, 1.0);
    return ClampLo(RoundHalfEvenInt(level * 255.0), 0, 255);
}

TWaterfall BlankWaterfall(const TColorLut& ALut)
{
    TWaterfall w;
    // Entry 0 is opaque and equals KCanvasFill for the palette built above, so rows not yet
    // received blend into the canvas. The zeroes a new TWaterfall holds would be fully transparent
    // instead.
    std::fill(w.Pixels.begin(), w.Pixels.end(), ALut[0]);
    return w;
}

void PushWaterfallRow(TWaterfall& AImage, const std::vector<float>& ABins, const TColorLut& ALut)
{
    // The size check protects the row shift, which assumes a full image; Pixels is a public vector
    // and could have been resized.
    if (ABins.empty() || AImage.Pixels.size() != std::size_t(KWaterfallColumns * KWaterfallRows))
        return;
    // Source and destination overlap with the destination one row later, so the copy has to run
    // from the end. A forward copy would overwrite pixels before they were moved. The last row
    // falls out.
    std::copy_backward(AImage.Pixels.begin(), AImage.Pixels.end() - KWaterfallColumns, AImage.Pixels.end());
    const int n = int(ABins.size());
    for (int i = 0; i < KWaterfallColumns; ++i) {
        // Takes one nearest bin for each column, with the first and last columns on the first and
        // last bins. With 512 bins, column 98 reads 98 / 195 * 511 = 256.8, so bin 257. When there
        // are more bins than columns some are skipped, not averaged; a single bin fills the whole
        // row.
        const int bin = ClampLo(RoundHalfEvenInt(double(i) / double(KWaterfallColumns - 1) * double(n - 1)), 0, n - 1);
        AImage.Pixels[std::size_t(i)] = ALut[std::size_t(LevelEntry(ABins[std::size_t(bin)]))];
    }
}

// ---------------------------------------------------------------- canvas

TPassband Passband(TFreeDvMode AMode, TFreeDvAudioPath APath)
{
    // The audio path is tested first because analogue SSB has its own passband whichever digital
    // mode is selected.
    if (APath == Model::FreeDV::fdvPathAnalogSsb)
        return {300, 2700};
    if (AMode == Model::FreeDV::fdvMode700D || AMode == Model::FreeDV::fdvMode700E)
        return {900, 2100};
    return {750, 2250};
}

TSpectrumGeometry SpectrumGeometry(const QRectF& APanel)
{
    TSpectrumGeometry g;
    if (APanel.width() < 80 || APanel.height() < 60)
        return g;
    // The spectrum takes 46 percent of the usable height and the waterfall the rest, with floors
    // of 34 and 24 pixels. A panel 200 high at top 0 gives Y0 = 26, Hs = 170 * 0.46 = 78.2, Yw =
    // 106.2 and Hw = 91.8.
    g.Drawn = true;
    g.Y0 = APanel.top() + 26;
    g.Hs = std::max(34.0, (APanel.height() - 30) * 0.46);
    g.Yw = g.Y0 + g.Hs + 2;
    g.Hw = std::max(24.0, APanel.bottom() - g.Yw - 2);
    return g;
}

double SpectrumX(const QRectF& APanel, double AFreqHz)
{
    // The axis runs from 100 Hz at the left edge to 3200 Hz at the right, so 1650 Hz is the
    // middle. Nothing is clamped: a frequency outside that range lands outside the panel.
    return APanel.left() + (AFreqHz - 100.0) / 3100.0 * APanel.width();
}

double TraceY(const TSpectrumGeometry& AG, float ADb)
{
    // -95 dB and below lie on the baseline, -20 dB and above stop 4 pixels under the top of the
    // spectrum area. Y grows downwards, hence the subtraction.
    return AG.Y0 + AG.Hs - ClampLo((double(ADb) + 95.0) / 75.0, 0.0, 1.0) * (AG.Hs - 4);
}

double OffsetMarkX(const QRectF& APanel, const TPassband& ABand, double AOffsetHz)
{
    const double centre = (SpectrumX(APanel, ABand.Lo) + SpectrumX(APanel, ABand.Hi)) / 2;
    // The offset is a distance, so it is scaled by the axis span without the 100 Hz origin. On a
    // panel 310 pixels wide at left 0, a passband centred on 1500 Hz puts the centre at 140, and
    // an offset of +100 Hz moves the mark to 150.
    return centre + AOffsetHz / 3100.0 * APanel.width();
}

QString SpectrumTitle(TFreeDvMode AMode, TFreeDvAudioPath APath)
{
    const TPassband b = Passband(AMode, APath);
    const QString name = APath == Model::FreeDV::fdvPathAnalogSsb ? QStringLiteral("ANALOG SSB")
                                                                   : Model::FreeDV::FreeDvModeDisplayName(AMode);
    return QStringLiteral("OFDM SPECTRUM + WATERFALL  |  %1  (%2-%3 Hz)")
        .arg(name, FormatFixed(b.Lo, 0), FormatFixed(b.Hi, 0));
}

// ---------------------------------------------------------------- statistics card

TStatsPill StatsPill(const TFreeDvTelemetry& T)
{
    using Model::Theme::skInfo;
    using Model::Theme::skSuccess;
    using Model::Theme::skWarning;
    // The first matching state wins, so the order is the priority: a stopped modem hides the other
    // flags, transmitting hides the path and sync, and the analogue path is tested before sync so
    // that it never reads as searching.
    if (!T.ModemRunning)
        return {TPillColors::Neutral, skInfo, QStringLiteral("MODEM STOPPED")};
    if (T.Transmitting)
        return {TPillColors::Status, skWarning,
                T.VoiceKeyerActive ? QStringLiteral("TX VOICE KEYER") : QStringLiteral("TX ON AIR")};
    if (T.AudioPath == Model::FreeDV::fdvPathAnalogSsb)
        return {TPillColors::Status, skInfo, QStringLiteral("ANALOG SSB BYPASS")};
    if (T.SyncLocked)
        return {TPillColors::Status, skSuccess, QStringLiteral("SYNC LOCKED  ") + Model::FreeDV::FreeDvModeDisplayName(T.Mode)};
    return {TPillColors::NeutralLabelText, skInfo, QStringLiteral("SEARCHING SYNC...")};
}

std::array<TMeterRow, 4> StatsMeters(const TFreeDvTelemetry& T)
{
    const auto frac = [](double AValue, double AOffset, double ASpan) {
        // AOffset moves the low end of the scale to zero and ASpan is its length. SNR runs from
        // -10 to +30 dB, so 4 dB fills 14 / 40 = 0.35; the levels run from -60 to 0 dB.
        return ClampLo((AValue + AOffset) / ASpan, 0.0, 1.0);
    };
    // The printed level stops at -60 dB like the bar, so silence with a huge negative or infinite
    // level still gives a short text.
    const auto level = [](double ADb) { return WholeDb(std::max(-60.0, ADb)); };
    return {{
        {QStringLiteral("SNR"), frac(T.SnrDb, 10, 40), T.SyncLocked ? 0xFF10B981u : 0xFF38BDF8u,
         SignedOneDecimal(T.SnrDb) + QStringLiteral(" dB")},
        {QStringLiteral("RX"), frac(T.RxLevelDbFs, 60, 60), 0xFF38BDF8u, level(T.RxLevelDbFs)},
        {QStringLiteral("MIC"), frac(T.MicLevelDbFs, 60, 60), T.MicClipping ? 0xFFEF4444u : 0xFF10B981u,
         T.MicClipping ? QStringLiteral("CLIP!") : level(T.MicLevelDbFs)},
        {QStringLiteral("TX"), frac(T.TxLevelDbFs, 60, 60), 0xFFF59E0Bu, level(T.TxLevelDbFs)},
    }};
}

TStatsGeometry StatsGeometry(const QRectF& ACard)
{
    TStatsGeometry g;
    g.Xl = ACard.left() + 10;
    // The pill ends 80 pixels before the right edge, which leaves room for the button of
    // ReSyncRect, placed 72 pixels from that edge at the same height.
    g.Pill = QRectF(QPointF(g.Xl, ACard.top() + 6), QPointF(ACard.right() - 80, ACard.top() + 30));
    g.Xb = g.Xl + 38;
    g.Wb = std::max(80.0, ACard.width() - 138);
    for (int i = 0; i < 4; ++i)
        g.RowY[std::size_t(i)] = ACard.top() + 38 + 20 * i;
    return g;
}

double SquelchMarkX(const TStatsGeometry& AG, double AThresholdDb)
{
    // Uses the scale of the SNR meter in StatsMeters, -10 to +30 dB. The two have to change
    // together, or the mark no longer lines up with the bar it is drawn on.
    return AG.Xb + AG.Wb * ClampLo((AThresholdDb + 10) / 40, 0.0, 1.0);
}

QString StatsFooter(double AOffsetHz, bool AHasDecodedCall, const QString& ACall, double ASnrDb)
{
    const QString rx = AHasDecodedCall
                           ? QStringLiteral("EOO/RX: %1 (%2 dB)").arg(ACall, SignedOneDecimal(ASnrDb))
                           : QStringLiteral("EOO/RX: --");
    return QStringLiteral("Offset %1 Hz  |  %2").arg(Signed(RoundHalfEvenInt(AOffsetHz)), rx);
}

// ---------------------------------------------------------------- reporter grid

const std::array<const char*, 8> KReporterColumns = {"Callsign", "MHz", "Band", "Mode",
                                                     "State",    "SNR", "Grid", "Status / Activity"};
// Same order as KReporterColumns. The first seven widths add up to 402, which is part of the 422
// that StatusColumnWidth subtracts, so a changed width needs that number changed too.
const std::array<int, 8> KReporterColumnWidths = {72, 64, 40, 56, 76, 46, 48, 140};

int StatusColumnWidth(int AGridWidth)
{
    // The last column takes what the others leave, but at least 98 pixels: a grid 600 wide gives
    // it 178.
    return std::max(98, AGridWidth - 422);
}

TCellStyle ReporterCellStyle(bool AIsDark, int AGridRow, int AColumn, bool AFocusedRow, bool ATransmitting)
{
    const Model::Theme::TThemePalette P = Model::Theme::GetThemePalette(AIsDark);
    TCellStyle s;
    s.Border = P.DividerLine;
    s.Text = P.PrimaryText;
    // The header returns early, so focus, transmitting and column have no effect on it.
    if (AGridRow == 0) {
        s.Fill = P.SubtleSurface;
        s.Text = P.AccentText;
        s.Bold = true;
        return s;
    }
    // Focus outranks transmitting for the fill. The state cell of a focused, transmitting station
    // still gets its amber text below, so that information is not lost.
    if (AFocusedRow) {
        s.Fill = AIsDark ? 0xFF1E3A5Fu : 0xFFDBEAFEu;
        s.Border = P.PrimaryButtonFill;
    } else if (ATransmitting) {
        s.Fill = AIsDark ? 0xFF31220Eu : 0xFFFEF3C7u;
    } else {
        s.Fill = AGridRow % 2 == 0 ? P.SubtleSurface : P.CardBackground;
    }
    if (AColumn == 0) {
        s.Text = P.AccentText;
        s.Bold = true;
    } else if (AColumn == KStateColumn && ATransmitting) {
        s.Text = AIsDark ? 0xFFFBBF24u : 0xFFB45309u;
        s.Bold = true;
    }
    return s;
}

// ---------------------------------------------------------------- layout

TToolbarLayout ToolbarLayout(int AToolbarWidth)
{
    const int W = std::max(920, AToolbarWidth);
    TToolbarLayout l;
    // The two device lists of each row give way so the row's last control keeps
    // its least width inside the toolbar (the bare formula runs past the edge).
    const auto row1 = [&](int d1) {
        int x = 10;
        l.StartStop = R(x, 8, 114, 32);
        x = 130;
        l.LblMode = R(x, 12, 36, 24);
        x += 38;
        l.Mode = R(x, 8, 126, 32);
        x += 130;
        l.Path = R(x, 8, 112, 32);
        x += 118;
        l.LblRxIn = R(x, 12, 34, 24);
        x += 36;
        l.RxIn = R(x, 8, d1, 32);
        x += d1 + 6;
        l.LblTxOut = R(x, 12, 42, 24);
        x += 44;
        l.TxOut = R(x, 8, d1, 32);
        x += d1 + 4;
        l.ScanAudio = R(x, 8, 48, 32);
        x += 54;
        l.LblRigLock = R(x, 12, 32, 24);
        x += 34;
        l.RigLock = R(x, 8, std::max(104, W - x - 10), 32);
        return x;
    };
    int d1 = ClampLo(RoundHalfEvenInt((W - 680) * 0.5), 130, 230);
    // Measures how far the last control, at its least width of 104 plus a margin of 10, would pass
    // the edge. At W = 920 the lists start at 130 and the control at 854, so the excess is 48.
    const int over1 = row1(d1) + 104 + 10 - W;
    if (over1 > 0)
        row1(std::max(60, d1 - (over1 + 1) / 2));

    const auto row2 = [&](int d2) {
        int x = 10;
        l.LblSpkOut = R(x, 52, 26, 24);
        x = 38;
        l.SpkOut = R(x, 48, d2, 32);
        x += d2 + 6;
        l.LblMicIn = R(x, 52, 26, 24);
        x += 28;
        l.MicIn = R(x, 48, d2, 32);
        x += d2 + 8;
        l.LblPtt = R(x, 52, 26, 24);
        x += 28;
        l.PttMethod = R(x, 48, 96, 32);
        x += 100;
        l.ComPort = R(x, 48, 76, 32);
        x += 82;
        l.Squelch = R(x, 52, 50, 24);
        x += 52;
        l.SquelchDb = R(x, 48, 74, 32);
        x += 80;
        l.LblGains = R(x, 52, 40, 24);
        x += 42;
        l.MicGain = R(x, 48, 98, 32);
        x += 102;
        l.TxDrive = R(x, 48, 86, 32);
        x += 92;
        l.UdpLog = R(x, 52, std::max(84, W - x - 8), 24);
        return x;
    };
    int d2 = ClampLo(RoundHalfEvenInt((W - 768) * 0.5), 114, 198);
    // Same correction for the second row. At W = 920 the lists start at 114, the last control at
    // 886 and the excess is 58; each list drops to 85 and the last control gets its 84 pixels.
    const int over2 = row2(d2) + 84 + 8 - W;
    if (over2 > 0)
        row2(std::max(60, d2 - (over2 + 1) / 2));
    return l;
}

TCanvasLayout CanvasLayout(int AWidth)
{
    const int W = std::max(320, AWidth);
    return {R(W - 230, 1, 170, 24), R(W - 56, 2, 50, 22)};
}

TRect ReSyncRect(int AStatsWidth)
{
    const int W = std::max(240, AStatsWidth);
    return R(W - 72, 6, 64, 24);
}

TConsoleHeaderLayout ConsoleHeaderLayout(int AWidth)
{
    const int W = std::max(420, AWidth);
    return {R(10, 6, std::max(140, W - 200), 24), R(W - 186, 4, 112, 28), R(W - 68, 4, 60, 28)};
}

TTxDeckLayout TxDeckLayout(int W)
{
    TTxDeckLayout l;
    l.Ptt = R(8, 6, 128, 32);
    int x = 142;
    l.Vox = R(x, 10, 72, 24);
    x += 76;
    l.VoiceKeyer = R(x, 6, 114, 32);
    x += 118;
    l.PickWav = R(x, 6, 56, 32);
    x += 60;
    l.VkDelay = R(x, 6, 88, 32);
    x += 94;
    // The file text takes the width left over in its row, at least 60 pixels: with W = 600 it
    // starts at 490 and is 102 wide.
    l.VkFile = R(x, 10, std::max(60, W - x - 8), 24);
    l.LblBeacon = R(8, 48, 78, 24);
    l.BeaconText = R(88, 44, std::max(120, W - 162), 30);
    l.ApplyBeacon = R(W - 68, 44, 60, 30);
    return l;
}

TRepHeaderLayout RepHeaderLayout(int ACardWidth)
{
    const int W = std::max(340, ACardWidth);
    // The message box gets 45 percent of the shared width, within 90 to 180, and the search box
    // the remainder. At W = 500 that is 151 and 185, with gaps of 4 pixels between the search,
    // message and set controls.
    const int m = ClampLo(RoundHalfEvenInt((W - 164) * 0.45), 90, 180);
    TRepHeaderLayout l;
    l.Title = R(10, 7, std::max(120, W - 224), 22);
    l.Role = R(W - 210, 5, 110, 28);
    l.Connect = R(W - 94, 5, 86, 28);
    l.Band = R(8, 38, 96, 28);
    l.Search = R(108, 38, std::max(80, W - 164 - m), 28);
    l.Msg = R(W - 52 - m, 38, m, 28);
    l.MsgSet = R(W - 48, 38, 40, 28);
    return l;
}

TRepFooterLayout RepFooterLayout(int W)
{
    return {R(8, 5, 108, 30), R(120, 5, 82, 30), R(206, 5, 76, 30), R(288, 9, std::max(60, W - 294), 22)};
}

TQuickLogLayout QuickLogLayout(int ACardWidth)
{
    const int W = std::max(860, ACardWidth);
    TQuickLogLayout l;
    l.Hdr = R(10, 13, 82, 24);
    int x = 96;
    // Each call places a field at x and then moves x on by AStep, so the order of the calls is the
    // order on screen.
    const auto input = [&](int AW, int AStep) {
        const TRect r = R(x, 9, AW, 32);
        x += AStep;
        return r;
    };
    l.Call = input(94, 98);
    l.Lookup = input(58, 64);
    l.RstS = input(42, 46);
    l.RstR = input(42, 48);
    l.Name = input(88, 92);
    l.Qth = input(94, 98);
    l.Grid = input(64, 68);
    // Of the width after the fixed fields, 468 pixels are kept for what follows the notes. At W =
    // 1200 the notes get 122 and the status text ends up 218 wide; a narrower card shrinks the
    // notes first, down to 76.
    const int notes = std::max(76, W - x - 468);
    l.Notes = input(notes, notes + 6);
    l.IncSnr = R(x, 13, 88, 24);
    x += 92;
    l.LogQso = input(82, 86);
    l.Clear = input(54, 58);
    l.Status = R(x, 13, std::max(120, W - x - 8), 24);
    return l;
}

int ReporterCardWidth(double AStoredWidth)
{
    return ClampLo(RoundHalfEvenInt(AStoredWidth), 320, 680);
}

} // namespace Model::FreeDvTab
