// The configuration window's services page, and the two actions that reach the
// lookup subsystem: the profile auto-fill from a callsign lookup and the service
// connection test. Secrets are shown masked until the operator asks to see them;
// a stored secret that cannot be decrypted shows empty, says it must be entered
// again, and is kept by a save that leaves its field untouched.
#include "View.Config.h"

#include "Model.ConfigWindow.h"
#include "Model.Text.h"
#include "Model.WebLink.h"
#include "Service.ConfigSeams.h"
#include "Storage.Config.h"
#include "View.ConfigWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Model::Config;
using namespace Model::ConfigWindow;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using namespace View::ConfigWidgets;

namespace {

// Item data slot for the service code. The item text is HTML built by ServiceListItemHtml, so a
// picked row is traced back to its service through this role and not through its caption.
constexpr int KCodeRole = Qt::UserRole + 1;

// Shown as placeholder text only, never set as the field's text. QLineEdit::text() does not return
// a placeholder, so ReadServiceFromUi cannot take this sentence for a secret.
const QString CUnreadablePrompt = QStringLiteral("Stored value cannot be decrypted - enter it again");

} // namespace

// ---------------------------------------------------------------------------
// Building

QWidget* TConfigForm::BuildServicesPage()
{
    // The page is created under tabConfigPages, which BuildPages must therefore have made already.
    // Captions set here are only starting texts: ShowServiceDetails replaces title, description,
    // field labels and values as soon as a service is read from the store.
    auto* page = new QWidget(tabConfigPages);
    page->setObjectName(QStringLiteral("tabCfgServices"));
    auto* pageBox = new QHBoxLayout(page);
    pageBox->setContentsMargins(16, 14, 16, 14);
    pageBox->setSpacing(12);

    pnlCfgSvcList = new TConfigCard(QStringLiteral("pnlCfgSvcList"), TConfigCard::TKind::Card, page);
    pnlCfgSvcList->setFixedWidth(290);
    recCfgSvcListHdr = new TConfigCard(QStringLiteral("recCfgSvcListHdr"), TConfigCard::TKind::Bar, pnlCfgSvcList);
    recCfgSvcListHdr->setFixedHeight(36);
    lblSvcListHdr = MakeLabel(QStringLiteral("lblSvcListHdr"), QStringLiteral("EXTERNAL SERVICES & APIS"),
                              TRole::SectionHeader, recCfgSvcListHdr);
    auto* hdrBox = new QHBoxLayout(recCfgSvcListHdr);
    hdrBox->setContentsMargins(12, 0, 12, 0);
    hdrBox->addWidget(lblSvcListHdr);
    lbCfgServices = MakeServiceList(QStringLiteral("lbCfgServices"), pnlCfgSvcList);
    auto* listBox = new QVBoxLayout(pnlCfgSvcList);
    listBox->setContentsMargins(1, 1, 1, 6);
    listBox->setSpacing(4);
    listBox->addWidget(recCfgSvcListHdr);
    listBox->addWidget(lbCfgServices, 1);
    // Picked by a click or the arrow keys; the list's own rebuild shows its
    // selection itself.
    connect(lbCfgServices, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* AItem) {
        // The current item becomes null when the list loses its selection. There is no service to
        // show then, and the details already on screen stay.
        if (AItem)
            Guarded(QStringLiteral("LOAD FAILED"),
                    [&] { ShowServiceDetails(AItem->data(KCodeRole).toString(), true); });
    });

    pnlCfgSvcDetail = new TConfigCard(QStringLiteral("pnlCfgSvcDetail"), TConfigCard::TKind::Card, page);
    auto* detailBox = new QVBoxLayout(pnlCfgSvcDetail);
    detailBox->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(pnlCfgSvcDetail);
    scroll->setObjectName(QStringLiteral("scbCfgSvcDetail"));
    // The inner card follows the width of the scroll area, and with the horizontal bar switched
    // off the long texts have to wrap. That is why the description and test status labels have
    // word wrap on.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    recCfgSvcInner = new TConfigCard(QStringLiteral("recCfgSvcInner"), TConfigCard::TKind::Inner, scroll);
    scroll->setWidget(recCfgSvcInner);
    detailBox->addWidget(scroll);

    QWidget* c = recCfgSvcInner;
    auto* box = new QVBoxLayout(c);
    box->setContentsMargins(20, 16, 20, 16);
    box->setSpacing(10);
    // value(0) yields a default descriptor when the catalogue is empty, where at(0) would need an
    // entry to exist. The title then merely starts out with that default's name.
    const TServiceDescriptor first = GetServiceCatalog().value(0);
    lblSvcTitle = MakeLabel(QStringLiteral("lblSvcTitle"), first.DisplayName, TRole::None, c);
    lblSvcDesc = MakeLabel(QStringLiteral("lblSvcDesc"), QStringLiteral("Service description"), TRole::None, c);
    lblSvcDesc->setWordWrap(true);
    box->addWidget(lblSvcTitle);
    box->addWidget(lblSvcDesc);

    chkSvcEnabled = MakeCheck(QStringLiteral("chkSvcEnabled"), QStringLiteral("Enable Service Integration"), c);
    chkSvcAutoSync = MakeCheck(QStringLiteral("chkSvcAutoSync"), QStringLiteral("Automatic Sync / Lookup"), c);
    // One under the other: the automatic-action captions are long.
    box->addWidget(chkSvcEnabled);
    box->addWidget(chkSvcAutoSync);

    // Makes one caption-over-edit column. The label and edit pointers come in by reference, so the
    // call itself assigns the form's members; using one of those members before its field() call
    // would read an unset pointer. The returned column has no parent until the grid's addLayout
    // takes it over.
    auto field = [c](QLabel*& ALabel, const char* ALabelName, const char* ACaption, QLineEdit*& AEdit,
                     const char* AEditName) {
        ALabel = MakeLabel(QString::fromLatin1(ALabelName), QString::fromLatin1(ACaption), TRole::FieldLabel, c);
        AEdit = MakeEdit(QString::fromLatin1(AEditName), QString(), c);
        auto* col = new QVBoxLayout;
        col->setSpacing(6);
        col->addWidget(ALabel);
        col->addWidget(AEdit);
        return col;
    };
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(16);
    fields->setVerticalSpacing(12);
    fields->addLayout(field(lblSvcUsername, "lblSvcUsername", "Username / Callsign", edtSvcUsername, "edtSvcUsername"),
                      0, 0);
    fields->addLayout(field(lblSvcPassword, "lblSvcPassword", "Password / Secret", edtSvcPassword, "edtSvcPassword"), 0,
                      1);
    fields->addLayout(field(lblSvcApiKey, "lblSvcApiKey", "API Key / Access Token", edtSvcApiKey, "edtSvcApiKey"), 1,
                      0);
    chkSvcShowSecrets = MakeCheck(QStringLiteral("chkSvcShowSecrets"), QStringLiteral("Show Passwords"), c);
    auto* showBox = new QVBoxLayout;
    // The stretch above the check box pushes it to the bottom of its cell, level with the API key
    // edit and not with that edit's caption.
    showBox->addStretch(1);
    showBox->addWidget(chkSvcShowSecrets);
    fields->addLayout(showBox, 1, 1);
    fields->addLayout(field(lblSvcEndpoint, "lblSvcEndpoint", "API Endpoint URL", edtSvcEndpoint, "edtSvcEndpoint"), 2,
                      0, 1, 2);
    fields->addLayout(field(lblSvcExtra1, "lblSvcExtra1", "Option 1", edtSvcExtra1, "edtSvcExtra1"), 3, 0);
    fields->addLayout(field(lblSvcExtra2, "lblSvcExtra2", "Option 2", edtSvcExtra2, "edtSvcExtra2"), 3, 1);
    box->addLayout(fields);
    // Both edits need their masked mode set here, because toggled is emitted only when the check
    // box changes. Without these two lines a stored secret would be readable until the box had
    // been ticked and unticked once.
    edtSvcPassword->setEchoMode(QLineEdit::Password);
    edtSvcApiKey->setEchoMode(QLineEdit::Password);
    connect(chkSvcShowSecrets, &QCheckBox::toggled, this, &TConfigForm::chkSvcShowSecretsChange);

    lblSvcTestStatus =
        MakeLabel(QStringLiteral("lblSvcTestStatus"), QStringLiteral("Status: Not tested yet"), TRole::None, c);
    lblSvcTestStatus->setWordWrap(true);
    box->addSpacing(4);
    box->addWidget(lblSvcTestStatus);

    btnSvcSave = MakeButton(QStringLiteral("btnSvcSave"), QStringLiteral("Save Service"), TRole::Primary, {0, 34}, c);
    btnSvcTest =
        MakeButton(QStringLiteral("btnSvcTest"), QStringLiteral("Test Connection"), TRole::Secondary, {0, 34}, c);
    btnSvcOpenPortal = MakeButton(QStringLiteral("btnSvcOpenPortal"), QStringLiteral("Open Service Portal"),
                                  TRole::Secondary, {0, 34}, c);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(btnSvcSave);
    buttons->addWidget(btnSvcTest);
    buttons->addWidget(btnSvcOpenPortal);
    buttons->addStretch(1);
    box->addLayout(buttons);
    box->addStretch(1);
    connect(btnSvcSave, &QPushButton::clicked, this, &TConfigForm::btnSvcSaveClick);
    connect(btnSvcTest, &QPushButton::clicked, this, &TConfigForm::btnSvcTestClick);
    connect(btnSvcOpenPortal, &QPushButton::clicked, this, &TConfigForm::btnSvcOpenPortalClick);

    pageBox->addWidget(pnlCfgSvcList);
    // The list card has a fixed width of 290, so the stretch of 1 gives the detail card all the
    // width gained when the window grows.
    pageBox->addWidget(pnlCfgSvcDetail, 1);
    return page;
}

