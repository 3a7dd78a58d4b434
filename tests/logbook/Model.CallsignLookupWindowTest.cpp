// The lookup window's rules: the three detail layouts, escaping of callbook text,
// the pill and badge states, list and diagnostics lines, the stored layout values
// and what a key does where.
#include "Model.CallsignLookupWindow.h"

#include "Support.QtPrinters.h"
#include "Model.Theme.h"

#include <gtest/gtest.h>

using namespace Model::CallsignLookupWindow;

namespace {

// A complete domestic record: each licence and address line has a value except the attention line,
// which is left unset so that its empty form can be tested.
TCallsignRecord UsRecord()
{
    TCallsignRecord r;
    r.Callsign = QStringLiteral("W1AW");
    r.OperClassCode = QStringLiteral("E");
    r.LicenseType = QStringLiteral("CLUB");
    r.Status = QStringLiteral("VALID");
    r.Name = QStringLiteral("ARRL HQ OPERATORS CLUB");
    r.AddressLine1 = QStringLiteral("225 MAIN ST");
    r.AddressLine2 = QStringLiteral("NEWINGTON, CT 06111");
    r.GridSquare = QStringLiteral("FN31pr");
    r.Latitude = 41.714775;
    r.Longitude = -72.72726;
    r.GrantDate = QStringLiteral("07/23/2020");
    r.ExpiryDate = QStringLiteral("10/03/2030");
    r.LastActionDate = QStringLiteral("07/23/2020");
    r.FRN = QStringLiteral("0004511143");
    r.DataSource = QStringLiteral("Callook (US)");
    return r;
}

// A sparse international record. It has no name, licence type, grid, coordinates or data source,
// so the lines for these show the fallback texts.
TCallsignRecord IntlRecord()
{
    TCallsignRecord r;
    r.Callsign = QStringLiteral("Q9ZZZ");
    r.IsInternational = true;
    r.Status = QStringLiteral("VALID");
    r.Country = QStringLiteral("Fictland");
    r.DXCCCode = QStringLiteral("999");
    r.Continent = QStringLiteral("EU");
    r.CQZone = QStringLiteral("14");
    r.ITUZone = QStringLiteral("27");
    r.AddressLine1 = QStringLiteral("Lakeside");
    return r;
}

// Flattens a view into one list: the two titles, then the eleven lines in a fixed order that the
// expected lists must follow. "<empty>" stands for a line flagged Empty, which differs from a line
// with a label and a blank value ("State / Country: "). Highlight is not part of the text, so it
// needs checks of its own.
QStringList Texts(const TDetailsView& v)
{
    QStringList out{v.LicenseTitle, v.AddressTitle};
    for (const TDetailLine* l :
         {&v.Class, &v.Type, &v.FRN, &v.Grant, &v.Expiry, &v.LastAction, &v.Address1, &v.Address2, &v.Attn, &v.Grid,
          &v.Coords})
        out << (l->Empty ? QStringLiteral("<empty>") : l->Label + QStringLiteral(": ") + l->Value);
    return out;
}

} // namespace

TEST(LookupWindowDetails, ThreeLayoutsLineByLine)
{
    // A fixed day is passed in, so the expiry summary does not change with the date on which the
    // tests run.
    const QDate today(2026, 1, 1);
    const TCallsignRecord us = UsRecord();
    // The expiry and coordinate texts are taken from the record's own methods. This test thus
    // checks which line they land on, not how they are worded.
    EXPECT_EQ(Texts(BuildDetails(&us, today)),
              (QStringList{"LICENSE DETAILS", "MAILING ADDRESS", "Operator Class: Amateur Extra (Code: E)",
                           "License Type: CLUB", "Registration No. (FRN): 0004511143", "Grant Date: 07/23/2020",
                           "Expiration Date: " + us.GetExpirySummary(today), "Last Action Date: 07/23/2020",
                           "Address: 225 MAIN ST", "City / State / Zip: NEWINGTON, CT 06111", "<empty>",
                           "Maidenhead Grid Square: FN31pr", "Coordinates (Lat, Lon): " + us.GetCoordinatesText()}));

    // The international layout reuses the slots of the licence layout under other labels: Class
    // carries the country, FRN the DXCC code, Grant the continent, Expiry the zones and LastAction
    // the data source. A maintainer must not take a field's name for its content here.
    const TCallsignRecord intl = IntlRecord();
    EXPECT_EQ(Texts(BuildDetails(&intl, today)),
              (QStringList{"INTERNATIONAL / DXCC DETAILS", "OPERATOR QTH / LOCATION",
                           "Country / Entity: Fictland (DXCC ADIF #999)", "Region / License Info: ",
                           "DXCC ADIF Code: 999", "Continent: EU", "CQ / ITU Zones: CQ Zone 14  |  ITU Zone 27",
                           "Data Source: International Registry", "City / Region: Lakeside", "State / Country: ",
                           "<empty>", "Maidenhead Grid Square: N/A", "Coordinates (Lat, Lon): N/A"}));

    // Without a record the domestic titles and labels stay and each value becomes "--", while the
    // attention line remains empty. The second address label reads "City, State Zip" here, unlike
    // the one used with a record.
    EXPECT_EQ(Texts(BuildDetails(nullptr, today)),
              (QStringList{"LICENSE DETAILS", "MAILING ADDRESS", "Operator Class: --", "License Type: --",
                           "Registration No. (FRN): --", "Grant Date: --", "Expiration Date: --",
                           "Last Action Date: --", "Address: --", "City, State Zip: --", "<empty>",
                           "Maidenhead Grid Square: --", "Coordinates (Lat, Lon): --"}));
    // A record with a blank callsign is no record.
    const TCallsignRecord blank;
    EXPECT_EQ(Texts(BuildDetails(&blank, today)), Texts(BuildDetails(nullptr, today)));
}

