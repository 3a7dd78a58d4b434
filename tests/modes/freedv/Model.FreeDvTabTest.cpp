// The FreeDV tab's pure rules: list mappings, texts, the reporter filter, the
// waterfall palette and rows, the canvas and card geometry, the pill and meters,
// the grid's cell colours and the card layouts at the console's widths.
#include "Model.FreeDvTab.h"

#include <gtest/gtest.h>

using namespace Model::FreeDvTab;
using Model::FreeDV::TFreeDvTelemetry;

namespace {

// Builds a station from the fields the filter and the rows look at. The rest keep their defaults,
// so its frequency is unset.
TFreeDvReporterStation Station(const char* ASid, const char* ACall, const char* ABand, const char* AMode,
                               const char* AGrid = "", const char* AStatus = "")
{
    TFreeDvReporterStation s;
    s.Sid = QString::fromLatin1(ASid);
    s.Callsign = QString::fromLatin1(ACall);
    s.Band = QString::fromLatin1(ABand);
    s.Mode = QString::fromLatin1(AMode);
    s.GridSquare = QString::fromLatin1(AGrid);
    s.StatusMessage = QString::fromLatin1(AStatus);
    return s;
}

} // namespace

// Each level list is an even ladder: squelch from -6 dB in steps of 2, microphone gain from -12
// and transmit drive from -24 in steps of 3. An index is the distance from the lowest level
// divided by the step, so the item texts, the index functions and their inverses must change
// together.
TEST(FreeDvTabLists, ItemsAndLevelMappings)
{
    EXPECT_EQ(SquelchItems().first(), QStringLiteral("-6 dB"));
    // -6 + 3 x 2 = 0. Zero has no sign, while positive levels carry an explicit plus.
    EXPECT_EQ(SquelchItems().at(3), QStringLiteral("0 dB"));
    EXPECT_EQ(SquelchItems().at(4), QStringLiteral("+2 dB"));
    EXPECT_EQ(SquelchItems().last(), QStringLiteral("+12 dB"));
    EXPECT_EQ(MicGainItems().first(), QStringLiteral("Mic -12 dB"));
    EXPECT_EQ(MicGainItems().at(4), QStringLiteral("Mic 0 dB"));
    EXPECT_EQ(MicGainItems().last(), QStringLiteral("Mic +18 dB"));
    EXPECT_EQ(TxDriveItems().first(), QStringLiteral("TX -24 dB"));
    EXPECT_EQ(TxDriveItems().last(), QStringLiteral("TX 0 dB"));
    EXPECT_EQ(RepBandItems().size(), 11);
    EXPECT_EQ(CallFrequencyItems().at(2), QStringLiteral("7.077 MHz (40m RADE)"));

    struct TCase
    {
        // A double, because a stored level may lie between two items, such as -4.5.
        double Db;
        int Squelch, Mic, Tx;
    };
    // Halves go to the even item; values past either end take that end.
    const TCase cases[] = {
        {-2, 2, 3, 7},   // squelch (4/2)=2; mic 10/3=3.33; tx 22/3=7.33
        {-5, 0, 2, 6},   // squelch 0.5 -> 0; mic 7/3; tx 19/3
        {-3, 2, 3, 7},   // squelch 1.5 -> 2; mic 3; tx 7
        {-4.5, 1, 2, 6}, // mic 2.5 -> 2; tx 6.5 -> 6
        {-40, 0, 0, 0},
        {40, 9, 10, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SquelchIndexOfDb(c.Db), c.Squelch) << c.Db;
        EXPECT_EQ(MicGainIndexOfDb(c.Db), c.Mic) << c.Db;
        EXPECT_EQ(TxDriveIndexOfDb(c.Db), c.Tx) << c.Db;
    }
    EXPECT_EQ(SquelchDbOfIndex(2), -2);
    EXPECT_EQ(MicGainDbOfIndex(10), 18);
    EXPECT_EQ(TxDriveDbOfIndex(8), 0);
    // An index past the end takes the last item's level instead of reading outside the list.
    EXPECT_EQ(TxDriveDbOfIndex(99), 0);
    // Delays up to 3, 6 and 9 seconds take items 0, 1 and 2, and the longer ones tested take item
    // 3. The mapping loses detail: 30 seconds shows as item 3, and reading that item back gives
    // 12.
    const std::pair<int, int> vk[] = {{2, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2}, {9, 2}, {10, 3}, {30, 3}};
    for (auto [sec, item] : vk)
        EXPECT_EQ(VkDelayIndexOfSec(sec), item) << sec;
    EXPECT_EQ(VkDelaySecOfIndex(3), 12);

    // A device is found by trimmed text, ignoring case, and part of its name is enough. An empty
    // or unknown name selects item 0, the system default, so a device that was unplugged does not
    // leave the list without a choice.
    const QStringList devices = {QStringLiteral("Default System Input"), QStringLiteral("Radio Rx Card"),
                                 QStringLiteral("FreeDV Signal Sim (Demo QSO)")};
    EXPECT_EQ(SelectDeviceItem(devices, QStringLiteral(" signal sim ")), 2);
    EXPECT_EQ(SelectDeviceItem(devices, QStringLiteral("RADIO RX CARD")), 1);
    EXPECT_EQ(SelectDeviceItem(devices, QStringLiteral("gone")), 0);
    EXPECT_EQ(SelectDeviceItem(devices, QString()), 0);
    EXPECT_EQ(SelectBandFilterItem(RepBandItems(), QStringLiteral("active band")), 1);
    EXPECT_EQ(SelectBandFilterItem(RepBandItems(), QStringLiteral("40M")), 5);
    // "All" is the default that the settings store, and it has to lead to the first item.
    EXPECT_EQ(SelectBandFilterItem(RepBandItems(), QStringLiteral("All")), 0);
}