// ---------------------------------------------------------------------------
// Services page

void TConfigForm::RefreshServiceList(const QString& ACodeToSelect)
{
    // Reads the services again, rebuilds the rows and shows the selected service from the store.
    // Every caller that saves or reloads ends up here, so text typed into the detail fields but
    // not saved is replaced by stored values.
    if (!FStorage)
        return;
    FServices = FStorage->GetServices();
    // clear(), adding items and setCurrentRow would each be able to emit currentItemChanged.
    // Unblocked, that would run the page's pick handler in the middle of the rebuild and announce
    // unreadable secrets over the status of whatever asked for the refresh.
    const QSignalBlocker quiet(lbCfgServices);
    lbCfgServices->setUpdatesEnabled(false);
    lbCfgServices->clear();
    // Row i is built from FServices.at(i), so one index serves both. If ACodeToSelect matches
    // nothing, as with the empty code of a first load, the selection falls back to row 0. Case is
    // ignored in the match.
    int selected = 0;
    for (int i = 0; i < FServices.size(); ++i) {
        const TExternalServiceConfig& svc = FServices.at(i);
        auto* item = new QListWidgetItem(ServiceListItemHtml(svc, IsDark()), lbCfgServices);
        item->setData(KCodeRole, svc.ServiceCode);
        item->setSizeHint(QSize(0, 40));
        if (Model::Text::LowerAscii(svc.ServiceCode) == Model::Text::LowerAscii(ACodeToSelect))
            selected = i;
    }
    lbCfgServices->setUpdatesEnabled(true);
    if (FServices.isEmpty())
        return;
    lbCfgServices->setCurrentRow(selected);
    // Signals are still blocked at this point, so the details must be shown by hand. Passing false
    // keeps the status line free for the caller's own message, such as SERVICE SAVED.
    ShowServiceDetails(FServices.at(selected).ServiceCode, false);
}