TEST(LookupWindowDetails, InternationalFallbacksAndWhichLineIsHighlighted)
{
    const QDate today(2026, 1, 1);
    TCallsignRecord r = IntlRecord();
    r.RadioId = QStringLiteral("2345678");
    r.DataSource = QStringLiteral("RadioID");
    r.Attn = QStringLiteral("QSL via bureau");
    r.GridSquare = QStringLiteral("JO30");
    TDetailsView v = BuildDetails(&r, today);
    // The FRN slot changes both label and value: with "2345678" set it becomes the RadioID line,
    // although the record still has DXCC code 999.
    EXPECT_EQ(v.FRN, (TDetailLine{"DMR / RadioID", "2345678"})) << "a RadioID wins over the DXCC code";
    EXPECT_EQ(v.LastAction.Value, QStringLiteral("RadioID"));
    EXPECT_EQ(v.Attn, (TDetailLine{"Note", "QSL via bureau"}));
    // The third member is Highlight. A grid that is present takes the highlight, and the
    // coordinates, which this record lacks, do not.
    EXPECT_EQ(v.Grid, (TDetailLine{"Maidenhead Grid Square", "JO30", true}));
    EXPECT_FALSE(v.Coords.Highlight);

    // Starts again from a blank record so that no country, grid or RadioID from above hides the
    // fallbacks.
    r = TCallsignRecord();
    r.Callsign = QStringLiteral("Q9AAA");
    r.IsInternational = true;
    r.DXCCCode = QStringLiteral("0"); // the callbooks' "no entity"
    r.CQZone = QStringLiteral("5");
    v = BuildDetails(&r, today);
    EXPECT_EQ(v.Class.Value, QStringLiteral("International"));
    // A DXCC code of "0" counts as none, so the slot does not read "DXCC ADIF Code: 0" but falls
    // through to the RadioID label with "N/A".
    EXPECT_EQ(v.FRN, (TDetailLine{"DMR / RadioID", "N/A"}));
    EXPECT_EQ(v.Grant.Value, QStringLiteral("N/A"));
    // One known zone is enough to build the text. The missing ITU zone leaves its label with
    // nothing after it, and the expected string keeps that trailing blank.
    EXPECT_EQ(v.Expiry.Value, QStringLiteral("CQ Zone 5  |  ITU Zone "));
    EXPECT_EQ(v.Grid, (TDetailLine{"Maidenhead Grid Square", "N/A", false}));
    // The placeholder view highlights the grid line although its value is only "--", unlike an
    // international record without a grid, where the highlight is off.
    EXPECT_TRUE(BuildDetails(nullptr, today).Grid.Highlight);
}

TEST(LookupWindowDetails, DetailLineEscapesLabelAndValueAndTakesThePaletteColours)
{
    const TThemePalette pal = Model::Theme::GetThemePalette(true);
    // The expected colours are derived from the same palette that is passed to the formatter, so
    // changing a theme colour does not break this test, while mixing up the colour roles does.
    const QString secondary = Model::Theme::ColorToHtmlHex(pal.SecondaryText);
    const QString primary = Model::Theme::ColorToHtmlHex(pal.PrimaryText);
    const QString accent = Model::Theme::ColorToHtmlHex(pal.AccentText);
    // Callbook text is always taken as plain text. A value that already contains "&amp;" is
    // escaped once more to "&amp;amp;", so the reader sees exactly what was received, and the
    // image tag is shown instead of being loaded.
    EXPECT_EQ(FormatDetailLine({"Address", "<img src=x> &amp; Co"}, pal),
              "<font color=\"" + secondary + "\">Address:</font>  <font color=\"" + primary +
                  "\"><b>&lt;img src=x&gt; &amp;amp; Co</b></font>");
    // The highlight flag changes the value's colour from primary to accent and leaves the label's
    // colour alone. Quotes are escaped too.
    EXPECT_EQ(FormatDetailLine({"A & B", "\"x\"", true}, pal),
              "<font color=\"" + secondary + "\">A &amp; B:</font>  <font color=\"" + accent +
                  "\"><b>&quot;x&quot;</b></font>");
    // The fourth member marks the line Empty: it gives no markup at all, not even a lone colon.
    EXPECT_EQ(FormatDetailLine({{}, {}, false, true}, pal), QString());
}

