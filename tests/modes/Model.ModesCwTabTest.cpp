/*
 * Checks the helpers behind the CW tab: list lookups and item texts, tuning steps, the transcript,
 * header and history texts, display geometry and colours, and card layouts. Most tests compare the
 * result of one call with a fixed value or a table row. The transcript tests differ, since
 * AppendTranscript changes a TTranscript in place and each line depends on the appends before it.
 * Several tests run a helper against its inverse or its neighbour, such as item index to serial
 * lines and back, or a click position to a pitch.
 */
#include "Model.ModesCwTab.h"

#include <gtest/gtest.h>

using namespace Model::ModesCwTab;
using namespace Model::ModesCW;

namespace {

TEST(CwTabLists, NearestItemTiesGoToTheLowerEntry)
{
    // Expected is an index into the table, not a value; the notes beside the rows give the value
    // found there. Values outside a list take its nearest end, so 100 Hz gives entry 0.
    struct
    {
        const std::vector<int>* Table;
        double Value;
        int Expected;
    } const cases[] = {
        {&KPitchValues, 730, 6},  // 750 Hz
        {&KPitchValues, 675, 4},  // 650 Hz (tie with 700)
        {&KPitchValues, 850, 7},  // 800 Hz (tie with 900)
        {&KPitchValues, 100, 0},  // below the list
        {&KWpmValues, 24, 7},     // 25 WPM
        {&KWpmValues, 45, 12},    // the top
        {&KManualThresholdValues, 50, 2}, // 45 % (tie 45/55)
        {&KFarnsworthValues, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestValueIndex(*c.Table, c.Value), c.Expected) << c.Value;
    // An empty list has no nearest entry, and -1 says so; a caller must test for it before
    // indexing.
    EXPECT_EQ(NearestValueIndex({}, 5), -1);
}

TEST(CwTabLists, ItemTextsAndSelectionByText)
{
    // The dB figure is percent * 0.8 - 80, rounded: 45 % gives -44, and 32 % gives -54.4, shown as
    // -54.
    EXPECT_EQ(ThresholdItems(true),
              QStringList({"Thr 20% (-64 dB)", "Thr 32% (-54 dB)", "Thr 45% (-44 dB)", "Thr 55% (-36 dB)",
                           "Thr 65% (-28 dB)", "Thr 75% (-20 dB)", "Thr 85% (-12 dB)"}));
    EXPECT_EQ(ThresholdItems(false).at(1), "Auto +8 dB (Normal)");
    EXPECT_EQ(GainItems(), QStringList({"-6 dB", "0 dB", "+6 dB", "+12 dB", "+18 dB", "+24 dB"}));
    EXPECT_EQ(ToneVolItems().front(), "Mute");
    EXPECT_EQ(FarnsworthItems(), QStringList({"Spacing: Standard", "Farnsworth 10 WPM", "Farnsworth 13 WPM",
                                              "Farnsworth 15 WPM", "Farnsworth 18 WPM"}));
    const QStringList ports{"CORRIX (Shared Port)", "/dev/ttyUSB0", "/dev/ttyACM1"};
    // An empty text selects the first entry. Otherwise blanks around the text and letter case do
    // not count, and a part of an entry is enough, as "ttyUSB" shows.
    EXPECT_EQ(SelectItemByText(ports, ""), 0);
    EXPECT_EQ(SelectItemByText(ports, " /DEV/ttyacm1 "), 2);
    EXPECT_EQ(SelectItemByText(ports, "ttyUSB"), 1);
    EXPECT_EQ(SelectItemByText(ports, "/dev/ttyS9"), 0) << "a port no entry contains selects the first again";
    EXPECT_EQ(SelectItemByText({}, "x"), -1);
}

TEST(CwTabLists, SerialLinePairsBothWays)
{
    // The position in this array is the item index, so reordering the items would change what a
    // chosen index means.
    const std::pair<TCwSerialLine, TCwSerialLine> pairs[] = {
        {cslDtr, cslNone}, {cslDtr, cslRts}, {cslRts, cslNone}, {cslRts, cslDtr}};
    for (int i = 0; i < 4; ++i) {
        TCwSerialLine key, ptt;
        SerialLinesOfItem(i, key, ptt);
        EXPECT_EQ(std::make_pair(key, ptt), pairs[i]) << i;
        EXPECT_EQ(SerialLineItemOf(key, ptt), i);
    }
    // Both lines set to none is not among the four items and falls back to the first.
    EXPECT_EQ(SerialLineItemOf(cslNone, cslNone), 0);
    EXPECT_EQ(SerialLineItems().at(3), "CW=RTS | PTT=DTR");
}

TEST(CwTabTuning, SyncWpmAndZeroBeat)
{
    EXPECT_EQ(SyncedTxWpm(23.6), 24);
    // The synced speed need not be in the list: 23.6 rounds to 24, and the nearest list entry is
    // 25.
    EXPECT_EQ(KWpmValues[std::size_t(NearestValueIndex(KWpmValues, SyncedTxWpm(23.6)))], 25);
    // The synced speed is held between 8 and 45 WPM, whatever was received.
    EXPECT_EQ(SyncedTxWpm(50), 45);
    EXPECT_EQ(SyncedTxWpm(3), 8);
    // An offset of 1 Hz counts as on frequency; 2 Hz already asks for a correction.
    EXPECT_FALSE(ZeroBeatIsNeeded(651, 650));
    EXPECT_TRUE(ZeroBeatIsNeeded(652, 650));
    struct
    {
        const char* Mode;
        std::int64_t Step;
    } const cases[] = {{"CW", 50}, {"USB", 50}, {"CWR", -50}, {"CW-R", -50}, {"cwl", -50}, {"LSB", -50}};
    // The signal is 50 Hz above the target, so the rig moves up by 50, or down by 50 in the
    // reversed CW modes and LSB. Letter case of the mode does not matter, as "cwl" shows.
    for (const auto& c : cases)
        EXPECT_EQ(ZeroBeatRigStep(700, 650, QString::fromLatin1(c.Mode)), c.Step) << c.Mode;
}

TEST(CwTabTranscript, ReceiveAndTransmitLines)
{
    TTranscript t;
    EXPECT_FALSE(AppendTranscript(t, " ", false)) << "a first blank is dropped";
    EXPECT_TRUE(t.Lines.isEmpty());
    EXPECT_TRUE(AppendTranscript(t, "CQ", false)) << "the first text starts the session";
    EXPECT_EQ(t.Lines, QStringList{"CQ"});
    // The blank is kept now that the line has text, and it separates CQ from the DE that follows.
    AppendTranscript(t, " ", false);
    AppendTranscript(t, "DE ", false);
    AppendTranscript(t, "TEST", true);
    EXPECT_EQ(t.Lines, QStringList({"CQ DE", "[TX: TEST]"})) << "transmit text trims the receive line";
    AppendTranscript(t, "E", false);
    EXPECT_EQ(t.Lines, QStringList({"CQ DE", "[TX: TEST]", "E"})) << "receive text closes the TX line";

    // Live words collect in one TX line; a closed TX line starts another.
    TTranscript live;
    AppendTranscript(live, "CQ ", true);
    AppendTranscript(live, "DE ", true);
    EXPECT_EQ(live.Lines, QStringList{"[TX: CQ DE ]"});
    // Closes the line by hand, so the next transmit text has to start a new one instead of joining
    // "CQ DE".
    live.TxLineOpen = false;
    AppendTranscript(live, "K", true);
    EXPECT_EQ(live.Lines, QStringList({"[TX: CQ DE ]", "[TX: K]"}));
}

TEST(CwTabTranscript, ReceiveLinesWrapAtAWordGapPast96)
{
    TTranscript t;
    // 95 characters leave the line under the limit and "AB" takes it to 97. The break waits for
    // the next blank, which is dropped and leaves an empty line open for the K.
    AppendTranscript(t, QString(95, 'X'), false);
    AppendTranscript(t, "AB", false);
    ASSERT_EQ(t.Lines.size(), 1);
    EXPECT_EQ(t.Lines.last().size(), 97) << "text is never cut inside a word";
    AppendTranscript(t, " ", false);
    EXPECT_EQ(t.Lines, QStringList({QString(95, 'X') + "AB", QString()}));
    EXPECT_TRUE(t.RxLineOpen);
    AppendTranscript(t, "K", false);
    EXPECT_EQ(t.Lines.last(), "K");
}

TEST(CwTabTexts, HeaderStatusHistoryAndNotes)
{
    EXPECT_EQ(TranscriptTitle(14060, "20m", "CW", 0), QString::fromUtf8("LIVE CW TRANSCRIPT  —  14060.000 kHz (20m CW)"));
    // Session number 0 adds no suffix, any other saved session is named at the end. The title
    // shows three decimals of the frequency, the idle status below only two.
    EXPECT_EQ(TranscriptTitle(7030.5, "40m", "CWR", 12),
              QString::fromUtf8("LIVE CW TRANSCRIPT  —  7030.500 kHz (40m CWR)  |  Saved Session #12"));
    TCwSignalTelemetry t;
    EXPECT_EQ(TxQueueStatus(t, 20), "TX Ready (20 WPM)");
    t.Transmitting = true;
    t.TxPendingChars = 7;
    EXPECT_EQ(TxQueueStatus(t, 25), "TX ACTIVE (25 WPM)  |  7 pending");
    EXPECT_EQ(IdleQsoStatus(14060, "20m"), "14060.00 kHz 20m CW");

    TCwConversationRecord r;
    r.SavedAtUTC = QDateTime(QDate(2024, 3, 9), QTime(17, 5), Qt::UTC);
    // Exact halves round to even here too: 14060.25 shows as 14060.2 and 22.5 WPM as 22.
    r.FrequencyKHz = 14060.25;
    r.Band = "20m";
    r.RxWpm = 22.5;
    r.TxWpm = 20;
    r.Title = QString(70, 'T');
    QStringList row = HistoryRow(r);
    EXPECT_EQ(row.at(1), "--");
    EXPECT_EQ(row.at(2), "14060.2 20m");
    EXPECT_EQ(row.at(3), "22/20");
    // A title over 64 characters is cut to 61 plus three dots, so the cell again holds 64.
    EXPECT_EQ(row.at(4), QString(61, 'T') + "...");
    r.Title = QString(64, 'T');
    // A frequency of 0 means none is known, and the cell shows the band alone.
    r.FrequencyKHz = 0;
    row = HistoryRow(r);
    EXPECT_EQ(row.at(4), QString(64, 'T')) << "exactly 64 characters show whole";
    EXPECT_EQ(row.at(2), "20m");
    // Each line break becomes one blank, and the pair of carriage return and line feed counts as a
    // single break.
    r.Title = "two\r\nlines\nhere";
    EXPECT_EQ(HistoryRow(r).at(4), "two lines here");

    // The name takes date and time from SavedAtUTC, and "Session" stands where a callsign would
    // go.
    EXPECT_EQ(SuggestedExportName(r), "CW_Session_20240309_1705.txt");
    r.Callsign = "Q9ZZZ";
    EXPECT_EQ(SuggestedExportName(r), "CW_Q9ZZZ_20240309_1705.txt");

    // With the line break turned into one blank the transcript has 320 + 1 + 178 = 499 characters.
    // The last 180 are the 178 Bs, the blank and one A.
    const QString transcript = QString(320, 'A') + "\r\n" + QString(178, 'B');
    const QString tail = "A " + QString(178, 'B');
    ASSERT_EQ(tail.size(), 180);
    EXPECT_EQ(NotesWithSnippet("POTA K-1234", transcript, true), "POTA K-1234 | CW: " + tail);
    // A blank note gets no " | " before the snippet.
    EXPECT_EQ(NotesWithSnippet("  ", transcript, true), "CW: " + tail);
    EXPECT_EQ(NotesWithSnippet(" note ", transcript, false), "note");
    // A blank transcript adds nothing, even when the snippet is asked for.
    EXPECT_EQ(NotesWithSnippet("note", "   ", true), "note");
}

TEST(CwTabDisplays, SpectrumAxisClicksAndGeometry)
{
    // The axis runs from 34 px to 8 px before the right edge, so 342 px of panel leave 300 px for
    // 200 to 1500 Hz.
    const QRectF panel(0, 0, 342, 150);
    EXPECT_DOUBLE_EQ(SpectrumX(panel, 200), 34);
    EXPECT_DOUBLE_EQ(SpectrumX(panel, 1500), 334);
    EXPECT_DOUBLE_EQ(SpectrumX(panel, 100), 34) << "clamped";
    struct
    {
        // The middle of the axis, x 184, is 850 Hz. The left end means 200 Hz, but a clicked pitch
        // is held between 300 and 1200 Hz.
        double X;
        int Pitch;
    } const clicks[] = {{34, 300}, {0, 300}, {184, 850}, {342, 1200}};
    for (const auto& c : clicks) {
        double f = 0;
        ASSERT_TRUE(SpectrumClickHz(c.X, 342, f));
        EXPECT_EQ(ClickedPitchHz(f), c.Pitch) << c.X;
    }
    double f = 0;
    // Of 62 px only 62 - 42 = 20 remain for the axis, and the click is refused.
    EXPECT_FALSE(SpectrumClickHz(10, 62, f)) << "too narrow for clicks";

    // Either side alone being too small, 59 px of width or 49 px of height, stops the drawing.
    EXPECT_FALSE(SpectrumGeometry(QRectF(0, 0, 59, 150)).Drawn);
    EXPECT_FALSE(SpectrumGeometry(QRectF(0, 0, 300, 49)).Drawn);
    const TSpectrumGeometry g = SpectrumGeometry(QRectF(10, 20, 300, 150));
    ASSERT_TRUE(g.Drawn);
    EXPECT_DOUBLE_EQ(g.SpecTop, 26);
    EXPECT_DOUBLE_EQ(g.SpecHeight, (150 - 26) * 0.44);
    EXPECT_DOUBLE_EQ(g.WaterTop, g.SpecBottom + 16);
    EXPECT_DOUBLE_EQ(g.WaterHeight, 170 - g.WaterTop - 4);
    // The usual share would be (60 - 26) * 0.44, about 15 px, so the floor decides.
    EXPECT_DOUBLE_EQ(SpectrumGeometry(QRectF(0, 0, 300, 60)).SpecHeight, 42) << "the spectrum keeps 42 px";
    EXPECT_DOUBLE_EQ(TraceY(g, -90), g.SpecBottom);
    EXPECT_DOUBLE_EQ(TraceY(g, -2), g.SpecTop + 4);

    // Axis labels centre on their lines; the last one would reach past the
    // panel's right edge and is set against it instead.
    const QRectF wide(10, 0, 600, 150);
    for (int hz : {200, 400, 800, 1200, 1400, 1500}) {
        const TAxisLabel l = SpectrumAxisLabel(wide, 90, hz);
        EXPECT_LE(l.Rect.right(), wide.right() - 2) << hz;
        EXPECT_GE(l.Rect.left(), wide.left()) << hz;
        EXPECT_DOUBLE_EQ(l.Rect.top(), 91);
        // Of these frequencies only 1500 Hz lies so near the edge that its label is set to the
        // right; the others must stay centred exactly.
        EXPECT_EQ(l.AlignRight, hz == 1500) << hz;
        if (!l.AlignRight) {
            EXPECT_DOUBLE_EQ(l.Rect.center().x(), SpectrumX(wide, hz)) << hz;
        }
    }
}

TEST(CwTabDisplays, HistoryRowsAreBandedAndTheFocusedRowBlue)
{
    // Odd rows carry the second fill in both themes. Focus replaces the band whatever the row's
    // parity, and its border is the same blue in light and dark.
    struct
    {
        bool Dark;
        int Row;
        bool Focused;
        std::uint32_t Fill, Border;
    } const cases[] = {
        {false, 0, false, 0xFFFFFFFF, 0xFFE2E8F0}, {false, 1, false, 0xFFF8FAFC, 0xFFE2E8F0},
        {false, 1, true, 0xFFDBEAFE, 0xFF2563EB},  {true, 0, false, 0xFF131C2E, 0xFF1F2D42},
        {true, 3, false, 0xFF172236, 0xFF1F2D42},  {true, 2, true, 0xFF1E3A5F, 0xFF2563EB},
    };
    for (const auto& c : cases) {
        const THistoryCellColors got = HistoryCellColors(c.Dark, c.Row, c.Focused);
        EXPECT_EQ(got.Fill, c.Fill) << c.Dark << " row " << c.Row;
        EXPECT_EQ(got.Border, c.Border) << c.Dark << " row " << c.Row;
    }
}

TEST(CwTabDisplays, WaterfallPaletteRowsAndLevelBar)
{
    const auto lut = BuildWaterfallPalette();
    EXPECT_EQ(lut[0], 0xFF050B16u);
    EXPECT_EQ(lut[255], 0xFFFDE047u);
    // The palette spans -86 to -12 dB, and levels outside take the end colours. The middle, -49,
    // is 37 / 74 * 255 = 127.5 and rounds to 128.
    EXPECT_EQ(lut[WaterfallIndex(-86)], 0xFF050B16u);
    EXPECT_EQ(lut[WaterfallIndex(-120)], 0xFF050B16u);
    EXPECT_EQ(lut[WaterfallIndex(-12)], 0xFFFDE047u);
    EXPECT_EQ(lut[WaterfallIndex(0)], 0xFFFDE047u);
    EXPECT_EQ(WaterfallIndex(-49), 128);
    // The stop at t 0.55 (index 140.25) lies between entries 140 and 141.
    EXPECT_EQ(lut[140] & 0xFF000000u, 0xFF000000u);

    EXPECT_EQ(ManualThresholdFromX(0, 300), 5) << "the far left is 5 %, never 0";
    EXPECT_EQ(ManualThresholdFromX(300, 300), 95);
    // The marker's inverse: a click where 45 % (-44 dB) is drawn gives 45 back.
    const double x45 = 12 + (300 - 24) * ((45 * 0.8 - 80 + 85) / 85.0);
    EXPECT_EQ(ManualThresholdFromX(x45, 300), 45);
    EXPECT_TRUE(IsOnLevelBar(54));
    EXPECT_TRUE(IsOnLevelBar(92));
    EXPECT_FALSE(IsOnLevelBar(93));
    // No offset puts the dot at the middle of the 200 px track, 12 + 100.
    EXPECT_DOUBLE_EQ(OffsetDotX(12, 200, 0), 112);
    EXPECT_DOUBLE_EQ(OffsetDotX(12, 200, 400), 12 + 200 * 0.98) << "clamped to one side";
}

TEST(CwTabLayout, CardFormulas)
{
    EXPECT_EQ(ComposeTitle(850), "CW ENCODER");
    EXPECT_EQ(ComposeTitle(851), "CW ENCODER  (Enter = Send, Esc = Abort)");
    // Below 520 the controls keep the places of a 520 card.
    EXPECT_EQ(ConsoleCardLayout(400).SendLine, ConsoleCardLayout(520).SendLine);
    EXPECT_EQ(ConsoleCardLayout(520).Width, 520);
    const TConsoleCardLayout c = ConsoleCardLayout(700);
    EXPECT_EQ(c.AbortTx, (TRect{598, 40, 94, 34}));
    EXPECT_EQ(c.Compose.W, 478);
    // Whole-number division: 466 / 8 gives 58, so the eighth macro starts at 8 + 7 * 62 = 442.
    const int m = (700 - 198 - 36) / 8;
    EXPECT_EQ(c.Macros[7], (TRect{8 + 7 * (m + 4), 0, m, 30}));

    const TToolbarLayout narrow = ToolbarLayout(700, false);
    EXPECT_EQ(narrow.InDev.W, 150);
    EXPECT_EQ(narrow.OutDev, (TRect{662, 48, 110, 32}));
    EXPECT_EQ(narrow.ToneVol.X, 662 + 110 + 8 + 24 + 90 + 48 + 34);
    const TToolbarLayout serial = ToolbarLayout(1300, true);
    // With a serial port in use its two boxes take the place at 662 where the output device stood,
    // and the output device gets an empty rectangle.
    EXPECT_EQ(serial.SerialPort, (TRect{662, 48, 128, 32}));
    EXPECT_EQ(serial.SerialLine, (TRect{794, 48, 148, 32}));
    EXPECT_EQ(serial.OutDev, TRect{});

    const THistoryCardLayout h = HistoryCardLayout(300);
    // Three buttons of 92 px: the last starts at 200 and ends at 292, 8 px before the card's edge.
    EXPECT_EQ(h.Delete, (TRect{2 * 92 + 16, 5, 92, 30}));
    EXPECT_EQ(QuickLogLayout(1200).Notes.W, 162);
    EXPECT_EQ(QuickLogLayout(900).Notes.W, 86);

    // The history card beside the splitter keeps 250 px and leaves the console 520.
    EXPECT_EQ(HistoryCardWidth(1104, KDefaultHistoryWidth), 300);
    EXPECT_EQ(HistoryCardWidth(1104, 100), 250);
    // The largest width is what the 6 px splitter and the console's 520 leave, 578 here. At 700
    // that would be 174, and the floor of 250 goes first.
    EXPECT_EQ(HistoryCardWidth(1104, 900), 1104 - 6 - 520);
    EXPECT_EQ(HistoryCardWidth(700, 400), 250) << "a narrow tab keeps the history card's floor";
}

} // namespace
