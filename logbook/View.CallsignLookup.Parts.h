#pragma once
// The callsign lookup window's three parts. TCacheListPart is the left panel: the
// cached callsigns, their filter and the two delete buttons. TLookupSearchPart is
// the top of the result side: the search row, the status bar and the hero card
// with its class and status badges. TLookupDetailsPart is the details tabs: the
// licence, address and location cards with the web links, the raw JSON and the
// diagnostics card. Each owns its controls and what they show; the window hears
// their buttons through THandlers and reads them through their getters.
//
// Callbook data is outside text: detail lines escape it, the list and the hero
// card draw it as plain text. Main thread only.
#include "Model.Callsign.h"
#include "Model.CallsignLookupWindow.h"
#include "Model.Theme.h"

#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QVBoxLayout;
class QWidget;
class TConfigBusyIndicator;

namespace View {
class TElidedLabel;
class TShapePanel;
} // namespace View

namespace View::CallsignLookup {

class TDetailLineLabel;
class THistoryItemDelegate;

// The window's buttons: the theme's look, the font of the window.
void StyleLookupButton(QPushButton* AButton, const Model::Theme::TThemePalette& APalette, bool ABold);

class TCacheListPart
{
public:
    struct THandlers
    {
        std::function<void(const QString& AFilter)> FilterChanged;
        std::function<void(const QString& ACallsign)> RowClicked;
        std::function<void()> DeleteSelected, ClearAll;
    };

    explicit TCacheListPart(QWidget* AParent);
    TCacheListPart(const TCacheListPart&) = delete;
    TCacheListPart& operator=(const TCacheListPart&) = delete;

    QWidget* Panel() const;
    QLineEdit* FilterEdit() const { return edtCacheFilter; }
    QString FilterText() const;
    void ClearFilter();
    // The callsign of the selected row; empty without a selection.
    QString SelectedCallsign() const;
    void Fill(const QList<Model::Callsign::TCallsignHistoryItem>& AItems);
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);

    THandlers Handlers;

private:
    View::TShapePanel* pnlLeft = nullptr;
    QLabel* lblCacheCount = nullptr;
    QLineEdit* edtCacheFilter = nullptr;
    QListView* lbHistory = nullptr;
    QStandardItemModel* FHistoryModel = nullptr;
    THistoryItemDelegate* FHistoryDelegate = nullptr;
    QPushButton* btnDeleteCached = nullptr;
    QPushButton* btnClearCache = nullptr;
};

class TLookupSearchPart
{
public:
    struct THandlers
    {
        std::function<void(bool AForceRefresh)> Lookup;
    };

    // Adds the search row, the status bar and the hero card to ACol.
    TLookupSearchPart(QWidget* AParent, QVBoxLayout* ACol);
    TLookupSearchPart(const TLookupSearchPart&) = delete;
    TLookupSearchPart& operator=(const TLookupSearchPart&) = delete;

    QLineEdit* CallsignEdit() const { return edtCallsign; }
    // Disables the search row and shows the busy mark while a lookup runs.
    void SetBusy(bool ABusy);
    // The status bar: its colours by AKind, the badge and the detail text.
    void SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& ADetail);
    void SetStatusDetail(const QString& AText);
    Model::Theme::TStatusKind StatusKind() const { return FStatusKind; }
    // The hero card's names and badges (the badges fit their text).
    void ShowHero(const QString& ACallsign, const QString& AName, const QString& AClass, const QString& AStatus);
    void SetStatusBadgeColors(const Model::Theme::TChipColors& AColors, const Model::Theme::TThemePalette& APalette);
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);

    THandlers Handlers;

