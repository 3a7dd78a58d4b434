/*
 * Turns recorder data into what a window shows and turns edited text back into data, without
 * drawing or touching a device. Rig snapshots, live telemetry, settings and recording records come
 * in as arguments; button states, captions, colours, rectangles and grid texts go out as plain
 * values. Settings make a round trip through SettingsPairs and ConfigFromSettings, and record
 * details through MetaFieldsOf and ReadMetaFields, so the two sides of each pair must change
 * together. The layout functions compute rectangles from the client size alone, and the scope
 * functions share one set of margins so that bars and play head line up. Nothing is kept between
 * calls, so the functions can be called in any order.
 */
#include "Model.AudioRecorderWindow.h"

#include "Model.BandActivity.h"
#include "Model.ContactLog.h"
#include "Model.Numbers.h"


#include <algorithm>
#include <cmath>

namespace Model::AudioRecorderWindow {

namespace {

// An integer text, 0 when it is not one.
std::int64_t IntOrZero(const QString& AText)
{
    // Surrounding spaces are accepted. A number too large for 64 bits also fails the conversion,
    // so it gives 0 and not the nearest limit.
    bool ok = false;
    const qlonglong v = AText.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

QString PowerText(double AWatts)
{
    return QString::number(Model::Numbers::RoundHalfEven(AWatts));
}

// Every control is at least 20 wide and 14 high.
QRect Box(double AX, double AY, double AW, double AH)
{
    // Position and size are rounded separately, so a right edge can differ by one from the rounded
    // sum: x 12.4 with width 20.4 ends at 12 + 20 = 32, although 32.8 would round to 33.
    return QRect(int(Model::Numbers::RoundHalfEven(AX)), int(Model::Numbers::RoundHalfEven(AY)),
                 std::max(20, int(Model::Numbers::RoundHalfEven(AW))), std::max(14, int(Model::Numbers::RoundHalfEven(AH))));
}

} // namespace

TRecorderRigState RigStateFromSnapshot(const Model::RigControl::TRigSnapshot& S)
{
    TRecorderRigState r;
    r.Connected = S.State == Model::RigControl::rcsConnected;
    r.Transmitting = S.IsTransmitting;
    // The B frequency counts only during a split transmission and only when it is known to be
    // above zero; otherwise A is shown. The snapshot holds hertz, so 14074000 becomes 14074.0 kHz.
    r.FreqKHz = double(S.SplitEnabled && S.IsTransmitting && S.FreqBHz > 0 ? S.FreqBHz : S.FreqAHz) / 1000.0;
    r.Band = S.GetBandName();
    r.Mode = S.ModeA;
    // The setpoint is preferred to the measured power, and values under half a watt are passed
    // over. With a setpoint of 0.2 and a reading of 48.6 the text is "49"; when neither qualifies,
    // PowerWatts keeps its initial value.
    if (S.HasPowerSetpoint && S.RfPowerSetWatts >= 0.5)
        r.PowerWatts = PowerText(S.RfPowerSetWatts);
    else if (S.RfPowerWatts >= 0.5)
        r.PowerWatts = PowerText(S.RfPowerWatts);
    r.RigModel = S.RigModel;
    return r;
}

// The index packs two choices: the upper pair (2, 3) is the high rate and the odd numbers are
// split stereo, so 48000 with split stereo gives 2 + 1 = 3. ApplyFormatIndex unpacks it. The round
// trip normalises the rate: 22050 gives base 0 and comes back as 16000.
int FormatIndexOf(std::int32_t ASampleRateHz, TAudioChannelMode AMode)
{
    const int base = ASampleRateHz < 44100 ? 0 : 2;
    return base + (AMode == acmStereoSplitRxTx ? 1 : 0);
}

void ApplyFormatIndex(int AIndex, TAudioRecorderConfig& C)
{
    // An index outside the four formats falls back to the first one, 16000 mono. Without this, 5
    // would pass as 48000 split stereo.
    if (AIndex < 0 || AIndex > 3)
        AIndex = 0;
    C.SampleRateHz = AIndex >= 2 ? 48000 : 16000;
    C.ChannelMode = AIndex % 2 == 1 ? acmStereoSplitRxTx : acmMonoMix;
}

int GainIndexOf(int APct)
{
    // Only an exact match counts. ConfigFromSettings limits the gain to a range but does not snap
    // it to this table, so a value between entries can arrive here and then shows as entry 3.
    for (std::size_t i = 0; i < GainTable.size(); ++i)
        if (GainTable[i] == APct)
            return int(i);
    return 3;
}

int ParsePreBufferText(const QString& AText)
{
    // Text that is not a number becomes 0 before the clamp, the same path a stored value takes in
    // ConfigFromSettings.
    return ClampPreBufferSeconds(IntOrZero(AText));
}

// The keys must stay identical to those ConfigFromSettings loads. Enums are stored as their
// numbers, so reordering an enum would change the meaning of settings already saved. The playback
// target is not among the pairs.
std::vector<std::pair<QString, QString>> SettingsPairs(const TAudioRecorderConfig& C)
{
    return {{QStringLiteral("audio_rec_rx_dev"), C.RxInputDeviceName},
            {QStringLiteral("audio_rec_tx_kind"), QString::number(int(C.TxSourceKind))},
            {QStringLiteral("audio_rec_tx_dev"), C.TxInputDeviceName},
            {QStringLiteral("audio_rec_local_out"), C.LocalOutputDeviceName},
            {QStringLiteral("audio_rec_tx_out"), C.OnAirTxOutputDeviceName},
            {QStringLiteral("audio_rec_rate"), QString::number(C.SampleRateHz)},
            {QStringLiteral("audio_rec_ch_mode"), QString::number(int(C.ChannelMode))},
            {QStringLiteral("audio_rec_prebuf_sec"), QString::number(C.PreBufferSeconds)},
            {QStringLiteral("audio_rec_gain_pct"), QString::number(C.PlaybackGainPct)}};
}

TAudioRecorderConfig ConfigFromSettings(const std::function<QString(const QString&, const QString&)>& ALoad)
{
    // Starting from the default configuration gives a defined value to any field that has no
    // stored key. Each load passes its own fallback text for the loader to use.
    TAudioRecorderConfig c = TAudioRecorderConfig::CreateDefault();
    const auto load = [&](const char* AKey, const char* ADefault) {
        return ALoad(QLatin1String(AKey), QLatin1String(ADefault));
    };
    c.RxInputDeviceName = load("audio_rec_rx_dev", "");
    // The clamp runs on the 64-bit number before the cast, so a stored 7 becomes 2 and a huge
    // value cannot be cut down to some other valid-looking kind.
    c.TxSourceKind = TAudioTxSourceKind(Model::Numbers::ClampLo<std::int64_t>(IntOrZero(load("audio_rec_tx_kind", "0")), 0, 2));
    c.TxInputDeviceName = load("audio_rec_tx_dev", "");
    c.LocalOutputDeviceName = load("audio_rec_local_out", "");
    c.OnAirTxOutputDeviceName = load("audio_rec_tx_out", "");
    // Only two rates leave this function: a stored 22050 becomes 16000 and 44100 becomes 48000.
    // The threshold must agree with the one in FormatIndexOf.
    c.SampleRateHz = IntOrZero(load("audio_rec_rate", "16000")) < 44100 ? 16000 : 48000;
    c.ChannelMode = TAudioChannelMode(Model::Numbers::ClampLo<std::int64_t>(IntOrZero(load("audio_rec_ch_mode", "0")), 0, 1));
    c.PreBufferSeconds = ClampPreBufferSeconds(IntOrZero(load("audio_rec_prebuf_sec", "0")));
    c.PlaybackGainPct = int(Model::Numbers::ClampLo<std::int64_t>(IntOrZero(load("audio_rec_gain_pct", "100")), 25, 200));
    // The target is set to the local speaker on every load, so a restart never resumes with
    // playback aimed at the transmitter.
    c.PlaybackTarget = aptLocalSpeaker;
    return c;
}

// Only the idle pill depends on AIsDark; the active states have fixed colours. Idle leaves the
// switch by its break, and so would any state value without a case, so both end at the final
// return.
TStatePill StatePill(const TAudioLiveTelemetry& T, bool AIsDark)
{
    const QString d = FormatDurationMs(T.ElapsedMs, false);
    switch (T.State)
    {
    case arsRecording:
        return {(T.ActiveIsTx ? QStringLiteral("REC TX ") : QStringLiteral("REC RX ")) + d, 0xFF991B1B, 0xFFF87171,
                0xFFFFFFFF};
    case arsPaused:
        return {QStringLiteral("PAUSED ") + d, 0xFF78350F, 0xFFFBBF24, 0xFFFEF3C7};
    case arsPlaying:
        // Playback to the rig puts a signal on the air, so it takes the same red colours as
        // recording and not the green of local playback.
        if (T.PlaybackTarget == aptOnAirRigTx)
            return {QStringLiteral("ON-AIR TX ") + d, 0xFF991B1B, 0xFFF87171, 0xFFFFFFFF};
        return {QStringLiteral("PLAYING ") + d, 0xFF065F46, 0xFF34D399, 0xFFECFDF5};
    case arsMonitoringPreBuffer:
        return {QStringLiteral("PRE-BUF %1/%2s")
                    .arg(Model::Numbers::RoundHalfEven(T.PreBufferReadySec))
                    .arg(T.PreBufferConfiguredSec),
                0xFF172554, 0xFF38BDF8, 0xFFE0F2FE};
    case arsIdle:
        break;
    }
    return AIsDark ? TStatePill{QStringLiteral("IDLE"), 0xFF1E293B, 0xFF475569, 0xFFCBD5E1}
                   : TStatePill{QStringLiteral("IDLE"), 0xFFE2E8F0, 0xFF94A3B8, 0xFF334155};
}

// A paused recording still counts as recording: Record, Play and the routing controls stay off,
// Stop stays on, and the Pause button turns amber and reads "Resume".
TTransportState TransportState(const TAudioLiveTelemetry& T, bool ASelectedFileExists, std::int64_t ASelectedId,
                               int ATxSourceIndex, bool AOnAirTarget)
{
    const bool recording = T.State == arsRecording || T.State == arsPaused;
    const bool playing = T.State == arsPlaying;
    TTransportState s;
    s.Record = !recording;
    s.Pause = recording;
    s.Stop = recording || playing;
    // Play stays enabled during playback, where its text changes to "Restart". It needs an
    // existing file, while Delete needs only a stored id, so an entry whose file is gone can still
    // be removed.
    s.Play = !recording && ASelectedFileExists;
    s.Seek = playing;
    s.Export = ASelectedFileExists;
    s.Delete = ASelectedId > 0;
    s.Routing = !recording;
    s.TxInput = !recording && ATxSourceIndex == int(atsSeparateDevice);
    s.PauseText = T.State == arsPaused ? QStringLiteral("Resume") : QStringLiteral("Pause");
    s.PlayText = playing ? QStringLiteral("Restart") : QStringLiteral("Play");
    s.PauseAmber = T.State == arsPaused;
    s.PlayAmber = AOnAirTarget;
    return s;
}

// Widths under 880 are laid out as 880. The factor f scales the design widths and equals 1 at a
// client width of 1020, where e is 996; at 880 it is about 0.86. Heights, gaps and the button
// block are not scaled.
TTransportLayout LayoutTransport(int AClientWidth)
{
    TTransportLayout L;
    const double W = std::max(880, AClientWidth);
    const double e = W - 24;
    const double f = e / 996.0;
    L.TitleLabel = Box(0, 0, std::max(260.0, W - 304), 22);
    L.SubtitleLabel = Box(0, 0, std::max(260.0, W - 304), 18);
    L.StatusText = Box(0, 0, std::max(200.0, W - 128), 20);
    double x = 12;
    // Each call moves x past the control it has just placed, plus a fixed gap of 8, so the calls
    // below must run from left to right.
    const auto row1 = [&](QRect& ALabel, QRect& ACtrl, double ACtrlW, double ALabelW) {
        ALabel = Box(x, 6, ALabelW * f, 16);
        ACtrl = Box(x, 23, ACtrlW * f, 29);
        x += ACtrlW * f + 8;
    };
    row1(L.RxInputLabel, L.RxInput, 210, 200);
    row1(L.TxModeLabel, L.TxMode, 156, 152);
    row1(L.TxInputLabel, L.TxInput, 194, 190);
    row1(L.FormatLabel, L.Format, 186, 182);
    L.Rescan = Box(e - 92, 23, 80, 29);
    L.PreBuf = Box(e - 194, 23, 94, 29);
    L.PreBufLabel = Box(e - 202, 6, 108, 16);
    L.PlayTargetLabel = Box(12, 58, 196 * f, 16);
    L.PlayTarget = Box(12, 75, 204 * f, 30);
    const double outX = 12 + 204 * f + 8;
    // The transport buttons and the volume list form a block of fixed size anchored to the right
    // edge, and the output list gets what is left. At width 880 that is about 133, so the minimum
    // of 136 applies and the list ends about 5 before Record.
    const double x0 = e - 520;
    // The caption may use the free space above the transport buttons (up to the
    // gain's caption): the on-air caption is longer than the list at small widths.
    L.OutputLabel = Box(outX, 58, std::max(136.0, x0 + 418 - outX), 16);
    L.Output = Box(outX, 75, std::max(136.0, x0 - outX - 8), 30);
    L.Record = Box(x0, 75, 92, 30);
    L.Pause = Box(x0 + 98, 75, 68, 30);
    L.Stop = Box(x0 + 172, 75, 66, 30);
    L.Play = Box(x0 + 244, 75, 80, 30);
    L.Back5s = Box(x0 + 330, 75, 42, 30);
    L.Fwd5s = Box(x0 + 376, 75, 42, 30);
    L.VolumeLabel = Box(x0 + 426, 58, 82, 16);
    L.Volume = Box(x0 + 426, 75, 82, 30);
    L.Scope = Box(12, 113, e - 24, 66);
    // LayoutBody works out the metadata card's width by the same rule; the two must be changed
    // together.
    L.MetaCardWidth = W < 960 ? 396 : 424;
    return L;
}

// ---------------------------------------------------------------- window body

TBodyLayout LayoutBody(QSize AClient)
{
    // The banner, footer and cards are in client coordinates. Controls inside them start again
    // from their container's own corner, which is why Status has y 12 although the footer sits at
    // the bottom.
    TBodyLayout L;
    const int W = std::max(880, AClient.width());
    const int H = std::max(0, AClient.height());
    const int e = W - 24;
    const int meta = W < 960 ? 396 : 424;
    const auto box = [](int AX, int AY, int AW, int AH) { return QRect(AX, AY, std::max(20, AW), std::max(14, AH)); };

    L.Banner = QRect(0, 0, W, 58);
    L.Help = box(W - 46, 14, 30, 30);
    L.StatePill = box(W - 232, 15, 176, 28);
    L.Title = box(16, 6, std::max(260, W - 304), 26);
    L.Subtitle = box(16, 32, std::max(260, W - 304), 20);
    L.Footer = QRect(0, H - 44, W, 44);
    L.Status = box(16, 12, std::max(200, W - 128), 20);
    L.Close = box(W - 104, 7, 88, 30);
    L.TransportCard = box(12, 66, e, 187);

    // The body starts 8 below the transport card, at 261, and ends 8 above the footer. A client
    // height of 700 leaves 700 - 44 - 8 - 261 = 387 for both cards.
    const int top = 66 + 187 + 8;
    const int bodyH = std::max(14, H - 44 - 8 - top);
    const int J = std::max(420, e - meta - 8);
    L.ListCard = box(12, top, J, bodyH);
    L.MetaCard = box(12 + e - meta, top, meta, bodyH);

    L.ListBar = box(4, 2, J - 8, 36);
    L.ListCount = box(10, 9, 106, 20);
    L.Delete = box(J - 68, 5, 60, 28);
    L.Export = box(J - 159, 5, 86, 28);
    L.Folder = box(J - 230, 5, 66, 28);
    // The search box fills the space between the count and the Folder button and normally ends 6
    // before it. At the narrowest layout J is 452, the minimum of 100 applies, and the box ends at
    // 220 with Folder at 222.
    L.Search = box(120, 5, std::max(100, J - 356), 28);
    L.Grid = box(8, 44, J - 16, bodyH - 52);

    const int M = meta;
    const int I = M - 24;
    // The badge's longer texts ("LINKED QSO #1234") need more than its design 108.
    L.MetaTitle = box(12, 8, M / 2 - 16, 18);
    L.Badge = box(M / 2, 8, M / 2 - 12, 18);
    // Rows are 47 apart: a label of 16, a field of 27 directly below it and a gap of 4. ARow
    // indexes labelY directly, so it must be 0 to 3.
    const auto field = [&](QRect& ALabel, QRect& AField, int AX, int AW, int ARow) {
        const int labelY[] = {29, 76, 123, 170};
        ALabel = box(AX, labelY[ARow], AW, 16);
        AField = box(AX, labelY[ARow] + 16, AW, 27);
    };
    // Row 1: the callsign with Lookup, the UTC time with Now.
    const int callW = I * 29 / 100;
    field(L.LblCallsign, L.Callsign, 12, callW, 0);
    // The y of 45 is row 0's label position plus 16, which lines the button up with the callsign
    // field; it must follow any change to labelY. The Now button uses the same value.
    L.Lookup = box(12 + callW + 4, 45, 62, 27);
    const int utcX = 12 + callW + 4 + 62 + 8;
    const int nowW = 48;
    field(L.LblUtc, L.Utc, utcX, M - 12 - nowW - 4 - utcX, 0);
    L.NowUtc = box(M - 12 - nowW, 45, nowW, 27);
    // Row 2: three equal fields; row 3: four; row 4: name, location, reference.
    const int w3 = (I - 16) / 3;
    field(L.LblFreq, L.Freq, 12, w3, 1);
    field(L.LblBand, L.Band, 12 + w3 + 8, w3, 1);
    // The last field of a row takes the remainder, so integer division leaves no ragged edge. With
    // I = 372, w3 is 356 / 3 = 118 and the last field gets 372 - 252 = 120.
    field(L.LblMode, L.Mode, 12 + 2 * (w3 + 8), I - 2 * (w3 + 8), 1);
    const int w4 = (I - 24) / 4;
    field(L.LblRstS, L.RstS, 12, w4, 2);
    field(L.LblRstR, L.RstR, 12 + w4 + 8, w4, 2);
    field(L.LblPower, L.Power, 12 + 2 * (w4 + 8), w4, 2);
    field(L.LblGrid, L.GridSquare, 12 + 3 * (w4 + 8), I - 3 * (w4 + 8), 2);
    const int nameW = (I - 16) * 30 / 100;
    const int locW = (I - 16) * 42 / 100;
    field(L.LblName, L.Name, 12, nameW, 3);
    field(L.LblLocation, L.Location, 12 + nameW + 8, locW, 3);
    field(L.LblRef, L.Ref, 12 + nameW + 8 + locW + 8, I - nameW - locW - 16, 3);

    int buttonsY = std::max(296, bodyH - 36);
    int memoH = std::max(56, bodyH - 278);
    // A low card would lose its buttons below the edge if the minimum of 296 stayed in force, so
    // they are tied to the bottom again and the memo gives up the height. At bodyH 320 the buttons
    // sit at 284 and the memo is 44 high, ending at 278.
    if (bodyH < 332)
    {
        buttonsY = bodyH - 36;
        memoH = std::max(24, buttonsY - 6 - 234);
    }
    L.LblComments = box(12, 217, I, 16);
    L.Comments = box(12, 234, I, memoH);
    L.PullLive = box(12, buttonsY, 76, 30);
    L.AttachQso = box(93, buttonsY, 92, 30);
    L.LogQso = box(190, buttonsY, 82, 30);
    // The button stretches to 12 before the card's edge: 135 wide in a card of 424. In a card of
    // 396 the minimum of 112 applies and it ends at 389, still inside.
    L.SaveMeta = box(277, buttonsY, std::max(112, M - 289), 30);
    return L;
}

// ---------------------------------------------------------------- scope

TScopeGeometry ScopeGeometry(const QRectF& R)
{
    TScopeGeometry g;
    // The half-pixel inset puts a one-pixel outline on pixel centres, so it draws as a sharp line.
    g.Frame = R.adjusted(0.5, 0.5, -0.5, -0.5);
    g.Column = QRectF(QPointF(R.left() + 8, R.top() + 6), QPointF(R.left() + 196, R.bottom() - 6));
    g.Timeline = QRectF(QPointF(R.left() + 206, R.top() + 6), QPointF(R.right() - 8, R.bottom() - 6));
    g.CentreY = g.Timeline.center().y();
    // This is the same formula ScopeBars uses for its amplitudes, so a full-scale bar reaches
    // exactly this far from the centre line.
    g.HalfHeight = (g.Timeline.height() - 10) / 2;
    return g;
}

std::vector<TScopeBar> ScopeBars(const QRectF& T, const std::vector<float>& APeaks,
                                 const std::vector<TTxRxSegment>& ASegments, std::int64_t ATotalMs, bool ARecordingTx)
{
    std::vector<TScopeBar> bars;
    const std::size_t n = APeaks.size();
    // No peaks would mean a division by zero below, and a timeline of 40 or less gets no bars at
    // all.
    if (n == 0 || T.width() <= 40)
        return bars;
    const double d = (T.width() - 8) / double(n);
    const double h = (T.height() - 10) / 2;
    const std::int64_t total = std::max<std::int64_t>(1, ATotalMs);
    bars.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        TScopeBar b;
        // The lower limit keeps silence visible as a thin line, and the upper one keeps an
        // overdriven peak inside the timeline.
        b.Amplitude = Model::Numbers::ClampLo(double(APeaks[i]), 0.03, 1.0) * h;
        b.X = T.left() + 4 + (double(i) + 0.5) * d;
        b.Width = std::max(1.2, 0.68 * d);
        // This is the time at which the bar's slice starts: bar 25 of 100 over 60000 ms is at
        // 15000. Multiplying before dividing matters, since the integer quotient i / n would be 0
        // for every bar.
        const std::int64_t t = std::int64_t(i) * total / std::int64_t(n);
        // The first matching segment decides. Both ends are inclusive, so a time on the border of
        // two segments belongs to the one listed first.
        for (const TTxRxSegment& s : ASegments)
            if (s.StartMs <= t && t <= s.EndMs)
            {
                b.IsTx = s.IsTx;
                break;
            }
        // While transmitting, the newest three bars are marked as TX whatever the segments say.
        // Adding 3 to i, and not subtracting it from the unsigned n, keeps the test right for
        // fewer than three bars.
        if (ARecordingTx && i + 3 >= n)
            b.IsTx = true;
        bars.push_back(b);
    }
    return bars;
}

// An active recorder reports its own length, and otherwise the selected recording's length is
// used. The result is at least 1, so it can serve as a divisor.
std::int64_t ScopeTotalMs(const TAudioLiveTelemetry& T, std::int64_t ASelectedDurationMs)
{
    const bool live = T.State == arsRecording || T.State == arsPaused || T.State == arsPlaying;
    return std::max<std::int64_t>(1, live ? T.TotalDurationMs : ASelectedDurationMs);
}

double PlayHeadX(const QRectF& ATimeline, const TAudioLiveTelemetry& T)
{
    // A result of -1 means that there is no play head to draw. The check on the total also
    // protects the division.
    if (T.State != arsPlaying || T.TotalDurationMs <= 0)
        return -1;
    const double f = Model::Numbers::ClampLo(double(T.ElapsedMs) / double(T.TotalDurationMs), 0.0, 1.0);
    // The margin of 4 on each side matches ScopeBars. With left 206, width 408 and a quarter
    // played, x is 206 + 4 + 0.25 * 400 = 310.
    return ATimeline.left() + 4 + f * (ATimeline.width() - 8);
}

QString ScopeCaption(const TAudioLiveTelemetry& T, bool AStoredSelected, const QString& AFileName,
                     const QString& ADurationText)
{
    // Playback and recording take precedence over the selection, so a stored file's name appears
    // only when neither is active.
    if (T.State == arsPlaying)
        return QStringLiteral("%1 / %2  (Click waveform to seek)")
            .arg(FormatDurationMs(T.ElapsedMs, true), FormatDurationMs(T.TotalDurationMs, true));
    if (T.State == arsRecording || T.State == arsPaused)
        return QStringLiteral("REC ") + FormatDurationMs(T.ElapsedMs, true);
    if (!AStoredSelected)
        return QStringLiteral("RX (Cyan) / TX (Amber) Waveform Timeline");
    return AFileName + QStringLiteral("  \u2022  ") + ADurationText;
}

QString PreBufferCaption(const TAudioLiveTelemetry& T)
{
    if (T.PreBufferConfiguredSec <= 0)
        return QStringLiteral("PRE-BUFFER: OFF (0s)");
    return QStringLiteral("PRE-BUFFER: %1s / %2s")
        .arg(Model::Numbers::RoundHalfEven(T.PreBufferReadySec))
        .arg(T.PreBufferConfiguredSec);
}

std::int64_t SeekTargetMs(const QRectF& T, const QPointF& P, const TAudioLiveTelemetry& AT)
{
    if (AT.State != arsPlaying || AT.TotalDurationMs <= 0)
        return -1;
    // The right and bottom edges lie outside, so neighbouring areas do not both claim a click. A
    // miss returns -1, as does a click when nothing is playing, because 0 is a valid target.
    if (!(P.x() >= T.left() && P.x() < T.right() && P.y() >= T.top() && P.y() < T.bottom()))
        return -1;
    const double f = Model::Numbers::ClampLo((P.x() - T.left()) / std::max(1.0, T.width()), 0.0, 1.0);
    return Model::Numbers::RoundHalfEven(f * double(AT.TotalDurationMs));
}

std::int64_t BackFiveMs(const TAudioLiveTelemetry& T)
{
    // Within the first five seconds the jump stops at the start: 3200 gives 0 and not -1800.
    return std::max<std::int64_t>(0, T.ElapsedMs - 5000);
}

std::int64_t ForwardFiveMs(const TAudioLiveTelemetry& T)
{
    // The jump stops at the end of the recording: 58000 of 60000 gives 60000.
    return std::min<std::int64_t>(T.TotalDurationMs, T.ElapsedMs + 5000);
}

// ---------------------------------------------------------------- grid and metadata

QStringList GridHeaders()
{
    return {QStringLiteral("UTC Date/Time"), QStringLiteral("Callsign"), QStringLiteral("Freq / Band"),
            QStringLiteral("Mode"),          QStringLiteral("Dur"),      QStringLiteral("QSO"),
            QStringLiteral("Comments")};
}

std::vector<int> GridColumnWidths()
{
    // One width per column, in the order of GridHeaders and GridCells; adding or moving a column
    // means changing all three.
    return {112, 78, 94, 52, 48, 54, 140};
}

QStringList GridCells(const TAudioRecordingRecord& R)
{
    QString comments = R.Comments.trimmed();
    // Windows line ends are replaced first, so each becomes one space. In the other order the
    // carriage return would be left in the cell.
    comments.replace(QLatin1String("\r\n"), QLatin1String(" "));
    comments.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {R.GetUtcDateTimeText(),
            R.Callsign.isEmpty() ? QStringLiteral("(Unlogged)") : R.Callsign,
            R.FrequencyKHz > 0 ? QStringLiteral("%1 %2").arg(R.GetFrequencyMHzText(), R.Band).trimmed() : R.Band,
            R.Mode,
            R.GetDurationText(),
            R.ContactLogId > 0 ? QStringLiteral("#%1").arg(R.ContactLogId) : QStringLiteral("--"),
            comments};
}

QString CountText(std::int32_t ACount, std::int64_t ABytes)
{
    // The size is counted in units of 1048576 bytes, so 5242880 bytes reads as 5.0 MB.
    return QStringLiteral("%1 Recordings (%2 MB)")
        .arg(ACount)
        .arg(Model::Numbers::FormatFixed(double(ABytes) / 1048576.0, 1));
}

QString LinkBadgeText(bool ASelected, const TAudioRecordingRecord& R)
{
    if (!ASelected)
        return QStringLiteral("UNLINKED");
    // The contact link is tested before the record's own id, because a linked recording normally
    // has both. A selected record with neither is shown as a draft.
    if (R.ContactLogId > 0)
        return QStringLiteral("LINKED QSO #%1").arg(R.ContactLogId);
    if (R.Id > 0)
        return QStringLiteral("REC #%1 (NO QSO)").arg(R.Id);
    return QStringLiteral("LIVE DRAFT");
}

QStringList BandItems()
{
    return {QString(),          QStringLiteral("160m"), QStringLiteral("80m"), QStringLiteral("60m"),
            QStringLiteral("40m"), QStringLiteral("30m"), QStringLiteral("20m"), QStringLiteral("17m"),
            QStringLiteral("15m"), QStringLiteral("12m"), QStringLiteral("10m"), QStringLiteral("6m"),
            QStringLiteral("2m"),  QStringLiteral("1.25m"), QStringLiteral("70cm")};
}

QStringList ModeItems()
{
    return {QString(),          QStringLiteral("SSB"), QStringLiteral("USB"), QStringLiteral("LSB"),
            QStringLiteral("CW"),  QStringLiteral("FM"),  QStringLiteral("AM"),  QStringLiteral("FT8"),
            QStringLiteral("FT4"), QStringLiteral("JS8"), QStringLiteral("RTTY"), QStringLiteral("PSK31")};
}

TMetaFields MetaFieldsOf(const TAudioRecordingRecord& R)
{
    TMetaFields f;
    f.Callsign = R.Callsign;
    f.Utc = R.GetUtcDateTimeText();
    f.Freq = R.GetFrequencyMHzText();
    f.Band = R.Band;
    f.Mode = R.Mode;
    f.RstSent = R.RstSent;
    f.RstRcvd = R.RstRcvd;
    f.Power = R.PowerWatts;
    f.Grid = R.GridSquare;
    f.Name = R.OperatorName;
    // The country stands in when no location is stored. ReadMetaFields takes the field as it is,
    // so the country then becomes the record's location.
    f.Location = R.Location.isEmpty() ? R.Country : R.Location;
    f.Ref = R.ActivityRef;
    f.Comments = R.Comments;
    return f;
}

TAudioRecordingRecord ReadMetaFields(const TAudioRecordingRecord& ABase, const TMetaFields& F, TDateTime ANowUtc)
{
    using namespace Model::ContactLog;
    // Copying the base record first preserves everything the form does not show, such as the id
    // and the contact link.
    TAudioRecordingRecord r = ABase;
    r.Callsign = F.Callsign.trimmed().toUpper();
    QDateTime parsed;
    // Unreadable time text leaves the base record's time alone; the current time is used only when
    // the base has none.
    if (TryParseUtcDateTimeText(F.Utc, parsed))
        r.ContactTimeUTC = DayNumberFromDateTime(parsed);
    else if (!(ABase.ContactTimeUTC > 0))
        r.ContactTimeUTC = ANowUtc;
    r.FrequencyKHz = ParseFrequencyKHz(F.Freq);
    r.Band = F.Band.trimmed();
    // A band the user entered wins, even if it disagrees with the frequency. Only an empty one is
    // derived, and only from a positive frequency.
    if (r.Band.isEmpty() && r.FrequencyKHz > 0)
        r.Band = NormalizeBandName(QString(), r.FrequencyKHz);
    r.Mode = F.Mode.trimmed();
    r.RstSent = F.RstSent.trimmed();
    r.RstRcvd = F.RstRcvd.trimmed();
    r.PowerWatts = F.Power.trimmed();
    r.OperatorName = F.Name.trimmed();
    r.Location = F.Location.trimmed();
    r.GridSquare = F.Grid.trimmed().toUpper();
    r.ActivityRef = F.Ref.trimmed().toUpper();
    r.Comments = F.Comments.trimmed();
    return r;
}

QString BandForFrequencyText(const QString& AText)
{
    const double khz = Model::ContactLog::ParseFrequencyKHz(AText);
    // Zero or less means that the text held no usable frequency, and the empty result tells the
    // caller that there is no band to offer.
    return khz > 0 ? Model::BandActivity::BandFromFrequencyKHz(khz) : QString();
}

int ChooseAttachContact(const QList<Model::ContactLog::TContactRecord>& AContacts, const QString& ACallsign)
{
    const QString call = ACallsign.trimmed();
    // Without a callsign the first contact in the list is taken, so the list's order matters to
    // the caller. With a callsign there is no such fallback: no match gives -1, and the recording
    // is not tied to a different station.
    if (call.isEmpty())
        return AContacts.isEmpty() ? -1 : 0;
    for (int i = 0; i < AContacts.size(); ++i)
        if (AContacts.at(i).Callsign.trimmed().compare(call, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace Model::AudioRecorderWindow