TEST(FreeDvTabTexts, LogLinesStatusAndRows)
{
    EXPECT_EQ(LogLine(QDateTime(QDate(2026, 3, 1), QTime(7, 5, 9), Qt::UTC), QStringLiteral("x")),
              QStringLiteral("[07:05:09] x"));
    // Frequencies come in as kHz and are shown as MHz with three decimals. A report of exactly
    // zero still gets a plus sign.
    EXPECT_EQ(DecodedLine(QStringLiteral("W1AW"), QStringLiteral("RADE EOO"), QStringLiteral("RADEV1"), 0, 14236),
              QStringLiteral("DECODED W1AW (RADE EOO)  |  Mode RADEV1  |  SNR +0.0 dB  |  14.236 MHz"));
    Model::FreeDV::TFreeDvRxLogEntry e;
    e.LoggedAtUTC = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 1), Qt::UTC);
    e.RemoteCallsign = QStringLiteral("K1ABC");
    e.FreeDvMode = QStringLiteral("700E");
    e.SnrDb = -3.25f;
    e.FrequencyKHz = 7177;
    // -3.25 is exact in a float, so this is a true half at one decimal and goes to the even digit,
    // -3.2.
    EXPECT_EQ(HistoryLine(e), QStringLiteral("[23:59:01 UTC] RX K1ABC  |  700E  |  SNR -3.2 dB  |  7.177 MHz"));
    EXPECT_EQ(StartedText(Model::FreeDV::fdvMode700D, Model::FreeDV::fdvPathAnalogSsb),
              QStringLiteral("Started FreeDV 700D (Analog SSB Pass-Through)."));
    // With the sideband lock the rig's own "AM" is ignored and the sideband follows the frequency,
    // by the amateur custom of lower sideband below 10 MHz. With the lock off the rig's mode is
    // shown as it is.
    EXPECT_EQ(DefaultQsoStatus(7177, Model::FreeDvRigLock::fdvRigLockSsb, QStringLiteral("AM")),
              QStringLiteral("7.177 MHz LSB | DIGITALVOICE/FREEDV"));
    EXPECT_EQ(DefaultQsoStatus(7177, Model::FreeDvRigLock::fdvRigLockOff, QStringLiteral("AM")),
              QStringLiteral("7.177 MHz AM | DIGITALVOICE/FREEDV"));
    // Unlike the status text, a tune to another station picks a sideband even with the lock off,
    // since no rig mode is passed in. The data lock gives the packet form of the same sideband.
    EXPECT_EQ(RigModeForStationQsy(7177, Model::FreeDvRigLock::fdvRigLockOff), QStringLiteral("LSB"));
    EXPECT_EQ(RigModeForStationQsy(14236, Model::FreeDvRigLock::fdvRigLockOff), QStringLiteral("USB"));
    EXPECT_EQ(RigModeForStationQsy(14236, Model::FreeDvRigLock::fdvRigLockData), QStringLiteral("PKTUSB"));
    EXPECT_EQ(HzOfKHz(14236.0), 14236000u);
    // 7177.0004 kHz is 7177000.4 Hz, and the fraction must not survive into the whole-hertz value.
    EXPECT_EQ(HzOfKHz(7177.0004), 7177000u);
    EXPECT_EQ(HzOfKHz(0), 0u);

    TFreeDvReporterStation s = Station("a", "K1ABC", "", "");
    s.Version = QStringLiteral("FreeDV 2.0");
    const QStringList row = ReporterRow(s);
    // The indexing below needs all eight cells, so a wrong count has to stop the test here.
    // Missing values show as "--", but a blank mode is shown as RADEV1.
    ASSERT_EQ(row.size(), 8);
    EXPECT_EQ(row[1], QStringLiteral("--"));
    EXPECT_EQ(row[2], QStringLiteral("--"));
    EXPECT_EQ(row[3], QStringLiteral("RADEV1"));
    EXPECT_EQ(row[7], QStringLiteral("FreeDV 2.0"));
    EXPECT_EQ(ReporterTitle(12), QStringLiteral("FREEDV REPORTER (12)"));
}

