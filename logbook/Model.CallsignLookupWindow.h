#pragma once
// The rules of the callsign lookup window as plain functions: the detail lines of
// the three layouts (US licence, international, nothing shown), the status bar,
// badge and pill states, the lines of the cached-callsign list and of the
// diagnostics card, the texts of its messages and the two stored layout values.
// Qt Core only; nothing keeps state and nothing throws.
//
// Callbook data is outside text: the HTML built here escapes every label and
// value (toHtmlEscaped), so a name such as "<img src=x> &amp; Co" shows as written.
#include "Model.Callsign.h"
#include "Model.ThemeKinds.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace Model::CallsignLookupWindow {

using Model::Callsign::TCallsignHistoryItem;
using Model::Callsign::TCallsignRecord;
using Model::Theme::TStatusKind;
using Model::Theme::TThemePalette;

// Window, splitter and tab limits.
inline constexpr int KDesignWidth = 920;
inline constexpr int KDesignHeight = 580;
inline constexpr int KLeftMinWidth = 220;
inline constexpr int KLeftMaxWidth = 560;
inline constexpr int KLeftDesignWidth = 240;
inline constexpr int KTabCount = 3;
inline constexpr int KJsonTabIndex = 1;

inline constexpr char KLeftWidthKey[] = "ui_lookup_left_w";
inline constexpr char KDetailsTabKey[] = "ui_details_tab";

// One "Label:  value" line; Empty is the blank line (no label, no value).
struct TDetailLine
{
    QString Label;
    QString Value;
    bool Highlight = false;
    bool Empty = false;

    friend bool operator==(const TDetailLine&, const TDetailLine&) = default;
};

// The details tab: two group titles and one line per value label.
struct TDetailsView
{
    QString LicenseTitle;
    QString AddressTitle;
    TDetailLine Class, Type, FRN, Grant, Expiry, LastAction;
    TDetailLine Address1, Address2, Attn;
    TDetailLine Grid, Coords;
};

// ARecord null (or with a blank callsign): the layout of nothing shown. AToday is
// the local date the expiry summary counts from.
TDetailsView BuildDetails(const TCallsignRecord* ARecord, const QDate& AToday);

// "<font color="%s">%s:</font>  <font color="%s"><b>%s</b></font>": the label in
// the secondary text colour, the value bold in the accent colour when
// highlighted, else the primary text colour; both escaped. An empty line is "".
QString FormatDetailLine(const TDetailLine& ALine, const TThemePalette& APalette);

// The detail and state texts of the window.
QString LookupStartedDetail(const QString& ACallsign);
// DataSource, or "International" / "Callook (US)" when it is blank.
QString SourceText(const TCallsignRecord& ARecord);
// The status bar after a record arrived: kind and detail text.
TStatusKind RecordStatusKind(const TCallsignRecord& ARecord);
QString RecordStatusDetail(const TCallsignRecord& ARecord);

// The neutral (palette badge) colours, or a status kind's.
struct TBadgeState
{
    bool Neutral = true;
    TStatusKind Kind = Model::Theme::skReady;

    friend bool operator==(const TBadgeState&, const TBadgeState&) = default;
};
// The licence status badge: neutral without a record, else success for a valid one.
TBadgeState StatusBadgeState(const TCallsignRecord* ARecord);

struct TPillState
{
    QString Text;
    TBadgeState Colors;

    friend bool operator==(const TPillState&, const TPillState&) = default;
};
// The banner pill: busy, the shown record, else the cache's row count.
TPillState StatusPill(bool ABusy, const TCallsignRecord* ARecord, std::int32_t ACachedTotal);

// A row of the cached-callsign list: the bold callsign and the text after it
// ("name | class", "name | country" or the name).
struct THistoryRow
{
    QString Callsign;
    QString Secondary;

    friend bool operator==(const THistoryRow&, const THistoryRow&) = default;
};
THistoryRow HistoryRow(const TCallsignHistoryItem& AItem);
QString CacheCountTitle(int ACount);

// What the diagnostics card counts.
struct TDiagnosticsInput
{
    QString DatabasePath;
    std::int32_t CachedTotal = 0;
    QDateTime LatestCached; // invalid: none
    std::int32_t Contacts = 0;
    bool HasSpotStore = false;
    std::int32_t Spots = 0;
    std::int32_t SpotsLast15Min = 0;
    const TCallsignRecord* Shown = nullptr; // null or blank callsign: none shown
};
struct TDiagnosticsView
{
    TDetailLine DbPath, Records, Hits, LastUpdate;
};
TDiagnosticsView BuildDiagnostics(const TDiagnosticsInput& AInput);

// The explanation shown after the US registry's search page was opened (CR LF
// line ends).
QString UsRegistryExplanation(const QString& ACallsign);
// The US registry's licence search page.
QString UsRegistrySearchUrl();

// "ui_lookup_left_w": the width to apply, none below the minimum or unreadable
// (the designed width stays); the width to store.
std::optional<int> RestoredLeftWidth(const QString& AText);
int SavedLeftWidth(int AWidth);
// "ui_details_tab": clamped to the tabs; a negative index is stored as 0.
int RestoredDetailsTab(const QString& AText, int ATabCount);
int SavedDetailsTab(int AIndex);

// What the window does with a key pressed anywhere inside it.
enum TKeyAction : std::uint8_t
{
    kaNone,         // the normal handling
    kaCloseWindow,  // Ctrl+Shift+L: consumed, the window hides
    kaForward,      // other Ctrl+Shift / Ctrl+Alt keys: offered to the main window first
    kaHelp,         // F1
    kaClearFilter,  // Esc in the filter box that holds text
    kaEscapeClose,  // Esc anywhere but the search box
};
enum TFocusPlace : std::uint8_t
{
    fpOther,
    fpSearchBox,
    fpFilterBox,
};
TKeyAction ClassifyKey(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers, TFocusPlace AFocus,
                       bool AFilterHasText);

} // namespace Model::CallsignLookupWindow
