// The card's status colour table and the badge geometry of band and mode cells.
#include "Model.ContactLogCard.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Model::ContactLogCard;
using namespace Model::Theme;

// GetLogStatusColors is asked for the same kind twice, once with its second argument false for the
// light theme and once with true for the dark one. For the four kinds other than skReady, the dark
// fill is the light text colour, for example 0xFF1E3A8A for skInfo. skReady breaks that pattern:
// its light text is 0xFF0F172A but its dark fill is 0xFF1E293B, so one cannot be derived from the
// other.
TEST(ContactLogCard, StatusColoursByKindAndTheme)
{
    // The table has no column for dark text because it is white for the five kinds; the loop
    // compares it with one constant.
    const struct
    {
        TStatusKind Kind;
        TAlphaColor LightFill, LightBorder, LightText, DarkFill, DarkBorder;
    } rows[] = {
        {skReady, 0xFFE2E8F0, 0xFF64748B, 0xFF0F172A, 0xFF1E293B, 0xFF475569},
        {skInfo, 0xFFDBEAFE, 0xFF2563EB, 0xFF1E3A8A, 0xFF1E3A8A, 0xFF60A5FA},
        {skSuccess, 0xFFDCFCE7, 0xFF16A34A, 0xFF14532D, 0xFF14532D, 0xFF4ADE80},
        {skWarning, 0xFFFEF3C7, 0xFFD97706, 0xFF78350F, 0xFF78350F, 0xFFFBBF24},
        {skError, 0xFFFEE2E2, 0xFFDC2626, 0xFF7F1D1D, 0xFF7F1D1D, 0xFFF87171},
    };
    for (const auto& r : rows) {
        const TLogStatusColors light = GetLogStatusColors(r.Kind, false);
        const TLogStatusColors dark = GetLogStatusColors(r.Kind, true);
        // The kind is streamed as an int so that a failure names the row; the colours alone would
        // not tell which one broke.
        EXPECT_EQ(light.Fill, r.LightFill) << int(r.Kind);
        EXPECT_EQ(light.Border, r.LightBorder) << int(r.Kind);
        EXPECT_EQ(light.Text, r.LightText) << int(r.Kind);
        EXPECT_EQ(dark.Fill, r.DarkFill) << int(r.Kind);
        EXPECT_EQ(dark.Border, r.DarkBorder) << int(r.Kind);
        EXPECT_EQ(dark.Text, 0xFFFFFFFFu) << int(r.Kind);
    }
}

// The badge is the cell shrunk by 4 on each side, so (10, 20, 80, 28) becomes (14, 24, 72, 20).
// The radius in these rows is 0.45 of the badge height, capped at 6: height 10 gives 4.5, height 7
// gives 3.15, and height 20 would give 9 but stops at 6. A side of 14, which would leave 6 after
// the inset, gives no badge, while 14.5 or 15 does.
TEST(ContactLogCard, BadgeInsetRadiusAndTheSmallestCells)
{
    // The 14.5 wide row shows that the radius follows the height and not the narrower side: the
    // badge is only 6.5 wide, yet its radius is still 6.
    const struct
    {
        QRectF Cell;
        bool Badge;
        QRectF Rect;
        double Radius;
    } cases[] = {
        {QRectF(10, 20, 80, 28), true, QRectF(14, 24, 72, 20), 6},
        {QRectF(0, 0, 40, 18), true, QRectF(4, 4, 32, 10), 4.5},
        {QRectF(0, 0, 40, 15), true, QRectF(4, 4, 32, 7), 3.15},
        {QRectF(0, 0, 40, 14), false, {}, 0},
        {QRectF(0, 0, 14, 40), false, {}, 0},
        {QRectF(0, 0, 14.5, 40), true, QRectF(4, 4, 6.5, 32), 6},
        {QRectF(0, 0, 0, 0), false, {}, 0},
    };
    for (const auto& c : cases) {
        const std::optional<TBadgeShape> b = BadgeShape(c.Cell);
        // A wrong has_value() ends the whole test here, so later rows are not run. The cell size
        // is streamed because the rows have no names.
        ASSERT_EQ(b.has_value(), c.Badge) << c.Cell.width() << "x" << c.Cell.height();
        if (b) {
            EXPECT_EQ(b->Rect, c.Rect);
            // The radius is a computed fraction such as 3.15, which has no exact binary form, so
            // it is compared with a small tolerance.
            EXPECT_DOUBLE_EQ(b->Radius, c.Radius);
        }
    }
}