// Loads one service into the detail fields. If the store does not know the code, the method leaves
// before touching anything, so fields, FSelectedServiceCode and FShownService go on describing the
// same earlier service.
void TConfigForm::ShowServiceDetails(const QString& ACode, bool AAnnounce)
{
    if (!FStorage)
        return;
    TExternalServiceConfig svc;
    if (!FStorage->GetService(ACode, svc))
        return;
    FSelectedServiceCode = svc.ServiceCode;
    // The copy records what the store held when the fields were filled. ReadServiceFromUi and
    // AnnounceUnreadableSecrets need its two undecryptable flags, which cannot be recovered from
    // an empty edit.
    FShownService = svc;
    const TServiceDescriptor d = FindServiceDescriptor(svc.ServiceCode);
    lblSvcTitle->setText(ServiceTitleText(d));
    lblSvcDesc->setText(d.Description);
    chkSvcEnabled->setChecked(svc.Enabled);
    chkSvcAutoSync->setVisible(d.SupportsAutoSync);
    chkSvcAutoSync->setText(CheckBoxCaption(d.AutoSyncCaption));
    // Set even when the box is hidden for a service without automatic sync. ReadServiceFromUi
    // reads the box regardless of visibility, so skipping this would save the previous service's
    // setting into this one.
    chkSvcAutoSync->setChecked(svc.AutoSync);
    lblSvcUsername->setText(d.UsernameLabel);
    edtSvcUsername->setText(svc.Username);
    lblSvcPassword->setText(d.PasswordLabel);
    // setText also clears the edit's modified flag. ReadServiceFromUi relies on that: after a
    // load, isModified() is true only once the operator has edited the field.
    edtSvcPassword->setText(svc.PasswordOrSecret);
    edtSvcPassword->setPlaceholderText(svc.PasswordUndecryptable ? CUnreadablePrompt : QString());
    lblSvcApiKey->setText(d.ApiKeyLabel);
    edtSvcApiKey->setText(svc.ApiKey);
    edtSvcApiKey->setPlaceholderText(svc.ApiKeyUndecryptable ? CUnreadablePrompt : QString());
    edtSvcEndpoint->setText(svc.EndpointUrl);
    lblSvcExtra1->setText(d.Extra1Label);
    edtSvcExtra1->setText(svc.ExtraParam1);
    lblSvcExtra2->setText(d.Extra2Label);
    edtSvcExtra2->setText(svc.ExtraParam2);
    lblSvcTestStatus->setText(ServiceTestStatusText(svc.LastTestStatus));
    if (AAnnounce)
        AnnounceUnreadableSecrets();
}

