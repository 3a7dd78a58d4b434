#pragma once
// What the help window computes without widgets: the places of its controls for
// a client width, the article label's height from the lengths of its texts, the
// comparison grid's column widths, the article's rich text and the status and
// spotlight texts. Every topic text is escaped before it enters rich text, so a
// "<" in a topic shows as text. Qt Core only.
#include "Model.Help.h"

#include <QRect>
#include <QString>

#include <array>
#include <vector>

namespace Model::HelpWindow {

inline constexpr int KDesignWidth = 1080;
inline constexpr int KDesignHeight = 720;
inline constexpr int KMinWidth = 820;
inline constexpr int KMinHeight = 540;
inline constexpr int KTrackIntervalMs = 250;
inline constexpr char KTrackSettingKey[] = "help_track_active";

struct THelpWindowInput
{
    int ClientWidth = KDesignWidth;
    int ReaderCardWidth = 0;
    int ControlsBoxWidth = 0;
    // How many of the three related buttons are shown (0 hides the bar).
    int RelatedCount = 0;
};

struct THelpWindowLayout
{
    // Banner.
    QRect ContextPill;
    int TitleWidth = 0;
    // Tool bar (the category combo at x 192).
    int CategoryWidth = 184;
    QRect Search;
    QRect ClearSearch;
    QRect Shortcuts;
    QRect TrackActive;
    // Spotlight box.
    QRect DismissSpotlight;
    int SpotlightHeaderWidth = 0;
    QRect SpotlightBody;
    // Article header.
    int ArticleTitleWidth = 0;
    // Related bar: the visible buttons, left to right.
    std::vector<QRect> RelatedButtons;
    // Key-controls grid.
    std::array<int, 3> ControlColumns{};
    // Footer.
    QRect Close;
    QRect Status;
};

THelpWindowLayout LayoutHelpWindow(const THelpWindowInput& AInput);

struct TArticleInput
{
    int ScrollBoxWidth = 0;
    int ScrollBoxHeight = 0;
    int OverviewLength = 0;
    std::vector<int> StepLengths;
    std::vector<int> TipLengths;
    bool HasComparison = false;
};

// The article label's height; the label sits at the top of the scroll box.
int LayoutArticleHeight(const TArticleInput& AInput);
// The label's width for a scroll box width.
int ArticleLabelWidth(int AScrollBoxWidth);

// Column widths of the comparison grid for the scroll box width: eight columns
// by their weights, never narrower than 1356 in total; others evenly, at least
// 150 each.
std::vector<int> ComparisonColumnWidths(int AScrollBoxWidth, int AColumnCount);

struct TArticleColors
{
    QString Heading; // AccentText
    QString Text;    // PrimaryText
    QString TipText; // LabelText
    QString Marker;  // "#38BDF8" dark, "#2563EB" light
};

// Overview, numbered steps and tips as rich text.
QString BuildArticleHtml(const Model::Help::THelpTopic& ATopic, const TArticleColors& AColors);
// The spotlight body: bold label, then the description; both escaped. Without a
// label, the description alone.
QString SpotlightBodyHtml(const QString& ALabelColor, const QString& ALabel, const QString& ATextColor,
                          const QString& ADescription);
// The spotlight header and the status line name the control as the operator reads
// it (ALabel); a control nothing names stays unnamed there.
QString SpotlightHeaderText(const QString& ALabel);
QString ContextStatusText(const QString& ABreadcrumb, bool AHasSpotlight, const QString& ALabel);
// The comparison panel's header: the title, or "COMPARISON TABLE (n)".
QString ComparisonHeaderText(const QString& ATitle, int ARowCount);
// Any value but "0" keeps tracking on; a missing row reads "1".
bool TrackSettingIsOn(const QString& AValue);

} // namespace Model::HelpWindow