// Band and search must both match, and the stations found keep their order. An empty band or "All
// Bands" lets everything through, "Active Band" stands for the rig's band, and any other text is
// compared as a band name without regard to case.
TEST(FreeDvTabTexts, ReporterFilterByBandAndSearch)
{
    // Each search word in the cases can be found in a different field: "700" in the mode, "pota"
    // in the status, "io9" in the grid, "40M" in the band and "vk" in the callsign. Station 4 has
    // no band, so it appears only when no band is asked for.
    const std::vector<TFreeDvReporterStation> all = {
        Station("1", "K1ABC", "20m", "RADEV1", "FN42", "cq pota"), Station("2", "G4XYZ", "40m", "700E", "IO91"),
        Station("3", "VK2AAA", "20m", "700D", "QF56"), Station("4", "JA1ZZ", "", "1600")};
    struct TCase
    {
        const char* Band;
        // Matters only for "Active Band": the row asking for "20M" with the rig on 40m must still
        // give the 20m stations.
        const char* RigBand;
        const char* Search;
        std::vector<const char*> Sids;
    };
    const TCase cases[] = {
        {"All Bands", "20m", "", {"1", "2", "3", "4"}},
        {"", "20m", " ", {"1", "2", "3", "4"}},
        {"Active Band", "40m", "", {"2"}},
        {"active band", "20m", "", {"1", "3"}},
        {"20M", "40m", "", {"1", "3"}},
        {"All Bands", "", "700", {"2", "3"}},
        {"All Bands", "", "pota", {"1"}},
        {"All Bands", "", "io9", {"2"}},
        {"All Bands", "", "40M", {"2"}},
        {"20m", "", "vk", {"3"}},
        {"10m", "", "", {}},
    };
    for (const auto& c : cases) {
        const auto got = FilterStations(all, QString::fromLatin1(c.Band), QString::fromLatin1(c.RigBand),
                                        QString::fromLatin1(c.Search));
        std::vector<QString> sids;
        for (const auto& s : got)
            sids.push_back(s.Sid);
        std::vector<QString> want;
        for (const char* s : c.Sids)
            want.push_back(QString::fromLatin1(s));
        EXPECT_EQ(sids, want) << c.Band << " / " << c.Search;
    }
}

TEST(FreeDvTabWaterfall, PaletteAndRows)
{
    const TColorLut lut = BuildColorLut();
    EXPECT_EQ(lut[0], 0xFF070E1Au);
    EXPECT_EQ(lut[255], 0xFFFDE047u);
    // Entries are 0xAARRGGBB. One with a lower alpha would let the background show through the
    // waterfall.
    for (std::uint32_t c : lut)
        EXPECT_EQ(c >> 24, 0xFFu);
    // x = 64/255 lies past the first stop: green 0x34 + (0x91-0x34) * t.
    const double t = (64 / 255.0 - 0.25) / 0.30;
    // Here t is about 0.0033, so green is 52 + 93 x 0.0033 = 52.3, which rounds to 52. The entry
    // just past a stop shows that the right pair of stops is blended.
    EXPECT_EQ((lut[64] >> 8) & 0xFF, std::uint32_t(std::nearbyint(0x34 + (0x91 - 0x34) * t)));

    struct TLevel
    {
        float Db;
        int Entry;
    };
    // The range from -92 to -20 dB is spread over entries 0 to 255, and levels outside it take the
    // nearest end. -56 is the middle: 36 / 72 x 255 = 127.5, which rounds to 128.
    const TLevel levels[] = {{-120, 0}, {-92, 0}, {-56, 128}, {-20, 255}, {0, 255}};
    for (const auto& l : levels)
        EXPECT_EQ(LevelEntry(l.Db), l.Entry) << l.Db;

    TWaterfall w = BlankWaterfall(lut);
    // The bright row goes in first and the dark one second, so a push that added rows at the
    // bottom would swap the two checks below.
    PushWaterfallRow(w, std::vector<float>(196, -20.0f), lut);
    PushWaterfallRow(w, std::vector<float>(196, -92.0f), lut);
    EXPECT_EQ(w.At(0, 0), 0xFF070E1Au);
    EXPECT_EQ(w.At(1, 195), 0xFFFDE047u) << "the older row moved down";
    EXPECT_EQ(w.At(2, 5), lut[0]);
    PushWaterfallRow(w, {-56.0f}, lut); // one bin fills the row
    for (int i = 0; i < KWaterfallColumns; ++i)
        ASSERT_EQ(w.At(0, i), lut[128]) << i;
    // Three bins over 196 columns: column 97 rounds to bin 1 (0.995), 195 to bin 2.
    PushWaterfallRow(w, {-92.0f, -20.0f, -56.0f}, lut);
    // 48 x 2 / 195 = 0.49 still rounds to bin 0, so this is the last column of the first bin.
    EXPECT_EQ(w.At(0, 48), lut[0]);
    EXPECT_EQ(w.At(0, 97), lut[255]);
    EXPECT_EQ(w.At(0, 195), lut[128]);
    // A full copy of the pixels shows that an empty row neither scrolls the picture nor paints a
    // blank line.
    const auto before = w.Pixels;
    PushWaterfallRow(w, {}, lut);
    EXPECT_EQ(w.Pixels, before) << "an empty row changes nothing";
}