// Warns about the service on screen, using the flags kept in FShownService and not a fresh read.
// It runs when a row is picked, when the services tab comes to the front and when the window opens
// on that tab. With no service shown, or both secrets readable, the status line is left alone.
void TConfigForm::AnnounceUnreadableSecrets()
{
    const TExternalServiceConfig& s = FShownService;
    if (s.ServiceCode.isEmpty() || (!s.PasswordUndecryptable && !s.ApiKeyUndecryptable))
        return;
    const TServiceDescriptor d = FindServiceDescriptor(s.ServiceCode);
    QStringList which;
    if (s.PasswordUndecryptable)
        which << d.PasswordLabel;
    if (s.ApiKeyUndecryptable)
        which << d.ApiKeyLabel;
    // With both secrets unreadable the labels are joined, so labels A and B give "The stored A and
    // B of ...". The two-argument arg() fills both places in one pass, so a percent sign inside a
    // label is not taken for a placeholder.
    SetStatus(Model::Theme::skWarning, QStringLiteral("ENTER AGAIN"),
              QStringLiteral("The stored %1 of %2 cannot be decrypted on this computer. Enter it again and save; "
                             "until then the stored value is kept.")
                  .arg(which.join(QStringLiteral(" and ")), d.DisplayName));
}

// Builds a complete record from the controls plus the fixed data of the service's descriptor.
// Returns false, with AItem untouched, when there is nothing to read; callers must then not save.
bool TConfigForm::ReadServiceFromUi(TExternalServiceConfig& AItem)
{
    // Nothing shown yet (no store row was ever read): nothing to read back.
    if (FSelectedServiceCode.isEmpty() || FShownService.ServiceCode.isEmpty())
        return false;
    const TServiceDescriptor d = FindServiceDescriptor(FSelectedServiceCode);
    AItem = TExternalServiceConfig();
    AItem.ServiceCode = d.ServiceCode;
    AItem.DisplayName = d.DisplayName;
    AItem.Category = d.Category;
    AItem.Enabled = chkSvcEnabled->isChecked();
    AItem.AutoSync = chkSvcAutoSync->isChecked();
    AItem.Username = TrimLow(edtSvcUsername->text());
    // The password is the one text taken exactly as typed. The other edits go through TrimLow, but
    // blanks at either end may belong to a password.
    AItem.PasswordOrSecret = edtSvcPassword->text();
    AItem.ApiKey = TrimLow(edtSvcApiKey->text());
    // An unreadable secret whose field the operator left alone stays stored.
    AItem.PasswordUndecryptable = FShownService.PasswordUndecryptable && !edtSvcPassword->isModified();
    // Typing a character and deleting it again still counts as a modification. The flag then turns
    // false and the empty text is handed to the save as the new value, whereas an untouched empty
    // field keeps the flag and with it the stored secret.
    AItem.ApiKeyUndecryptable = FShownService.ApiKeyUndecryptable && !edtSvcApiKey->isModified();
    const QString endpoint = TrimLow(edtSvcEndpoint->text());
    // Emptying the endpoint field is the way back to the default: the descriptor's address is
    // saved, and the refresh after the save shows it in the field.
    AItem.EndpointUrl = endpoint.isEmpty() ? d.DefaultEndpointUrl : endpoint;
    AItem.ExtraParam1 = TrimLow(edtSvcExtra1->text());
    AItem.ExtraParam2 = TrimLow(edtSvcExtra2->text());
    AItem.PortalUrl = d.PortalUrl;
    // Replaces the result of an earlier test, which no longer speaks for the values being saved.
    // ServiceTestAnswered writes a real result again.
    AItem.LastTestStatus = QStringLiteral("Saved");
    return true;
}

