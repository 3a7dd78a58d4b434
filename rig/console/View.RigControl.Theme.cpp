// The rig tab's look: the full restyle from the theme palette, the two VFO
// toggles lit in their accent colours while on, and the band buttons in their
// band's chip colours with the rig's band emphasised.
#include "View.RigControl.Internal.h"

#include "View.ActivityGrid.h"

#include "Model.Numbers.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

namespace View::RigControl {

using namespace Theme::Manager;
using Model::RigControlTab::MixColor;

namespace {

constexpr TAlphaColor KWhite = 0xFFFFFFFF;

QString Hex(TAlphaColor AColor)
{
    return ColorToHtmlHex(AColor);
}

QString Px(double AWidth)
{
    return Model::Numbers::FormatFixed(AWidth, 1) + QStringLiteral("px");
}

// Corner radius by what the panel is: bars square, the status pill half its row.
int PanelRadius(const QWidget* APanel)
{
    const QString name = APanel->objectName();
    if (name == QLatin1String("recRigStatusPill"))
        return 15;
    if (name.startsWith(u"rec") || name == QLatin1String("pnlPanSens"))
        return 0;
    return 8;
}

// The button's font as the layout sized it, made bold.
void SetBoldFont(QPushButton* AButton)
{
    QFont f = AButton->font();
    if (f.family() != kUiFontFamily)
        f = UiFont(10, true);
    f.setBold(true);
    AButton->setFont(f);
}

// The responsive layout sizes the toolbar's and keypad's fonts to fit their
// controls; its size wins over the design size where it set one.
double LayoutFontSize(const QWidget* AControl, double AFallback)
{
    const double size = AControl->property("qhDesignFontSize").toDouble();
    return size > 0 ? size : AFallback;
}

// The design font, made smaller (down to 2.5 below the design size, bold kept
// last) while the text would not fit the width the layout gave the control.
QFont FittedFont(const QWidget* AControl, const QString& AText, double ASize, bool ABold, int AExtra)
{
    const int room = AControl->width() - AExtra;
    QFont f = UiFont(ASize, ABold);
    if (AText.isEmpty() || room <= 0)
        return f;
    for (double size = ASize; size >= ASize - 2.5; size -= 0.5) {
        f = UiFont(size, ABold);
        if (QFontMetrics(f).horizontalAdvance(AText) <= room)
            return f;
    }
    return f;
}

} // namespace

void TRigControlController::StyleHtmlLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    if (!ALabel)
        return;
    QFont f = ALabel->font();
    if (ASize > 0)
        f = FittedFont(ALabel, ALabel->text(), ASize, ABold, 2);
    f.setBold(ABold);
    ALabel->setFont(f);
    ALabel->setAutoFillBackground(false);
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

void TRigControlController::StyleRigEdit(QLineEdit* AEdit)
{
    if (!AEdit)
        return;
    // Bold while the longest frequency text ("144.39000") fits the entry's width.
    const double size = LayoutFontSize(AEdit, 10.5);
    const bool bold =
        AEdit->width() <= 0 ||
        QFontMetrics(UiFont(size, true)).horizontalAdvance(QStringLiteral("144.39000")) <= AEdit->width() - 14;
    ApplyModernEditStyle(AEdit, FIsDark, size, bold);
}

void TRigControlController::StyleRigCheckBox(QCheckBox* ACheckBox, TAlphaColor AColor)
{
    if (!ACheckBox)
        return;
    // The indicator and its gap take about 24 pixels.
    ACheckBox->setFont(FittedFont(ACheckBox, ACheckBox->text(), LayoutFontSize(ACheckBox, 9.5), true, 24));
    View::ConfigWidgets::SetTextColor(ACheckBox, AColor);
    ACheckBox->update();
}

void TRigControlController::StyleCardPanel(QWidget* APanel, TAlphaColor AFill, TAlphaColor ABorder, bool AWithBorder)
{
    if (!APanel)
        return;
    APanel->setAttribute(Qt::WA_StyledBackground, true);
    APanel->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3; border-radius: %4px; }")
                              .arg(APanel->objectName(), Hex(AFill),
                                   AWithBorder ? QStringLiteral("1px solid ") + Hex(ABorder) : QStringLiteral("none"))
                              .arg(PanelRadius(APanel)));
    APanel->update();
}

