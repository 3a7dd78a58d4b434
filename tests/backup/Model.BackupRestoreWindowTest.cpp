/*
 * Checks the backup window's rules without opening a window: reading and writing its settings,
 * composing its texts, and computing its control positions and column widths. Settings go through
 * a lookup function backed by a map, so a test decides exactly what counts as stored. The layout
 * tests pass plain widths and heights and compare the resulting rectangles or sizes, mostly just
 * inside and outside a limit. Expected numbers are often written as sums so that margins, button
 * widths and gaps stay visible.
 */
#include "Model.BackupRestoreWindow.h"

#include <gtest/gtest.h>

using namespace Model::BackupRestoreWindow;

TEST(BackupWindowSettings, StoredValuesAreClampedOrDefaulted)
{
    std::map<QString, QString> stored;
    // Captures the map by reference, so refilling stored later changes what the next ReadSettings
    // sees. A missing key yields the caller's default, as on a first start.
    const auto load = [&](const QString& AKey, const QString& ADefault) {
        const auto it = stored.find(AKey);
        return it == stored.end() ? ADefault : it->second;
    };
    TWindowSettings s = ReadSettings(load);
    EXPECT_TRUE(s.IncludeAudio);
    EXPECT_FALSE(s.AutoOnExit);
    EXPECT_EQ(s.PurgeDays, 30);
    EXPECT_DOUBLE_EQ(s.SplitRatio, 0.56);
    EXPECT_FALSE(s.HasSize());
    EXPECT_FALSE(s.HasPosition());

    // Numbers out of range are pulled to the nearest limit, 1 or 36500, while text that is no
    // number gives the default of 30. Surrounding spaces are ignored.
    const struct
    {
        const char* Days;
        int Expected;
    } days[] = {{"0", 1}, {"x", 30}, {"45", 45}, {"99999", 36500}, {" 7 ", 7}};
    for (const auto& c : days)
        EXPECT_EQ(ParsePurgeDays(QString::fromLatin1(c.Days)), c.Expected) << c.Days;
    // No preset stands for 45 days, so the index is KPresetCount instead of a preset's own.
    EXPECT_EQ(PresetIndexForDays(45), KPresetCount);
    EXPECT_EQ(PresetTexts().value(PresetIndexForDays(7)), QStringLiteral("7 days"));
    EXPECT_EQ(PresetTexts().first(), QStringLiteral("1 day"));
    EXPECT_EQ(PresetTexts().last(), QStringLiteral("Custom"));

    EXPECT_DOUBLE_EQ(ParseSplitRatio(QStringLiteral("0.9")), 0.75);
    // A decimal comma doesn't parse, so this gives the default 0.56; a clamp would have kept 0.4.
    // Real numbers are held between 0.28 and 0.75.
    EXPECT_DOUBLE_EQ(ParseSplitRatio(QStringLiteral("0,4")), 0.56);
    EXPECT_DOUBLE_EQ(ParseSplitRatio(QStringLiteral("0.1")), 0.28);

    stored = {{"bkp_include_audio", "0"}, {"bkp_auto_on_exit", "1"}, {"bkp_win_w", "700"}, {"bkp_win_h", "700"},
              {"bkp_win_x", "-10000"}, {"bkp_win_y", "5"}};
    s = ReadSettings(load);
    EXPECT_FALSE(s.IncludeAudio);
    EXPECT_TRUE(s.AutoOnExit);
    EXPECT_FALSE(s.HasSize());      // 700 wide is ignored
    EXPECT_FALSE(s.HasPosition());  // -10000 keeps the window centred

    // Writing has its own rules: the ratio is rounded to three decimals, 0.4567 to 0.457, and a
    // width of 500 is raised to 780. The position of -10000 is written back unchanged, although
    // HasPosition rejects it.
    s.SplitRatio = 0.4567;
    s.Width = 500;
    const auto batch = SettingsBatch(s);
    QStringList keys, values;
    for (const auto& [k, v] : batch) {
        keys << k;
        values << v;
    }
    EXPECT_EQ(keys, QStringList({"bkp_include_audio", "bkp_auto_on_exit", "bkp_auto_purge", "bkp_purge_days", "bkp_split_ratio",
                                 "bkp_win_w", "bkp_win_h", "bkp_win_x", "bkp_win_y"}));
    EXPECT_EQ(values, QStringList({"0", "1", "0", "30", "0.457", "780", "700", "-10000", "5"}));
}

