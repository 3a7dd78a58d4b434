// The rig tab's look: the full restyle from the theme palette, the two VFO
// toggles lit in their accent colours while on, and the band buttons in their
// band's chip colours with the rig's band emphasised.
#include "View.RigControl.Theme.h"

#include "View.RigControl.Activity.h"
#include "View.RigControl.Internal.h"

#include "Model.Numbers.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace View::RigControl {

using namespace Theme::Manager;
using Model::RigControlTab::MixColor;

namespace {

// Turns the palette and accent colours into style sheets, fonts and text colours on the tab's
// widgets. ApplyTheme is the full pass: it stores the theme in FIsDark, then styles the panels,
// labels, entries, check boxes, activity part, buttons and pill. Between full passes the toggles,
// band buttons and pill are compared with what they were last styled for, so that frequent
// snapshots cost little. These remembered values must change together with the styling they stand
// for, or a needed restyle is skipped.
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
    // Tested before the general prefix, which the pill's name also has; in the other order the
    // pill would get radius 0 instead of 15.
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
    // Only a font already in the UI family keeps its size; one of another family is replaced by
    // the UI font at size 10.
    if (f.family() != kUiFontFamily)
        f = UiFont(10, true);
    f.setBold(true);
    if (AButton->font() != f)
        AButton->setFont(f);
}

// The responsive layout sizes the toolbar's and keypad's fonts to fit their
// controls; its size wins over the design size where it set one.
double LayoutFontSize(const QWidget* AControl, double AFallback)
{
    // A property that was not set reads as 0, which selects the fallback.
    const double size = AControl->property("qhDesignFontSize").toDouble();
    return size > 0 ? size : AFallback;
}

// The design font, made smaller (down to 2.5 below the design size, bold kept
// last) while the text would not fit the width the layout gave the control.
QFont FittedFont(const QWidget* AControl, const QString& AText, double ASize, bool ABold, int AExtra)
{
    const int room = AControl->width() - AExtra;
    // An empty text or a control without usable width cannot be measured against, so it gets the
    // design size unchanged.
    QFont f = UiFont(ASize, ABold);
    if (AText.isEmpty() || room <= 0)
        return f;
    // For a design size of 10.5 the sizes tried are 10.5, 10, 9.5, 9, 8.5 and 8, and the first
    // that fits is returned. AExtra has already been taken from the width for whatever the control
    // draws beside its text.
    for (double size = ASize; size >= ASize - 2.5; size -= 0.5) {
        f = UiFont(size, ABold);
        if (QFontMetrics(f).horizontalAdvance(AText) <= room)
            return f;
    }
    // Nothing fitted: f still holds the smallest size tried, and the text may be wider than the
    // room.
    return f;
}

} // namespace

void TRigTabTheme::StyleHtmlLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    if (!ALabel)
        return;
    QFont f = ALabel->font();
    // A size of 0 or less keeps the label's present font and changes only its weight. Otherwise
    // the text set at this moment decides the size, so a longer text set later is not fitted until
    // the label is styled again.
    if (ASize > 0)
        f = FittedFont(ALabel, ALabel->text(), ASize, ABold, 2);
    f.setBold(ABold);
    ALabel->setFont(f);
    ALabel->setAutoFillBackground(false);
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

void TRigTabTheme::StyleRigEdit(QLineEdit* AEdit)
{
    if (!AEdit)
        return;
    // Bold while the longest frequency text ("144.39000") fits the entry's width.
    const double size = LayoutFontSize(AEdit, 10.5);
    // An entry with no width yet counts as wide enough. Otherwise 14 pixels are kept free: at a
    // width of 100 the sample text must measure 86 or less in bold, or the entry gets the regular
    // weight. The sample is measured rather than the current text, so the weight does not change
    // while the user types.
    const bool bold =
        AEdit->width() <= 0 ||
        QFontMetrics(UiFont(size, true)).horizontalAdvance(QStringLiteral("144.39000")) <= AEdit->width() - 14;
    ApplyModernEditStyle(AEdit, FIsDark, size, bold);
}

