// The memory window's pure parts: layout formulas as a table, the editor's
// refusals and fallbacks, the effective transmit text and the list texts.
#include "Support.QtPrinters.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Tones.h"
#include "Model.RigMemory.h"

#include <gtest/gtest.h>

using namespace Model::RigMemory;
using namespace Model::RigControl;

namespace {

// Looks a control up by name, so the tables don't depend on the order of the layout list.
// ADD_FAILURE is used because a fatal assertion cannot return from a function with a result; a
// missing name yields a null rectangle and the remaining cases still run.
QRect Find(const QList<TPlacedControl>& AList, const char* AName)
{
    for (const TPlacedControl& c : AList)
        if (c.Name == QLatin1String(AName))
            return c.Bounds;
    ADD_FAILURE() << "no control " << AName;
    return QRect();
}

// W is the client width less 24, and s is (W - 28) / 928. At 760 the name field is 210 * 708 / 928
// = 160.2, so 160 px, and the next field starts at 14 + 160 + 8 = 182. Buttons keep their size:
// from 760 to 980 btnMemDelete moves right by 216 px, exactly what the notes field gains.
TEST(RigMemoryLayoutTest, EditorCardPlacesEveryControlByTheFormula)
{
    struct TCase
    {
        int ClientWidth;
        const char* Control;
        QRect Expected;
    };
    // At the minimum width W = 736 and s = 708 / 928; wider windows scale the fields.
    const TCase cases[] = {
        {760, "lblMemName", QRect(14, 32, 160, 16)},
        {760, "edtMemName", QRect(14, 49, 160, 30)},
        {760, "edtMemFreqA", QRect(182, 49, 87, 30)},
        {760, "chkMemSplit", QRect(673, 52, 68, 24)},
        {760, "cmbMemPreamp", QRect(14, 101, 87, 30)},
        {760, "chkMemRit", QRect(469, 104, 41, 24)},
        {760, "chkMemAtu", QRect(650, 104, 72, 24)},
        {760, "lblMemEffTx", QRect(571, 157, 151, 22)},
        {760, "memoMemNotes", QRect(14, 205, 250, 44)},
        {760, "btnMemCaptureRig", QRect(274, 213, 84, 34)},
        {760, "btnMemSave", QRect(454, 213, 112, 34)},
        {760, "btnMemDelete", QRect(662, 213, 64, 34)},
        {760, "recMemStatusPill", QRect(226, 5, 496, 23)},
        {500, "edtMemName", QRect(14, 49, 160, 30)}, // narrower than the minimum lays out as the minimum
        {980, "edtMemName", QRect(14, 49, 210, 30)}, // the design width: s = 1
        {980, "edtMemFreqA", QRect(232, 49, 114, 30)},
        {980, "chkMemSplit", QRect(860, 52, 82, 24)},
        {980, "memoMemNotes", QRect(14, 205, 466, 44)},
        {980, "btnMemDelete", QRect(878, 213, 64, 34)},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Find(LayoutEditorCard(c.ClientWidth), c.Control), c.Expected) << c.ClientWidth << " " << c.Control;
}

TEST(RigMemoryLayoutTest, PlaceRectRoundsHalfEvenAndKeepsAMinimumSize)
{
    // Halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. Expected values
    // elsewhere in these layout tests must be worked out the same way, not with round-half-up.
    EXPECT_EQ(PlaceRect(2.5, 3.5, 20.5, 30.4), QRect(2, 4, 20, 30));
    EXPECT_EQ(PlaceRect(0, 0, 3, 2), QRect(0, 0, 16, 12));
}

TEST(RigMemoryLayoutTest, ListColumnsAndBannerWidths)
{
    // The eight widths add up to 714, which is 760 - 24 - 22, so the columns fill the list without
    // a gap. The first is 0.17 * 714 = 121.4, cut to 121.
    EXPECT_EQ(ListColumnWidths(760), QList<int>({121, 80, 46, 50, 106, 81, 113, 117}));
    // The notes column never gets less than 105.
    for (int w : {760, 900, 1200, 2000}) {
        const QList<int> widths = ListColumnWidths(w);
        // Fatal on purpose, since last() on an empty list is not allowed.
        ASSERT_EQ(widths.size(), 8);
        EXPECT_GE(widths.last(), 105) << w;
    }
    EXPECT_EQ(ListColumnWidths(2000).first(), 332); // 0.17 * (1976 - 22)
    EXPECT_EQ(CountLabelWidth(760), 281);
    // A client narrower than 760 gets the same width as 760 itself.
    EXPECT_EQ(CountLabelWidth(400), 281);
    EXPECT_EQ(BannerLabelWidth(980, 60), 486);
    EXPECT_EQ(BannerLabelWidth(500, 60), 140);
}

TEST(RigMemoryLayoutTest, ChipInsetAndRadius)
{
    // The chip is inset by 4 px on each side: 60 by 29 becomes 52 by 21. A cell 14 px wide would
    // leave only 6 px, and then no chip is drawn at all.
    EXPECT_EQ(ChipRect(QRectF(10, 20, 60, 29)), QRectF(14, 24, 52, 21));
    EXPECT_TRUE(ChipRect(QRectF(0, 0, 14, 29)).isNull());
    EXPECT_DOUBLE_EQ(ChipRadius(QRectF(0, 0, 50, 21)), 5.5);
    // On a low chip the radius shrinks to stay under half the height, here 4.5 of 5, so opposite
    // corners cannot overlap.
    EXPECT_DOUBLE_EQ(ChipRadius(QRectF(0, 0, 50, 10)), 4.5);
}

// Gives the least an accepted preset needs, so that a test changes only the field it is about. The
// tone is looked up by its frequency rather than by a fixed index, and RxText must name the same
// tone as RxIndex.
TMemoryEditorValues Editor(const QString& AFreqA, const QString& AMode = QStringLiteral("USB"))
{
    TMemoryEditorValues v;
    v.FreqA = AFreqA;
    v.ModeA = AMode;
    v.ModeB = AMode;
    v.CtcssTxIndex = CtcssToneIndex(100.0);
    v.RxIndex = v.CtcssTxIndex;
    v.RxText = QStringLiteral("100.0 Hz");
    return v;
}

// Without AError the build is expected to succeed; with it the caller wants to check the refusal
// itself. In both cases success and an empty error text must go together. The preset is returned
// even after a refusal, so callers that expect one look only at the error.
TRigMemoryPreset Build(const TMemoryEditorValues& AValues, QString* AError = nullptr,
                       const TRigMemoryPreset& AStart = TRigMemoryPreset())
{
    TRigMemoryPreset p;
    QString error;
    // AStart serves twice, as the source of the id and as the preset whose other values are
    // carried over. "TS-590" is the current rig's model, used when AStart has none.
    const bool ok = TryBuildPreset(AValues, AStart.Id, AStart, QStringLiteral("TS-590"), p, error);
    if (AError)
        *AError = error;
    else
        EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(ok, error.isEmpty());
    return p;
}

TEST(RigMemoryEditorTest, FrequencyTextsAndRefusals)
{
    // All three mean 14,074,000 Hz: a plain small number is read as MHz, a kHz suffix is honoured,
    // and the comma only groups digits.
    for (const char* text : {"14.074", "14074 kHz", "14,074.000"})
        EXPECT_EQ(Build(Editor(QString::fromLatin1(text))).FreqAHz, 14074000) << text;
    QString error;
    for (const char* text : {"", "abc", "  "}) {
        Build(Editor(QString::fromLatin1(text)), &error);
        EXPECT_EQ(error, "Please enter a valid VFO A frequency (e.g. 14.0740 MHz).") << text;
    }
    TMemoryEditorValues split = Editor(QStringLiteral("14.074"));
    // Duplex item 3 is split operation, which cannot be stored without a transmit frequency.
    split.DuplexIndex = 3;
    Build(split, &error);
    EXPECT_EQ(error, "Split (VFO B TX) requires a valid VFO B transmit frequency in MHz.");
    split.FreqB = QStringLiteral("14.080");
    // The duplex choice alone turns split on: the check box is off here and SplitEnabled still
    // comes out true.
    split.Split = false;
    const TRigMemoryPreset p = Build(split);
    EXPECT_EQ(p.DuplexShift, "SPLIT");
    EXPECT_TRUE(p.SplitEnabled);
    EXPECT_EQ(p.FreqBHz, 14080000);
}

TEST(RigMemoryEditorTest, NumbersFallBackAndClamp)
{
    struct TCase
    {
        const char* Passband;
        const char* Power;
        const char* Rit;
        // -1 stands for "the mode's default" and is swapped for DefaultPassbandHz in the check, so
        // the table does not repeat that number.
        std::int32_t PassbandHz;
        double Watts;
        std::int32_t RitHz;
    };
    // Out-of-range numbers are clamped and unreadable ones replaced. Power "0" is not clamped but
    // counts as unset and gives 100. Plus signs are dropped wherever they stand, so " +1+5 " reads
    // as 15.
    const TCase cases[] = {
        {"10", "0", "+250", 50, 100, 250},
        {"99999", "5000", "-12000", 25000, 2000, -9999},
        {"", "x", "junk", -1, 100, 0},
        {"1800", "12.5", " +1+5 ", 1800, 12.5, 15},
    };
    for (const TCase& c : cases) {
        TMemoryEditorValues v = Editor(QStringLiteral("14.074"));
        v.Passband = QString::fromLatin1(c.Passband);
        v.Power = QString::fromLatin1(c.Power);
        v.Rit = QString::fromLatin1(c.Rit);
        const TRigMemoryPreset p = Build(v);
        EXPECT_EQ(p.PassbandHz, c.PassbandHz < 0 ? DefaultPassbandHz("USB", rfpNormal) : c.PassbandHz) << c.Passband;
        EXPECT_DOUBLE_EQ(p.PowerWatts, c.Watts) << c.Power;
        EXPECT_EQ(p.RitOffsetHz, c.RitHz) << c.Rit;
    }
}

TEST(RigMemoryEditorTest, RepeaterOffsetAndEffectiveTransmit)
{
    TMemoryEditorValues v = Editor(QStringLiteral("146.940"), QStringLiteral("FM"));
    // Item 2 is the upward shift. With no offset typed it is 600 kHz, so 146.940 transmits on
    // 147.540.
    v.DuplexIndex = 2;
    EXPECT_EQ(EffectiveTxText(v), QStringLiteral("TX 147.54000  \u2022  DUP+ 600k"));
    EXPECT_EQ(Build(v).RepeaterOffsetHz, 600000);
    // The offset field is in kHz: "0.05" is 50 Hz and is raised to the 100 Hz minimum, while
    // "5000" is 5 MHz and gives 146.94 + 5 = 151.94.
    v.Offset = QStringLiteral("0.05");
    EXPECT_EQ(Build(v).RepeaterOffsetHz, 100);
    v.Offset = QStringLiteral("5000");
    EXPECT_EQ(Build(v).RepeaterOffsetHz, 5000000);
    EXPECT_EQ(EffectiveTxText(v), QStringLiteral("TX 151.94000  \u2022  DUP+ 5M"));

    // The text "5000" is still in the offset field, but simplex stores 0.
    v.DuplexIndex = 0;
    EXPECT_EQ(Build(v).RepeaterOffsetHz, 0);
    EXPECT_EQ(EffectiveTxText(v), QStringLiteral("Simplex (146.94000 MHz)"));
    v.ToneModeIndex = 1;
    v.CtcssTxIndex = CtcssToneIndex(88.5);
    EXPECT_EQ(EffectiveTxText(v), QStringLiteral("TX 146.94000  \u2022  T 88.5"));
    // A missing receive frequency takes precedence over the tone and duplex texts.
    v.FreqA.clear();
    EXPECT_EQ(EffectiveTxText(v), QStringLiteral("Enter VFO A frequency"));

    EXPECT_EQ(FormatRepeaterOffsetKHz(600000), "600");
    EXPECT_EQ(FormatRepeaterOffsetKHz(100500), "100.50");
    EXPECT_EQ(FormatRepeaterOffsetKHz(0), "0");
}

TEST(RigMemoryEditorTest, TonesAndDcsKeepTheirRememberedValues)
{
    TMemoryEditorValues v = Editor(QStringLiteral("146.940"), QStringLiteral("FM"));
    v.ToneModeIndex = rtmDcs;
    v.RememberedDcsCode = 25;
    v.RememberedDcsPolarity = QStringLiteral("RN");
    // A polarity pair outside the regular list gets an extra item of its own, and this text must
    // be parsed back into the same code and polarity.
    v.RxText = DcsExtraItemText(25, QStringLiteral("RN"));
    EXPECT_EQ(v.RxText, "D025 (RN)");
    TRigMemoryPreset p = Build(v);
    EXPECT_EQ(p.DcsCode, 25);
    EXPECT_EQ(p.DcsPolarity, "RN");

    v.RxText = QStringLiteral("D754I");
    p = Build(v);
    EXPECT_EQ(p.DcsCode, 754);
    EXPECT_EQ(p.DcsPolarity, "RR");

    // Another tone mode stores the remembered code, not the combo's text.
    v.ToneModeIndex = rtmToneSql;
    v.CtcssTxIndex = CtcssToneIndex(123.0);
    p = Build(v);
    EXPECT_EQ(p.DcsCode, 25);
    EXPECT_EQ(p.DcsPolarity, "RN");
    EXPECT_TRUE(p.ToneSqlEnabled);
    // The receive tone follows CtcssTxIndex here, though RxIndex still points at 100.0 and RxText
    // holds a DCS code.
    EXPECT_DOUBLE_EQ(p.RxCtcssToneHz, 123.0);

    // The list holds every code in normal polarity first and then every code inverted, so an
    // inverted item lies kDcsCodeCount further on. Mixed pairs such as "NR" have no item and give
    // -1.
    EXPECT_EQ(DcsItemIndex(25, "NN"), DcsCodeIndex(25));
    EXPECT_EQ(DcsItemIndex(25, "RR"), kDcsCodeCount + DcsCodeIndex(25));
    EXPECT_EQ(DcsItemIndex(25, "NR"), -1);
    EXPECT_EQ(DcsItems().size(), 2 * kDcsCodeCount);
    EXPECT_EQ(DcsItems().first(), "D023N");
    EXPECT_EQ(CtcssItems().first(), "67.0 Hz");
}

TEST(RigMemoryEditorTest, UpdateKeepsWhatTheEditorDoesNotShow)
{
    TRigMemoryPreset start;
    start.Id = 7;
    start.XitEnabled = true;
    start.XitOffsetHz = -300;
    start.RigModel = QStringLiteral("IC-7300");
    start.CreatedAtUTC = QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC);
    start.CtcssToneHz = 88.5;
    TMemoryEditorValues v = Editor(QStringLiteral("7.074"));
    // No tone is selected, so the start preset's 88.5 must survive instead of being overwritten by
    // a default.
    v.CtcssTxIndex = -1;
    const TRigMemoryPreset p = Build(v, nullptr, start);
    EXPECT_EQ(p.Id, 7);
    EXPECT_TRUE(p.XitEnabled);
    EXPECT_EQ(p.XitOffsetHz, -300);
    EXPECT_EQ(p.RigModel, "IC-7300");
    EXPECT_EQ(p.CreatedAtUTC, start.CreatedAtUTC);
    EXPECT_DOUBLE_EQ(p.CtcssToneHz, 88.5);
    // No name was entered, so one is built from the band, the mode and the frequency.
    EXPECT_EQ(p.Name, "40m USB 7.07400");
    // The counterpart of the IC-7300 check: an empty start preset takes the model passed in.
    EXPECT_EQ(Build(Editor("7.074")).RigModel, "TS-590");
}

