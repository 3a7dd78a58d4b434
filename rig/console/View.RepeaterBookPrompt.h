#pragma once
// TRepeaterBookPrompt: the memory window's two-field prompt before a repeater
// directory import: the query (state, city or callsign) and the maximum distance
// in miles. Opened with open(), it returns at once; finished() brings OK or
// Cancel and Values() the two texts as typed. Main thread only.
#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace View::RigMemory {

class TRepeaterBookPrompt : public QDialog
{
    Q_OBJECT

public:
    explicit TRepeaterBookPrompt(QWidget* AParent);

    // Fills both fields (the query selected, ready to be typed over).
    void SetValues(const QString& AQuery, const QString& ADistance);
    QStringList Values() const;
    void ApplyTheme(bool AIsDark);

private:
    QLabel* lblRbQuery = nullptr;
    QLineEdit* edtRbQuery = nullptr;
    QLabel* lblRbDistance = nullptr;
    QLineEdit* edtRbDistance = nullptr;
    QPushButton* btnRbOk = nullptr;
    QPushButton* btnRbCancel = nullptr;
};

} // namespace View::RigMemory
