#include "Model.RigIniEditorLayout.h"

#include "Model.Numbers.h"

#include <algorithm>

namespace Model::RigIniEditorLayout {

namespace {

using Model::Numbers::ClampLo;

int Round(double AValue)
{
    return Model::Numbers::RoundHalfEvenInt(AValue);
}

} // namespace

TToolbarLayout LayoutToolbar(int AToolbarWidth)
{
    const int t = std::max(980, AToolbarWidth);
    TToolbarLayout l;
    // Row 1: controls at top 10, 30 high; labels at 14, 22 high.
    l.SelectRigLabel = QRect(12, 14, 78, 22);
    l.RigList = QRect(92, 10, 200, 30);
    l.LoadRig = QRect(298, 10, 68, 30);
    l.OpenFile = QRect(372, 10, 96, 30);
    l.TemplateLabel = QRect(482, 14, 92, 22);
    l.NewRig = QRect(t - 98, 10, 86, 30);
    l.Template = QRect(576, 10, std::max(160, l.NewRig.left() - 584), 30);
    // Row 2: controls at top 48, labels at 52; the buttons from the right.
    l.SaveRig = QRect(t - 130, 48, 118, 30);
    l.CheckSyntax = QRect(l.SaveRig.left() - 122, 48, 114, 30);
    l.OpenBackupsDir = QRect(l.CheckSyntax.left() - 118, 48, 110, 30);
    l.RestoreBackup = QRect(l.OpenBackupsDir.left() - 120, 48, 112, 30);
    l.RigNameLabel = QRect(12, 52, 78, 22);
    l.RigName = QRect(92, 48, 162, 30);
    l.BackupsLabel = QRect(264, 52, 60, 22);
    l.Backups = QRect(326, 48, std::max(120, l.RestoreBackup.left() - 334), 30);
    return l;
}

TBodyLayout LayoutBody(int ABodyWidth, int ABodyHeight)
{
    const int w = std::max(980, ABodyWidth);
    const int h = std::max(480, ABodyHeight);
    const int c = ClampLo(Round(0.245 * w), 252, 336);
    const int g = ClampLo(Round(0.365 * w), 380, 480);
    const int e = std::max(320, w - c - g - 20);
    TBodyLayout l;
    l.CatalogCard = QRect(0, 0, c, h);
    l.GuideCard = QRect(c + 10, 0, g, h);
    l.EditorCard = QRect(c + g + 20, 0, e, h);

    l.CatalogTitle = QRect(12, 8, c - 24, 18);
    l.GroupFilter = QRect(12, 30, c - 24, 28);
    l.CmdSearch = QRect(12, 64, c - 24, 28);
    l.CommandsGrid = QRect(10, 98, c - 20, std::max(160, h - 108));

    const int inner = g - 24;
    const int k = ClampLo(Round(0.42 * h), 210, 290);
    l.CmdHeader = QRect(12, 8, inner, 22);
    l.AllowedKeys = QRect(12, 31, inner, 18);
    l.Explanation = QRect(12, 52, inner, std::max(110, k - 86));
    const int half = (inner - 8) / 2;
    l.UseAsciiEx = QRect(12, k - 28, half, 26);
    l.UseBinaryEx = QRect(12 + half + 8, k - 28, inner - half - 8, 26);
    l.BuilderTitle = QRect(12, k + 4, inner, 18);
    const int y1 = k + 25, y2 = y1 + 30, y3 = y2 + 30;
    l.SecNameLabel = QRect(12, y1 + 3, 48, 20);
    l.SecName = QRect(62, y1, 84, 26);
    l.ReplyLenLabel = QRect(152, y1 + 3, 54, 20);
    l.ReplyLen = QRect(208, y1, 44, 26);
    l.ReplyEndLabel = QRect(258, y1 + 3, 56, 20);
    l.ReplyEnd = QRect(316, y1, std::max(52, g - 328), 26);
    l.CommandLabel = QRect(12, y2 + 3, 62, 20);
    l.Command = QRect(76, y2, g - 88, 26);
    l.ValidateLabel = QRect(12, y3 + 3, 62, 20);
    l.Validate = QRect(76, y3, g - 88, 26);
    l.ValBuilderLabel = QRect(12, y3 + 29, inner, 16);
    const int y4 = y3 + 47;
    l.ValStart = QRect(12, y4, 34, 26);
    l.ValLen = QRect(50, y4, 34, 26);
    l.ValFormat = QRect(88, y4, 86, 26);
    l.ValMult = QRect(178, y4, 42, 26);
    l.ValAdd = QRect(224, y4, 42, 26);
    l.ComposeValue = QRect(g - 60, y4, 48, 26);
    l.ValParam = QRect(270, y4, std::max(52, l.ComposeValue.left() - 274), 26);
    const int s = h - 36;
    const int m = std::max(56, s - (y4 + 30) - 38);
    const int valuesHeight = std::max(26, int(0.48 * m));
    l.ValuesLabel = QRect(12, y4 + 30, inner, 16);
    l.Values = QRect(12, y4 + 47, inner, valuesHeight);
    l.FlagsLabel = QRect(12, l.Values.bottom() + 1 + 4, inner, 16);
    l.Flags = QRect(12, l.FlagsLabel.top() + 17, inner, std::max(26, m - int(0.48 * m)));
    l.ReadFromIni = QRect(12, s, 126, 28);
    l.ApplySection = QRect(146, s, g - 158, 28);

    const int j = e - 24;
    const int d = ClampLo(Round(0.28 * h), 132, 196);
    const int r = std::max(180, h - 34 - d - 30);
    const int titleWidth = Round(0.58 * j);
    l.EditorTitle = QRect(12, 8, titleWidth, 18);
    l.LineInfo = QRect(titleWidth + 12, 8, Round(0.42 * j), 18);
    l.Source = QRect(12, 30, j, r);
    l.DiagHeader = QRect(12, r + 36, j, 18);
    l.Diagnostics = QRect(10, r + 56, e - 20, d);
    return l;
}

int BannerTextWidth(int AClientWidth)
{
    return std::max(240, AClientWidth - 314);
}

QRect FooterStatus(int AFooterWidth)
{
    return QRect(16, 12, std::max(240, AFooterWidth - 132), 22);
}

} // namespace Model::RigIniEditorLayout