TEST(BackupWindowTexts, FolderLabelPillAndLabelColumn)
{
    // A label allowing 40 characters: 15 + "..." + 22.
    const QString path = QStringLiteral("/home/") + QString(94, QLatin1Char('a'));
    // The 13 is the length of "Data Folder: " and 6.8 the width allowed per character. 53 * 6.8 is
    // 360.4, cut to 360, which would hold only 52 whole characters; the added 1 makes it 361 and
    // restores 53.
    const int width = int((40 + 13) * 6.8) + 1;
    const QString text = DataFolderLabelText(path, width);
    EXPECT_EQ(text, QStringLiteral("Data Folder: ") + path.left(15) + QStringLiteral("...") + path.right(22));
    EXPECT_EQ(DataFolderLabelText(QStringLiteral("/a&b"), 100), QStringLiteral("Data Folder: /a&b"));
    // With a limit of 24 the tail would shrink to 24 - 15 - 3 = 6 characters, but at least 12 are
    // kept.
    EXPECT_EQ(DataFolderLabelText(QString(80, QLatin1Char('x')), 100).size(), 13 + 15 + 3 + 12); // limit 24

    EXPECT_EQ(PillText(1, 0), QStringLiteral("1 VERIFIED BACKUP"));
    EXPECT_EQ(PillText(2, 0), QStringLiteral("2 VERIFIED BACKUPS"));
    EXPECT_EQ(PillText(0, 0), QStringLiteral("NO BACKUPS YET"));
    EXPECT_EQ(PillText(3, 1), QStringLiteral("3 VALID  |  1 CORRUPT"));

    // The note wins over the callsign, and a dash fills the column when both are empty.
    Model::Backup::TBackupArchiveInfo info;
    EXPECT_EQ(LabelColumnText(info), QStringLiteral("-"));
    info.ActiveCallsign = QStringLiteral("K1ABC");
    EXPECT_EQ(LabelColumnText(info), QStringLiteral("Station: K1ABC"));
    info.LabelNote = QStringLiteral("note");
    EXPECT_EQ(LabelColumnText(info), QStringLiteral("note"));

    // A gap of 149 since the last refresh is too short; 150 is enough.
    EXPECT_FALSE(ShouldRefreshOnActivate(1149, 1000));
    EXPECT_TRUE(ShouldRefreshOnActivate(1150, 1000));
}