TEST(LookupWindowState, StatusTextsPillAndBadge)
{
    TCallsignRecord r = UsRecord();
    r.CachedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(RecordStatusKind(r), Model::Theme::skSuccess);
    EXPECT_EQ(RecordStatusDetail(r), "Retrieved from Callook (US) and saved to local cache (2026-03-04 05:06:07)");
    // The same record now counts as cached, which turns the status from success to warning and
    // changes the sentence to the cache date and the number of views.
    r.IsFromCache = true;
    r.HitCount = 3;
    // With the source cleared, a domestic record still reads "Callook (US)", whereas an
    // international one without a source reads "International".
    r.DataSource.clear();
    EXPECT_EQ(RecordStatusKind(r), Model::Theme::skWarning);
    EXPECT_EQ(RecordStatusDetail(r), "Cached from Callook (US) on 2026-03-04 05:06:07  |  Viewed 3 times");
    EXPECT_EQ(SourceText(IntlRecord()), QStringLiteral("International"));
    EXPECT_EQ(LookupStartedDetail("W1AW"), QStringLiteral("Querying database for \"W1AW\"..."));

    using Model::Theme::skError;
    using Model::Theme::skInfo;
    using Model::Theme::skSuccess;
    using Model::Theme::skWarning;
    TCallsignRecord expired = UsRecord();
    expired.Status = QStringLiteral("EXPIRED");
    const struct
    {
        bool Busy;
        const TCallsignRecord* Record;
        TPillState Pill;
        TBadgeState Badge;
    } cases[] = {
        {true, &r, {"QUERYING REGISTRY...", {false, skInfo}}, {false, skSuccess}},
        {false, &r, {"W1AW  |  CACHED", {false, skSuccess}}, {false, skSuccess}},
        {false, &expired, {"W1AW  |  LIVE", {false, skWarning}}, {false, skError}},
        {false, nullptr, {"CACHE READY (12)", {}}, {}},
    };
    // The cache count of 12 is passed in every case, but only the idle case without a record may
    // show it.
    for (const auto& c : cases) {
        EXPECT_EQ(StatusPill(c.Busy, c.Record, 12), c.Pill) << c.Pill.Text.toStdString();
        EXPECT_EQ(StatusBadgeState(c.Record), c.Badge) << c.Pill.Text.toStdString();
    }
}

TEST(LookupWindowLists, HistoryRowsAndDiagnosticsLines)
{
    TCallsignHistoryItem it;
    it.Callsign = QStringLiteral("W1AW");
    it.Name = QStringLiteral("Club");
    EXPECT_EQ(HistoryRow(it), (THistoryRow{"W1AW", "Club"}));
    // The second column adds one detail after the name. The country serves until a licence class
    // is known and is then replaced, not joined, by it.
    it.Country = QStringLiteral("United States");
    EXPECT_EQ(HistoryRow(it), (THistoryRow{"W1AW", "Club | United States"}));
    it.OperClassDescription = QStringLiteral("Amateur Extra");
    EXPECT_EQ(HistoryRow(it), (THistoryRow{"W1AW", "Club | Amateur Extra"})) << "the class wins over the country";
    EXPECT_EQ(CacheCountTitle(7), QStringLiteral("Cached Callsigns (7)"));

    // HasSpotStore stays unset at first, so the records line ends after the contacts. Once it is
    // set, the spot counts are added as a third part, "30 band spots (2 in last 15m)".
    TDiagnosticsInput in;
    in.DatabasePath = QStringLiteral("/data/quillhaven.db");
    in.CachedTotal = 4;
    in.Contacts = 9;
    TDiagnosticsView v = BuildDiagnostics(in);
    EXPECT_EQ(v.DbPath, (TDetailLine{"Database Location", "/data/quillhaven.db"}));
    EXPECT_EQ(v.Records.Value, QStringLiteral("4 cached callsigns  |  9 logged contacts"));
    EXPECT_EQ(v.Hits, (TDetailLine{"Hits for current record", "--"}));
    EXPECT_EQ(v.LastUpdate.Value, QStringLiteral("None"));

    TCallsignRecord shown = UsRecord();
    shown.HitCount = 5;
    // Only the record's address is kept, so the record must live until BuildDiagnostics has run.
    // Its callsign replaces the general wording in the label of the hits line.
    in.Shown = &shown;
    in.HasSpotStore = true;
    in.Spots = 30;
    in.SpotsLast15Min = 2;
    in.LatestCached = QDateTime(QDate(2026, 12, 1), QTime(23, 4, 5));
    v = BuildDiagnostics(in);
    EXPECT_EQ(v.Records.Value,
              QStringLiteral("4 cached callsigns  |  9 logged contacts  |  30 band spots (2 in last 15m)"));
    EXPECT_EQ(v.Hits, (TDetailLine{"Hits for [W1AW]", "5"}));
    EXPECT_EQ(v.LastUpdate, (TDetailLine{"Latest Callsign Cache Write", "2026-12-01 23:04:05"}));
}

