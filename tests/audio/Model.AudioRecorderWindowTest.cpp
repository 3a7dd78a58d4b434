// The recorder window's rules: the rig state handed to the service, the format list,
// the gain table, the stored settings with their clamps, the pre-buffer edit, the
// state pill, the transport enable table and the transport card's layout.
#include "Model.AudioRecorderWindow.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace Model::AudioRecorderWindow;

// The frequency comes from VFO B only when split and transmitting are both set and B is not zero;
// otherwise it is A. The power is the setpoint if there is one that does not round to zero, then
// the measured value, and an empty text if that rounds to zero too.
TEST(RecorderWindowModel, TheRigStateTakesVfoBWhileSplitAndTransmittingAndTheRoundedPower)
{
    using Model::RigControl::TRigSnapshot;
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = Model::RigControl::rcsConnected;
    s.FreqAHz = 14074000;
    s.FreqBHz = 14076500;
    s.ModeA = QStringLiteral("USB");
    s.RigModel = QStringLiteral("IC-7300");
    // The last row has split and transmit on but no VFO B frequency, so A is reported; its
    // setpoint of 2.5 rounds to the even 2. The third row has no setpoint, so its 50 is ignored,
    // and the measured 0.2 rounds to zero and leaves no text.
    struct TCase
    {
        bool Split, Tx;
        std::int64_t FreqB;
        bool HasSet;
        double Set, Measured;
        double KHz;
        const char* Power;
    } cases[] = {{false, true, 14076500, true, 100.4, 5, 14074, "100"},
                 {true, false, 14076500, true, 0.4, 12.5, 14074, "12"}, // setpoint below 0.5: measured, half-even
                 {true, true, 14076500, false, 50, 0.2, 14076.5, ""},
                 {true, true, 0, true, 2.5, 0, 14074, "2"}};
    // The same snapshot is reused, so each varying field is written again in every round and
    // nothing carries over from the row before.
    for (const TCase& c : cases)
    {
        s.SplitEnabled = c.Split;
        s.IsTransmitting = c.Tx;
        s.FreqBHz = c.FreqB;
        s.HasPowerSetpoint = c.HasSet;
        s.RfPowerSetWatts = c.Set;
        s.RfPowerWatts = c.Measured;
        const TRecorderRigState r = RigStateFromSnapshot(s);
        EXPECT_TRUE(r.Connected);
        EXPECT_EQ(r.Transmitting, c.Tx);
        EXPECT_DOUBLE_EQ(r.FreqKHz, c.KHz);
        EXPECT_EQ(r.PowerWatts, QLatin1String(c.Power)) << c.Set << " " << c.Measured;
        EXPECT_EQ(r.Band, QStringLiteral("20m"));
        EXPECT_EQ(r.Mode, QStringLiteral("USB"));
        EXPECT_EQ(r.RigModel, QStringLiteral("IC-7300"));
    }
    // A rig that is still connecting does not count as connected, even though the snapshot already
    // holds frequencies and a mode.
    s.State = Model::RigControl::rcsConnecting;
    EXPECT_FALSE(RigStateFromSnapshot(s).Connected);
}

