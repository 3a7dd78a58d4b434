#pragma once
// The built-in hover-hint texts: one table of (window, control name, text) in a fixed
// order, and the case-insensitive name-to-text map the hint manager is filled from.
// A later pair with the same name replaces the earlier text. Control names are the
// objectNames the windows give their controls; a name occurs in one window only.
#include <QHash>
#include <QString>

#include <span>

namespace Model::HintCatalogue {

struct THintPair
{
    const char* Window; // the window class the control belongs to (UTF-8)
    const char* Name;   // the control's objectName
    const char* Text;   // plain text, shown as written
};

// Every pair in the order the builder adds them, replaced texts included.
std::span<const THintPair> HintPairs();

// Control name to hint text; names compare without regard to ASCII letter case.
class THintMap
{
public:
    // Adds the pair, or replaces the text of a name already there.
    void AddHint(const QString& AName, const QString& AText);
    // The text for AName, or an empty text when the map has no such name.
    QString Find(const QString& AName) const;
    bool Contains(const QString& AName) const;
    int Count() const { return int(FMap.size()); }

private:
    QHash<QString, QString> FMap; // key: the name with ASCII letters lowered
};

// The map of every pair of HintPairs, added in order.
THintMap BuildHintCatalogue();

} // namespace Model::HintCatalogue