void TRigControlController::ApplyTheme(bool AIsDark)
{
    Guarded("rig tab theme", [&] {
        FIsDark = AIsDark;
        const TThemePalette p = GetThemePalette(AIsDark);
        const TAlphaColor cardBorder = AIsDark ? 0xFF334155 : 0xFF94A3B8;
        const TAlphaColor labelColor = AIsDark ? 0xFFF1F5F9 : 0xFF0F172A;

        StyleCardPanel(FCtrl.RecToolbar, p.PanelBackground, p.DividerLine, true);
        StyleCardPanel(FCtrl.PnlGlassDisplay, AIsDark ? 0xFF070D19 : 0xFF0B1324, AIsDark ? 0xFF2563EB : 0xFF1E3A8A,
                       true);
        for (QWidget* card : {FCtrl.PnlKeypad, FCtrl.PnlPanCard, FCtrl.PnlMetersCard, FCtrl.PnlChartCard,
                              FCtrl.PnlSolarCard, FCtrl.PnlActivityCard})
            StyleCardPanel(card, p.CardBackground, cardBorder, true);
        // The panadapter's colour schemes come with the panadapter card; until
        // then the canvas takes the card fill.
        StyleCardPanel(FCtrl.PnlPanCanvas, p.CardBackground, cardBorder, true);
        StyleCardPanel(FCtrl.RecPanToolbar, p.SubtleSurface, 0, false);
        StyleCardPanel(FCtrl.RecActivityHdr, p.SubtleSurface, 0, false);
        StyleCardPanel(FCtrl.PnlPanSens, p.PanelBackground, 0, false);
        StyleCardPanel(FCtrl.RecPanAdapterCfg, p.PanelBackground, p.DividerLine, true);

        StyleHtmlLabel(FCtrl.LblEngine, labelColor, 11.5, true);
        StyleHtmlLabel(FCtrl.LblPoll, labelColor, 11.5, true);
        StyleHtmlLabel(FCtrl.LblKeypadTitle, p.AccentText, 11.5, true);
        StyleHtmlLabel(FCtrl.LblPanTitle, p.AccentText, 11.2, true);
        StyleHtmlLabel(FCtrl.LblActivityHdr, p.AccentText, 11.2, true);
        StyleHtmlLabel(FCtrl.LblPanStatus, AIsDark ? 0xFF93C5FD : 0xFF1E40AF, 10.5, true);
        if (FCtrl.LblPanStatus)
            FCtrl.LblPanStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QLabel* l : {FCtrl.LblPanFreqMode, FCtrl.LblPanFreqVal, FCtrl.LblPanPpm, FCtrl.LblPanNetHost})
            StyleHtmlLabel(l, labelColor, 10.5, true);
        StyleHtmlLabel(FCtrl.LblActivityCount, p.MutedText, 10.5, true);

        for (QLineEdit* e : {FCtrl.EdtFreqInput, FCtrl.EdtPanFreqMHz, FCtrl.EdtPanPpm, FCtrl.EdtPanNetHost})
            StyleRigEdit(e);
        for (QCheckBox* c : {FCtrl.ChkExtMeters, FCtrl.ChkPanTrack, FCtrl.ChkPanPeaks, FCtrl.ChkPanSwapIq,
                             FCtrl.ChkPanProbeHl2, FCtrl.ChkPanProbeSoapy})
            StyleRigCheckBox(c, labelColor);
        StyleRigCheckBox(FCtrl.ChkPanBiasTee, AIsDark ? 0xFFFBBF24 : 0xFFB45309);

        if (FCtrl.GridActivity) {
            QTableView* g = FCtrl.GridActivity;
            g->setUpdatesEnabled(false);
            g->verticalHeader()->setDefaultSectionSize(27);
            // The header row is the header view here, not row 0.
            g->horizontalHeader()->setFixedHeight(30);
            if (FActivityDelegate)
                FActivityDelegate->SetDark(AIsDark);
            g->setFont(UiFont(11.5));
            g->horizontalHeader()->setFont(UiFont(11, true));
            g->setAlternatingRowColors(true);
            g->setStyleSheet(
                QStringLiteral("QTableView { background: %1; alternate-background-color: %2; color: %3;"
                               " gridline-color: %4; border: none; selection-background-color: %5;"
                               " selection-color: %6; }"
                               "QTableView::item:selected, QTableView::item:focus { background: %5; color: %6;"
                               " border: 1px solid %7; }"
                               "QHeaderView::section { background: %2; color: %8; border: none;"
                               " border-right: 1px solid %4; border-bottom: 1px solid %4; padding: 2px 6px; }")
                    .arg(Hex(p.CardBackground), Hex(p.SubtleSurface), Hex(p.PrimaryText), Hex(p.DividerLine),
                         Hex(p.SelectionFill), Hex(p.SelectionText), Hex(p.SelectionBorder), Hex(p.SecondaryText)));
            const QString scrollBar =
                Theme::Manager::SlimScrollBarStyleSheet(p.CardBackground, p.SecondaryButtonBorder);
            g->verticalScrollBar()->setStyleSheet(scrollBar);
            g->horizontalScrollBar()->setStyleSheet(scrollBar);
            g->setUpdatesEnabled(true);
            g->viewport()->update();
        }

        ApplyVfoToggleColors();
        ApplyBandButtonStyles(true);
        FLastPillKind = -1; // the pill is restyled in full
        UpdateStatusPill();
    });
}