TEST(FreeDvTabCanvas, GeometryPassbandsAndTitle)
{
    // One pixel under 80 wide or 60 high is too small, and Drawn is then false. Callers have to
    // look at it before using the other fields.
    EXPECT_FALSE(SpectrumGeometry(QRectF(0, 0, 79, 200)).Drawn);
    EXPECT_FALSE(SpectrumGeometry(QRectF(0, 0, 400, 59)).Drawn);
    const QRectF panel(0, 0, 620, 130);
    const TSpectrumGeometry g = SpectrumGeometry(panel);
    ASSERT_TRUE(g.Drawn);
    EXPECT_DOUBLE_EQ(g.Y0, 26);
    EXPECT_DOUBLE_EQ(g.Hs, 46); // (130 - 30) x 0.46
    // The waterfall starts 2 below the spectrum, 26 + 46 + 2 = 74, and ends 2 above the bottom
    // edge, which leaves 130 - 74 - 2 = 54.
    EXPECT_DOUBLE_EQ(g.Yw, 74);
    EXPECT_DOUBLE_EQ(g.Hw, 54);
    const TSpectrumGeometry small = SpectrumGeometry(QRectF(0, 0, 100, 60));
    // 46 percent of the remaining 30 would be only 13.8, so the lower limits of 34 and 24 take
    // over.
    EXPECT_DOUBLE_EQ(small.Hs, 34);
    EXPECT_DOUBLE_EQ(small.Hw, 24);
    // The panel's width covers 100 to 3200 Hz evenly, so 1650 Hz falls in the middle.
    EXPECT_DOUBLE_EQ(SpectrumX(panel, 100), 0);
    EXPECT_DOUBLE_EQ(SpectrumX(panel, 3200), 620);
    EXPECT_DOUBLE_EQ(SpectrumX(panel, 1650), 310);
    // The trace runs from -95 dB at the spectrum's bottom, 26 + 46 = 72, to -20 dB four pixels
    // below its top. Stronger levels stay on that upper line and do not run into the title.
    EXPECT_DOUBLE_EQ(TraceY(g, -95), 72);
    EXPECT_DOUBLE_EQ(TraceY(g, -20), 30);
    EXPECT_DOUBLE_EQ(TraceY(g, 10), 30);

    using namespace Model::FreeDV;
    struct TBand
    {
        TFreeDvMode Mode;
        TFreeDvAudioPath Path;
        double Lo, Hi;
        const char* Title;
    };
    // The analog path overrides the mode, in the passband as well as in the title: 700E widens
    // from 900-2100 to 300-2700 Hz. The title has to name the same limits that Passband returns.
    const TBand bands[] = {
        {fdvModeRadeV1, fdvPathDigital, 750, 2250, "OFDM SPECTRUM + WATERFALL  |  RADE V1  (750-2250 Hz)"},
        {fdvMode1600, fdvPathDigital, 750, 2250, "OFDM SPECTRUM + WATERFALL  |  1600  (750-2250 Hz)"},
        {fdvMode700D, fdvPathDigital, 900, 2100, "OFDM SPECTRUM + WATERFALL  |  700D  (900-2100 Hz)"},
        {fdvMode700E, fdvPathDigital, 900, 2100, "OFDM SPECTRUM + WATERFALL  |  700E  (900-2100 Hz)"},
        {fdvMode700E, fdvPathAnalogSsb, 300, 2700, "OFDM SPECTRUM + WATERFALL  |  ANALOG SSB  (300-2700 Hz)"},
    };
    for (const auto& b : bands) {
        const TPassband p = Passband(b.Mode, b.Path);
        EXPECT_EQ(p.Lo, b.Lo);
        EXPECT_EQ(p.Hi, b.Hi);
        EXPECT_EQ(SpectrumTitle(b.Mode, b.Path), QString::fromLatin1(b.Title));
    }
    // Centre of 750..2250 at 1500 Hz; +310 Hz is a tenth of the panel further.
    EXPECT_DOUBLE_EQ(OffsetMarkX(panel, {750, 2250}, 310), SpectrumX(panel, 1500) + 62);
}