TEST(RigMemoryListTest, CellTextsAndCount)
{
    TRigMemoryPreset fm;
    fm.FreqAHz = 146520000;
    fm.ModeA = QStringLiteral("FM");
    fm.DuplexShift = QStringLiteral("SIMPLEX");
    EXPECT_EQ(CellText(fm, 4), "Simplex");
    // The dash depends on the mode, not on the shift, which is still SIMPLEX.
    fm.ModeA = QStringLiteral("USB");
    EXPECT_EQ(CellText(fm, 4), QStringLiteral("\u2014"));
    // The test for an active cell works on the displayed text, so it has to know both the dash and
    // "Simplex", the latter in any letter case.
    EXPECT_FALSE(IsActiveRepeaterCell(CellText(fm, 4)));
    EXPECT_FALSE(IsActiveRepeaterCell(QStringLiteral("simplex")));
    EXPECT_TRUE(IsActiveRepeaterCell(QStringLiteral("DUP+ 600k")));
    EXPECT_EQ(CellText(fm, 1), "146.52000");
    EXPECT_EQ(ColumnName(4), "repeater");
    EXPECT_EQ(ColumnHeader(6), "Radio / DSP");
    EXPECT_EQ(CountText(2, 5, true), QStringLiteral("2 of 5 Memory Presets  \u2022  Click any row to tune rig"));
    EXPECT_EQ(CountText(5, 5, false), QStringLiteral("5 Saved Memory Preset(s)  \u2022  Click any row to tune rig"));
}