TEST(LookupWindowLayout, StoredWidthAndTab)
{
    const struct
    {
        const char* Text;
        // Restoring is not symmetrical. Text that is no number, or a number below 220, gives no
        // width at all, so 219 is dropped rather than raised, while 900 is cut to 560. Blanks
        // around a number are accepted.
        std::optional<int> Width;
    } widths[] = {{"0", std::nullopt},   {"219", std::nullopt}, {"", std::nullopt},
                  {"abc", std::nullopt}, {"-300", std::nullopt}, {"220", 220},
                  {" 300 ", 300},       {"560", 560},           {"900", 560}};
    for (const auto& w : widths)
        EXPECT_EQ(RestoredLeftWidth(QString::fromLatin1(w.Text)), w.Width) << w.Text;
    // Saving always yields a width and clamps at both ends, 100 to 220 and 2000 to 560, so a saved
    // value can always be restored.
    EXPECT_EQ(SavedLeftWidth(100), 220);
    EXPECT_EQ(SavedLeftWidth(333), 333);
    EXPECT_EQ(SavedLeftWidth(2000), 560);

    const struct
    {
        const char* Text;
        // A stored tab past the end becomes the last one, 7 to 2, while negative or unreadable
        // text gives the first.
        int Tab;
    } tabs[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"7", 2}, {"-3", 0}, {"x", 0}, {"", 0}};
    for (const auto& t : tabs)
        EXPECT_EQ(RestoredDetailsTab(QString::fromLatin1(t.Text), KTabCount), t.Tab) << t.Text;
    // Qt reports -1 as the current index of a tab widget without pages; it is stored as 0.
    EXPECT_EQ(SavedDetailsTab(-1), 0);
    EXPECT_EQ(SavedDetailsTab(2), 2);
}

TEST(LookupWindowKeys, WhatEachKeyDoesWhere)
{
    const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers ca = Qt::ControlModifier | Qt::AltModifier;
    const struct
    {
        int Key;
        const char* Text;
        Qt::KeyboardModifiers Mods;
        TFocusPlace Focus;
        bool FilterText;
        // The rows pin down the priorities. Ctrl+Shift+L closes the window from anywhere, but
        // adding Alt makes it an ordinary combination to forward. A modifier pressed alone does
        // nothing. Esc clears the filter only when the focus is in the filter box and it has text;
        // with an empty filter or the focus elsewhere it closes the window, and in the search box
        // it is left alone, as is Return.
        TKeyAction Action;
    } cases[] = {
        {Qt::Key_L, "\x0c", cs, fpSearchBox, false, kaCloseWindow},
        {0, "l", cs, fpOther, false, kaCloseWindow},  // a layout that reports only the character
        {Qt::Key_L, "", cs | Qt::AltModifier, fpOther, false, kaForward},
        {Qt::Key_A, "", cs, fpOther, false, kaForward},
        {Qt::Key_M, "", ca, fpFilterBox, true, kaForward},
        {Qt::Key_Shift, "", cs, fpOther, false, kaNone},
        {Qt::Key_L, "l", Qt::ControlModifier, fpOther, false, kaNone},
        {Qt::Key_F1, "", Qt::ShiftModifier, fpSearchBox, false, kaHelp},
        {Qt::Key_Escape, "", Qt::NoModifier, fpFilterBox, true, kaClearFilter},
        {Qt::Key_Escape, "", Qt::NoModifier, fpFilterBox, false, kaEscapeClose},
        {Qt::Key_Escape, "", Qt::NoModifier, fpOther, true, kaEscapeClose},
        {Qt::Key_Escape, "", Qt::NoModifier, fpSearchBox, true, kaNone},
        {Qt::Key_Return, "\r", Qt::NoModifier, fpSearchBox, false, kaNone},
    };
    // The key and the focus place are printed on failure, which is enough to find the row in the
    // table.
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyKey(c.Key, QString::fromLatin1(c.Text), c.Mods, c.Focus, c.FilterText), c.Action)
            << c.Key << " " << int(c.Focus);
}