// The rules are tried from top to bottom and the first that fits decides. The rows leave
// lower-ranked flags set, so a changed order shows up: the first one has every other flag on and
// must still say that the modem is stopped.
TEST(FreeDvTabStatsCard, PillRulesInOrder)
{
    using Model::Theme::skInfo;
    using Model::Theme::skSuccess;
    using Model::Theme::skWarning;
    struct TCase
    {
        bool Running, Tx, Keyer, Analog, Sync;
        TPillColors Colors;
        Model::Theme::TStatusKind Kind;
        const char* Text;
    };
    const TCase cases[] = {
        {false, true, true, true, true, TPillColors::Neutral, skInfo, "MODEM STOPPED"},
        {true, true, true, true, true, TPillColors::Status, skWarning, "TX VOICE KEYER"},
        {true, true, false, true, true, TPillColors::Status, skWarning, "TX ON AIR"},
        {true, false, false, true, true, TPillColors::Status, skInfo, "ANALOG SSB BYPASS"},
        {true, false, false, false, true, TPillColors::Status, skSuccess, "SYNC LOCKED  700E"},
        {true, false, false, false, false, TPillColors::NeutralLabelText, skInfo, "SEARCHING SYNC..."},
    };
    for (const auto& c : cases) {
        TFreeDvTelemetry t;
        t.ModemRunning = c.Running;
        t.Transmitting = c.Tx;
        t.VoiceKeyerActive = c.Keyer;
        t.AudioPath = c.Analog ? Model::FreeDV::fdvPathAnalogSsb : Model::FreeDV::fdvPathDigital;
        t.SyncLocked = c.Sync;
        t.Mode = Model::FreeDV::fdvMode700E;
        const TStatsPill p = StatsPill(t);
        EXPECT_EQ(p.Text, QString::fromLatin1(c.Text));
        EXPECT_EQ(p.Colors, c.Colors) << c.Text;
        // The neutral pills do not take their colours from Kind, so the skInfo in those rows is
        // only a filler and is not compared.
        if (c.Colors == TPillColors::Status) {
            EXPECT_EQ(p.Kind, c.Kind) << c.Text;
        }
    }
}

// The bars share two scales. The SNR bar and the squelch mark run from -10 to 30 dB, so 4 dB fills
// 14 / 40 = 0.35. The three level bars run from -60 to 0 dB, so -30.5 fills 29.5 / 60.
TEST(FreeDvTabStatsCard, MetersGeometryAndFooter)
{
    TFreeDvTelemetry t;
    t.SnrDb = 4;
    t.SyncLocked = true;
    t.RxLevelDbFs = -75;
    t.MicLevelDbFs = -3;
    t.MicClipping = true;
    t.TxLevelDbFs = -30.5f;
    auto m = StatsMeters(t);
    EXPECT_EQ(m[0].Label, QStringLiteral("SNR"));
    EXPECT_DOUBLE_EQ(m[0].Fraction, 0.35);
    EXPECT_EQ(m[0].Color, 0xFF10B981u);
    EXPECT_EQ(m[0].Value, QStringLiteral("+4.0 dB"));
    EXPECT_DOUBLE_EQ(m[1].Fraction, 0);
    // For level meters the text is limited together with the bar: -75 reads as -60.
    EXPECT_EQ(m[1].Value, QStringLiteral("-60 dB"));
    // Clipping takes over both the colour and the text, whatever the level is; once the flag is
    // off, -3 dB is shown again.
    EXPECT_EQ(m[2].Color, 0xFFEF4444u);
    EXPECT_EQ(m[2].Value, QStringLiteral("CLIP!"));
    EXPECT_DOUBLE_EQ(m[3].Fraction, 29.5 / 60);
    EXPECT_EQ(m[3].Value, QStringLiteral("-30 dB")); // -30.5 to even
    t.SyncLocked = false;
    t.MicClipping = false;
    t.SnrDb = -12;
    m = StatsMeters(t);
    EXPECT_EQ(m[0].Color, 0xFF38BDF8u);
    EXPECT_DOUBLE_EQ(m[0].Fraction, 0);
    // The SNR text keeps the true value although its bar is already empty, unlike the level
    // meters.
    EXPECT_EQ(m[0].Value, QStringLiteral("-12.0 dB"));
    EXPECT_EQ(m[2].Color, 0xFF10B981u);
    EXPECT_EQ(m[2].Value, QStringLiteral("-3 dB"));

    const TStatsGeometry g = StatsGeometry(QRectF(0, 0, 320, 128));
    EXPECT_EQ(g.Pill, QRectF(10, 6, 230, 24));
    EXPECT_DOUBLE_EQ(g.Xb, 48);
    EXPECT_DOUBLE_EQ(g.Wb, 182);
    EXPECT_DOUBLE_EQ(g.RowY[3], 98);
    // A card 150 wide would leave only 12 for the bars, so the minimum of 80 applies.
    EXPECT_DOUBLE_EQ(StatsGeometry(QRectF(0, 0, 150, 128)).Wb, 80);
    // The mark uses the SNR scale, so it can be read against the bar: -2 lies 8 / 40 = 0.2 along
    // it. Values off the scale stop at the bar's end.
    EXPECT_DOUBLE_EQ(SquelchMarkX(g, -2), 48 + 182 * 0.2);
    EXPECT_DOUBLE_EQ(SquelchMarkX(g, 40), 48 + 182);

    // Offset and report round halves to even: 12.5 gives +12 and -1.25 gives -1.2. An offset that
    // rounds to zero loses its sign, and without a received callsign the footer shows "--".
    EXPECT_EQ(StatsFooter(12.5, false, {}, 0), QStringLiteral("Offset +12 Hz  |  EOO/RX: --"));
    EXPECT_EQ(StatsFooter(-7.6, true, QStringLiteral("W1AW"), -1.25),
              QStringLiteral("Offset -8 Hz  |  EOO/RX: W1AW (-1.2 dB)"));
    EXPECT_EQ(StatsFooter(0.4, true, QStringLiteral("W1AW"), 3), QStringLiteral("Offset 0 Hz  |  EOO/RX: W1AW (+3.0 dB)"));
}

