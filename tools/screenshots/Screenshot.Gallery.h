#pragma once
// Shared pieces of the screenshot program and the theme gallery: one picture of
// every themed control (tab strip, edit, memo, combo, the multi-select list
// open, a spot popup card and the logo) in one theme.
#include "Model.Theme.h"

#include <QString>

class QImage;
class QLabel;
class QWidget;

namespace Screenshot {

// Lets the events run for AMs milliseconds (frames arrive, windows lay out).
void Pump(int AMs);

// A caption in the theme's secondary text colour (AColor instead, when not 0).
QLabel* Caption(const Model::Theme::TThemePalette& APalette, const QString& AText, double ASize = 11,
                bool ABold = true, Model::Theme::TAlphaColor AColor = 0);

// Saves AWindow as shown, with every popup it has open (combo lists) drawn in at
// its place, to AFolder/AName; prints the path. False when it cannot be written.
bool SaveWithPopups(QWidget& AWindow, const QString& AFolder, const QString& AName);

// Writes AImage to AFolder/AName and prints the path; false when it cannot.
bool SaveImage(const QImage& AImage, const QString& AFolder, const QString& AName);

// gallery-light.png or gallery-dark.png.
bool SaveGallery(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
