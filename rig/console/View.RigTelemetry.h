#pragma once
// TRigTelemetryForm: the tool window "Quillhaven - Live Corrix Telemetry". Every
// parameter the rig control service knows of the radio as a filterable grid
// (the rows of BuildRigParamEntries), a status pill, and a raw CAT console
// whose text goes out through OnSendCustomCat.
//
// The window never talks to the rig: it knows it only through the snapshots the
// main window hands in; the reply to a raw command arrives in a later snapshot.
// Closing hides it; it lives as long as the main window. Theme changes restyle a
// visible window at once and a hidden one at its next show. Main thread only;
// no handler lets an exception out.
#include "Model.RigControl.Params.h"
#include "Model.RigControl.Records.h"
#include "Model.ThemeKinds.h"

#include "View.ShapePanel.h"
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace View::RigTelemetry {

using Model::RigControl::TRigParamEntry;
using Model::RigControl::TRigSnapshot;
using Model::Theme::TStatusKind;

// The responsive layout of the window for a client width.
struct TTelemetryLayout
{
    int TitleWidth = 0;
    int SubtitleWidth = 0;
    QRect CatEdit;    // in the CAT bar
    QRect SendButton; // in the CAT bar
    QList<int> ColumnWidths; // Group, Parameter, Live Value, Raw / Extra, Cap
};
TTelemetryLayout ComputeTelemetryLayout(int AClientWidth);

// The entries whose category, name, value or raw text (not the capability)
// contains the filter, trimmed, in any letter case; all of them for a blank filter.
QList<TRigParamEntry> FilterParamEntries(const QList<TRigParamEntry>& AEntries, const QString& AFilter);

// The footer line ("Slot: <b>RIG1</b>  •  Model: ..."); outside texts escaped.
QString TelemetrySummaryText(const TRigSnapshot& ASnap, int AShown, int ATotal);

class TRigTelemetryForm : public QWidget
{
    // The help service tells the window by its class name.
    Q_OBJECT

public:
    explicit TRigTelemetryForm(QWidget* AParent = nullptr);
    ~TRigTelemetryForm() override;

    // Only held: the window draws its own theme.
    void AttachStyleBook(QObject* AStyleBook) { FStyleBookRef = AStyleBook; }
    void ApplyTheme(bool AIsDark);
    // Keeps the copy; a visible window (or AForce) also refreshes the pill and the grid.
    void UpdateSnapshot(const TRigSnapshot& ASnap, bool AForce);
    void OpenWindow(const TRigSnapshot& ASnap);

    // Events; an unassigned one is skipped. OnSendCustomCat answers why the
    // command was refused, or an empty text when it went to the rig's queue.
    std::function<QString(const QString& ACommand)> OnSendCustomCat;
    std::function<void()> OnToggleMemories;
    std::function<void(QObject* ASender)> OnRequestHelp;

    bool IsDark() const { return FIsDark; }
    bool ThemeDirty() const { return FThemeDirty; }
    TRigSnapshot Snapshot() const { return FSnap; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildControls();
    void LayoutWindow();
    void RestyleWindow();
    void RebuildParamGrid();
    void RefreshStatusPill();
    void SendCat();
    void ShowSummary();
    template <class F> void Guarded(F&& AWork) noexcept;

    bool FIsDark = true;
    bool FThemeDirty = true;
    QObject* FStyleBookRef = nullptr;
    TRigSnapshot FSnap;
    TStatusKind FPillKind = Model::Theme::skReady;
    QString FCatRefusal;  // shown in the footer until the next send or edit
    QString FSummaryBase; // the footer line without it

    View::TShapePanel* recTelBanner = nullptr;
    QLabel* lblTelTitle = nullptr;
    QLabel* lblTelSubtitle = nullptr;
    QPushButton* btnTelHelp = nullptr;
    View::TShapePanel* recTelStatusPill = nullptr;
    QLabel* lblTelStatusInfo = nullptr;
    View::TShapePanel* recTelCatBar = nullptr;
    QLabel* lblTelCatPrompt = nullptr;
    QLineEdit* edtTelCustomCat = nullptr;
    QPushButton* btnTelSendCat = nullptr;
    QLineEdit* edtTelFilter = nullptr;
    View::TShapePanel* pnlTelGridCard = nullptr;
    QTableView* gridTelParams = nullptr;
    QStandardItemModel* FGridModel = nullptr;
    QSortFilterProxyModel* FGridSort = nullptr;
    View::TShapePanel* recTelFooter = nullptr;
    QLabel* lblTelSummary = nullptr;
    QPushButton* btnTelClose = nullptr;
};

} // namespace View::RigTelemetry