TEST(FreeDvTabGrid, CellColoursAndStatusWidth)
{
    for (bool dark : {false, true}) {
        const auto P = Model::Theme::GetThemePalette(dark);
        // The arguments after the theme are row, column, focused and transmitting. Row 0 is the
        // header; below it, odd rows use the card colour and even rows the subtle one.
        const TCellStyle header = ReporterCellStyle(dark, 0, 3, false, false);
        EXPECT_EQ(header.Fill, P.SubtleSurface);
        EXPECT_EQ(header.Border, P.DividerLine);
        EXPECT_EQ(header.Text, P.AccentText);
        EXPECT_TRUE(header.Bold);
        EXPECT_EQ(ReporterCellStyle(dark, 1, 2, false, false).Fill, P.CardBackground);
        EXPECT_EQ(ReporterCellStyle(dark, 2, 2, false, false).Fill, P.SubtleSurface);
        const TCellStyle call = ReporterCellStyle(dark, 1, 0, false, false);
        EXPECT_EQ(call.Text, P.AccentText);
        EXPECT_TRUE(call.Bold);
        // Transmitting tints the whole row, but only the state column also gets amber bold text.
        // Any other column keeps its normal text and border.
        const TCellStyle plain = ReporterCellStyle(dark, 1, 5, false, true);
        EXPECT_EQ(plain.Text, P.PrimaryText);
        EXPECT_FALSE(plain.Bold);
        EXPECT_EQ(plain.Fill, dark ? 0xFF31220Eu : 0xFFFEF3C7u);
        EXPECT_EQ(plain.Border, P.DividerLine);
        const TCellStyle state = ReporterCellStyle(dark, 2, KStateColumn, false, true);
        EXPECT_EQ(state.Text, dark ? 0xFFFBBF24u : 0xFFB45309u);
        EXPECT_TRUE(state.Bold);
        // Focus wins over the transmitting fill; the amber state text stays.
        const TCellStyle focused = ReporterCellStyle(dark, 2, KStateColumn, true, true);
        EXPECT_EQ(focused.Fill, dark ? 0xFF1E3A5Fu : 0xFFDBEAFEu);
        EXPECT_EQ(focused.Border, P.PrimaryButtonFill);
        EXPECT_EQ(focused.Text, state.Text);
        EXPECT_EQ(ReporterCellStyle(dark, 1, KStateColumn, false, false).Text, P.PrimaryText);
    }
    // The status column takes up spare room: 200 pixels more in total make it 80 wider.
    EXPECT_EQ(StatusColumnWidth(400), 98);
    EXPECT_EQ(StatusColumnWidth(600), 178);
}

