#pragma once
// The rig tab's look: the full restyle from the theme palette, the two VFO
// toggles lit in their accent colours while on, the band buttons in their
// band's chip colours with the rig's band emphasised, the styles the other
// parts of the tab share (cards, labels, entries, check boxes), the status
// pill's last style, and the hold on refreshes while the program restyles.
// Main thread only.
#include "Model.ThemeKinds.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Model::RigControl {
struct TRigSnapshot;
}

namespace View::RigControl {

struct TRigControlControls;
class TRigTabActivity;

// What the look needs from the rest of the tab; the references outlive the unit.
struct TRigTabThemeLinks
{
    const TRigControlControls& Controls;
    // The tab's copy of the rig state (the VFO in use, split, the band).
    const Model::RigControl::TRigSnapshot& Snap;
    TRigTabActivity& Activity;
    // Restyles the status pill (its last style forgotten first).
    std::function<void()> UpdateStatusPill;
    // The end of a theme switch: the snapshot is applied and announced again.
    std::function<void()> ReapplySnapshot;
};

class TRigTabTheme
{
public:
    explicit TRigTabTheme(TRigTabThemeLinks ALinks) : FLinks(std::move(ALinks)) {}
    TRigTabTheme(const TRigTabTheme&) = delete;
    TRigTabTheme& operator=(const TRigTabTheme&) = delete;

    void ApplyTheme(bool AIsDark);
    bool IsDark() const { return FIsDark; }
    void ApplyVfoToggleColors();
    // As ApplyVfoToggleColors, unless the VFO, split and theme are those last styled
    // (every snapshot asks).
    void ApplyVfoToggleColorsIfChanged();
    // Restyles the band buttons when the rig's band changed, or always with AForce.
    void ApplyBandButtonStyles(bool AForce);

    // While the program restyles, snapshots update the tab's copy only; at the
    // end the snapshot is applied once more.
    void SetThemeTransitioning(bool AActive);
    bool IsThemeTransitioning() const { return FThemeTransitioning; }

    void StyleHtmlLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold);
    void StyleCardPanel(QWidget* APanel, Model::Theme::TAlphaColor AFill, Model::Theme::TAlphaColor ABorder,
                        bool AWithBorder);

    // The status pill is restyled only when its kind or the theme changed since
    // its last style: true when it must be (and records this one).
    bool TakePillStyle(int AKind);
    void ForgetPillStyle() { FLastPillKind = -1; }

private:
    void StyleToggleButton(QPushButton* AButton, bool AOn, Model::Theme::TAlphaColor AFill,
                           Model::Theme::TAlphaColor AHoverFill, Model::Theme::TAlphaColor ADownFill,
                           Model::Theme::TAlphaColor ABorder);
    void StyleRigEdit(QLineEdit* AEdit);
    void StyleRigCheckBox(QCheckBox* ACheckBox, Model::Theme::TAlphaColor AColor);

    TRigTabThemeLinks FLinks;
    bool FIsDark = false;
    bool FThemeTransitioning = false;
    QString FLastStyledBand;
    int FLastPillKind = -1;
    // What the VFO toggle buttons were last styled for: VFO B, split, dark.
    std::optional<std::array<bool, 3>> FLastToggleStyle;
    bool FLastPillDark = false;
};

} // namespace View::RigControl
