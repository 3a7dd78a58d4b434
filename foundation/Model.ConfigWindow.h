#pragma once
// Pure rules of the configuration window: its page order, the fixed pick lists,
// the mappings between stored profile values and list positions, the matching of
// a stored text against a list, and the widths the banner and status line take
// from the window width. No widgets here, so the rules are tested as tables.
#include "Model.Callsign.h"
#include "Model.Config.h"
#include "Model.ThemeKinds.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Model::ConfigWindow {

// Page indexes of the window, in tab order (OpenScreen takes these).
enum TConfigPage : int
{
    cpProfile = 0,
    cpCallsigns = 1,
    cpLocations = 2,
    cpServices = 3,
    cpDefaults = 4,
    cpPageCount = 5,
};

// A fixed pick list: its items in order and the item selected at creation.
struct TPickList
{
    QStringList Items;
    int DefaultIndex = 0;
};

TPickList LicenseClassList(); // profile and callsign editor; "General"
TPickList QslRoutingList();
TPickList CallsignRoleList();
TPickList LocationTypeList();
TPickList ActivitySigList();
TPickList DefaultBandList(); // "20m"
TPickList DefaultModeList();
TPickList DistanceUnitList();
TPickList SpotAgeList(); // "10 minutes"
TPickList ModeWarningList();

// The first item, in list order, that equals the trimmed text or begins with it,
// ignoring ASCII letter case; -1 when the text is blank or nothing matches (the
// list then keeps whatever it had selected).
int MatchPickItem(const QStringList& AItems, const QString& AText);

// Spot age: item 0 5 min, 1 10, 2 15, 3 30, 4 60; any other item saves 10.
int SpotAgeMinutesFromItem(int AIndex);
// 1..5 -> 0, 6..10 -> 1, 11..15 -> 2, 16..30 -> 3; anything else (above 30, 0 or
// below) -> 4, the "60 minutes" item.
int SpotAgeItemFromMinutes(int AMinutes);

// Item 1 saves "Metric", anything else "Imperial"; "Metric" in any letter case
// (after trimming) loads as item 1, any other text item 0.
QString DistanceUnitFromItem(int AIndex);
int DistanceUnitItemFromText(const QString& AText);

// Items in enumeration order; an index outside 1..2 saves mwpAllWarnings.
Model::Config::TModeWarningPolicy ModeWarningPolicyFromItem(int AIndex);
int ModeWarningItemFromPolicy(Model::Config::TModeWarningPolicy APolicy);

// Banner subtitle: client width - 318 when that exceeds 180, else 180.
int SubtitleWidth(int AClientWidth);
// Status text: (client width - 28) - 140 - r with r = 258, or 292 while the busy
// indicator shows, when that exceeds 160, else 160.
int StatusTextWidth(int AClientWidth, bool ABusyVisible);

// The window's own colours beside the theme palette.
struct TConfigColors
{
    Model::Theme::TAlphaColor CardBorder = 0;    // border of every card
    Model::Theme::TAlphaColor SectionHeader = 0; // card headers, service test status
    Model::Theme::TAlphaColor Label = 0;         // field labels, check boxes, service title
};
TConfigColors GetConfigColors(bool AIsDark);

// The status line's fill, border and text by kind; stronger than the palette's
// status pills, because the line is the window's only feedback.
Model::Theme::TStatusColors GetConfigStatusColors(bool AIsDark, Model::Theme::TStatusKind AKind);

// Width of each tab of the page strip: the design's 168, or less when the strip is
// too narrow for all tabs (the first is indented 14 and one wider, the others
// 7 apart), so every tab stays in view down to the minimum window size.
int PageTabWidth(int AStripWidth, int ATabCount);

// ---- The callsign, location and service pages ----

// One grid column: its header text and its width.
struct TGridColumn
{
    QString Title;
    int Width = 0;
};
QVector<TGridColumn> CallsignGridColumns();
QVector<TGridColumn> LocationGridColumns();
// The cells of one grid row, in column order.
QStringList CallsignGridCells(const Model::Config::TStationCallsign& AItem);
QStringList LocationGridCells(const Model::Config::TTransmitLocation& AItem);
QString CallsignCountText(int ACount);
QString LocationCountText(int ACount);

// The stored award programme of the selected list item: empty for item 0, no
// selection, or "(None)" in any letter case; else the trimmed item text.
QString ActivitySigFromItem(int AIndex, const QString& AItemText);

// One line of the service list as rich text: the [ON]/[OFF] badge and the name,
// coloured for the theme; the name is escaped.
QString ServiceListItemHtml(const Model::Config::TExternalServiceConfig& AService, bool AIsDark);
// "Name  -  Category" of the detail pane.
QString ServiceTitleText(const Model::Config::TServiceDescriptor& ADescriptor);
// "Last Status: ..." ("Not tested yet" when blank).
QString ServiceTestStatusText(const QString& ALastTestStatus);
// Check boxes read "&" as a mnemonic: a caption shown as it stands needs it doubled.
QString CheckBoxCaption(const QString& AText);

// Auto-fill: the handle taken from a looked-up name (its first word).
QString HandleFromName(const QString& AName);
// Auto-fill: the home location made from a lookup, named after ACallsign (as typed,
// trimmed and upper-cased), active.
Model::Config::TTransmitLocation HomeLocationFromLookup(const Model::Callsign::TCallsignRecord& ARecord,
                                                        const QString& ACallsign);
// Auto-fill makes the home location only for a station without any location, and
// only when the lookup gave a grid or an address.
bool ShouldCreateHomeLocation(int ALocationCount, const Model::Callsign::TCallsignRecord& ARecord);

// Grid cell colours: header, normal, banded (alternate) and selected rows.
struct TGridCellColors
{
    Model::Theme::TAlphaColor Fill = 0;
    Model::Theme::TAlphaColor Border = 0;
    Model::Theme::TAlphaColor Text = 0;
};
struct TGridColors
{
    TGridCellColors Header;
    TGridCellColors Normal;
    TGridCellColors Banded;
    TGridCellColors Selected;
};
TGridColors GetConfigGridColors(bool AIsDark);

} // namespace Model::ConfigWindow