namespace {

// Every rectangle of a row starts after the one before it and the last ends
// inside the container.
void ExpectRowInside(const std::vector<TRect>& ARow, int AWidth, const char* AWhat)
{
    // Neighbours may touch but not overlap. Rectangles must be passed from left to right, and the
    // row must not be empty because of back() below.
    for (std::size_t i = 1; i < ARow.size(); ++i)
        EXPECT_GE(ARow[i].X, ARow[i - 1].X + ARow[i - 1].W) << AWhat << " item " << i;
    EXPECT_LE(ARow.back().X + ARow.back().W, AWidth) << AWhat;
}

} // namespace

TEST(FreeDvTabLayout, ToolbarRowsAtTheConsoleWidths)
{
    // The console's design width gives the toolbar 1100 pixels, the minimum 1080.
    const TToolbarLayout d = ToolbarLayout(1100);
    // The extra parentheses stop the preprocessor from taking the commas inside the braces as
    // separate macro arguments.
    EXPECT_EQ(d.StartStop, (TRect{10, 8, 114, 32}));
    EXPECT_EQ(d.LblMode, (TRect{130, 12, 36, 24}));
    EXPECT_EQ(d.Mode, (TRect{168, 8, 126, 32}));
    EXPECT_EQ(d.Path, (TRect{298, 8, 112, 32}));
    EXPECT_EQ(d.LblRxIn, (TRect{416, 12, 34, 24}));
    EXPECT_EQ(d.RxIn.X, 452);
    // (1100 - 680) / 2 = 210 would end the lock list at 1118, past the edge:
    // both device lists give 14 each.
    EXPECT_EQ(d.RxIn.W, 196);
    EXPECT_EQ(d.TxOut.W, 196);
    // The lock list ends at 986 + 104 = 1090, ten pixels from the edge. The overrun of 1118 - 1090
    // = 28 is what the two device lists shared.
    EXPECT_EQ(d.RigLock, (TRect{986, 8, 104, 32}));
    // Row 2 fits as the formula gives it: d2 = 166.
    EXPECT_EQ(d.SpkOut, (TRect{38, 48, 166, 32}));
    EXPECT_EQ(d.LblMicIn.X, 210);
    EXPECT_EQ(d.MicIn, (TRect{238, 48, 166, 32}));
    EXPECT_EQ(d.PttMethod.X, 440);
    EXPECT_EQ(d.ComPort.X, 540);
    EXPECT_EQ(d.Squelch, (TRect{622, 52, 50, 24}));
    EXPECT_EQ(d.UdpLog, (TRect{990, 52, 102, 24}));
    for (int w : {1100, 1080, 920, 860}) {
        const TToolbarLayout l = ToolbarLayout(w);
        // Below 920 the toolbar is laid out as if it were 920 wide, so at 860 the rows may end
        // past the real width but not past this floor.
        const int floor = std::max(920, w);
        ExpectRowInside({l.StartStop, l.LblMode, l.Mode, l.Path, l.LblRxIn, l.RxIn, l.LblTxOut, l.TxOut, l.ScanAudio,
                         l.LblRigLock, l.RigLock},
                        floor, "row 1");
        ExpectRowInside({l.LblSpkOut, l.SpkOut, l.LblMicIn, l.MicIn, l.LblPtt, l.PttMethod, l.ComPort, l.Squelch,
                         l.SquelchDb, l.LblGains, l.MicGain, l.TxDrive, l.UdpLog},
                        floor, "row 2");
    }
    EXPECT_EQ(ToolbarLayout(860).RigLock, ToolbarLayout(920).RigLock) << "920 is the floor";
    // Half of 1600 - 680 would be 460, so 230 is an upper limit. Without it the device lists would
    // swallow a wide toolbar.
    EXPECT_EQ(ToolbarLayout(1600).RxIn.W, 230);
    EXPECT_EQ(ToolbarLayout(1600).SpkOut.W, 198);
}