void TRigTabTheme::StyleRigCheckBox(QCheckBox* ACheckBox, TAlphaColor AColor)
{
    if (!ACheckBox)
        return;
    // The indicator and its gap take about 24 pixels.
    ACheckBox->setFont(FittedFont(ACheckBox, ACheckBox->text(), LayoutFontSize(ACheckBox, 9.5), true, 24));
    View::ConfigWidgets::SetTextColor(ACheckBox, AColor);
    ACheckBox->update();
}

void TRigTabTheme::StyleCardPanel(QWidget* APanel, TAlphaColor AFill, TAlphaColor ABorder, bool AWithBorder)
{
    if (!APanel)
        return;
    // Without this attribute a QWidget subclass may not paint the background its style sheet asks
    // for.
    APanel->setAttribute(Qt::WA_StyledBackground, true);
    // The selector is the panel's object name, so the border and fill do not spread to its child
    // widgets; the panel must therefore have a name. The three strings fill %1 to %3 in one call
    // and the radius fills %4 in a second.
    APanel->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3; border-radius: %4px; }")
                              .arg(APanel->objectName(), Hex(AFill),
                                   AWithBorder ? QStringLiteral("1px solid ") + Hex(ABorder) : QStringLiteral("none"))
                              .arg(PanelRadius(APanel)));
    APanel->update();
}

void TRigTabTheme::ApplyTheme(bool AIsDark)
{
    Platform::RunContained(lcRigTab, "rig tab theme", [&] {
        // Set before any styling, because the entry, toggle, band and pill styles read FIsDark
        // rather than the argument.
        FIsDark = AIsDark;
        const TThemePalette p = GetThemePalette(AIsDark);
        const TAlphaColor cardBorder = AIsDark ? 0xFF334155 : 0xFF94A3B8;
        const TAlphaColor labelColor = AIsDark ? 0xFFF1F5F9 : 0xFF0F172A;

        StyleCardPanel(FLinks.Controls.RecToolbar, p.PanelBackground, p.DividerLine, true);
        // The glass display keeps a dark fill in both themes; only the shade and its border
        // differ.
        StyleCardPanel(FLinks.Controls.PnlGlassDisplay, AIsDark ? 0xFF070D19 : 0xFF0B1324,
                       AIsDark ? 0xFF2563EB : 0xFF1E3A8A, true);
        for (QWidget* card :
             {FLinks.Controls.PnlKeypad, FLinks.Controls.PnlPanCard, FLinks.Controls.PnlMetersCard,
              FLinks.Controls.PnlChartCard, FLinks.Controls.PnlSolarCard, FLinks.Controls.PnlActivityCard})
            StyleCardPanel(card, p.CardBackground, cardBorder, true);
        // The panadapter's colour schemes come with the panadapter card; until
        // then the canvas takes the card fill.
        StyleCardPanel(FLinks.Controls.PnlPanCanvas, p.CardBackground, cardBorder, true);
        // The border colour 0 is never used here: without a border the sheet says none.
        StyleCardPanel(FLinks.Controls.RecPanToolbar, p.SubtleSurface, 0, false);
        StyleCardPanel(FLinks.Controls.RecActivityHdr, p.SubtleSurface, 0, false);
        StyleCardPanel(FLinks.Controls.PnlPanSens, p.PanelBackground, 0, false);
        StyleCardPanel(FLinks.Controls.RecPanAdapterCfg, p.PanelBackground, p.DividerLine, true);

        StyleHtmlLabel(FLinks.Controls.LblEngine, labelColor, 11.5, true);
        StyleHtmlLabel(FLinks.Controls.LblPoll, labelColor, 11.5, true);
        StyleHtmlLabel(FLinks.Controls.LblKeypadTitle, p.AccentText, 11.5, true);
        StyleHtmlLabel(FLinks.Controls.LblPanTitle, p.AccentText, 11.2, true);
        StyleHtmlLabel(FLinks.Controls.LblActivityHdr, p.AccentText, 11.2, true);
        StyleHtmlLabel(FLinks.Controls.LblPanStatus, AIsDark ? 0xFF93C5FD : 0xFF1E40AF, 10.5, true);
        if (FLinks.Controls.LblPanStatus)
            FLinks.Controls.LblPanStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QLabel* l : {FLinks.Controls.LblPanFreqMode, FLinks.Controls.LblPanFreqVal, FLinks.Controls.LblPanPpm,
                          FLinks.Controls.LblPanNetHost})
            StyleHtmlLabel(l, labelColor, 10.5, true);
        StyleHtmlLabel(FLinks.Controls.LblActivityCount, p.MutedText, 10.5, true);

        for (QLineEdit* e : {FLinks.Controls.EdtFreqInput, FLinks.Controls.EdtPanFreqMHz, FLinks.Controls.EdtPanPpm,
                             FLinks.Controls.EdtPanNetHost})
            StyleRigEdit(e);
        for (QCheckBox* c :
             {FLinks.Controls.ChkExtMeters, FLinks.Controls.ChkPanTrack, FLinks.Controls.ChkPanPeaks,
              FLinks.Controls.ChkPanSwapIq, FLinks.Controls.ChkPanProbeHl2, FLinks.Controls.ChkPanProbeSoapy})
            StyleRigCheckBox(c, labelColor);
        StyleRigCheckBox(FLinks.Controls.ChkPanBiasTee, AIsDark ? 0xFFFBBF24 : 0xFFB45309);

        FLinks.Activity.ApplyTheme(AIsDark);

        ApplyVfoToggleColors();
        // Forced, because the remembered band says nothing about the theme: with the band
        // unchanged, the buttons would keep the old theme's colours.
        ApplyBandButtonStyles(true);
        FLastPillKind = -1; // the pill is restyled in full
        if (FLinks.UpdateStatusPill)
            FLinks.UpdateStatusPill();
    });
}