// The same card goes through both builders, which treat case differently. A saved contact keeps
// the grid and the reference as typed apart from the outer blanks ("fn31", "k-0001"), while a
// draft upper-cases them ("FN31", "K-0001").
TEST(ContactLogCard, SaveAndDraftFromTheCardTexts)
{
    // This time is far from the card's own 2024 time, so the result shows at once whether the text
    // was parsed or the fallback was taken.
    const QDateTime now(QDate(2030, 1, 2), QTime(3, 4), Qt::UTC);
    TCardTexts card;
    card.Callsign = QStringLiteral("  q9zzz ");
    card.UtcTime = QStringLiteral("2024-05-06 14:30");
    card.Freq = QStringLiteral("14.074");
    // With the band left empty the save has to derive it: 14.074 is read as MHz, becomes 14074 kHz
    // and gives 20m.
    card.Band = QString();
    card.Mode = QStringLiteral("FREEDV");
    card.Grid = QStringLiteral(" fn31 ");
    card.ActivityRef = QStringLiteral("k-0001");
    card.Notes = QStringLiteral("  hi ");

    // The stored record supplies what the card has no text for. Its Id, station callsign and rig
    // must survive the save, otherwise editing a contact would lose them.
    Model::ContactLog::TContactRecord stored;
    stored.Id = 7;
    stored.StationCallsign = QStringLiteral("Q9ME");
    stored.MyRig = QStringLiteral("Rig");
    const auto saved = BuildContactFromCard(card, stored, QStringLiteral("POTA"), now);
    EXPECT_EQ(saved.Id, 7);
    EXPECT_EQ(saved.Callsign, QStringLiteral("Q9ZZZ"));
    EXPECT_EQ(saved.ContactTimeUTC, QDateTime(QDate(2024, 5, 6), QTime(14, 30), Qt::UTC));
    EXPECT_DOUBLE_EQ(saved.FrequencyKHz, 14074);
    EXPECT_EQ(saved.Band, QStringLiteral("20m"));
    EXPECT_EQ(saved.Mode, QStringLiteral("DIGITALVOICE"));
    EXPECT_EQ(saved.Submode, QStringLiteral("FREEDV"));
    EXPECT_EQ(saved.GridSquare, QStringLiteral("fn31"));
    EXPECT_EQ(saved.ActivityRef, QStringLiteral("k-0001"));
    EXPECT_EQ(saved.Notes, QStringLiteral("hi"));
    EXPECT_EQ(saved.SpotSource, QStringLiteral("POTA"));
    EXPECT_EQ(saved.StationCallsign, QStringLiteral("Q9ME"));
    EXPECT_EQ(saved.MyRig, QStringLiteral("Rig"));

    // An unreadable time falls back to now and an unreadable frequency to 0. With 0 there is
    // nothing to derive a band from, so the band stays empty as well.
    card.UtcTime = QStringLiteral("soon");
    card.Freq = QStringLiteral("abc");
    const auto draft = BuildDraftContact(card, 0, now);
    EXPECT_EQ(draft.ContactTimeUTC, now);
    EXPECT_DOUBLE_EQ(draft.FrequencyKHz, 0);
    EXPECT_EQ(draft.Band, QString());
    EXPECT_EQ(draft.GridSquare, QStringLiteral("FN31"));
    EXPECT_EQ(draft.ActivityRef, QStringLiteral("K-0001"));
    EXPECT_EQ(draft.StationCallsign, QString());
    EXPECT_EQ(draft.SpotSource, QString());

    // Each text is looked up in both lists, so a match in one also shows the no-match result of
    // the other. Outer blanks and case are ignored: " ssb " finds mode 0. A non-empty text that
    // matches nothing gives 14 in the band list and 15 in the mode list, as "VARA HF" does, and an
    // empty text gives -1 in both.
    const struct
    {
        const char* Text;
        int Band;
        int Mode;
    } combos[] = {{"20M", 5, 15}, {" ssb ", 14, 0}, {"1.25m", 14, 15}, {"VARA HF", 14, 15}, {"", -1, -1}, {"d-star", 14, 13}};
    for (const auto& c : combos) {
        EXPECT_EQ(ComboIndexFor(kBandItems, QString::fromLatin1(c.Text)), c.Band) << c.Text;
        EXPECT_EQ(ComboIndexFor(kModeItems, QString::fromLatin1(c.Text)), c.Mode) << c.Text;
    }
}

