#pragma once
// The backup window's rules as pure functions: its nine stored settings, the
// retention presets, the data-folder label, the status pill, the grid texts, the
// activation rule and the responsive layout.
#include "Model.Backup.h"
#include "Model.ThemeKinds.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace Model::BackupRestoreWindow {

struct TWindowSettings
{
    bool IncludeAudio = true;
    bool AutoOnExit = false;
    bool AutoPurge = false;
    int PurgeDays = 30;
    double SplitRatio = 0.56;
    int Width = 0;
    int Height = 0;
    int Left = -99999;
    int Top = -99999;

    // The stored size is used only from 780 x 580, the position only from -9999.
    bool HasSize() const { return Width >= 780 && Height >= 580; }
    bool HasPosition() const { return Left >= -9999 && Top >= -9999; }
};

// Reads the nine "bkp_" keys through ALoad(key, default).
TWindowSettings ReadSettings(const std::function<QString(const QString&, const QString&)>& ALoad);
// The nine keys and values in the stored order (one batch).
std::vector<std::pair<QString, QString>> SettingsBatch(const TWindowSettings& ASettings);

int ParsePurgeDays(const QString& AText);        // 30 when not an integer; 1..36500
double ParseSplitRatio(const QString& AText);    // 0.56 when not a number with "."; 0.28..0.75
double ClampSplitRatio(double AValue);
int ClampDays(int ADays);

inline constexpr int KPresetDays[] = {1, 3, 7, 14, 30, 60, 90, 180, 365};
inline constexpr int KPresetCount = 9; // "Custom" is the entry after the presets
QStringList PresetTexts();             // "1 day", "3 days", ..., "Custom"
int PresetIndexForDays(int ADays);     // the preset, or KPresetCount for "Custom"
QString DaysPlural(int ADays);         // "s" unless 1

// "Data Folder: " + the path, shortened to fit ALabelWidth (for a plain-text label).
QString DataFolderLabelText(const QString& APath, int ALabelWidth);

enum class TPillKind { Corrupt, Empty, Verified };
TPillKind PillKind(int AValidCount, int ACorruptCount);
QString PillText(int AValidCount, int ACorruptCount);
// The pill's own colours: red for a damaged archive, green when all verified,
// the palette's quiet surface when there is none.
Model::Theme::TStatusColors PillColors(TPillKind AKind, bool AIsDark, const Model::Theme::TThemePalette& APalette);

// The last column of the archives grid: the label, else "Station: " + call, else "-".
QString LabelColumnText(const Model::Backup::TBackupArchiveInfo& AInfo);

// Activation refreshes again only when 150 ms passed since the tick recorded last.
inline bool ShouldRefreshOnActivate(std::uint64_t ANowMs, std::uint64_t ALastMs)
{
    return ANowMs >= ALastMs + 150;
}

// Rectangles of the named controls of the action card for a card width AW (only
// applied when AW > 400).
std::map<QString, QRect> ActionCardLayout(int AW, int AHeaderTextWidth = 0);
// Archives card height for a body height AH (applied when AH > 220).
int ArchivesCardHeight(int AH, double ASplitRatio);
std::map<QString, QRect> ArchivesHeaderLayout(int AS);
std::map<QString, QRect> HistoryHeaderLayout(int AS);
std::map<QString, QRect> FooterLayout(int AS);
// Title and subtitle width for a pill whose left edge is APillLeft (0 when unchanged).
int BannerTextWidth(int APillLeft);
std::vector<int> ArchiveColumnWidths(int ABodyWidth);
std::vector<int> HistoryColumnWidths(int ABodyWidth);

} // namespace Model::BackupRestoreWindow