// Builds the normal, hover and pressed rules for one toggle. When on, it uses the four accent
// colours passed in, with white text and a 1.8 pixel border that turns white while pressed. When
// off, the accents are ignored and the palette's secondary button colours apply.
void TRigTabTheme::StyleToggleButton(QPushButton* AButton, bool AOn, TAlphaColor AFill, TAlphaColor AHoverFill,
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
    // Read before the property is overwritten, since the old value decides below whether a repaint
    // is due. A button never styled before reads as off.
    const bool wasOn = AButton->property("qhToggleOn").toBool();
    AButton->setProperty("qhToggleOn", AOn);
    // Styled on every snapshot: the same sheet set again, or a repaint asked for
    // nothing new, would re-polish or repaint the button (and what lies under
    // it) each time.
    const QString sheet = QStringLiteral("QPushButton { %1 border-radius: 6px; padding: 0px 2px; }"
                                         "QPushButton:hover { %2 }"
                                         "QPushButton:pressed { %3 }")
                              .arg(normal, hover, down);
    if (AButton->styleSheet() != sheet) {
        AButton->setStyleSheet(sheet);
        AButton->update();
    } else if (wasOn != AOn) {
        AButton->update();
    }
}

void TRigTabTheme::ApplyVfoToggleColorsIfChanged()
{
    // FLastToggleStyle is empty until the first styling, and an empty optional differs from every
    // value, so the first call always styles. The three flags must stand in the same order here
    // and in ApplyVfoToggleColors.
    if (FLastToggleStyle != std::array<bool, 3>{FLinks.Snap.IsVfoBActive(), FLinks.Snap.SplitEnabled, FIsDark})
        ApplyVfoToggleColors();
}

void TRigTabTheme::ApplyVfoToggleColors()
{
    FLastToggleStyle = std::array<bool, 3>{FLinks.Snap.IsVfoBActive(), FLinks.Snap.SplitEnabled, FIsDark};
    StyleToggleButton(FLinks.Controls.BtnSelectVfo, FLinks.Snap.IsVfoBActive(), FIsDark ? 0xFF0E7490 : 0xFF0284C7,
                      FIsDark ? 0xFF0891B2 : 0xFF0369A1, FIsDark ? 0xFF155E75 : 0xFF075985, 0xFF38BDF8);
    StyleToggleButton(FLinks.Controls.BtnSplit, FLinks.Snap.SplitEnabled, FIsDark ? 0xFFB45309 : 0xFFD97706,
                      FIsDark ? 0xFFD97706 : 0xFFB45309, 0xFF92400E, FIsDark ? 0xFFFBBF24 : 0xFFF59E0B);
}