private:
    void PaintStatus();

    bool FIsDark = true;
    Model::Theme::TStatusKind FStatusKind = Model::Theme::skReady;
    QLineEdit* edtCallsign = nullptr;
    QPushButton* btnLookup = nullptr;
    QPushButton* btnForceRefresh = nullptr;
    TConfigBusyIndicator* aniLoading = nullptr;
    View::TShapePanel* recStatusBar = nullptr;
    QLabel* lblSourceBadge = nullptr;
    View::TElidedLabel* lblStatusDetail = nullptr;
    View::TShapePanel* recHeroCard = nullptr;
    View::TElidedLabel* lblDisplayCallsign = nullptr;
    View::TElidedLabel* lblDisplayName = nullptr;
    View::TShapePanel* recClassBadge = nullptr;
    QLabel* lblClassBadge = nullptr;
    View::TShapePanel* recStatusBadge = nullptr;
    QLabel* lblStatusBadge = nullptr;
};

class TLookupDetailsPart
{
public:
    struct THandlers
    {
        std::function<void(int AIndex)> TabChanged;
        std::function<void()> OpenMap, OpenRegistry, OpenQRZ, OpenCallook, CopyJson, OpenCacheFolder, RefreshStats;
    };

    // Adds the details tabs to ACol.
    TLookupDetailsPart(QWidget* AParent, QVBoxLayout* ACol);
    TLookupDetailsPart(const TLookupDetailsPart&) = delete;
    TLookupDetailsPart& operator=(const TLookupDetailsPart&) = delete;

    int CurrentTab() const;
    void SetCurrentTab(int AIndex);
    int TabCount() const;
    void ShowDetails(const Model::CallsignLookupWindow::TDetailsView& AView, const Model::Theme::TThemePalette& APalette);
    void ShowDiagnostics(const Model::CallsignLookupWindow::TDiagnosticsView& AView,
                         const Model::Theme::TThemePalette& APalette);
    // Enables the web links for ARecord and names the registry link by the
    // record's kind; without a record every link is off.
    void ShowLinks(const Model::Callsign::TCallsignRecord* ARecord);
    void SetJson(const QString& AJson);
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);

    THandlers Handlers;

private:
    QWidget* BuildLicensePage();
    QWidget* BuildJsonPage();
    QWidget* BuildDiagnosticsPage();
    void Wire();

    QTabWidget* tabDetails = nullptr;
    View::TShapePanel* recGroupLicense = nullptr;
    QLabel* lblGrpLicenseTitle = nullptr;
    TDetailLineLabel* lblValClass = nullptr;
    TDetailLineLabel* lblValType = nullptr;
    TDetailLineLabel* lblValFRN = nullptr;
    TDetailLineLabel* lblValGrant = nullptr;
    TDetailLineLabel* lblValExpiry = nullptr;
    TDetailLineLabel* lblValLastAction = nullptr;
    View::TShapePanel* recGroupAddress = nullptr;
    QLabel* lblGrpAddressTitle = nullptr;
    TDetailLineLabel* lblValAddress1 = nullptr;
    TDetailLineLabel* lblValAddress2 = nullptr;
    TDetailLineLabel* lblValAttn = nullptr;
    View::TShapePanel* recGroupLocation = nullptr;
    QLabel* lblGrpLocationTitle = nullptr;
    TDetailLineLabel* lblValGrid = nullptr;
    TDetailLineLabel* lblValCoords = nullptr;
    QPushButton* btnOpenMap = nullptr;
    QPushButton* btnOpenULS = nullptr;
    QPushButton* btnOpenQRZ = nullptr;
    QPushButton* btnOpenCallook = nullptr;
    QPlainTextEdit* memoJson = nullptr;
    QPushButton* btnCopyJson = nullptr;
    View::TShapePanel* recDiagCard = nullptr;
    QLabel* lblDiagTitle = nullptr;
    TDetailLineLabel* lblDiagDbPath = nullptr;
    TDetailLineLabel* lblDiagRecords = nullptr;
    TDetailLineLabel* lblDiagHits = nullptr;
    TDetailLineLabel* lblDiagLastUpdate = nullptr;
    QPushButton* btnOpenCacheFolder = nullptr;
    QPushButton* btnRefreshStats = nullptr;
};

} // namespace View::CallsignLookup