// Changes only how the two secrets are drawn. text() returns the full value in either mode, so
// saving and testing work the same while the fields are masked.
void TConfigForm::chkSvcShowSecretsChange()
{
    const QLineEdit::EchoMode mode = chkSvcShowSecrets->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    edtSvcPassword->setEchoMode(mode);
    edtSvcApiKey->setEchoMode(mode);
}

// Saves the shown service and reads it back. The reload refills the fields, which resets their
// modified flags and updates the row in the list. After a failure Guarded has already put the
// reason in the status line, so the method leaves without reporting success.
void TConfigForm::btnSvcSaveClick()
{
    TExternalServiceConfig svc;
    if (!FStorage || !ReadServiceFromUi(svc))
        return;
    if (!Guarded(QStringLiteral("SAVE FAILED"), [&] {
            FStorage->SaveService(svc);
            RefreshServiceList(svc.ServiceCode);
        }))
        return;
    Notify();
    SetStatus(Model::Theme::skSuccess, QStringLiteral("SERVICE SAVED"),
              QStringLiteral("Saved configuration for %1.").arg(svc.DisplayName));
}

void TConfigForm::btnSvcOpenPortalClick()
{
    const TServiceDescriptor d = FindServiceDescriptor(FSelectedServiceCode);
    if (TrimLow(d.PortalUrl).isEmpty())
        return;
    // A refused address comes back as an invalid QUrl, and only a valid one reaches the opener. A
    // service with no portal address has already left above without a message.
    const QUrl url = Model::WebLink::SafeWebUrl(d.PortalUrl);
    if (!url.isValid()) {
        SetStatus(Model::Theme::skWarning, QStringLiteral("LINK REFUSED"),
                  QStringLiteral("Only http and https addresses are opened."));
        return;
    }
    if (FUrlOpener)
        FUrlOpener(url);
}