void TRigTabTheme::ApplyBandButtonStyles(bool AForce)
{
    const QString band = FLinks.Snap.GetBandName();
    // On a change the whole row is restyled, not just the new band's button, so that the previous
    // one loses its emphasis.
    if (!AForce && band.compare(FLastStyledBand, Qt::CaseInsensitive) == 0)
        return;
    FLastStyledBand = band;
    const QStringList names = Model::RigControlTab::BandButtonBands();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Buttons and band names share one index, so BtnBands needs an entry, null or not, for
        // each name and in the same order.
        QPushButton* b = FLinks.Controls.BtnBands[std::size_t(i)];
        if (!b)
            continue;
        const TChipColors chip = GetBandChipColors(FIsDark, names[i]);
        const bool current = names[i].compare(band, Qt::CaseInsensitive) == 0;
        // The strong colour for the pressed state, the hover text and the current band's border:
        // white on dark, the chip's own text colour on light.
        const TAlphaColor w = FIsDark ? KWhite : chip.Text;
        const TAlphaColor caption = current && FIsDark ? KWhite : chip.Text;
        const QString rule = QStringLiteral("background: %1; border: %2 solid %3; color: %4;");
        // The current band's button keeps a 2 pixel border in all three states, while the others
        // go from 1.1 at rest to 1.5 on hover and 2 when pressed. The mix factor is 0.30 for the
        // current band at rest, 0.25 on hover and 0.42 when pressed. If the rig's band matches no
        // name, no button is emphasised.
        const QString normal = rule.arg(Hex(current ? MixColor(chip.Fill, chip.Border, 0.30f) : chip.Fill),
                                        Px(current ? 2 : 1.1), Hex(current ? w : chip.Border), Hex(caption));
        const QString hover = rule.arg(Hex(MixColor(chip.Fill, chip.Border, 0.25f)), Px(current ? 2 : 1.5),
                                       Hex(current ? w : chip.Border), Hex(w));
        const QString down = rule.arg(Hex(MixColor(chip.Fill, chip.Border, 0.42f)), Px(2), Hex(w), Hex(w));
        b->setIcon(QIcon());
        b->setFlat(false);
        // A click on a band button leaves the keyboard focus where it was, for example in the
        // frequency entry.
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

void TRigTabTheme::SetThemeTransitioning(bool AActive)
{
    // A repeated call with the same value ends here, so one switch reapplies the snapshot once,
    // however often its end is reported.
    if (AActive == FThemeTransitioning)
        return;
    // Cleared before ReapplySnapshot runs, so that code asking IsThemeTransitioning during that
    // call is told the switch is over.
    FThemeTransitioning = AActive;
    if (AActive)
        return;
    Platform::RunContained(lcRigTab, "theme switch", [&] {
        if (FLinks.ReapplySnapshot)
            FLinks.ReapplySnapshot();
        for (QWidget* w : {FLinks.Controls.PnlPanSens, FLinks.Controls.PnlPanCanvas, FLinks.Controls.PnlSolarCard})
            if (w)
                w->update();
    });
}

bool TRigTabTheme::TakePillStyle(int AKind)
{
    // Compared before the new values are recorded. Kind 2 asked twice in the same theme gives
    // true, then false; after a theme change it gives true again. The answer is used up by asking,
    // so a caller told true has to restyle. The forgotten value -1 forces a restyle for any other
    // kind.
    const bool restyle = FLastPillKind != AKind || FLastPillDark != FIsDark;
    FLastPillKind = AKind;
    FLastPillDark = FIsDark;
    return restyle;
}

} // namespace View::RigControl