TEST(FreeDvTabLayout, CardsAtTheirWidthsAndFloors)
{
    EXPECT_EQ(CanvasLayout(700).CallFreq, (TRect{470, 1, 170, 24}));
    EXPECT_EQ(CanvasLayout(700).CallQsy, (TRect{644, 2, 50, 22}));
    // The list sits 230 from the right edge: 700 gives 470, and a width of 200 counts as 320 and
    // gives 90.
    EXPECT_EQ(CanvasLayout(200).CallFreq.X, 90) << "320 floor";
    EXPECT_EQ(ReSyncRect(320), (TRect{248, 6, 64, 24}));
    // The button starts 72 from the right edge, and 168 means that a width of 240 was used in
    // place of 100.
    EXPECT_EQ(ReSyncRect(100), (TRect{168, 6, 64, 24}));

    const TConsoleHeaderLayout h = ConsoleHeaderLayout(600);
    EXPECT_EQ(h.RxTitle, (TRect{10, 6, 400, 24}));
    EXPECT_EQ(h.StageLastCall, (TRect{414, 4, 112, 28}));
    EXPECT_EQ(h.ClearRxLog, (TRect{532, 4, 60, 28}));
    // The title would shrink by the full 300 pixels, from 400 to 100, if no lower limit held it at
    // 220.
    EXPECT_EQ(ConsoleHeaderLayout(300).RxTitle.W, 220);

    const TTxDeckLayout t = TxDeckLayout(600);
    EXPECT_EQ(t.Ptt, (TRect{8, 6, 128, 32}));
    EXPECT_EQ(t.Vox, (TRect{142, 10, 72, 24}));
    EXPECT_EQ(t.VoiceKeyer, (TRect{218, 6, 114, 32}));
    EXPECT_EQ(t.PickWav, (TRect{336, 6, 56, 32}));
    EXPECT_EQ(t.VkDelay, (TRect{396, 6, 88, 32}));
    EXPECT_EQ(t.VkFile, (TRect{490, 10, 102, 24}));
    EXPECT_EQ(t.LblBeacon, (TRect{8, 48, 78, 24}));
    EXPECT_EQ(t.BeaconText, (TRect{88, 44, 438, 30}));
    EXPECT_EQ(t.ApplyBeacon, (TRect{532, 44, 60, 30}));
    // The file name takes what is left to the right of the delay list, 600 - 498 = 102. At 400
    // that would be negative, so it stays 60 wide.
    EXPECT_EQ(TxDeckLayout(400).VkFile.W, 60);

    const TRepHeaderLayout r = RepHeaderLayout(420);
    EXPECT_EQ(r.Title, (TRect{10, 7, 196, 22}));
    EXPECT_EQ(r.Role, (TRect{210, 5, 110, 28}));
    EXPECT_EQ(r.Connect, (TRect{326, 5, 86, 28}));
    EXPECT_EQ(r.Band, (TRect{8, 38, 96, 28}));
    // m = (420 - 164) x 0.45 = 115.2 -> 115
    EXPECT_EQ(r.Search, (TRect{108, 38, 141, 28}));
    EXPECT_EQ(r.Msg, (TRect{253, 38, 115, 28}));
    EXPECT_EQ(r.MsgSet, (TRect{372, 38, 40, 28}));
    EXPECT_EQ(RepHeaderLayout(300).Connect.X, 246) << "340 floor";
    // 45 percent of 680 - 164 would be 232, so the message box is held at 180 and the search box
    // gains the difference.
    EXPECT_EQ(RepHeaderLayout(680).Msg.W, 180);

    const TRepFooterLayout f = RepFooterLayout(420);
    EXPECT_EQ(f.Qsy, (TRect{8, 5, 108, 30}));
    EXPECT_EQ(f.ReqQsy, (TRect{120, 5, 82, 30}));
    EXPECT_EQ(f.ToLog, (TRect{206, 5, 76, 30}));
    EXPECT_EQ(f.Status, (TRect{288, 9, 126, 22}));

    // Every field keeps its place at these widths, and only the status text stretches: 1100 leaves
    // 164, 1080 leaves 144, and at 860 the minimum of 120 applies.
    for (int w : {1100, 1080, 860}) {
        const TQuickLogLayout q = QuickLogLayout(w);
        EXPECT_EQ(q.Hdr, (TRect{10, 13, 82, 24}));
        EXPECT_EQ(q.Call, (TRect{96, 9, 94, 32}));
        EXPECT_EQ(q.Lookup.X, 194);
        EXPECT_EQ(q.RstS.X, 258);
        EXPECT_EQ(q.RstR.X, 304);
        EXPECT_EQ(q.Name.X, 352);
        EXPECT_EQ(q.Qth.X, 444);
        EXPECT_EQ(q.Grid.X, 542);
        EXPECT_EQ(q.Notes, (TRect{610, 9, 76, 32}));
        EXPECT_EQ(q.IncSnr, (TRect{692, 13, 88, 24}));
        EXPECT_EQ(q.LogQso.X, 784);
        EXPECT_EQ(q.Clear.X, 870);
        EXPECT_EQ(q.Status.X, 928);
        EXPECT_EQ(q.Status.W, std::max(120, std::max(860, w) - 936));
    }
    // On a wide bar the notes field grows as well, from 76 at the console's widths to 322 here.
    EXPECT_EQ(QuickLogLayout(1400).Notes.W, 322);
    // The stored panel width may be anything from 300 to 720, but the card itself is held between
    // 320 and 680, and a fraction of a pixel is dropped.
    EXPECT_EQ(ReporterCardWidth(300), 320);
    EXPECT_EQ(ReporterCardWidth(720), 680);
    EXPECT_EQ(ReporterCardWidth(420.5), 420);
}
