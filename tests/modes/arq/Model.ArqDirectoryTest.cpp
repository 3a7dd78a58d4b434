/*
 * Checks the ARQ station directory: merging heard reports, filtering, cell texts, row selection,
 * and the plans for tuning, connecting and logging. Heard reports pass through MergeStationHeard
 * into a list that the caller owns; FilterDirectory puts that list ahead of the seed rows, and a
 * selected row is a position in such a filtered list. The planning functions only return records,
 * so they are checked without a rig or a modem. The order of merges matters, because the newest
 * report stands first. Tests that switch the default locale to German set it back to C by hand.
 */
#include "Model.ArqDirectory.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace Model::ArqDirectory;
using namespace Model::ArqData;

namespace ArqDirectoryTest {

// Times are given as seconds after this fixed UTC instant, so no expected value depends on the
// clock.
const QDateTime KT0 = QDateTime(QDate(2026, 12, 18), QTime(1, 0, 0), Qt::UTC);

// The defaults describe a bare report: no locator, 500 Hz, 0 dB, no notes. The record is filled by
// position, so the order here has to follow its fields.
TArqHeardReport Report(const char* ACall, const char* AGrid = "", int ABw = 500, float ASnr = 0,
                       const char* ANotes = "")
{
    return {QString::fromUtf8(ACall), QString::fromUtf8(AGrid), ABw, ASnr, QString::fromUtf8(ANotes)};
}

// A rig frequency of 0 with an empty band stands for no rig data. The own locator defaults to one
// that reads, so a report with a locator gets a distance unless a test says otherwise.
TArqHeardContext Context(int ASecond = 0, double ARigKHz = 0, const char* ABand = "", const char* AOwnGrid = "FN31PR")
{
    return {ARigKHz, QString::fromLatin1(ABand), aekCodec2Ofdm, QString::fromLatin1(AOwnGrid), KT0.addSecs(ASecond)};
}

QStringList Calls(const QList<TArqStationEntry>& AList)
{
    QStringList c;
    for (const TArqStationEntry& e : AList)
        c << e.Callsign;
    return c;
}

// The cells in column order, so a whole row can be compared in a single check.
QStringList Row(const TArqStationEntry& AEntry)
{
    QStringList cells;
    for (int c = 0; c < KArqDirColumnCount; ++c)
        cells << DirectoryCellText(AEntry, c);
    return cells;
}


TEST(ArqDirectoryHeard, OneEntryPerCallsignNewestFirstKeepingTheLaterReport)
{
    QList<TArqStationEntry> heard;
    // The callsign is trimmed and upper-cased before the lookup, so " q9xyz " and "Q9XYZ" share
    // one entry. "Q9XYZ/P" is a different text and gets its own.
    ASSERT_TRUE(MergeStationHeard(heard, Report(" q9xyz ", "", 500, 1.0f, "beacon 1"), Context(0)));
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9XYZ", "", 500, 7.5f, "beacon 2"), Context(10)));
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9XYZ/P"), Context(20)));
    EXPECT_EQ(Calls(heard), (QStringList{"Q9XYZ/P", "Q9XYZ"}));
    EXPECT_FLOAT_EQ(heard[1].LastSnrDb, 7.5f);
    // The repeated report replaces signal, time and notes together, so the entry never mixes two
    // reports in these fields.
    EXPECT_EQ(heard[1].LastSeenUTC, KT0.addSecs(10));
    EXPECT_EQ(heard[1].Notes, "beacon 2");

    // Heard again: it moves to the front, the others keep their order.
    ASSERT_TRUE(MergeStationHeard(heard, Report("q9xyz"), Context(30)));
    EXPECT_EQ(Calls(heard), (QStringList{"Q9XYZ", "Q9XYZ/P"}));

    // A callsign with nothing left after normalising is dropped.
    for (const char* bad : {"", "   ", "***", "#!?"}) {
        EXPECT_FALSE(MergeStationHeard(heard, Report(bad), Context(40))) << bad;
        // A dropped report leaves the list untouched; the false result is the caller's only sign
        // of it.
        EXPECT_EQ(heard.size(), 2);
    }
}

TEST(ArqDirectoryHeard, TheThirtyThirdStationPushesTheOldestOut)
{
    QList<TArqStationEntry> heard;
    // Q9S0 to Q9S32 are 33 stations, one more than fits. After the last merge the list runs from
    // Q9S32 down to Q9S1.
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(MergeStationHeard(heard, Report(qPrintable(QStringLiteral("Q9S%1").arg(i))), Context(i)));
    ASSERT_EQ(heard.size(), KArqHeardLimit);
    EXPECT_EQ(heard.front().Callsign, "Q9S32");
    EXPECT_EQ(heard.back().Callsign, "Q9S1") << "Q9S0, the oldest, is gone";
    // Heard again, one already listed does not push anything out.
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9S1"), Context(40)));
    EXPECT_EQ(heard.size(), KArqHeardLimit);
    EXPECT_EQ(heard.front().Callsign, "Q9S1");
    EXPECT_EQ(heard.back().Callsign, "Q9S2");
}

// Widths below 200 Hz are raised to 200, so 0 and 100 give the same entry. A missing rig frequency
// falls back to 14109 kHz on 20 m. A rig band is trimmed, and an empty one is worked out from the
// frequency: 3596 kHz gives 80m.
TEST(ArqDirectoryHeard, TheEntryFieldsFromReportAndRig)
{
    struct TCase
    {
        const char* Name;
        int Bw;
        double RigKHz;
        const char* RigBand;
        int WantBw;
        double WantKHz;
        const char* WantBand;
    } cases[] = {
        {"no rig data: the 20 m calling frequency", 500, 0, "", 500, 14109.0, "20m"},
        {"a width of 0", 0, 0, "", 200, 14109.0, "20m"},
        {"a width of 100", 100, 0, "", 200, 14109.0, "20m"},
        {"the rig's frequency and band", 2300, 7104.0, " 40m ", 2300, 7104.0, "40m"},
        {"the rig's frequency without a band", 1700, 3596.0, "", 1700, 3596.0, "80m"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        QList<TArqStationEntry> heard;
        TArqHeardContext ctx = Context(0, k.RigKHz, k.RigBand);
        // Differs from the helper's engine, so the hint "VARA-TCP" can only have come from this
        // context.
        ctx.Engine = aekExternalVaraTnc;
        ASSERT_TRUE(MergeStationHeard(heard, Report("Q9ABC", " fn42ab ", k.Bw, -3.0f), ctx));
        const TArqStationEntry& e = heard.front();
        EXPECT_EQ(e.Role, asrHeardPeer);
        EXPECT_EQ(e.BandwidthHz, k.WantBw);
        EXPECT_DOUBLE_EQ(e.DialFreqKHz, k.WantKHz);
        EXPECT_EQ(e.Band, k.WantBand);
        EXPECT_EQ(e.CenterAudioHz, 1500);
        EXPECT_EQ(e.EngineHint, "VARA-TCP");
        // The report's " fn42ab " is stored trimmed and in upper case.
        EXPECT_EQ(e.GridSquare, "FN42AB");
        EXPECT_TRUE(e.HasGeo);
        EXPECT_TRUE(e.HasSnr);
    }
    QList<TArqStationEntry> heard;
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9ABC"), Context()));
    EXPECT_EQ(DirectoryCellText(heard.front(), adcFreq), "20m 14.1090");
}

TEST(ArqDirectoryHeard, AReportWithoutLocatorKeepsLocatorAndDistance)
{
    QList<TArqStationEntry> heard;
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9GEO", "JO62"), Context(0)));
    ASSERT_TRUE(heard.front().HasGeo);
    const double km = heard.front().DistanceKm;
    EXPECT_GT(km, 5000);
    // A locator of blanks counts as none, so it does not wipe out the one known from the earlier
    // report.
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9GEO", "  "), Context(1)));
    EXPECT_EQ(heard.front().GridSquare, "JO62");
    EXPECT_TRUE(heard.front().HasGeo);
    EXPECT_DOUBLE_EQ(heard.front().DistanceKm, km);

    // Without an own locator that reads, a new entry shows its locator alone and
    // one heard before keeps the distance it had.
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9GEO", "IO91"), Context(2, 0, "", "")));
    EXPECT_EQ(heard.front().GridSquare, "IO91");
    EXPECT_DOUBLE_EQ(heard.front().DistanceKm, km);
    // "XX" is too short to read as a locator, so this new entry has nothing to measure from and
    // its cell shows the square without a distance.
    ASSERT_TRUE(MergeStationHeard(heard, Report("Q9NEW", "IO91"), Context(3, 0, "", "XX")));
    EXPECT_FALSE(heard.front().HasGeo);
    EXPECT_EQ(DirectoryCellText(heard.front(), adcGridDist), "IO91");

    // A new own locator recomputes the heard entries that read against it.
    UpdateHeardGeo(heard, QStringLiteral("IO91"));
    EXPECT_TRUE(heard.front().HasGeo);
    EXPECT_LT(heard.front().DistanceKm, 1.0);
    UpdateHeardGeo(heard, QStringLiteral("??"));
    EXPECT_TRUE(heard.front().HasGeo) << "a locator that does not read changes nothing";
}

// Band and role are positions in the two selection lists whose items are checked at the end: band
// 5 is 20m, role 3 is Heard Live. Position 0 and -1, no selection, both let everything through. A
// search ignores case and outer blanks and looks in callsign, locator, notes and band.
TEST(ArqDirectoryFilter, BandRoleAndSearch)
{
    const QList<TArqStationEntry> seed = BuildArqSeedDirectory(QStringLiteral("FN31PR"));
    ASSERT_EQ(seed.size(), 16);
    QList<TArqStationEntry> heard;
    // Merged first, so it stands behind Q9FOR in every result that holds both.
    MergeStationHeard(heard, Report("Q9TWN", "fn31pr", 500, 2, "chat"), Context(0, 14110, "20m"));
    MergeStationHeard(heard, Report("Q9FOR", "EM10", 500, 2, "on Forty"), Context(1, 7105, "40m"));

    struct TCase
    {
        const char* Name;
        int Band;
        int Role;
        const char* Search;
        // Matters only at band position 1. Empty, it switches the band filter off and all 18 rows
        // show; " 40m " is trimmed and leaves the four seed rows of that band and Q9FOR, five in
        // all.
        const char* RigBand;
        int Count;
        const char* First;
    } cases[] = {
        {"everything", 0, 0, "", "", 18, "Q9FOR"},
        {"no selection in either list", -1, -1, "", "", 18, "Q9FOR"},
        {"Active Band with no rig band", 1, 0, "", "", 18, "Q9FOR"},
        {"Active Band on the rig's band", 1, 0, "", " 40m ", 5, "Q9FOR"},
        {"20m and Heard Live", 5, 3, "", "", 1, "Q9TWN"},
        {"Winlink RMS", 0, 1, "", "", 9, "Q9AAR"},
        {"P2P Calling on 20 m", 5, 2, "", "", 2, "CQ-20M"},
        {"lower-case locator", 0, 0, "fn31", "", 1, "Q9TWN"},
        {"search trimmed, in notes", 0, 0, "  forty ", "", 1, "Q9FOR"},
        {"search in the band", 0, 0, "15M", "", 2, "CQ-15M"},
        {"search in the callsign", 0, 0, "q9kl", "", 1, "Q9KLR"},
        {"nothing matches", 0, 0, "zzzz", "", 0, ""},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        const TArqDirectoryFilter f{k.Band, k.Role, QString::fromLatin1(k.Search), QString::fromLatin1(k.RigBand)};
        const QList<TArqStationEntry> shown = FilterDirectory(heard, seed, f);
        EXPECT_EQ(shown.size(), k.Count) << Calls(shown).join(',').toStdString();
        // front() must not be called on an empty list, and the last case finds nothing.
        if (!shown.isEmpty()) {
            EXPECT_EQ(shown.front().Callsign, k.First);
        }
    }
    EXPECT_EQ(Calls(FilterDirectory(heard, seed, {})).mid(0, 3), (QStringList{"Q9FOR", "Q9TWN", "CQ-80M"}))
        << "heard entries first, newest first, then the seed rows in order";
    EXPECT_EQ(DirectoryStatusText(18, 2), "18 entries (2 live heard)");
    // A new rig band refreshes only a list that follows it.
    EXPECT_TRUE(RigBandChangeRefreshes(1, QStringLiteral("20m"), QStringLiteral("40m")));
    EXPECT_TRUE(RigBandChangeRefreshes(1, QString(), QStringLiteral("40m")));
    EXPECT_FALSE(RigBandChangeRefreshes(1, QStringLiteral("40m"), QStringLiteral(" 40m ")));
    EXPECT_FALSE(RigBandChangeRefreshes(0, QStringLiteral("20m"), QStringLiteral("40m")));
    EXPECT_FALSE(RigBandChangeRefreshes(5, QStringLiteral("20m"), QStringLiteral("40m")));
    // The band and role numbers in the table above are positions in these lists, so moving an item
    // changes what a number selects.
    EXPECT_EQ(ArqDirBandItems(), (QStringList{"All Bands", "Active Band", "80m", "40m", "30m", "20m", "15m", "10m"}));
    EXPECT_EQ(ArqDirFilterItems(), (QStringList{"All Stations", "Winlink RMS", "P2P Calling", "Heard Live"}));
}

TEST(ArqDirectoryGrid, CellTexts)
{
    // In force until it is set back further down. The checks between are EXPECTs, which do not
    // leave the test when they fail, so the reset is reached.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TArqStationEntry e;
    e.Callsign = QStringLiteral("Q9<b>X");
    e.Role = asrHeardPeer;
    e.Band = QStringLiteral("40m");
    e.DialFreqKHz = 7104.0;
    e.BandwidthHz = 500;
    e.GridSquare = QStringLiteral("JO62");
    e.HasGeo = true;
    e.DistanceKm = 6176.5;
    e.HasSnr = true;
    e.LastSnrDb = -4.0f;
    e.Notes = QStringLiteral("<i>ping</i> & more");
    EXPECT_EQ(Row(e), (QStringList{"Q9<b>X", "40m 7.1040", "500", "HEARD LIVE", "JO62 (6176km)",
                                   "-4.0 dB | <i>ping</i> & more"}))
        << "outside text stays as it came, halves round to even";
    // The two ties belong together: 6176.5 must give 6176 and 6177.5 must give 6178. Rounding
    // halves up would fail the first, cutting off the fraction would fail the second.
    e.DistanceKm = 6177.5;
    EXPECT_EQ(DirectoryCellText(e, adcGridDist), "JO62 (6178km)");

    // A calling channel: no locator, no SNR, no frequency.
    TArqStationEntry ch;
    // The role is left at its default, and the row below shows CALLING for it. With a frequency of
    // 0, the band is still shown and a dash takes the place of the number.
    ch.Callsign = QStringLiteral("CQ-20M");
    ch.Band = QStringLiteral("20m");
    ch.BandwidthHz = 500;
    ch.Notes = QStringLiteral("calling");
    EXPECT_EQ(Row(ch), (QStringList{"CQ-20M", "20m -", "500", "CALLING", "-", "calling"}));
    ch.GridSquare = QStringLiteral("FN31");
    EXPECT_EQ(DirectoryCellText(ch, adcGridDist), "FN31");
    // Chained QString::arg calls replace markers in the text built so far, so a locator holding %1
    // would be overwritten by the next value if the cell were put together that way.
    ch.GridSquare = QStringLiteral("%1%2");
    ch.HasGeo = true;
    ch.DistanceKm = 12.0;
    EXPECT_EQ(DirectoryCellText(ch, adcGridDist), "%1%2 (12km)") << "outside text is never a format";
    ch.HasGeo = false;
    // The columns run from 0 to 5. A column outside them gives an empty text, so a wrong index
    // does not read past the entry's cells.
    EXPECT_EQ(DirectoryCellText(ch, 6), "");
    EXPECT_EQ(DirectoryCellText(ch, -1), "");

    // Long notes are cut for the cell only.
    ch.Notes = QString(300, QLatin1Char('n'));
    EXPECT_EQ(DirectoryCellText(ch, adcModeNotes).size(), 256);
    ch.HasSnr = true;
    // The limit of 256 holds for the notes alone. The signal text is put in front afterwards,
    // which makes this cell 266 characters long.
    EXPECT_EQ(DirectoryCellText(ch, adcModeNotes), "+0.0 dB | " + QString(256, QLatin1Char('n')));
    EXPECT_EQ(ch.Notes.size(), 300);
    QLocale::setDefault(QLocale::c());

    const char* titles[] = {"Callsign / Ch", "Freq (MHz)", "BW", "Role", "Grid / Dist", "Mode / Notes"};
    const int widths[] = {92, 86, 52, 88, 102, 200};
    for (int c = 0; c < KArqDirColumnCount; ++c) {
        // Compares the characters of the titles; a plain equality check would compare two
        // pointers.
        EXPECT_STREQ(KArqDirColumns[c].Title, titles[c]);
        EXPECT_EQ(KArqDirColumns[c].Width, widths[c]);
    }
}

// A view row of -1 means that nothing is selected and picks the first entry. A row past the end
// fails, and on an empty list -1 fails too, since there is no first entry to fall back on.
TEST(ArqDirectorySelection, ByPositionInTheFilteredList)
{
    QList<TArqStationEntry> list;
    for (const char* c : {"A1", "B2", "C3"}) {
        TArqStationEntry e;
        e.Callsign = QString::fromLatin1(c);
        list << e;
    }
    struct TCase
    {
        int ViewRow;
        bool Ok;
        const char* Call;
    } cases[] = {{-1, true, "A1"}, {0, true, "A1"}, {2, true, "C3"}, {3, false, ""}, {99, false, ""}};
    for (const TCase& k : cases) {
        TArqStationEntry got;
        EXPECT_EQ(TryGetSelectedEntry(list, k.ViewRow, got), k.Ok) << k.ViewRow;
        if (k.Ok) {
            EXPECT_EQ(got.Callsign, k.Call);
        }
    }
    TArqStationEntry got;
    EXPECT_FALSE(TryGetSelectedEntry({}, -1, got));
    EXPECT_FALSE(TryGetSelectedEntry({}, 0, got));
    // Both numbers have to be 0 or more; a single -1 is enough to refuse.
    EXPECT_FALSE(DoubleClickStages(-1, 0)) << "the header";
    EXPECT_FALSE(DoubleClickStages(0, -1));
    EXPECT_TRUE(DoubleClickStages(0, 0));
}

TEST(ArqDirectoryActions, QsyStageConnectAndStageLog)
{
    const QList<TArqStationEntry> seed = BuildArqSeedDirectory(QStringLiteral("FN31PR"));
    // Returns a copy. When a name is missing the failure is recorded and the test goes on with an
    // empty entry, so the checks after it fail as well and do not crash.
    const auto find = [&](const char* ACall) {
        for (const TArqStationEntry& e : seed)
            if (e.Callsign == QLatin1String(ACall))
                return e;
        ADD_FAILURE() << ACall;
        return TArqStationEntry{};
    };
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const TArqStationEntry calling = find("CQ-40M");
    const TArqStationEntry gateway = find("Q9KLR");

    struct TCase
    {
        const char* Name;
        TArqStationEntry Entry;
        Model::FreeDvRigLock::TFreeDvRigLockPolicy Policy;
        const char* Mode;
        bool Stage;
        TArqBandwidth Bw;
        const char* Line;
    } cases[] = {
        {"calling channel, SSB", calling, Model::FreeDvRigLock::fdvRigLockSsb, "LSB", false, abw500,
         "Selected CQ-40M (7.1040 MHz, 500 Hz BW)."},
        {"gateway, data lock", gateway, Model::FreeDvRigLock::fdvRigLockData, "PKTUSB", true, abw500,
         "Selected Q9KLR (10.1430 MHz, 500 Hz BW)."},
        {"calling channel, lock off: SSB", calling, Model::FreeDvRigLock::fdvRigLockOff, "LSB", false, abw500,
         "Selected CQ-40M (7.1040 MHz, 500 Hz BW)."},
    };
    // Calling rows tune the rig but are never staged as a target, because their label is not a
    // station to call; the gateway is. With the lock off, the mode is the same as under the SSB
    // policy. The log line keeps its decimal point although the German locale is set.
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        const TArqQsyPlan p = PlanQsyStage(k.Entry, k.Policy);
        EXPECT_TRUE(p.Tune);
        EXPECT_DOUBLE_EQ(p.FreqKHz, k.Entry.DialFreqKHz);
        EXPECT_EQ(p.RigMode, k.Mode);
        EXPECT_TRUE(p.SetBandwidth);
        EXPECT_EQ(p.Bandwidth, k.Bw);
        EXPECT_EQ(p.StageTarget, k.Stage);
        EXPECT_EQ(p.LogLine, k.Line);
    }
    // No frequency and no width: nothing tuned, nothing set; 2300 Hz is abw2300.
    TArqStationEntry bare;
    bare.Callsign = QStringLiteral("Q9NIL");
    bare.Role = asrHeardPeer;
    TArqQsyPlan p = PlanQsyStage(bare, Model::FreeDvRigLock::fdvRigLockSsb);
    EXPECT_FALSE(p.Tune);
    EXPECT_FALSE(p.SetBandwidth);
    // The log line is written even when nothing is tuned, and a frequency of 0 appears in it as
    // 0.0000, not as the dash used in the directory cell.
    EXPECT_EQ(p.LogLine, "Selected Q9NIL (0.0000 MHz, 0 Hz BW).");
    EXPECT_EQ(PlanQsyStage(find("Q9MNR"), Model::FreeDvRigLock::fdvRigLockSsb).Bandwidth, abw2300);
    QLocale::setDefault(QLocale::c());

    // QSY + Connect: a calling row tunes only; a gateway starts a stopped modem first.
    TArqConnectPlan c = PlanQsyConnect(calling, Model::FreeDvRigLock::fdvRigLockSsb, false);
    EXPECT_EQ(c.Step, acsTunedOnly);
    EXPECT_TRUE(c.Qsy.Tune);
    EXPECT_EQ(c.Status, "Tuned calling frequency; enter peer callsign or send Beacon");
    EXPECT_EQ(PlanQsyConnect(calling, Model::FreeDvRigLock::fdvRigLockSsb, true).Step, acsTunedOnly);
    c = PlanQsyConnect(gateway, Model::FreeDvRigLock::fdvRigLockSsb, false);
    EXPECT_EQ(c.Step, acsStartThenConnect);
    EXPECT_EQ(c.Callsign, "Q9KLR");
    // The connect plan carries the complete tuning plan inside it, so tuning and connecting work
    // from the same entry.
    EXPECT_TRUE(c.Qsy.StageTarget);
    EXPECT_EQ(PlanQsyConnect(gateway, Model::FreeDvRigLock::fdvRigLockSsb, true).Step, acsConnect);

    // Stage Log: nothing for a calling row; the locator only when there is one.
    EXPECT_FALSE(PlanStageLog(calling).Stage);
    TArqStageLogPlan s = PlanStageLog(gateway);
    EXPECT_TRUE(s.Stage);
    EXPECT_EQ(s.Callsign, "Q9KLR");
    EXPECT_TRUE(s.SetGrid);
    EXPECT_EQ(s.Grid, "DM79");
    EXPECT_EQ(s.Status, "Staged Q9KLR in Quick-Log");
    // The entry has no locator, so the plan says not to set one.
    EXPECT_FALSE(PlanStageLog(bare).SetGrid);
}

} // namespace ArqDirectoryTest