// ApplyGridEdit changes the record in place according to the column number. A text it cannot use
// leaves the old value: "yesterday", a blank callsign and "abc" as a frequency change nothing. A
// frequency edit also moves the band (7.074 gives 40m), but a band edit leaves the frequency at
// 14074.
TEST(ContactLogCard, InPlaceGridEditsByColumn)
{
    Model::ContactLog::TContactRecord base;
    base.Id = 3;
    base.Callsign = QStringLiteral("Q9AAA");
    base.ContactTimeUTC = QDateTime(QDate(2024, 5, 6), QTime(14, 30), Qt::UTC);
    base.FrequencyKHz = 14074;
    base.Band = QStringLiteral("20m");
    base.Mode = QStringLiteral("SSB");

    using TRecord = Model::ContactLog::TContactRecord;
    const struct
    {
        int Column;
        const char* Text;
        // A predicate per row lets a case check neighbouring fields too, such as the band after a
        // frequency edit. Some of the lambdas refer to base, so base has to stay unchanged while
        // the table is in use.
        std::function<bool(const TRecord&)> Holds;
        const char* What;
    } cases[] = {
        {0, "2025-01-02 03:04", [](const TRecord& r) { return r.ContactTimeUTC == QDateTime(QDate(2025, 1, 2), QTime(3, 4), Qt::UTC); }, "time parsed"},
        {0, "yesterday", [&](const TRecord& r) { return r.ContactTimeUTC == base.ContactTimeUTC; }, "unreadable time kept"},
        {1, " q9bbb ", [](const TRecord& r) { return r.Callsign == QLatin1String("Q9BBB"); }, "callsign upper-cased"},
        {1, "   ", [](const TRecord& r) { return r.Callsign == QLatin1String("Q9AAA"); }, "empty callsign kept"},
        {5, "7.074", [](const TRecord& r) { return r.FrequencyKHz == 7074 && r.Band == QLatin1String("40m"); }, "frequency sets band"},
        {5, "abc", [](const TRecord& r) { return r.FrequencyKHz == 14074 && r.Band == QLatin1String("20m"); }, "unreadable frequency kept with its band"},
        {6, "1.25m", [](const TRecord& r) { return r.Band == QLatin1String("1.25m") && r.FrequencyKHz == 14074; }, "band as typed"},
        {7, "freedv", [](const TRecord& r) { return r.Mode == QLatin1String("DIGITALVOICE") && r.Submode == QLatin1String("FREEDV"); }, "mode mapped"},
        {10, " fn31 ", [](const TRecord& r) { return r.GridSquare == QLatin1String("fn31"); }, "grid trimmed as typed"},
        {12, "", [](const TRecord& r) { return r.Notes.isEmpty() && r.Callsign == QLatin1String("Q9AAA"); }, "notes cleared"},
        {13, "x", [&](const TRecord& r) { return r.Callsign == base.Callsign && r.Notes.isEmpty(); }, "no such column"},
    };
    for (const auto& c : cases) {
        // Starting from a fresh copy keeps the edit of one row from reaching the next.
        TRecord r = base;
        ApplyGridEdit(r, c.Column, QString::fromLatin1(c.Text));
        EXPECT_TRUE(c.Holds(r)) << c.What;
    }
}