// ---------------------------------------------------------------------------
// Outside requests

QObject* TConfigForm::NewRequestContext()
{
    // Keeps at most one outside request alive. The context object is passed to the lookup or test
    // call and decides whether its answer is still delivered. It is a child of the form, so it
    // also goes when the form does.
    DropPendingRequest();
    FRequestContext = new QObject(this);
    return FRequestContext;
}

// Abandons a request from outside its delivery, where the context can be deleted at once. Without
// a pending request it does nothing, not even touch the busy state. An answer being delivered must
// use EndRequest instead, since deleting the context there would destroy the object that is still
// delivering.
void TConfigForm::DropPendingRequest()
{
    if (!FRequestContext)
        return;
    // Answers queued to it are dropped with it.
    delete FRequestContext;
    FRequestContext = nullptr;
    SetBusy(false);
}

void TConfigForm::EndRequest()
{
    // Called from inside the context's own delivery: freed once that returns.
    if (FRequestContext) {
        FRequestContext->deleteLater();
        FRequestContext = nullptr;
    }
    SetBusy(false);
}

// Saves first, then starts the test. If the save or the read of the active location throws, no
// request goes out. Without an active location the grid square is passed as an empty string.
void TConfigForm::btnSvcTestClick()
{
    TExternalServiceConfig svc;
    if (!FStorage || !FServiceClient || !ReadServiceFromUi(svc))
        return;
    QString activeGrid;
    // The test uses, and keeps, the values on screen.
    if (!Guarded(QStringLiteral("SAVE FAILED"), [&] {
            FStorage->SaveService(svc);
            TTransmitLocation active;
            if (FStorage->GetActiveLocation(active))
                activeGrid = active.GridSquare;
        }))
        return;
    // Disables both buttons that start outside requests, so neither a second test nor an auto-fill
    // can be clicked while this one runs.
    SetBusy(true);
    SetStatus(Model::Theme::skInfo, QStringLiteral("TESTING"),
              QStringLiteral("Testing connection & credentials for %1...").arg(svc.DisplayName));
    QObject* context = NewRequestContext();
    // Captured by value because svc is gone when the answer arrives, and because the operator may
    // have picked another service by then. The result must still be stored under the service that
    // was tested.
    const QString code = svc.ServiceCode;
    FServiceClient->TestServiceAsync(svc, activeGrid, context, [this, code](bool AOk, const QString& AMessage) {
        ServiceTestAnswered(code, AOk, AMessage);
    });
}

// Ends the request first, so the busy state is cleared on every way out, including a failed store
// update. The message is stored whether the test passed or not; AOk only picks the badge and
// colour.
void TConfigForm::ServiceTestAnswered(const QString& ACode, bool AOk, const QString& AMessage)
{
    EndRequest();
    if (!FStorage)
        return;
    if (!Guarded(QStringLiteral("SAVE FAILED"), [&] { FStorage->UpdateServiceTestResult(ACode, AMessage); }))
        return;
    lblSvcTestStatus->setText(QStringLiteral("Last Status: ") + AMessage);
    if (AOk)
        SetStatus(Model::Theme::skSuccess, QStringLiteral("CONNECTED"), AMessage);
    else
        SetStatus(Model::Theme::skWarning, QStringLiteral("TEST RESULT"), AMessage);
    // Selects the tested service again and reloads its details, so list and status label show what
    // the store now holds.
    Guarded(QStringLiteral("LOAD FAILED"), [&] { RefreshServiceList(ACode); });
}

