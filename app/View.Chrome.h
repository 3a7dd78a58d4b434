#pragma once
// The tool-bar button look shared by the main window and the About window:
// primary, secondary or danger in the palette's colours, "Segoe UI" 12, corner
// rounding 6, no focus frame, the same disabled look for all three.
#include "Model.MainMenu.h"
#include "Model.ThemeKinds.h"

#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace View::Chrome {

// AFontSize 0 keeps 12; ALeftAligned puts the text at the leading edge (menu
// entries).
void StyleToolBarButton(QPushButton* AButton, const Model::Theme::TThemePalette& APalette,
                        Model::MainMenu::TButtonKind AKind, double AFontSize = 0, bool ALeftAligned = false);
Model::MainMenu::TButtonKind ToolBarButtonKind(const QPushButton* AButton);
// Shrinks the button's font, down to AMinSize, until its text fits inside its
// width less APadding (the fallback fonts run wider than the design's); AMinSize in
// the design units of UiFont.
void FitButtonFont(QPushButton* AButton, double APadding, double AMinSize = 9);

// A panel's fill and (AWithStroke) its 1-pixel border, for that panel only.
void StylePanel(QFrame* APanel, Model::Theme::TAlphaColor AFill, Model::Theme::TAlphaColor AStroke, bool AWithStroke);
// A label's font (ASize 0: 12) and text colour, without a background of its own.
void StyleHtmlLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold);

// A left click on the label runs AOnClick; the label gets the hand cursor.
void OnLabelClick(QLabel* ALabel, std::function<void()> AOnClick);

} // namespace View::Chrome
