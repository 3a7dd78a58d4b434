/*
 * Turns callsign records, history items, database counts, stored settings and key presses into the
 * texts, states and actions of a lookup window. The functions keep no state and touch no controls:
 * each result follows from the arguments alone. A null record and one with an empty callsign are
 * both treated as nothing to show, which selects placeholders or a default state. Detail rows are
 * built first as label and value pairs, and become HTML only in FormatDetailLine, which is where
 * escaping is done.
 */
#include "Model.CallsignLookupWindow.h"

#include "Model.Numbers.h"
#include "Model.Text.h"
#include "Model.Theme.h"

#include <algorithm>

namespace Model::CallsignLookupWindow {

namespace {

using Model::Text::TrimLow;

// Only the test uses the trimmed text; callers go on to show the value as it was stored.
bool Blank(const QString& AText)
{
    return TrimLow(AText).isEmpty();
}

// A DXCC entity code that names an entity ("0" is the callbooks' "none").
bool HasDxcc(const QString& ACode)
{
    const QString c = TrimLow(ACode);
    return !c.isEmpty() && c != QLatin1String("0");
}

// The last field stays false, so the row is printed even when its value is blank. Use OptionalLine
// for a row that should vanish.
TDetailLine Line(const char* ALabel, const QString& AValue, bool AHighlight = false)
{
    return {QString::fromUtf8(ALabel), AValue, AHighlight, false};
}

// A blank value sets the Empty flag, for which FormatDetailLine returns an empty string, label
// included.
TDetailLine OptionalLine(const char* ALabel, const QString& AValue)
{
    if (Blank(AValue))
        return {QString(), QString(), false, true};
    return Line(ALabel, AValue);
}

QString Or(const QString& AValue, const char* AFallback)
{
    return Blank(AValue) ? QString::fromUtf8(AFallback) : AValue;
}

// Pads but does not cut: 7 becomes "07", while a longer number keeps all its digits.
QString Pad2(int AValue)
{
    return QString::number(AValue).rightJustified(2, QLatin1Char('0'));
}

// Built from the numbers, so the system's locale can't change the order or the separators. The
// time is not converted between zones: the parts are those ATime already carries. The caller
// checks that ATime is valid.
QString FormatLocal(const QDateTime& ATime)
{
    const QDate d = ATime.date();
    const QTime t = ATime.time();
    return QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + Pad2(d.month()) +
           QLatin1Char('-') + Pad2(d.day()) + QLatin1Char(' ') + Pad2(t.hour()) + QLatin1Char(':') +
           Pad2(t.minute()) + QLatin1Char(':') + Pad2(t.second());
}

// The null test comes first, so callers may dereference the record once this returns true.
bool Shown(const TCallsignRecord* ARecord)
{
    return ARecord && !ARecord->Callsign.isEmpty();
}

} // namespace

// Fills one fixed set of rows in three ways: placeholders, an international record or a US record.
// The international form reuses the US slots under other labels, so v.FRN may hold a radio ID and
// v.Expiry the zones; a reader of the view must go by the label and not the field name. AToday
// matters only to the expiry summary of a US record.
TDetailsView BuildDetails(const TCallsignRecord* ARecord, const QDate& AToday)
{
    TDetailsView v;
    if (!Shown(ARecord)) {
        const QString none = QStringLiteral("--");
        v.LicenseTitle = QStringLiteral("LICENSE DETAILS");
        v.AddressTitle = QStringLiteral("MAILING ADDRESS");
        v.Class = Line("Operator Class", none);
        v.Type = Line("License Type", none);
        v.FRN = Line("Registration No. (FRN)", none);
        v.Grant = Line("Grant Date", none);
        v.Expiry = Line("Expiration Date", none);
        v.LastAction = Line("Last Action Date", none);
        v.Address1 = Line("Address", none);
        v.Address2 = Line("City, State Zip", none);
        v.Attn = {QString(), QString(), false, true};
        v.Grid = Line("Maidenhead Grid Square", none, true);
        v.Coords = Line("Coordinates (Lat, Lon)", none);
        return v;
    }
    const TCallsignRecord& r = *ARecord;
    if (r.IsInternational) {
        v.LicenseTitle = QStringLiteral("INTERNATIONAL / DXCC DETAILS");
        v.AddressTitle = QStringLiteral("OPERATOR QTH / LOCATION");
        QString country = Or(r.Country, "International");
        // Country "Japan" with code "339" gives "Japan (DXCC ADIF #339)"; without a usable code
        // the country stands alone.
        if (HasDxcc(r.DXCCCode))
            country += QStringLiteral(" (DXCC ADIF #%1)").arg(r.DXCCCode);
        v.Class = Line("Country / Entity", country);
        v.Type = Line("Region / License Info", r.LicenseType);
        // The first value present wins: radio ID, then DXCC code, then "N/A". The label changes
        // with the value, so the two must be set together.
        if (!Blank(r.RadioId))
            v.FRN = Line("DMR / RadioID", r.RadioId);
        else if (HasDxcc(r.DXCCCode))
            v.FRN = Line("DXCC ADIF Code", r.DXCCCode);
        else
            v.FRN = Line("DMR / RadioID", QStringLiteral("N/A"));
        v.Grant = Line("Continent", Or(r.Continent, "N/A"));
        // "N/A" needs both zones blank; a single known zone is still printed in the paired text.
        const QString zones = Blank(r.CQZone) && Blank(r.ITUZone)
                                  ? QStringLiteral("N/A")
                                  : QStringLiteral("CQ Zone %1  |  ITU Zone %2").arg(r.CQZone, r.ITUZone);
        v.Expiry = Line("CQ / ITU Zones", zones);
        v.LastAction = Line("Data Source", Or(r.DataSource, "International Registry"));
        v.Address1 = Line("City / Region", r.AddressLine1);
        v.Address2 = Line("State / Country", r.AddressLine2);
        v.Attn = OptionalLine("Note", r.Attn);
    } else {
        v.LicenseTitle = QStringLiteral("LICENSE DETAILS");
        v.AddressTitle = QStringLiteral("MAILING ADDRESS");
        v.Class = Line("Operator Class", QStringLiteral("%1 (Code: %2)").arg(r.GetOperClassPretty(), r.OperClassCode));
        v.Type = Line("License Type", r.LicenseType);
        v.FRN = Line("Registration No. (FRN)", r.FRN);
        v.Grant = Line("Grant Date", r.GrantDate);
        v.Expiry = Line("Expiration Date", r.GetExpirySummary(AToday));
        v.LastAction = Line("Last Action Date", r.LastActionDate);
        v.Address1 = Line("Address", r.AddressLine1);
        v.Address2 = Line("City / State / Zip", r.AddressLine2);
        v.Attn = OptionalLine("Attention", r.Attn);
    }
    // Only a real grid square is highlighted here, and the "N/A" text keeps the ordinary colour.
    v.Grid = Blank(r.GridSquare) ? Line("Maidenhead Grid Square", QStringLiteral("N/A"))
                                 : Line("Maidenhead Grid Square", r.GridSquare, true);
    v.Coords = Line("Coordinates (Lat, Lon)", r.GetCoordinatesText());
    return v;
}

QString FormatDetailLine(const TDetailLine& ALine, const TThemePalette& APalette)
{
    if (ALine.Empty)
        return QString();
    using Model::Theme::ColorToHtmlHex;
    // Label and value come from data and land in rich text, so both are escaped; an ampersand or
    // angle bracket in an address then shows as typed. All four values go in through one arg call,
    // so a "%1" inside a value is not taken for a placeholder.
    return QStringLiteral("<font color=\"%1\">%2:</font>  <font color=\"%3\"><b>%4</b></font>")
        .arg(ColorToHtmlHex(APalette.SecondaryText), ALine.Label.toHtmlEscaped(),
             ColorToHtmlHex(ALine.Highlight ? APalette.AccentText : APalette.PrimaryText), ALine.Value.toHtmlEscaped());
}

QString LookupStartedDetail(const QString& ACallsign)
{
    return QStringLiteral("Querying database for \"%1\"...").arg(ACallsign);
}

// The record's own source comes first; the fixed names only stand in when it is blank.
QString SourceText(const TCallsignRecord& ARecord)
{
    if (!Blank(ARecord.DataSource))
        return ARecord.DataSource;
    return ARecord.IsInternational ? QStringLiteral("International") : QStringLiteral("Callook (US)");
}

// Tells where the data came from, not whether the record is valid: a cached record gives the
// warning kind even when its licence is good. Validity is shown by StatusBadgeState.
TStatusKind RecordStatusKind(const TCallsignRecord& ARecord)
{
    return ARecord.IsFromCache ? Model::Theme::skWarning : Model::Theme::skSuccess;
}

QString RecordStatusDetail(const TCallsignRecord& ARecord)
{
    if (ARecord.IsFromCache)
        return QStringLiteral("Cached from %1 on %2  |  Viewed %3 times")
            .arg(SourceText(ARecord), ARecord.FormatCachedAt())
            .arg(ARecord.HitCount);
    return QStringLiteral("Retrieved from %1 and saved to local cache (%2)")
        .arg(SourceText(ARecord), ARecord.FormatCachedAt());
}

// An invalid record is an error here, but only a warning in StatusPill.
TBadgeState StatusBadgeState(const TCallsignRecord* ARecord)
{
    if (!Shown(ARecord))
        return {};
    return {false, ARecord->IsValid() ? Model::Theme::skSuccess : Model::Theme::skError};
}

// The order sets the priority: a running query hides a record that is still on display, and the
// cache total appears only when there is neither. With a record, the word comes from IsFromCache
// and the colour from IsValid, so a cached valid record reads "CACHED" in the success colour.
TPillState StatusPill(bool ABusy, const TCallsignRecord* ARecord, std::int32_t ACachedTotal)
{
    if (ABusy)
        return {QStringLiteral("QUERYING REGISTRY..."), {false, Model::Theme::skInfo}};
    if (Shown(ARecord))
        return {QStringLiteral("%1  |  %2")
                    .arg(ARecord->Callsign,
                         ARecord->IsFromCache ? QStringLiteral("CACHED") : QStringLiteral("LIVE")),
                {false, ARecord->IsValid() ? Model::Theme::skSuccess : Model::Theme::skWarning}};
    return {QStringLiteral("CACHE READY (%1)").arg(ACachedTotal), {}};
}

// The second text starts as the name alone. The operator class is added if known, and the country
// only when the class is blank, so the row never carries both.
THistoryRow HistoryRow(const TCallsignHistoryItem& AItem)
{
    THistoryRow row{AItem.Callsign, AItem.Name};
    if (!Blank(AItem.OperClassDescription))
        row.Secondary = AItem.Name + QStringLiteral(" | ") + AItem.OperClassDescription;
    else if (!Blank(AItem.Country))
        row.Secondary = AItem.Name + QStringLiteral(" | ") + AItem.Country;
    return row;
}

QString CacheCountTitle(int ACount)
{
    return QStringLiteral("Cached Callsigns (%1)").arg(ACount);
}

TDiagnosticsView BuildDiagnostics(const TDiagnosticsInput& AInput)
{
    TDiagnosticsView v;
    v.DbPath = Line("Database Location", AInput.DatabasePath);
    QString records = QStringLiteral("%1 cached callsigns  |  %2 logged contacts")
                          .arg(AInput.CachedTotal)
                          .arg(AInput.Contacts);
    // The spot counts are left out without a spot store, so that zeros are not mistaken for an
    // empty one.
    if (AInput.HasSpotStore)
        records += QStringLiteral("  |  %1 band spots (%2 in last 15m)").arg(AInput.Spots).arg(AInput.SpotsLast15Min);
    v.Records = Line("Database Records", records);
    // The label holds the callsign and is a QString, while Line takes a plain literal, so this row
    // is filled in directly.
    if (Shown(AInput.Shown))
        v.Hits = {QStringLiteral("Hits for [%1]").arg(AInput.Shown->Callsign), QString::number(AInput.Shown->HitCount),
                  false, false};
    else
        v.Hits = Line("Hits for current record", QStringLiteral("--"));
    // FormatLocal would print nonsense for an invalid time, hence the check.
    v.LastUpdate = Line("Latest Callsign Cache Write",
                        AInput.LatestCached.isValid() ? FormatLocal(AInput.LatestCached) : QStringLiteral("None"));
    return v;
}

// Only builds the message. The caller has to open the portal and fill the clipboard for the text
// to be true.
QString UsRegistryExplanation(const QString& ACallsign)
{
    return QStringLiteral("Opening the US License Search Portal.\r\n\r\n"
                          "Callsign \"%1\" has been copied to your clipboard.\r\n"
                          "Paste (Ctrl+V) into the search box to view official license records.\r\n\r\n"
                          "(Direct license links need a web session token on the registry portal; "
                          "the QRZ and Callook buttons give one-click web views.)")
        .arg(ACallsign);
}

QString UsRegistrySearchUrl()
{
    return QStringLiteral("https://wireless2.fcc.gov/UlsApp/UlsSearch/searchLicense.jsp");
}

// Unreadable text and widths below the minimum give no value, so the caller keeps its own width,
// while a width that is too large is cut to the maximum. The limit is applied in 64 bits before
// narrowing: 5000000000 would not fit an int.
std::optional<int> RestoredLeftWidth(const QString& AText)
{
    const std::optional<std::int64_t> v = Model::Numbers::ParseInt64(AText.trimmed());
    if (!v || *v < KLeftMinWidth)
        return std::nullopt;
    return int(std::min<std::int64_t>(*v, KLeftMaxWidth));
}

// Clamps at both ends, so a width saved through here is not refused by RestoredLeftWidth.
int SavedLeftWidth(int AWidth)
{
    return Model::Numbers::ClampLo(AWidth, KLeftMinWidth, KLeftMaxWidth);
}

// Unreadable text counts as tab 0. With 4 tabs, "9" gives 3 and "-2" gives 0. The inner max keeps
// the upper bound at 0 when there are no tabs, where it would otherwise be -1.
int RestoredDetailsTab(const QString& AText, int ATabCount)
{
    const std::int64_t v = Model::Numbers::ParseInt64(AText.trimmed()).value_or(0);
    return int(Model::Numbers::ClampLo<std::int64_t>(v, 0, std::max(0, ATabCount - 1)));
}

// Qt reports -1 when no tab is current, which is stored as 0. The upper end is left to
// RestoredDetailsTab, which knows the tab count.
int SavedDetailsTab(int AIndex)
{
    return std::max(0, AIndex);
}

// Decides what a key press means without acting on it. The tests run from the most specific to the
// most general, so their order is part of the result.
TKeyAction ClassifyKey(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers, TFocusPlace AFocus,
                       bool AFilterHasText)
{
    switch (AKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return kaNone; // a modifier on its own
    default:
        break;
    }
    const bool ctrl = AModifiers.testFlag(Qt::ControlModifier);
    const bool shift = AModifiers.testFlag(Qt::ShiftModifier);
    const bool alt = AModifiers.testFlag(Qt::AltModifier);
    // Either the key code or the typed letter is enough to count as L.
    const bool isL = AKey == Qt::Key_L || AText == QLatin1String("L") || AText == QLatin1String("l");
    // Must come before the next test, which would forward this combination like any other
    // Ctrl+Shift key.
    if (ctrl && shift && !alt && isL)
        return kaCloseWindow;
    // Leaves before F1 and Escape are looked at, so Ctrl+Shift+F1 is forwarded and does not open
    // help. Ctrl alone goes on to the tests below.
    if (ctrl && (shift || alt))
        return kaForward;
    if (AKey == Qt::Key_F1)
        return kaHelp;
    if (AKey == Qt::Key_Escape) {
        // In a filter box with text, the first Escape clears it and the next one, finding it
        // empty, closes. In the search box Escape gives kaNone, and from any other place it closes
        // at once.
        if (AFocus == fpFilterBox && AFilterHasText)
            return kaClearFilter;
        if (AFocus != fpSearchBox)
            return kaEscapeClose;
    }
    return kaNone;
}

} // namespace Model::CallsignLookupWindow