TEST(RigMemoryRepeaterBookTest, ThePromptTrimsCodes32AndBelowOnly)
{
    // Tabs, line breaks and control characters go; a no-break space or an em
    // space (above code 32) is text and stays.
    const QString nbsp = QStringLiteral("\u00A0"), emsp = QStringLiteral("\u2003");
    struct TQuery
    {
        QString State, City, Expected;
    };
    // The state and the city are trimmed before they are tested for emptiness. A lone city stands
    // without a comma, and "MI" is filled in only when both are empty.
    const TQuery queries[] = {
        {QStringLiteral(" \tMI\x01"), QStringLiteral("\r\nDetroit "), QStringLiteral("MI, Detroit")},
        {QStringLiteral("\x1F"), QStringLiteral(" Lansing\t"), QStringLiteral("Lansing")},
        {QStringLiteral(" \n "), QString(), QStringLiteral("MI")},
        {nbsp, QString(), nbsp},
        {QStringLiteral("OH") + emsp, QString(), QStringLiteral("OH") + emsp},
    };
    for (const TQuery& q : queries)
        EXPECT_EQ(RepeaterBookDefaultQuery(q.State, q.City), q.Expected) << q.State.toStdString();

    // 0 is the answer for anything that is not a positive number, including text with a leftover
    // character that trimming does not remove.
    const std::pair<QString, double> distances[] = {
        {QStringLiteral("\x1F 12.5\n"), 12.5},
        {QStringLiteral("\t35\x7F"), 0}, // DEL is above 32
        {emsp + QStringLiteral("12"), 0},
        {QStringLiteral(" -3 "), 0},
    };
    for (const auto& [text, miles] : distances)
        EXPECT_DOUBLE_EQ(RepeaterBookDistanceMiles(text), miles) << text.toStdString();

    TRigMemoryPreset stored;
    stored.Name = QStringLiteral(" w8xyz\t");
    stored.FreqAHz = 146940000;
    TRigMemoryPreset received = stored;
    // 400 Hz apart still counts as the same repeater. With the names equal after trimming and case
    // folding, the result is the index in the list, here 0; -1 means no match.
    received.FreqAHz = 146940400;
    received.Name = QStringLiteral("W8XYZ\x01");
    EXPECT_EQ(FindRepeaterBookMatch({stored}, received), 0);
    received.Name = nbsp + QStringLiteral("W8XYZ");
    EXPECT_EQ(FindRepeaterBookMatch({stored}, received), -1);
    // Case folds for ASCII letters only.
    stored.Name = QStringLiteral("\u00E9CHO");
    received.Name = QStringLiteral("\u00C9CHO");
    EXPECT_EQ(FindRepeaterBookMatch({stored}, received), -1);
}

} // namespace
