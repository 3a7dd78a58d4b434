/*
 * Turns stored setting texts, archive counts and pixel widths into the values, texts and
 * rectangles of a backup window, and its settings back into texts. The functions keep no state
 * between calls and need no order among themselves. Settings make a round trip: ReadSettings
 * parses what a loader returns, and SettingsBatch writes the same nine keys in a form those
 * parsers accept. The layout functions return rectangles by control name, with buttons placed from
 * the right edge inwards.
 */
#include "Model.BackupRestoreWindow.h"

#include "Model.Theme.h"

#include <QStringList>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Model::BackupRestoreWindow {

namespace {

// Halves to even, as every rounding of the window's layout.
int Round(double AValue)
{
    return int(std::nearbyint(AValue));
}

std::optional<int> ParseInt(const QString& AText)
{
    // toInt gives 0 on failure, so ok is what tells a stored "0" from text such as "12.5" or a
    // number too big for int.
    bool ok = false;
    const int v = AText.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

int ClampDays(int ADays)
{
    return ADays < 1 ? 1 : ADays > 36500 ? 36500 : ADays;
}

// NaN fails both comparisons and would come back unchanged, so ParseSplitRatio tests for a finite
// number before it calls this.
double ClampSplitRatio(double AValue)
{
    return AValue < 0.28 ? 0.28 : AValue > 0.75 ? 0.75 : AValue;
}

int ParsePurgeDays(const QString& AText)
{
    return ClampDays(ParseInt(AText).value_or(30));
}

double ParseSplitRatio(const QString& AText)
{
    bool ok = false;
    // The C locale keeps "." as the decimal point whatever the user's locale is, matching
    // SettingsBatch. The conversion can also yield an infinity or NaN, hence the isfinite test
    // below.
    const double v = QLocale::c().toDouble(AText.trimmed(), &ok);
    return ClampSplitRatio(ok && std::isfinite(v) ? v : 0.56);
}

TWindowSettings ReadSettings(const std::function<QString(const QString&, const QString&)>& ALoad)
{
    TWindowSettings s;
    // Audio is on unless the text is exactly "0", while the two switches below are off unless it
    // is exactly "1", so an unexpected text gives the default.
    s.IncludeAudio = ALoad(QStringLiteral("bkp_include_audio"), QStringLiteral("1")) != QLatin1String("0");
    s.AutoOnExit = ALoad(QStringLiteral("bkp_auto_on_exit"), QStringLiteral("0")) == QLatin1String("1");
    s.AutoPurge = ALoad(QStringLiteral("bkp_auto_purge"), QStringLiteral("0")) == QLatin1String("1");
    s.PurgeDays = ParsePurgeDays(ALoad(QStringLiteral("bkp_purge_days"), QStringLiteral("30")));
    s.SplitRatio = ParseSplitRatio(ALoad(QStringLiteral("bkp_split_ratio"), QStringLiteral("0.56")));
    // Not clamped here: the fallbacks 0 and -99999 lie outside what HasSize and HasPosition
    // accept, so they stand for "nothing usable stored".
    s.Width = ParseInt(ALoad(QStringLiteral("bkp_win_w"), QStringLiteral("0"))).value_or(0);
    s.Height = ParseInt(ALoad(QStringLiteral("bkp_win_h"), QStringLiteral("0"))).value_or(0);
    s.Left = ParseInt(ALoad(QStringLiteral("bkp_win_x"), QStringLiteral("-99999"))).value_or(-99999);
    s.Top = ParseInt(ALoad(QStringLiteral("bkp_win_y"), QStringLiteral("-99999"))).value_or(-99999);
    return s;
}

// Clamps on the way out, so 0 days is written as "1" and an unset size of 0 x 0 as 780 x 580,
// which HasSize then accepts. Left and Top are written as they are, so -99999 still reads back as
// unset.
std::vector<std::pair<QString, QString>> SettingsBatch(const TWindowSettings& ASettings)
{
    const auto flag = [](bool AOn) { return AOn ? QStringLiteral("1") : QStringLiteral("0"); };
    return {
        {QStringLiteral("bkp_include_audio"), flag(ASettings.IncludeAudio)},
        {QStringLiteral("bkp_auto_on_exit"), flag(ASettings.AutoOnExit)},
        {QStringLiteral("bkp_auto_purge"), flag(ASettings.AutoPurge)},
        {QStringLiteral("bkp_purge_days"), QString::number(ClampDays(ASettings.PurgeDays))},
        {QStringLiteral("bkp_split_ratio"), QLocale::c().toString(ClampSplitRatio(ASettings.SplitRatio), 'f', 3)},
        {QStringLiteral("bkp_win_w"), QString::number(std::max(780, ASettings.Width))},
        {QStringLiteral("bkp_win_h"), QString::number(std::max(580, ASettings.Height))},
        {QStringLiteral("bkp_win_x"), QString::number(ASettings.Left)},
        {QStringLiteral("bkp_win_y"), QString::number(ASettings.Top)},
    };
}

// Keeps the order of KPresetDays, so PresetIndexForDays gives positions in this list: 14 days is
// index 3, and 45 days is index 9, "Custom".
QStringList PresetTexts()
{
    QStringList out;
    for (int d : KPresetDays)
        out << (d == 1 ? QStringLiteral("1 day") : QString::number(d) + QStringLiteral(" days"));
    out << QStringLiteral("Custom");
    return out;
}

int PresetIndexForDays(int ADays)
{
    for (int i = 0; i < KPresetCount; ++i)
        if (KPresetDays[i] == ADays)
            return i;
    return KPresetCount;
}

QString DaysPlural(int ADays)
{
    return ADays == 1 ? QString() : QStringLiteral("s");
}

QString DataFolderLabelText(const QString& APath, int ALabelWidth)
{
    // Takes 6.8 pixels per character and gives up 13 characters for the prefix. A label of 400
    // pixels allows 58 - 13 = 45, and a longer path is cut to 15 + 3 + 27 = 45 characters, keeping
    // its start and its end.
    int limit = int(double(std::max(200, ALabelWidth)) / 6.8) - 13;
    limit = limit < 24 ? 24 : limit > 72 ? 72 : limit;
    QString path = APath;
    if (path.size() > limit)
        path = path.left(15) + QStringLiteral("...") + path.right(std::max(12, limit - 18));
    return QStringLiteral("Data Folder: ") + path;
}

TPillKind PillKind(int AValidCount, int ACorruptCount)
{
    // Tested first, so one corrupt archive outweighs any number of valid ones.
    if (ACorruptCount > 0)
        return TPillKind::Corrupt;
    return AValidCount <= 0 ? TPillKind::Empty : TPillKind::Verified;
}

Model::Theme::TStatusColors PillColors(TPillKind AKind, bool AIsDark, const Model::Theme::TThemePalette& APalette)
{
    switch (AKind) {
    case TPillKind::Corrupt:
        return AIsDark ? Model::Theme::TStatusColors{0xFF450A0A, 0xFFF87171, 0xFFFCA5A5}
                       : Model::Theme::TStatusColors{0xFFFEE2E2, 0xFFDC2626, 0xFFB91C1C};
    case TPillKind::Verified:
        return AIsDark ? Model::Theme::TStatusColors{0xFF064E3B, 0xFF34D399, 0xFF6EE7B7}
                       : Model::Theme::TStatusColors{0xFFDCFCE7, 0xFF16A34A, 0xFF15803D};
    case TPillKind::Empty:
        break;
    }
    return {APalette.SubtleSurface, APalette.DividerLine, APalette.SecondaryText};
}

QString PillText(int AValidCount, int ACorruptCount)
{
    switch (PillKind(AValidCount, ACorruptCount)) {
    case TPillKind::Corrupt: return QStringLiteral("%1 VALID  |  %2 CORRUPT").arg(AValidCount).arg(ACorruptCount);
    case TPillKind::Empty: return QStringLiteral("NO BACKUPS YET");
    case TPillKind::Verified: break;
    }
    return QStringLiteral("%1 VERIFIED BACKUP%2").arg(AValidCount).arg(AValidCount == 1 ? QString() : QStringLiteral("S"));
}

QString LabelColumnText(const Model::Backup::TBackupArchiveInfo& AInfo)
{
    if (!AInfo.LabelNote.isEmpty())
        return AInfo.LabelNote;
    if (!AInfo.ActiveCallsign.isEmpty())
        return QStringLiteral("Station: ") + AInfo.ActiveCallsign;
    return QStringLiteral("-");
}

std::map<QString, QRect> ActionCardLayout(int AW, int AHeaderTextWidth)
{
    std::map<QString, QRect> r;
    // The header takes what its text needs (340 at least), leaving the data folder
    // 160; the folder's text is shortened to whatever it gets.
    const int headerWidth = std::max(340, std::min(AHeaderTextWidth, AW - 14 - 6 - 160 - 14));
    r[QStringLiteral("lblBkpActionHdr")] = QRect(14, 7, headerWidth, 18);
    const int dirLeft = 14 + headerWidth + 6;
    r[QStringLiteral("lblBkpDataDir")] = QRect(dirLeft, 7, std::max(160, AW - 14 - dirLeft), 18);
    const bool wide = AW >= 880;
    // Widths and names run in parallel from the right edge leftwards, so both arrays must keep the
    // same order. At AW 900 the buttons start at 788, 684, 570, 456 and 302.
    const int widths[] = {wide ? 98 : 84, wide ? 98 : 84, wide ? 108 : 94, wide ? 108 : 94, wide ? 148 : 134};
    const char* names[] = {"btnBkpOpenDataDir", "btnBkpOpenBackupsDir", "btnBkpImportZip", "btnBkpExportZip", "btnBkpCreateNow"};
    const int gap = wide ? 6 : 5;
    int right = AW - 14;
    for (int i = 0; i < 5; ++i) {
        r[QString::fromLatin1(names[i])] = QRect(right - widths[i], 48, widths[i], 32);
        right -= widths[i] + gap;
    }
    // Has to follow the loop, which sets the button's rectangle. 22 is the left margin of 14 plus
    // a gap of 8: a button at 302 leaves a field of 280.
    const int noteWidth = std::max(110, r[QStringLiteral("btnBkpCreateNow")].left() - 22);
    r[QStringLiteral("lblBkpNote")] = QRect(14, 30, noteWidth, 16);
    r[QStringLiteral("edtBkpNote")] = QRect(14, 48, noteWidth, 32);
    r[QStringLiteral("chkBkpIncludeAudio")] = QRect(14, 85, 296, 22);
    r[QStringLiteral("chkBkpAutoOnExit")] = QRect(322, 85, std::min(360, std::max(220, AW - 336)), 22);
    r[QStringLiteral("chkBkpAutoPurge")] = QRect(14, 116, 228, 22);
    r[QStringLiteral("cmbBkpPurgeDays")] = QRect(246, 113, 114, 28);
    r[QStringLiteral("edtBkpPurgeDays")] = QRect(366, 113, 64, 28);
    r[QStringLiteral("lblBkpPurgeDaysUnit")] = QRect(436, 118, 42, 18);
    r[QStringLiteral("btnBkpPurgeNow")] = QRect(482, 113, 128, 28);
    return r;
}

int ArchivesCardHeight(int AH, double ASplitRatio)
{
    double h = double(AH) * ASplitRatio;
    // The split's clamp: the lower bound wins when the bounds cross.
    if (h > double(AH - 140))
        h = double(AH - 140);
    // Must come after the upper bound: with AH 250 and a ratio of 0.56 the height goes from 140
    // down to 110 and then up to 150.
    if (h < 150)
        h = 150;
    return Round(h);
}

std::map<QString, QRect> ArchivesHeaderLayout(int AS)
{
    std::map<QString, QRect> r;
    // The button keeps 10 pixels from the right edge; the next ones step left by their own width
    // plus a gap of 6. At AS 900 they start at 808, 688, 542 and 420.
    const QRect del(AS - 92, 5, 82, 28);
    const QRect copy(del.left() - 120, 5, 114, 28);
    const QRect restore(copy.left() - 146, 5, 140, 28);
    const QRect verify(restore.left() - 122, 5, 116, 28);
    r[QStringLiteral("btnBkpDeleteSelected")] = del;
    r[QStringLiteral("btnBkpSaveCopyAs")] = copy;
    r[QStringLiteral("btnBkpRestoreSelected")] = restore;
    r[QStringLiteral("btnBkpVerifyRefresh")] = verify;
    r[QStringLiteral("lblBkpArchivesHdr")] = QRect(12, 9, std::max(180, verify.left() - 20), 20);
    return r;
}

std::map<QString, QRect> HistoryHeaderLayout(int AS)
{
    std::map<QString, QRect> r;
    const QRect clear(AS - 116, 4, 106, 28);
    r[QStringLiteral("btnBkpClearHistory")] = clear;
    r[QStringLiteral("lblBkpHistoryHdr")] = QRect(12, 8, std::max(200, clear.left() - 20), 20);
    return r;
}

std::map<QString, QRect> FooterLayout(int AS)
{
    std::map<QString, QRect> r;
    const QRect close(AS - 108, 7, 92, 32);
    r[QStringLiteral("btnBkpClose")] = close;
    r[QStringLiteral("lblBkpFooterStatus")] = QRect(16, 12, std::max(160, close.left() - 28), 22);
    return r;
}

int BannerTextWidth(int APillLeft)
{
    return APillLeft > 200 ? std::max(220, APillLeft - 28) : 0;
}

std::vector<int> ArchiveColumnWidths(int ABodyWidth)
{
    const int a = std::max(520, ABodyWidth - 42);
    const double f = std::max(280, a - 388);
    const int file = Round(0.37 * f);
    const int summary = Round(0.35 * f);
    // The last column takes what the two rounded shares leave, so no pixel is lost. A body of 1030
    // gives a = 988 and f = 600, split into 222, 210 and 168.
    return {134, file, 84, 100, 70, summary, std::max(80, Round(f) - file - summary)};
}

std::vector<int> HistoryColumnWidths(int ABodyWidth)
{
    const int a = std::max(520, ABodyWidth - 42);
    // 350 is the sum of the fixed columns 134, 82, 64 and 70. A body of 992 leaves 600: 252 for
    // the file and 348 for the last column.
    const double f = std::max(280, a - 350);
    const int file = Round(0.42 * f);
    return {134, 82, 64, file, 70, std::max(120, Round(f) - file)};
}

} // namespace Model::BackupRestoreWindow
