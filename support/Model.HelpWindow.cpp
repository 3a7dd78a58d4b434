/*
 * Turns widths, text lengths and topic texts into rectangles, heights and strings for a help
 * window, keeping no state between calls. LayoutHelpWindow raises the client width to its minimum
 * first and derives the banner, tool bar and footer from that, so a shift in one tool bar item
 * moves those to its right. LayoutArticleHeight estimates a height from text lengths and the width
 * ArticleLabelWidth gives, without measuring a font. The rich text builders escape the outside
 * texts first and then colour them through Font.
 */
#include "Model.HelpWindow.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>

namespace Model::HelpWindow {

using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEvenInt;

THelpWindowLayout LayoutHelpWindow(const THelpWindowInput& AInput)
{
    THelpWindowLayout L;
    const int w = std::max(KMinWidth, AInput.ClientWidth);
    const int pill = ClampLo(RoundHalfEvenInt(w * 0.31), 240, 360);
    L.ContextPill = QRect(w - 16 - pill, 14, pill, 30);
    L.TitleWidth = std::max(240, L.ContextPill.x() - 28);

    // Below 916 the full-width row runs past the right edge: the category combo and
    // the search box give up to 60 between them, so "Track Active Screen" fits.
    const int give = std::clamp(916 - w, 0, 60);
    // What the combo gives up moves the rest of the row left, while the check box still begins at
    // w - 192 and is 182 wide. At w = 820 give is 60: the combo is 124, the search box 124 at x
    // 324, and the check box starts at 628.
    L.CategoryWidth = 184 - give;
    const int searchX = 384 - give;
    const int s = std::max(100, w - 756 + give);
    L.Search = QRect(searchX, 8, s, 30);
    L.ClearSearch = QRect(searchX + s + 6, 8, 62, 30);
    L.Shortcuts = QRect(L.ClearSearch.x() + 68, 8, 96, 30);
    const int checkX = L.Shortcuts.x() + 106;
    L.TrackActive = QRect(checkX, 11, std::max(160, w - checkX - 10), 24);

    const int e = std::max(300, AInput.ReaderCardWidth - 20);
    L.DismissSpotlight = QRect(e - 84, 6, 74, 24);
    L.SpotlightHeaderWidth = std::max(180, e - 104);
    L.SpotlightBody = QRect(12, 30, e - 24, 34);

    L.ArticleTitleWidth = std::max(280, AInput.ReaderCardWidth - 28);

    const int k = std::clamp(AInput.RelatedCount, 0, 3);
    if (k >= 1) {
        // The k >= 1 test keeps this division from a zero. With three buttons and a card of 700,
        // (584 - 12) / 3 gives 190 each, at x 92, 288 and 484.
        const int bw = std::min(240, (std::max(240, AInput.ReaderCardWidth - 116) - (k - 1) * 6) / k);
        for (int i = 0; i < k; ++i)
            L.RelatedButtons.push_back(QRect(92 + i * (bw + 6), 4, bw, 26));
    }

    const int g = std::max(340, AInput.ControlsBoxWidth - 28);
    L.ControlColumns[0] = ClampLo(RoundHalfEvenInt(g * 0.25), 130, 210);
    L.ControlColumns[1] = ClampLo(RoundHalfEvenInt(g * 0.21), 115, 175);
    // The last column takes what the first two leave, so the three add up to g until the floor of
    // 180 applies. At g = 340 they are 130, 115 and 180, which is wider than g.
    L.ControlColumns[2] = std::max(180, g - L.ControlColumns[0] - L.ControlColumns[1]);

    L.Close = QRect(w - 112, 7, 96, 32);
    L.Status = QRect(16, 12, std::max(240, w - 136), 22);
    return L;
}

int ArticleLabelWidth(int AScrollBoxWidth)
{
    return std::max(280, AScrollBoxWidth - 28);
}

int LayoutArticleHeight(const TArticleInput& AInput)
{
    // Characters per line, at an assumed 7.2 units a character. A scroll box of 748 gives a label
    // of 720 and so 100 characters; a step of 120 then counts ceil(126 / 100) + 1 = 3 lines.
    const double c = std::max(34.0, ArticleLabelWidth(AInput.ScrollBoxWidth) / 7.2);
    double lines = std::ceil(AInput.OverviewLength / c) + 5;
    for (const int n : AInput.StepLengths)
        lines += std::ceil((n + 6) / c) + 1;
    for (const int n : AInput.TipLengths)
        lines += std::ceil((n + 6) / c) + 1;
    // With a comparison the label keeps to its text, at least 110 high; without one it also fills
    // the scroll box less 12.
    if (AInput.HasComparison)
        return RoundHalfEvenInt(std::max(110.0, lines * 21.5 + 24));
    return RoundHalfEvenInt(std::max(double(AInput.ScrollBoxHeight - 12), lines * 21.5 + 32));
}

std::vector<int> ComparisonColumnWidths(int AScrollBoxWidth, int AColumnCount)
{
    std::vector<int> r;
    if (AColumnCount <= 0)
        return r;
    const double avail = std::max(640, AScrollBoxWidth - 36);
    if (AColumnCount == 8) {
        static const int weights[8] = {180, 128, 136, 130, 148, 148, 236, 250};
        // The weights add up to 1356, so they are the widths themselves until more room is there.
        // A scroll box of 2070 leaves 2034, a factor of 1.5, and the first column becomes 270.
        const double factor = std::max(1.0, avail / 1356.0);
        for (const int wgt : weights)
            r.push_back(RoundHalfEvenInt(wgt * factor));
        return r;
    }
    r.assign(std::size_t(AColumnCount), std::max(150, RoundHalfEvenInt(avail / AColumnCount)));
    return r;
}

namespace {

QString E(const QString& AText)
{
    return AText.toHtmlEscaped();
}

QString Font(const QString& AColor, const QString& AInner)
{
    // Both values go in through one arg call, which does not look for markers in inserted text;
    // chained calls would replace a "%1" inside a topic. AInner must be escaped already.
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(AColor, AInner);
}

} // namespace

QString BuildArticleHtml(const Model::Help::THelpTopic& ATopic, const TArticleColors& AColors)
{
    QString h;
    h += Font(AColors.Heading, QStringLiteral("<b>OVERVIEW</b>")) + QStringLiteral("<br>");
    h += Font(AColors.Text, E(ATopic.Overview)) + QStringLiteral("<br><br>");
    if (!ATopic.WorkflowSteps.isEmpty()) {
        h += Font(AColors.Heading, QStringLiteral("<b>HOW TO USE (STEP BY STEP)</b>")) + QStringLiteral("<br>");
        int n = 0;
        for (const QString& s : ATopic.WorkflowSteps) {
            ++n;
            h += Font(AColors.Marker, QStringLiteral("<b>%1.</b>").arg(n)) + QStringLiteral("&nbsp; ");
            h += Font(AColors.Text, E(s)) + QStringLiteral("<br>");
        }
        h += QStringLiteral("<br>");
    }
    if (!ATopic.TipsAndNotes.isEmpty()) {
        h += Font(AColors.Heading, QStringLiteral("<b>OPERATING TIPS &amp; NOTES</b>")) + QStringLiteral("<br>");
        for (const QString& s : ATopic.TipsAndNotes) {
            h += Font(AColors.Marker, QStringLiteral("<b>*</b>")) + QStringLiteral("&nbsp; ");
            h += Font(AColors.TipText, E(s)) + QStringLiteral("<br>");
        }
    }
    return h;
}

QString SpotlightBodyHtml(const QString& ALabelColor, const QString& ALabel, const QString& ATextColor,
                          const QString& ADescription)
{
    const QString text = Font(ATextColor, E(ADescription));
    if (ALabel.isEmpty())
        return text;
    return Font(ALabelColor, QStringLiteral("<b>%1:</b>").arg(E(ALabel))) + QStringLiteral("&nbsp; ") + text;
}

QString SpotlightHeaderText(const QString& ALabel)
{
    // This is plain text: ALabel joins it unescaped, unlike in SpotlightBodyHtml.
    const QString title = QStringLiteral("SELECTED CONTROL SPOTLIGHT");
    return ALabel.isEmpty() ? title : title + QStringLiteral("  |  ") + ALabel;
}

QString ContextStatusText(const QString& ABreadcrumb, bool AHasSpotlight, const QString& ALabel)
{
    if (AHasSpotlight && !ALabel.isEmpty())
        return QStringLiteral("Context resolved: %1 -> Control \"%2\"").arg(ABreadcrumb, ALabel);
    if (AHasSpotlight)
        return QStringLiteral("Context resolved: %1 -> the control under the pointer").arg(ABreadcrumb);
    return QStringLiteral("Context resolved: %1  (Press F1 over any control for control-level spotlight)")
        .arg(ABreadcrumb);
}

QString ComparisonHeaderText(const QString& ATitle, int ARowCount)
{
    const QString t = ATitle.trimmed();
    return t.isEmpty() ? QStringLiteral("COMPARISON TABLE (%1)").arg(ARowCount) : t;
}

bool TrackSettingIsOn(const QString& AValue)
{
    // The comparison is exact, so an empty text or " 0" counts as on.
    return AValue != u"0";
}

} // namespace Model::HelpWindow