void TConfigForm::btnProfAutoFillClick()
{
    // The same steps ReadProfileFromUi uses, so the lookup asks for the callsign in the form a
    // profile save would store.
    const QString callsign = UpperAscii(TrimLow(edtProfCallsign->text()));
    if (callsign.isEmpty()) {
        SetStatus(Model::Theme::skWarning, QStringLiteral("CALLSIGN NEEDED"),
                  QStringLiteral("Enter your Primary Callsign first to auto-fill operator details."));
        return;
    }
    if (!FLookupService)
        return;
    SetBusy(true);
    SetStatus(Model::Theme::skInfo, QStringLiteral("LOOKING UP"),
              QStringLiteral("Looking up operator & location details for %1...").arg(callsign));
    QObject* context = NewRequestContext();
    FLookupService->LookupAsync(
        callsign, false, context,
        [this, callsign](const Model::Callsign::TCallsignRecord& ARecord) { AutoFillSucceeded(callsign, ARecord); },
        [this](const QString& AMessage) { AutoFillFailed(AMessage); }, nullptr);
}

// Copies the found details into the profile fields. Empty values in the record are skipped: if it
// has a country but no CQ zone, the country is replaced and a zone typed earlier stays.
void TConfigForm::AutoFillSucceeded(const QString& ACallsign, const Model::Callsign::TCallsignRecord& ARecord)
{
    EndRequest();
    if (!ARecord.Name.isEmpty()) {
        edtProfFullName->setText(ARecord.Name);
        // The handle is a personal choice, so a name is derived for it only while the field is
        // blank, whereas the full name is overwritten.
        if (TrimLow(edtProfHandle->text()).isEmpty())
            edtProfHandle->setText(HandleFromName(ARecord.Name));
    }
    const QString licenseClass = ARecord.GetOperClassPretty();
    if (!licenseClass.isEmpty())
        SelectComboItemByText(cmbProfClass, licenseClass);
    // Pairs each record value with its edit. The pointers refer into ARecord, which outlives this
    // array, so no text is copied until it is set.
    const std::pair<const QString*, QLineEdit*> fills[] = {{&ARecord.Country, edtProfCountry},
                                                           {&ARecord.RadioId, edtProfRadioId},
                                                           {&ARecord.CQZone, edtProfCQZone},
                                                           {&ARecord.ITUZone, edtProfITUZone}};
    for (const auto& [value, edit] : fills)
        if (!value->isEmpty())
            edit->setText(*value);

    if (FStorage) {
        const bool ok = Guarded(QStringLiteral("SAVE FAILED"), [&] {
            // This return leaves only the step, not the method. Guarded counts it as success, so
            // the auto-fill still reports AUTO-FILLED when no home location has to be created.
            if (!ShouldCreateHomeLocation(int(FStorage->GetLocations().size()), ARecord))
                return;
            TTransmitLocation home = HomeLocationFromLookup(ARecord, ACallsign);
            FStorage->SaveLocation(home);
            RefreshLocationGrid();
        });
        if (!ok)
            return;
    }
    // Only the home location, if one was made, is in the store by now. The profile values are just
    // on screen, hence the hint to save them.
    SetStatus(Model::Theme::skSuccess, QStringLiteral("AUTO-FILLED"),
              QStringLiteral("Populated profile for %1 (%2). Click Save Operator Profile to persist.")
                  .arg(ARecord.Callsign, ARecord.Name));
}

// Ends the busy state and shows the message. The profile fields keep what the operator had typed.
void TConfigForm::AutoFillFailed(const QString& AMessage)
{
    EndRequest();
    SetStatus(Model::Theme::skWarning, QStringLiteral("LOOKUP NOTICE"), AMessage);
}