void TRigControlController::ApplyBandButtonColors()
{
    Guarded("band button colours", [&] {
        ApplyVfoToggleColors();
        ApplyBandButtonStyles(true);
    });
}

void TRigControlController::StyleToggleButton(QPushButton* AButton, bool AOn, TAlphaColor AFill, TAlphaColor AHoverFill,
                                              TAlphaColor ADownFill, TAlphaColor ABorder)
{
    if (!AButton)
        return;
    const TThemePalette p = GetThemePalette(FIsDark);
    SetBoldFont(AButton);
    const QString rule = QStringLiteral("background: %1; border: %2 solid %3; color: %4;");
    QString normal, hover, down;
    if (AOn) {
        normal = rule.arg(Hex(AFill), Px(1.8), Hex(ABorder), Hex(KWhite));
        hover = rule.arg(Hex(AHoverFill), Px(1.8), Hex(ABorder), Hex(KWhite));
        down = rule.arg(Hex(ADownFill), Px(1.8), Hex(KWhite), Hex(KWhite));
    } else {
        normal = rule.arg(Hex(p.SecondaryButtonFill), Px(1), Hex(p.SecondaryButtonBorder), Hex(p.SecondaryButtonText));
        hover = rule.arg(Hex(p.SecondaryButtonHover), Px(1.2), Hex(p.SecondaryButtonHoverBorder), Hex(p.PrimaryText));
        down = rule.arg(Hex(p.SecondaryButtonDown), Px(1.2), Hex(p.PrimaryButtonFill), Hex(p.PrimaryText));
    }
    AButton->setProperty("qhToggleOn", AOn);
    AButton->setStyleSheet(QStringLiteral("QPushButton { %1 border-radius: 6px; padding: 0px 2px; }"
                                          "QPushButton:hover { %2 }"
                                          "QPushButton:pressed { %3 }")
                               .arg(normal, hover, down));
    AButton->update();
}

void TRigControlController::ApplyVfoToggleColors()
{
    StyleToggleButton(FCtrl.BtnSelectVfo, FSnap.IsVfoBActive(), FIsDark ? 0xFF0E7490 : 0xFF0284C7,
                      FIsDark ? 0xFF0891B2 : 0xFF0369A1, FIsDark ? 0xFF155E75 : 0xFF075985, 0xFF38BDF8);
    StyleToggleButton(FCtrl.BtnSplit, FSnap.SplitEnabled, FIsDark ? 0xFFB45309 : 0xFFD97706,
                      FIsDark ? 0xFFD97706 : 0xFFB45309, 0xFF92400E, FIsDark ? 0xFFFBBF24 : 0xFFF59E0B);
}

void TRigControlController::ApplyBandButtonStyles(bool AForce)
{
    const QString band = FSnap.GetBandName();
    if (!AForce && band.compare(FLastStyledBand, Qt::CaseInsensitive) == 0)
        return;
    FLastStyledBand = band;
    const QStringList names = Model::RigControlTab::BandButtonBands();
    for (qsizetype i = 0; i < names.size(); ++i) {
        QPushButton* b = FCtrl.BtnBands[std::size_t(i)];
        if (!b)
            continue;
        const TChipColors chip = GetBandChipColors(FIsDark, names[i]);
        const bool current = names[i].compare(band, Qt::CaseInsensitive) == 0;
        const TAlphaColor w = FIsDark ? KWhite : chip.Text;
        const TAlphaColor caption = current && FIsDark ? KWhite : chip.Text;
        const QString rule = QStringLiteral("background: %1; border: %2 solid %3; color: %4;");
        const QString normal = rule.arg(Hex(current ? MixColor(chip.Fill, chip.Border, 0.30f) : chip.Fill),
                                        Px(current ? 2 : 1.1), Hex(current ? w : chip.Border), Hex(caption));
        const QString hover = rule.arg(Hex(MixColor(chip.Fill, chip.Border, 0.25f)), Px(current ? 2 : 1.5),
                                       Hex(current ? w : chip.Border), Hex(w));
        const QString down = rule.arg(Hex(MixColor(chip.Fill, chip.Border, 0.42f)), Px(2), Hex(w), Hex(w));
        b->setIcon(QIcon());
        b->setFlat(false);
        b->setFocusPolicy(Qt::NoFocus);
        SetBoldFont(b);
        b->setProperty("qhCurrentBand", current);
        b->setStyleSheet(QStringLiteral("QPushButton { %1 border-radius: 6px; padding: 0px 2px; text-align: center; }"
                                        "QPushButton:hover { %2 }"
                                        "QPushButton:pressed { %3 }")
                             .arg(normal, hover, down));
        b->update();
    }
}

} // namespace View::RigControl