TEST(RecorderWindowModel, FormatsGainsAndThePreBufferEdit)
{
    // The index combines two choices: 0 and 1 are 16000 Hz, 2 and 3 are 48000 Hz, and the odd ones
    // split RX and TX into stereo. Setting by index and finding the index must stay inverse to
    // each other.
    struct TFormat
    {
        int Index, Rate;
        TAudioChannelMode Mode;
    } formats[] = {{0, 16000, acmMonoMix}, {1, 16000, acmStereoSplitRxTx}, {2, 48000, acmMonoMix}, {3, 48000, acmStereoSplitRxTx}};
    for (const TFormat& f : formats)
    {
        TAudioRecorderConfig c;
        ApplyFormatIndex(f.Index, c);
        EXPECT_EQ(c.SampleRateHz, f.Rate);
        EXPECT_EQ(c.ChannelMode, f.Mode);
        EXPECT_EQ(FormatIndexOf(f.Rate, f.Mode), f.Index);
    }
    TAudioRecorderConfig c;
    // An index outside the list must not leave an unusable format; the configuration still maps to
    // entry 0.
    ApplyFormatIndex(7, c);
    EXPECT_EQ(FormatIndexOf(c.SampleRateHz, c.ChannelMode), 0);
    EXPECT_EQ(GainIndexOf(200), 6);
    // The settings test below keeps a stored gain of 110 as it is, so the lookup has to give an
    // index for such a value too; here it is 3.
    EXPECT_EQ(GainIndexOf(110), 3);
    EXPECT_EQ(GainIndexOf(25), 0);
    // The typed seconds are trimmed and limited to 0 to 45, and text that is not a number counts
    // as 0, which turns the pre-buffer off.
    EXPECT_EQ(ParsePreBufferText(QStringLiteral("60")), 45);
    EXPECT_EQ(ParsePreBufferText(QStringLiteral("abc")), 0);
    EXPECT_EQ(ParsePreBufferText(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(ParsePreBufferText(QStringLiteral("-3")), 0);
}

TEST(RecorderWindowModel, TheNineKeysInOrderAndTheirClampsWhenRead)
{
    // The values are chosen to differ from what an empty store gives, such as 48000 instead of
    // 16000 Hz and a gain of 150 instead of 100, so a key that is lost on the way shows up in the
    // comparison.
    TAudioRecorderConfig c;
    c.RxInputDeviceName = QStringLiteral("Radio In");
    c.TxSourceKind = atsSeparateDevice;
    c.SampleRateHz = 48000;
    c.ChannelMode = acmStereoSplitRxTx;
    c.PreBufferSeconds = 12;
    c.PlaybackGainPct = 150;
    c.PlaybackTarget = aptOnAirRigTx;
    const auto pairs = SettingsPairs(c);
    QStringList keys;
    for (const auto& p : pairs)
        keys << p.first;
    // The key names and their order are fixed here; renaming one would make values already stored
    // under the old name fall back to their defaults.
    EXPECT_EQ(keys, QStringList({"audio_rec_rx_dev", "audio_rec_tx_kind", "audio_rec_tx_dev", "audio_rec_local_out",
                                 "audio_rec_tx_out", "audio_rec_rate", "audio_rec_ch_mode", "audio_rec_prebuf_sec",
                                 "audio_rec_gain_pct"}));
    QMap<QString, QString> stored;
    for (const auto& p : pairs)
        stored[p.first] = p.second;
    // The loader is given a key and a default and returns the default for a key that is not
    // stored, as a real settings store has to do.
    const auto load = [&](const QString& K, const QString& D) { return stored.value(K, D); };
    TAudioRecorderConfig back = ConfigFromSettings(load);
    // The configuration read back has the local speaker as its target, so the expected copy is
    // changed before comparing. On-air playback therefore does not come back from the settings.
    c.PlaybackTarget = aptLocalSpeaker; // never stored
    EXPECT_EQ(back, c);

    // Each row stores one key and leaves the rest at their defaults. Rates are mapped to one of
    // the two supported values: 44100 becomes 48000, 22050 becomes 16000. Gain is limited to 25 to
    // 200, the pre-buffer to 45 and the source kind to 2, and unreadable text falls back to the
    // default.
    struct TCase
    {
        const char* Key;
        const char* Value;
        int Rate, Gain, Pre, Kind, Mode;
    } cases[] = {{"audio_rec_rate", "44100", 48000, 100, 0, 0, 0},  {"audio_rec_rate", "22050", 16000, 100, 0, 0, 0},
                 {"audio_rec_rate", "fast", 16000, 100, 0, 0, 0},   {"audio_rec_gain_pct", "300", 16000, 200, 0, 0, 0},
                 {"audio_rec_gain_pct", "110", 16000, 110, 0, 0, 0}, {"audio_rec_gain_pct", "5", 16000, 25, 0, 0, 0},
                 {"audio_rec_prebuf_sec", "99", 16000, 100, 45, 0, 0}, {"audio_rec_tx_kind", "7", 16000, 100, 0, 2, 0},
                 {"audio_rec_tx_kind", "x", 16000, 100, 0, 0, 0},   {"audio_rec_ch_mode", "-1", 16000, 100, 0, 0, 0}};
    for (const TCase& k : cases)
    {
        const TAudioRecorderConfig r = ConfigFromSettings([&](const QString& K, const QString& D) {
            return K == QLatin1String(k.Key) ? QString::fromLatin1(k.Value) : D;
        });
        EXPECT_EQ(r.SampleRateHz, k.Rate) << k.Key << "=" << k.Value;
        EXPECT_EQ(r.PlaybackGainPct, k.Gain) << k.Key << "=" << k.Value;
        EXPECT_EQ(r.PreBufferSeconds, k.Pre) << k.Key << "=" << k.Value;
        EXPECT_EQ(int(r.TxSourceKind), k.Kind) << k.Key << "=" << k.Value;
        EXPECT_EQ(int(r.ChannelMode), k.Mode) << k.Key << "=" << k.Value;
    }
}

TEST(RecorderWindowModel, ThePillByState)
{
    // Times are in milliseconds and show hours only when needed: 65'000 is 01:05 and 3'723'000 is
    // 1:02:03. Pre-buffer seconds round half to even, so 2.5 shows 2 and 3.5 shows 4. The fill has
    // its alpha in the top byte, and the two idle rows show that it depends on the dark flag.
    struct TCase
    {
        TAudioRecorderState State;
        bool Tx, OnAir, Dark;
        std::int64_t Elapsed;
        double Ready;
        const char* Text;
        std::uint32_t Fill;
    } cases[] = {{arsRecording, true, false, true, 65'000, 0, "REC TX 01:05", 0xFF991B1B},
                 {arsRecording, false, false, true, 3'723'000, 0, "REC RX 1:02:03", 0xFF991B1B},
                 {arsPaused, false, false, true, 5'000, 0, "PAUSED 00:05", 0xFF78350F},
                 {arsPlaying, false, true, true, 1'000, 0, "ON-AIR TX 00:01", 0xFF991B1B},
                 {arsPlaying, false, false, true, 1'000, 0, "PLAYING 00:01", 0xFF065F46},
                 {arsMonitoringPreBuffer, false, false, true, 0, 2.5, "PRE-BUF 2/10s", 0xFF172554},
                 {arsMonitoringPreBuffer, false, false, true, 0, 3.5, "PRE-BUF 4/10s", 0xFF172554},
                 {arsIdle, false, false, true, 0, 0, "IDLE", 0xFF1E293B},
                 {arsIdle, false, false, false, 0, 0, "IDLE", 0xFFE2E8F0}};
    for (const TCase& c : cases)
    {
        TAudioLiveTelemetry t;
        t.State = c.State;
        t.ActiveIsTx = c.Tx;
        // During playback the target decides between ON-AIR TX and PLAYING; the two on-air rows of
        // the table, recording and playing to the rig, share one fill so that they look equally
        // urgent.
        t.PlaybackTarget = c.OnAir ? aptOnAirRigTx : aptLocalSpeaker;
        t.ElapsedMs = c.Elapsed;
        t.PreBufferReadySec = c.Ready;
        t.PreBufferConfiguredSec = 10;
        const TStatePill p = StatePill(t, c.Dark);
        EXPECT_EQ(p.Text, QLatin1String(c.Text));
        EXPECT_EQ(p.Fill, c.Fill) << c.Text;
    }
}

TEST(RecorderWindowModel, TheTransportEnableTable)
{
    // The helper changes only the state in an otherwise default telemetry record; the other
    // arguments are whether a file is there, the record id, the TX source kind and the on-air
    // flag.
    const auto state = [](TAudioRecorderState S, bool AFile, std::int64_t AId, int AKind, bool AOnAir = false) {
        TAudioLiveTelemetry t;
        t.State = S;
        return TransportState(t, AFile, AId, AKind, AOnAir);
    };
    // Idle with a file, a saved record and source kind 1 is the most open state: all but the
    // buttons that need something running are enabled.
    TTransportState s = state(arsIdle, true, 5, 1);
    EXPECT_TRUE(s.Record && s.Play && s.Export && s.Delete && s.Routing && s.TxInput);
    EXPECT_FALSE(s.Pause || s.Stop || s.Seek);
    EXPECT_EQ(s.PlayText, QStringLiteral("Play"));
    s = state(arsRecording, true, 5, 1);
    // While recording, the inputs and the routing are locked, and playing or seeking is not
    // offered even though a file is selected.
    EXPECT_FALSE(s.Record || s.Play || s.Routing || s.TxInput || s.Seek);
    EXPECT_TRUE(s.Pause && s.Stop);
    EXPECT_EQ(s.PauseText, QStringLiteral("Pause"));
    // A paused recording turns the same button into an amber Resume. Without a file or record id
    // there is nothing to export or delete.
    s = state(arsPaused, false, 0, 0);
    EXPECT_EQ(s.PauseText, QStringLiteral("Resume"));
    EXPECT_TRUE(s.PauseAmber);
    EXPECT_FALSE(s.Export || s.Delete);
    // Play stays enabled during playback, but then its caption says Restart.
    s = state(arsPlaying, true, 5, 0, true);
    EXPECT_TRUE(s.Stop && s.Seek && s.Play && s.PlayAmber && s.Routing);
    EXPECT_FALSE(s.TxInput);
    EXPECT_EQ(s.PlayText, QStringLiteral("Restart"));
    EXPECT_FALSE(state(arsIdle, false, 0, 0).Play);
}

TEST(RecorderWindowModel, TheTransportCardLayout)
{
    // Two limits are visible in the numbers. From 960 pixels on, the metadata card is 424 wide
    // instead of 396, which is why 959 and 960 are both listed. Below 880 the layout stops
    // shrinking: at 700 the scope is 880 - 48 = 832 wide, just as at 1020 it is 1020 - 48 = 972.
    struct TCase
    {
        int Width;
        int Meta;
        QRect RxInput, Record, Output, Scope, PreBuf;
    } cases[] = {
        {1020, 424, QRect(12, 23, 210, 29), QRect(476, 75, 92, 30), QRect(224, 75, 244, 30), QRect(12, 113, 972, 66),
         QRect(802, 23, 94, 29)},
        {700, 396, QRect(12, 23, 180, 29), QRect(336, 75, 92, 30), QRect(195, 75, 136, 30), QRect(12, 113, 832, 66),
         QRect(662, 23, 94, 29)},
        {959, 396, QRect(12, 23, 197, 29), QRect(415, 75, 92, 30), QRect(212, 75, 195, 30), QRect(12, 113, 911, 66),
         QRect(741, 23, 94, 29)},
        {960, 424, QRect(12, 23, 197, 29), QRect(416, 75, 92, 30), QRect(212, 75, 196, 30), QRect(12, 113, 912, 66),
         QRect(742, 23, 94, 29)},
    };
    for (const TCase& c : cases)
    {
        const TTransportLayout L = LayoutTransport(c.Width);
        EXPECT_EQ(L.MetaCardWidth, c.Meta) << c.Width;
        EXPECT_EQ(L.RxInput, c.RxInput) << c.Width;
        EXPECT_EQ(L.Record, c.Record) << c.Width;
        EXPECT_EQ(L.Output, c.Output) << c.Width;
        EXPECT_EQ(L.Scope, c.Scope) << c.Width;
        EXPECT_EQ(L.PreBuf, c.PreBuf) << c.Width;
        // The five-second button has no fixed place in the table; it must only keep a usable width
        // in the narrow cases.
        EXPECT_GE(L.Back5s.width(), 20);
    }
}

TEST(RecorderWindowModel, TheBodyLayoutKeepsEveryControlInsideItsCard)
{
    // The list takes what the metadata card and 32 pixels of spacing leave: 1020 - 424 - 32 = 564.
    // For a client of 700 the floor of 880 counts instead: 880 - 396 - 32 = 452. At 960 the list
    // gets narrower than at 959, because the metadata card grows there.
    struct TCase
    {
        QSize Client;
        int MetaWidth;
        int ListWidth;
    } cases[] = {{{1020, 672}, 424, 564}, {{959, 640}, 396, 531}, {{960, 640}, 424, 504},
                 {{900, 610}, 396, 472}, {{700, 610}, 396, 452}}; // 880 floor
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Client.width());
        const TBodyLayout L = LayoutBody(c.Client);
        EXPECT_EQ(L.MetaCard.width(), c.MetaWidth);
        EXPECT_EQ(L.ListCard.width(), c.ListWidth);
        // Two functions work out this width independently for their callers, so they have to
        // switch at the same client width.
        EXPECT_EQ(LayoutTransport(c.Client.width()).MetaCardWidth, c.MetaWidth);
        // QRect::bottom() is the last row inside the rectangle, so a difference of 9 leaves a gap
        // of 8 pixels.
        EXPECT_EQ(L.ListCard.top(), L.TransportCard.bottom() + 9);
        EXPECT_LT(L.ListCard.bottom(), L.Footer.top());
        // The controls are placed relative to their card, so they are checked against a rectangle
        // of the card's size at the origin, not against the card's place in the window.
        const QRect meta(QPoint(0, 0), L.MetaCard.size());
        for (const QRect& r : {L.MetaTitle, L.Badge, L.Callsign, L.Lookup, L.Utc, L.NowUtc, L.Freq, L.Band, L.Mode, L.RstS,
                               L.RstR, L.Power, L.GridSquare, L.Name, L.Location, L.Ref, L.Comments, L.PullLive,
                               L.AttachQso, L.LogQso, L.SaveMeta})
            EXPECT_TRUE(meta.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        const QRect list(QPoint(0, 0), L.ListCard.size());
        for (const QRect& r : {L.ListBar, L.ListCount, L.Search, L.Folder, L.Export, L.Delete, L.Grid})
            EXPECT_TRUE(list.contains(r)) << r.x() << "," << r.y();
        EXPECT_LE(L.Search.right(), L.Folder.left());
        // In the low windows the comment box is what could run into the buttons below it, so their
        // order is checked for every size.
        EXPECT_LE(L.Comments.bottom(), L.PullLive.top());
    }
    // The designed places where the body is tall enough.
    const TBodyLayout tall = LayoutBody({1020, 760});
    // The comment box takes the spare height, 278 pixels less than the list card, while the save
    // button stays 36 pixels above the lower edge. Both end at x = 412, which leaves 12 of the 424
    // pixels as a margin.
    EXPECT_EQ(tall.Comments, QRect(12, 234, 400, tall.ListCard.height() - 278));
    EXPECT_EQ(tall.SaveMeta, QRect(277, tall.ListCard.height() - 36, 135, 30));
    // The 564 is the list width at a client width of 1020. Delete ends at 496 + 60 = 556, 8 pixels
    // before the card's edge, and the search box takes the width that the other controls leave.
    EXPECT_EQ(tall.Delete, QRect(564 - 68, 5, 60, 28));
    EXPECT_EQ(tall.Search, QRect(120, 5, 564 - 356, 28));
}

// The timeline keeps 4 pixels free at each side: (808 - 8) / 4 peaks gives a slot of 200, and bar
// 1 is centred at 206 + 4 + 300 = 510. Each bar is 0.68 of its slot wide.
TEST(RecorderWindowModel, ScopeBarsTakeTheirColourFromTheSegmentsAndTheLiveFlag)
{
    const QRectF T(206, 6, 808, 54);
    const std::vector<float> peaks{0.0F, 0.5F, 2.0F, 0.5F};
    // The segments meet at 1999 and 2000 ms. Four peaks over 4000 ms put bar 2 at exactly 2000, so
    // an error of one millisecond at the border would change its colour.
    const std::vector<TTxRxSegment> segs{{0, 1999, false}, {2000, 4000, true}};
    const std::vector<TScopeBar> bars = ScopeBars(T, peaks, segs, 4000, false);
    ASSERT_EQ(bars.size(), 4U);
    // The largest amplitude is (54 - 10) / 2 = 22. A silent peak is still drawn at 0.03 of that,
    // 0.66, and the peak of 2.0 is cut to 22 so that it stays inside the timeline.
    const double h = (54 - 10) / 2.0;
    EXPECT_DOUBLE_EQ(bars[0].Amplitude, 0.03 * h); // floor
    EXPECT_DOUBLE_EQ(bars[2].Amplitude, h);        // ceiling
    EXPECT_DOUBLE_EQ(bars[1].X, 206 + 4 + 1.5 * 200);
    EXPECT_DOUBLE_EQ(bars[1].Width, 0.68 * 200);
    EXPECT_FALSE(bars[1].IsTx); // t = 1000
    EXPECT_TRUE(bars[2].IsTx);  // t = 2000
    // Without segments the live flag decides, and each bar is TX except the first, whose peak is
    // zero.
    const std::vector<TScopeBar> live = ScopeBars(T, peaks, {}, 4000, true);
    EXPECT_FALSE(live[0].IsTx);
    EXPECT_TRUE(live[1].IsTx && live[2].IsTx && live[3].IsTx);
    // A timeline only 40 pixels wide yields no bars at all, so callers must expect an empty list
    // even when there are peaks.
    EXPECT_TRUE(ScopeBars(QRectF(0, 0, 40, 50), peaks, segs, 4000, false).empty());
    // With 2000 peaks a slot is 0.4 pixels and the bar would be 0.272 wide; the minimum of 1.2
    // keeps it visible.
    EXPECT_DOUBLE_EQ(ScopeBars(T, std::vector<float>(2000, 0.1F), {}, 1, false)[0].Width, 1.2);

    const TScopeGeometry g = ScopeGeometry(QRectF(0, 0, 972, 66));
    // The timeline starts at 206 and ends 8 pixels before the right edge, 206 + 758 = 964 of 972;
    // 6 pixels stay free above and below.
    EXPECT_EQ(g.Timeline, QRectF(206, 6, 758, 54));
    EXPECT_EQ(g.Column, QRectF(8, 6, 188, 54));
}

TEST(RecorderWindowModel, SeeksCaptionsAndFiveSecondSteps)
{
    const QRectF T(206, 6, 800, 54);
    TAudioLiveTelemetry t;
    t.State = arsPlaying;
    t.TotalDurationMs = 10000;
    t.ElapsedMs = 3000;
    // 606 is the middle of a timeline that runs from 206 to 1006, so the target is half of 10000
    // ms. A result of -1 means that there is nothing to seek to, and 0 is a valid target.
    EXPECT_EQ(SeekTargetMs(T, {606, 30}, t), 5000);
    EXPECT_EQ(SeekTargetMs(T, {206, 6}, t), 0);     // left and top edges inside
    EXPECT_EQ(SeekTargetMs(T, {1006, 30}, t), -1);  // right edge outside
    EXPECT_EQ(SeekTargetMs(T, {500, 60}, t), -1);   // bottom edge outside
    EXPECT_EQ(SeekTargetMs(T, {205.9, 30}, t), -1);
    // Steps stop at the ends: 3000 - 5000 gives 0, and below 7200 + 5000 gives the total of 10000.
    EXPECT_EQ(BackFiveMs(t), 0);
    EXPECT_EQ(ForwardFiveMs(t), 8000);
    t.ElapsedMs = 7200;
    EXPECT_EQ(BackFiveMs(t), 2200);
    EXPECT_EQ(ForwardFiveMs(t), 10000);
    // The play head uses the same 4 pixel margins as the bars: 7200 of 10000 ms is 0.72 of the
    // inner width of 792.
    EXPECT_DOUBLE_EQ(PlayHeadX(T, t), 206 + 4 + 0.72 * 792);
    EXPECT_EQ(ScopeCaption(t, true, QStringLiteral("a.wav"), QStringLiteral("00:10")),
              QStringLiteral("00:07.2 / 00:10.0  (Click waveform to seek)"));
    t.State = arsPaused;
    // Paused means a paused recording, so neither seeking nor a play head applies, and the caption
    // counts the recorded time. A negative position tells the caller to draw no head.
    EXPECT_EQ(SeekTargetMs(T, {606, 30}, t), -1);
    EXPECT_LT(PlayHeadX(T, t), 0);
    EXPECT_EQ(ScopeCaption(t, true, QStringLiteral("a.wav"), QStringLiteral("00:10")), QStringLiteral("REC 00:07.2"));
    t.State = arsIdle;
    EXPECT_EQ(ScopeCaption(t, false, QString(), QString()), QStringLiteral("RX (Cyan) / TX (Amber) Waveform Timeline"));
    EXPECT_EQ(ScopeCaption(t, true, QStringLiteral("a.wav"), QStringLiteral("00:10")), QStringLiteral("a.wav  \u2022  00:10"));
    // When idle, the 10000 ms still held in the telemetry is ignored in favour of the duration
    // passed in. Zero is raised to 1, so a division by the total cannot fail.
    EXPECT_EQ(ScopeTotalMs(t, 0), 1);
    EXPECT_EQ(PreBufferCaption(t), QStringLiteral("PRE-BUFFER: OFF (0s)"));
    t.PreBufferConfiguredSec = 30;
    t.PreBufferReadySec = 12.5; // half to even
    EXPECT_EQ(PreBufferCaption(t), QStringLiteral("PRE-BUFFER: 12s / 30s"));
}

TEST(RecorderWindowModel, MetadataFieldsReadBackAndAttachChoosesOnlyTheTypedCall)
{
    TAudioRecordingRecord base;
    base.Id = 4;
    base.Country = QStringLiteral("Freedonia");
    base.ContactTimeUTC = 45000.5;
    // A record with a country but no location of its own shows the country in the location field.
    EXPECT_EQ(MetaFieldsOf(base).Location, QStringLiteral("Freedonia"));
    // The frequency may be typed in MHz or kHz: "14.074" and "14074" both give 14074 kHz, and
    // unreadable text gives 0 and no band. A missing or impossible time, such as month 13, keeps
    // the 45000.5 of the base record, which is a day count with noon as its fraction.
    struct TCase
    {
        const char* Utc;
        const char* Freq;
        double KHz;
        TDateTime Time;
    } cases[] = {{"2024-05-12T14:30:05Z", "14.074", 14074, DayNumberFromDateTime(QDateTime(QDate(2024, 5, 12), QTime(14, 30, 5), Qt::UTC))},
                 {"2024-13-12 14:30", "14074", 14074, 45000.5},
                 {"", "abc", 0, 45000.5}};
    for (const TCase& c : cases)
    {
        TMetaFields f;
        f.Callsign = QStringLiteral(" q9x ");
        f.Utc = QLatin1String(c.Utc);
        f.Freq = QLatin1String(c.Freq);
        f.Grid = QStringLiteral("fn31");
        // The last argument is the current time, used only when the record has none. The country
        // is carried over from the base record, although these fields leave the location unset.
        const TAudioRecordingRecord r = ReadMetaFields(base, f, 50000);
        EXPECT_EQ(r.Callsign, QStringLiteral("Q9X"));
        EXPECT_DOUBLE_EQ(r.FrequencyKHz, c.KHz) << c.Freq;
        EXPECT_EQ(r.Band, c.KHz > 0 ? QStringLiteral("20m") : QString());
        // Times are fractions of a day, so the tolerance of 1e-6 is a little under a tenth of a
        // second.
        EXPECT_NEAR(r.ContactTimeUTC, c.Time, 1e-6) << c.Utc;
        EXPECT_EQ(r.Country, QStringLiteral("Freedonia"));
        EXPECT_EQ(r.GridSquare, QStringLiteral("FN31"));
    }
    TAudioRecordingRecord draft; // no time yet: now
    EXPECT_EQ(ReadMetaFields(draft, TMetaFields{}, 50000).ContactTimeUTC, 50000);
    EXPECT_EQ(BandForFrequencyText(QStringLiteral("7.074")), QStringLiteral("40m"));
    EXPECT_EQ(BandForFrequencyText(QStringLiteral("abc")), QString());

    QList<Model::ContactLog::TContactRecord> contacts;
    for (const char* call : {"Q9OTH", "Q9ZZZ/P", "q9zzz"})
    {
        Model::ContactLog::TContactRecord c;
        c.Callsign = QLatin1String(call);
        contacts << c;
    }
    // The whole call must match, without regard to case: "q9zzz" at index 2 is taken and "Q9ZZZ/P"
    // before it is passed over. A typed call without a match gives -1 instead of some other
    // contact; only an empty call falls back to the first entry.
    EXPECT_EQ(ChooseAttachContact(contacts, QStringLiteral("Q9ZZZ")), 2);
    EXPECT_EQ(ChooseAttachContact(contacts, QStringLiteral("Q9NONE")), -1);
    EXPECT_EQ(ChooseAttachContact(contacts, QString()), 0);
    EXPECT_EQ(ChooseAttachContact({}, QString()), -1);
}

TEST(RecorderWindowModel, GridTextsAndBadges)
{
    TAudioRecordingRecord r;
    // The flag comes first: without it the badge is UNLINKED. After that a contact id outranks a
    // recording id, and with neither the record is a live draft.
    EXPECT_EQ(LinkBadgeText(false, r), QStringLiteral("UNLINKED"));
    EXPECT_EQ(LinkBadgeText(true, r), QStringLiteral("LIVE DRAFT"));
    r.Id = 12;
    EXPECT_EQ(LinkBadgeText(true, r), QStringLiteral("REC #12 (NO QSO)"));
    r.ContactLogId = 7;
    EXPECT_EQ(LinkBadgeText(true, r), QStringLiteral("LINKED QSO #7"));
    r.FrequencyKHz = 14074;
    r.DurationMs = 83000;
    r.Comments = QStringLiteral(" a\r\nb\nc ");
    // Line breaks in the comment turn into single spaces, CR and LF together counting as one, so
    // the text stays on one row of the grid. The duration of 83000 ms becomes 01:23.
    const QStringList cells = GridCells(r);
    EXPECT_EQ(cells.at(1), QStringLiteral("(Unlogged)"));
    EXPECT_EQ(cells.at(2), QStringLiteral("14.0740")); // no band: trimmed
    EXPECT_EQ(cells.at(4), QStringLiteral("01:23"));
    EXPECT_EQ(cells.at(5), QStringLiteral("#7"));
    EXPECT_EQ(cells.at(6), QStringLiteral("a b c"));
    // The size is counted in units of 1024 * 1024 bytes: 1572864 / 1048576 = 1.5.
    EXPECT_EQ(CountText(3, 1572864), QStringLiteral("3 Recordings (1.5 MB)"));
}
