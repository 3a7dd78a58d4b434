#pragma once
// Building blocks of the configuration window's pages: the rounded card, the busy
// indicator, and makers for captions, buttons, edits, lists and check boxes that
// mark each control with its role, so the window's restyle finds every control
// of a kind, on every page, without a list kept by hand.
#include "Model.ConfigWindow.h"
#include "Model.Theme.h"
#include "View.ShapePanel.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QProxyStyle>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

#include <initializer_list>
#include <utility>

#include <QMargins>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace View::ConfigWidgets {

// What a control is to the restyle.
enum class TRole
{
    None,
    FieldLabel,       // bold caption above a field, 12
    EditorFieldLabel, // caption in the callsign and location editors, 11.5
    SectionHeader,    // card header, header colour, 12.5 bold
    CountLabel,       // count line above a grid, 12.5 bold
    Primary,          // buttons: the three styles
    Secondary,
    Danger,
};
void SetRole(QWidget* AWidget, TRole ARole);
TRole RoleOf(const QWidget* AWidget);

// A plain-text label (outside text never turns into markup).
QLabel* MakeLabel(const QString& AName, const QString& AText, TRole ARole, QWidget* AParent);
// AFixedSize.width() 0 leaves the width to the text.
QPushButton* MakeButton(const QString& AName, const QString& AText, TRole ARole, QSize AFixedSize, QWidget* AParent);
// A single-line edit without a length limit, 32 high, showing APrompt while empty.
QLineEdit* MakeEdit(const QString& AName, const QString& APrompt, QWidget* AParent);
// A pick-only list, 32 high.
// Text the program fills in starts with its beginning in view: setText leaves the
// cursor at the end, which scrolls a narrow edit to show only the end of a long name.
void SetTextFromStart(QLineEdit* AEdit, const QString& AText);

QComboBox* MakeCombo(const QString& AName, QWidget* AParent);
QCheckBox* MakeCheck(const QString& AName, const QString& AText, QWidget* AParent);

void FillPickList(QComboBox* ACombo, const Model::ConfigWindow::TPickList& AList);
// Selects the first item equal to the trimmed text or beginning with it (ASCII
// case ignored); a blank or unknown text leaves the current selection.
void SelectComboItemByText(QComboBox* ACombo, const QString& AText);

// One field: its caption above the control (or above a row of controls).
QVBoxLayout* Field(const QString& ACaption, QWidget* AControl, QWidget* AParent,
                   TRole ACaptionRole = TRole::FieldLabel);
QVBoxLayout* Field(const QString& ACaption, QLayout* AControls, QWidget* AParent,
                   TRole ACaptionRole = TRole::FieldLabel);
// A card's column: the layout on ACard with the given margins and spacing, its
// section header (AHeader) first.
QVBoxLayout* HeaderedColumn(QWidget* ACard, const QString& AHeaderName, const QString& AHeaderText,
                            const QMargins& AMargins, int ASpacing, QLabel*& AHeader);
// A row of fields, each with its stretch (0 keeps the control's own width).
QHBoxLayout* FieldRow(std::initializer_list<std::pair<QLayout*, int>> AFields);

void SetTextColor(QWidget* AWidget, Model::Theme::TAlphaColor AColor);
// Primary, secondary or danger look by the button's role (secondary when it has
// none): no focus frame, rounding 6, "Segoe UI" 12, primary bold; the disabled
// look is the same for all three.
// AFontSize: the caption's size in design units (the window's standard 12 unless given).
void StyleButton(QPushButton* AButton, const Model::Theme::TThemePalette& APalette, double AFontSize = 12);

// A read-only grid of the window: one header row, whole rows selected, no sorting,
// the given column widths. AModel is the grid's model (the grid takes it over).
QTableView* MakeGrid(const QString& AName, QAbstractItemModel* AModel,
                     const QVector<Model::ConfigWindow::TGridColumn>& AColumns, QWidget* AParent);
// Row height 30, header 34, "Segoe UI" 12 (header and selected rows bold), and the
// header, normal, banded and selected colours of the theme.
void StyleGrid(QTableView* AGrid, bool AIsDark);

// The service list: fixed 40-high items whose rich text is drawn by the list's
// delegate, on the card colours of the palette.
QListWidget* MakeServiceList(const QString& AName, QWidget* AParent);
void StyleServiceList(QListWidget* AList, const Model::Theme::TThemePalette& APalette);

} // namespace View::ConfigWidgets

// Rows of a configuration grid: each row's cells, and its record Id as the user
// data of its first cell.
class TConfigGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int KIdRole = Qt::UserRole + 1;

    TConfigGridModel(const QVector<Model::ConfigWindow::TGridColumn>& AColumns, QObject* AOwner);
    // Replaces every row at once (one reset for the whole list).
    void SetRows(const QVector<QStringList>& ACells, const QVector<qint64>& AIds);
    qint64 IdOfRow(int ARow) const;

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

private:
    QVector<Model::ConfigWindow::TGridColumn> FColumns;
    QVector<QStringList> FCells;
    QVector<qint64> FIds;
};

// Paints grid cells and service list items in the window's colours.
class TConfigItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum class TKind
    {
        GridCell,    // plain text on normal, banded or selected fill, cell border
        ServiceItem, // rich text on the card fill, divider border
    };
    TConfigItemDelegate(TKind AKind, QObject* AOwner);
    void SetGridColors(const Model::ConfigWindow::TGridColors& AColors);
    void SetServiceColors(const Model::Theme::TThemePalette& APalette);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

private:
    TKind FKind;
    Model::ConfigWindow::TGridColors FGrid{};
    Model::Theme::TThemePalette FPalette{};
};

// A panel painted as a rectangle with rounded corners, inset by half a pixel so
// the one-pixel border lands on whole pixels. An invalid colour paints nothing.
class TConfigCard : public View::TShapePanel
{
    Q_OBJECT

public:
    enum class TKind
    {
        Card,  // rounded 8, card fill and card border
        Inner, // rounded 8, card fill, no border
        Bar,   // square, surface fill, no border (grid bars, list headers)
        Plain, // square; the window colours it (banner, status line)
    };

    TConfigCard(const QString& AObjectName, TKind AKind, QWidget* AParent = nullptr);
    TKind Kind() const { return FKind; }
    void SetRadius(qreal ARadius) { SetCornerRadius(ARadius); }

private:
    TKind FKind;
};

// The busy indicator of the status line: an arc that turns while shown.
class TConfigBusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit TConfigBusyIndicator(const QString& AObjectName, QWidget* AParent = nullptr);
    void SetColor(const QColor& AColor);
    QColor Color() const { return FColor; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;

private:
    QTimer* FTimer;
    int FAngle = 0;
    QColor FColor;
};

// Check boxes of the window: a rounded box in the edit colours, filled with the
// accent and ticked in the button text colour when checked.
class TConfigCheckStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit TConfigCheckStyle(QObject* AOwner);
    void SetTheme(bool AIsDark);

    void drawPrimitive(PrimitiveElement AElement, const QStyleOption* AOption, QPainter* APainter,
                       const QWidget* AWidget) const override;
    int pixelMetric(PixelMetric AMetric, const QStyleOption* AOption, const QWidget* AWidget) const override;

private:
    bool FIsDark = false;
};
