#pragma once
// The station configuration window: a modal editor over the configuration store.
// Every page loads from the store when the window opens and every save writes
// through the store at once, then raises OnConfigurationChanged. Closing with
// "Close" (or Esc, or the title bar) saves nothing and undoes the live preview of
// the hover-hint switch.
//
// Store failures (a locked or read-only database) never leave a slot: they show
// SQLite's text in the status line and every control keeps what was typed, so the
// operator can save again once the file is usable.
//
// Main thread only.
#include "Model.Config.h"
#include "Model.Theme.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TConfigBusyIndicator;
class TConfigCard;
class TConfigCheckStyle;

namespace Storage {
class TConfigStorage;
}

class TConfigForm : public QDialog
{
    Q_OBJECT

public:
    using TConfigurationChangedEvent = std::function<void()>;
    using TLiveHintSettingChangedEvent = std::function<void(bool AEnabled)>;
    // Sender: the window (F1) or the "?" button.
    using TRequestHelpEvent = std::function<void(QObject* ASender)>;

    explicit TConfigForm(QWidget* AParent = nullptr);
    ~TConfigForm() override;

    // Keeps the store (not owned) and loads every page from it.
    void AttachDependencies(Storage::TConfigStorage* AStorage);

    // Reloads every page from the store; the status line returns to READY.
    void ReloadAllFromStorage();
    // Reloads, selects the page when 0 <= APageIndex < page count (else the page
    // stays as it was), shows the window modally and returns when it is closed.
    // The result is QDialog::Accepted after "Save && Done", else Rejected.
    int OpenScreen(int APageIndex);
    // Restyles at once while visible, otherwise at the next show.
    void ApplyTheme(bool AIsDark);

    const TConfigurationChangedEvent& OnConfigurationChanged() const { return FOnConfigurationChanged; }
    void SetOnConfigurationChanged(TConfigurationChangedEvent AHandler);
    const TLiveHintSettingChangedEvent& OnLiveHintSettingChanged() const { return FOnLiveHintSettingChanged; }
    void SetOnLiveHintSettingChanged(TLiveHintSettingChangedEvent AHandler);
    const TRequestHelpEvent& OnRequestHelp() const { return FOnRequestHelp; }
    void SetOnRequestHelp(TRequestHelpEvent AHandler);

    // The status line: kind, badge and text; recoloured by its kind.
    void SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& AText);
    Model::Theme::TStatusKind StatusKind() const { return FStatusKind; }
    // Busy indicator on and the outside actions (lookup, service test) disabled, or
    // the reverse.
    void SetBusy(bool ABusy);

    bool IsDark() const { return FIsDark; }
    bool IsThemeDirty() const { return FThemeDirty; }

    // "Close" and Esc come through here, as does the title bar's close button.
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildBanner();
    void BuildStatusLine();
    void BuildPages();
    QWidget* BuildProfilePage();
    QWidget* BuildDefaultsPage();
    void FillComboLists();

    void LoadProfileToUi();
    Model::Config::TOperatorProfile ReadProfileFromUi();
    void RefreshSubtitle();
    void Notify();

    void btnProfSaveClick();
    void btnDefSaveClick();
    void chkDefShowHintsClick();
    void btnCfgSaveCloseClick();
    void btnCfgHelpClick();

    // Saves both profile pages; false (with the failure in the status line) when
    // the store refused.
    bool SaveProfileFromUi();
    // Runs one store step; a failure shows SQLite's text under ABadge and gives false.
    bool Guarded(const QString& ABadge, const std::function<void()>& AStep);

    void ApplyThemeNow();
    void ApplyStatusColors();
    void LayoutHeaderAndStatus();

    TConfigCheckStyle* FCheckStyle = nullptr; // a child, made after (so freed after) every control
    Storage::TConfigStorage* FStorage = nullptr;
    bool FIsDark = false;
    bool FThemeDirty = true;
    Model::Theme::TStatusKind FStatusKind = Model::Theme::skReady;
    TConfigurationChangedEvent FOnConfigurationChanged;
    TLiveHintSettingChangedEvent FOnLiveHintSettingChanged;
    TRequestHelpEvent FOnRequestHelp;
    // The hint setting as last read from or written to the store, for undoing the
    // live preview when the store cannot be read at close.
    bool FStoredShowHints = true;
    int FTabWidth = 0; // tab width the strip was last styled with; 0 before the first restyle

    TConfigCard* recCfgBanner = nullptr;
    QLabel* lblCfgTitle = nullptr;
    QLabel* lblCfgSubtitle = nullptr;
    QPushButton* btnCfgHelp = nullptr;

    TConfigCard* recCfgStatus = nullptr;
    QLabel* lblCfgStatusBadge = nullptr;
    QLabel* lblCfgStatusText = nullptr;
    TConfigBusyIndicator* aniCfgBusy = nullptr;
    QPushButton* btnCfgSaveClose = nullptr;
    QPushButton* btnCfgClose = nullptr;

    QTabWidget* tabConfigPages = nullptr;

    TConfigCard* recCfgProfileCard = nullptr;
    QLabel* lblProfHeader = nullptr;
    QLineEdit* edtProfCallsign = nullptr;
    QPushButton* btnProfAutoFill = nullptr;
    QLineEdit* edtProfFullName = nullptr;
    QLineEdit* edtProfHandle = nullptr;
    QComboBox* cmbProfClass = nullptr;
    QLineEdit* edtProfCountry = nullptr;
    QLineEdit* edtProfRadioId = nullptr;
    QLineEdit* edtProfCQZone = nullptr;
    QLineEdit* edtProfITUZone = nullptr;
    QLineEdit* edtProfEmail = nullptr;
    QComboBox* cmbProfQslRouting = nullptr;
    QLineEdit* edtProfClubs = nullptr;
    QLineEdit* edtProfWebsite = nullptr;
    QPushButton* btnProfSave = nullptr;

    TConfigCard* recCfgDefaultsCard = nullptr;
    QLabel* lblDefHeader = nullptr;
    QComboBox* cmbDefBand = nullptr;
    QComboBox* cmbDefMode = nullptr;
    QLineEdit* edtDefPower = nullptr;
    QComboBox* cmbDefUnits = nullptr;
    QLineEdit* edtDefRig = nullptr;
    QLineEdit* edtDefAntenna = nullptr;
    QComboBox* cmbDefSpotAge = nullptr;
    QComboBox* cmbDefModeWarn = nullptr;
    QCheckBox* chkDefAutoLookup = nullptr;
    QCheckBox* chkDefAdifStation = nullptr;
    QCheckBox* chkDefFollowBandConv = nullptr;
    QCheckBox* chkDefSdrFollowsRig = nullptr;
    QCheckBox* chkDefShowHints = nullptr;
    QCheckBox* chkDefCheckUpdates = nullptr;
    QPushButton* btnDefSave = nullptr;
};