TEST(BackupWindowLayout, EitherSideOf880AndTheSplitClamp)
{
    auto wide = ActionCardLayout(900);
    EXPECT_EQ(wide[QStringLiteral("btnBkpOpenDataDir")], QRect(900 - 14 - 98, 48, 98, 32));
    EXPECT_EQ(wide[QStringLiteral("btnBkpCreateNow")].width(), 148);
    // Buttons are placed from the right edge inwards, 886 being 900 less the margin of 14. This
    // comes to 302, and the note field gets the 280 left over.
    EXPECT_EQ(wide[QStringLiteral("btnBkpCreateNow")].left(), 886 - 98 - 6 - 98 - 6 - 108 - 6 - 108 - 6 - 148);
    EXPECT_EQ(wide[QStringLiteral("edtBkpNote")].width(), wide[QStringLiteral("btnBkpCreateNow")].left() - 22);
    // One pixel below 880 the narrow set applies, with smaller buttons and gaps of 5 instead of 6.
    auto narrow = ActionCardLayout(879);
    EXPECT_EQ(narrow[QStringLiteral("btnBkpOpenDataDir")], QRect(879 - 14 - 84, 48, 84, 32));
    EXPECT_EQ(narrow[QStringLiteral("btnBkpCreateNow")].left(), 865 - 84 - 5 - 84 - 5 - 94 - 5 - 94 - 5 - 134);
    EXPECT_EQ(narrow[QStringLiteral("chkBkpAutoOnExit")].width(), 360);
    EXPECT_EQ(ActionCardLayout(500)[QStringLiteral("chkBkpAutoOnExit")].width(), 220);
    // At 500 the button row alone would run past the left edge, so the note field falls back to
    // its minimum of 110.
    EXPECT_EQ(ActionCardLayout(500)[QStringLiteral("edtBkpNote")].width(), 110);
    // The header widens to its text while the data folder keeps 160 pixels.
    EXPECT_EQ(wide[QStringLiteral("lblBkpDataDir")], QRect(360, 7, 900 - 14 - 360, 18));
    const struct
    {
        // The 194 is two margins of 14, a gap of 6 and the folder's 160. At 500 that leaves 306
        // for the header, yet its minimum of 340 wins.
        int Width, TextWidth, HeaderWidth;
    } headers[] = {{900, 200, 340}, {900, 450, 450}, {900, 800, 900 - 194}, {500, 450, 340}};
    for (const auto& h : headers) {
        auto r = ActionCardLayout(h.Width, h.TextWidth);
        EXPECT_EQ(r[QStringLiteral("lblBkpActionHdr")].width(), h.HeaderWidth) << h.Width << " " << h.TextWidth;
        EXPECT_EQ(r[QStringLiteral("lblBkpDataDir")].left(), 14 + h.HeaderWidth + 6);
        EXPECT_GE(r[QStringLiteral("lblBkpDataDir")].width(), 160);
    }

    EXPECT_EQ(ArchivesCardHeight(500, 0.56), 280);
    // 0.75 of 500 would be 375; the upper bound cuts it to 360.
    EXPECT_EQ(ArchivesCardHeight(500, 0.75), 360);
    EXPECT_EQ(ArchivesCardHeight(250, 0.56), 150); // crossed bounds: the lower wins
    EXPECT_EQ(ArchivesCardHeight(1000, 0.5005), 500); // 500.5: half to even

    const auto a = ArchiveColumnWidths(960);
    // 388 is the sum of the four fixed columns, 134 + 84 + 100 + 70. The remaining 530 is shared
    // by the other three, and the last takes what is left, 148, so rounding loses no pixel.
    const int f = 960 - 42 - 388;
    EXPECT_EQ(a, (std::vector<int>{134, 196, 84, 100, 70, 186, f - 196 - 186}));
    EXPECT_EQ(ArchiveColumnWidths(100)[6], 80); // 280 - 104 - 98 is below the floor of 80
    const auto h = HistoryColumnWidths(960);
    // 0.42 * 568 is 238.56, rounded to 239; the other flexible column gets the remaining 329.
    EXPECT_EQ(h[3], int(std::nearbyint(0.42 * (918 - 350))));
    EXPECT_EQ(h[5], (918 - 350) - h[3]);

    auto hdr = ArchivesHeaderLayout(900);
    EXPECT_EQ(hdr[QStringLiteral("btnBkpDeleteSelected")], QRect(808, 5, 82, 28));
    EXPECT_EQ(hdr[QStringLiteral("btnBkpVerifyRefresh")].left(), 808 - 120 - 146 - 122);
    EXPECT_EQ(FooterLayout(900)[QStringLiteral("lblBkpFooterStatus")].width(), 900 - 108 - 28);
    EXPECT_EQ(BannerTextWidth(700), 672);
    // 200 - 28 would still be 172, so a narrow banner gets no text width at all instead of a small
    // one.
    EXPECT_EQ(BannerTextWidth(200), 0);
}
