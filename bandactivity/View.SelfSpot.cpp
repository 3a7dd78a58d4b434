/*
 * Puts up a top-level window in which an operator spots their own station on a DX cluster node,
 * POTA and SOTA. Opening it stores a rig snapshot in FSnap, restores the saved fields, fills gaps
 * from the station configuration and then recomputes the pills and enabled states. Sending gathers
 * the widgets into a request, checks it, saves the fields and passes it to a shared service, whose
 * outcome returns through a callback that ends the FSending phase. Code that writes several inputs
 * at once raises FUpdatingFields so that change handlers stay quiet, and must refresh the pills or
 * button states itself afterwards. Theme colours are applied separately and again at each show.
 */
#include "View.SelfSpot.h"

#include "Model.RigControl.Bands.h"
#include "Model.Text.h"
#include "Platform.Contained.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Service.BandActivityClient.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ShapePanel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSelfSpotWindow, "quillhaven.selfspot.window")

namespace View::SelfSpot {

using namespace Model::SelfSpotWindow;
using namespace Model::Theme;
using namespace Theme::Manager;
using Service::SelfSpot::TSelfSpotTargets;
using View::ConfigWidgets::TRole;

namespace {

// Wraps the work of event handlers and callbacks so that a failure is dealt with by RunContained
// under the name in AWhat. The function is noexcept, so an exception that got past RunContained
// would terminate the program instead of unwinding into Qt's event dispatch.
template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcSelfSpotWindow, AWhat, std::forward<F>(AWork));
}

QLabel* PlainLabel(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    if (!AName.isEmpty())
        l->setObjectName(AName);
    // QLabel guesses the format by default and would render text that looks like HTML. The status
    // line shows messages delivered with the spot outcome, so they have to appear literally.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

// Both the fixed height and the corner radius of a pill derive from this value, so changing it
// alters the rounding as well.
constexpr int KPillHeight = 26;
constexpr int KEditHeight = 30;

// A pill of the window: a card whose corners round by min(12, 0.48 x height).
View::TShapePanel* MakePill(const QString& AName, QWidget* AParent)
{
    auto* p = new View::TShapePanel(AName, View::TShapePanel::TShape::Card, AParent);
    p->setFixedHeight(KPillHeight);
    // At a height of 26 the factor gives 12.48, so the cap of 12 decides. Below a height of 25 the
    // factor would take over, for example 9.6 at 20.
    p->SetCornerRadius(std::min(12.0, 0.48 * KPillHeight));
    return p;
}

// Unlike a pill, a card gets no fixed height: its layout decides how tall it becomes.
View::TShapePanel* MakeCard(const QString& AName, QWidget* AParent)
{
    auto* c = new View::TShapePanel(AName, View::TShapePanel::TShape::Card, AParent);
    c->SetCornerRadius(10);
    return c;
}

} // namespace

// Qt::Window keeps this a window of its own although it has a parent, which still owns it. The
// steps in the body depend on their order: the lists are filled before the handlers are connected,
// so selecting the first entries triggers no refresh, and the final refresh needs every control to
// exist.
TSelfSpotForm::TSelfSpotForm(QWidget* AParent, Service::SelfSpot::TSelfSpotOptions AOptions)
    : QWidget(AParent, Qt::Window),
      FSpotService(std::make_shared<Service::SelfSpot::TSelfSpotService>(std::move(AOptions)))
{
    setObjectName(QStringLiteral("SelfSpotForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Manual Self-Spot"));
    setMinimumSize(KMinWidth, KMinHeight);
    resize(KDesignWidth, KDesignHeight);
    // QWidget::setStyle does not take ownership of a style, so the window owns this one as a
    // child. ApplyTheme later hands it to the three check boxes.
    FCheckStyle = new TConfigCheckStyle(this);
    BuildControls();
    PopulateChoiceLists();
    WireHandlers();
    RefreshControlStates();
}

// The flag is raised while the child widgets still exist, since the base class destructor deletes
// them only after this body. HandleSpotComplete tests it before touching any of them.
TSelfSpotForm::~TSelfSpotForm()
{
    // A spot still in flight keeps the service alive; its outcome finds this
    // window gone and is dropped.
    FDestroying = true;
}

// Creates the whole widget tree once, from top to bottom: banner, destination card, payload card,
// footer. Running it again would append a second set of chips and try to install a second root
// layout. Only texts, names and sizes are set here; colours and most fonts wait for ApplyTheme.
void TSelfSpotForm::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Banner: title and subtitle, the rig pill, help.
    recSpotBanner = new View::TShapePanel(QStringLiteral("recSpotBanner"), View::TShapePanel::TShape::Bar, this);
    recSpotBanner->setFixedHeight(58);
    auto* banner = new QHBoxLayout(recSpotBanner);
    banner->setContentsMargins(16, 6, 12, 6);
    banner->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    lblSpotTitle = PlainLabel(QStringLiteral("lblSpotTitle"), QStringLiteral("MANUAL SELF-SPOT"), recSpotBanner);
    lblSpotSubtitle = new View::TElidedLabel(recSpotBanner, 2.0);
    lblSpotSubtitle->setObjectName(QStringLiteral("lblSpotSubtitle"));
    lblSpotSubtitle->setTextFormat(Qt::PlainText);
    lblSpotSubtitle->setText(QStringLiteral("Choose Spotting Network(s) & Broadcast Live Rig Frequency"));
    lblSpotSubtitle->setToolTip(lblSpotSubtitle->text());
    lblSpotSubtitle->setMinimumWidth(60);
    // With an Ignored policy the text's natural width no longer counts, so a long subtitle cannot
    // force the window wider. The minimum of 60 keeps a part of it in view.
    lblSpotSubtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(lblSpotTitle);
    titles->addWidget(lblSpotSubtitle);
    banner->addLayout(titles, 1);
    recSpotRigPill = MakePill(QStringLiteral("recSpotRigPill"), recSpotBanner);
    auto* rigPill = new QHBoxLayout(recSpotRigPill);
    rigPill->setContentsMargins(12, 0, 12, 0);
    lblSpotRigStatus = PlainLabel(QStringLiteral("lblSpotRigStatus"), QStringLiteral("RIG ONLINE"), recSpotRigPill);
    lblSpotRigStatus->setAlignment(Qt::AlignCenter);
    rigPill->addWidget(lblSpotRigStatus);
    banner->addWidget(recSpotRigPill);
    btnSpotHelp = View::ConfigWidgets::MakeButton(QStringLiteral("btnSpotHelp"), QStringLiteral("?"), TRole::Secondary,
                                                  QSize(32, 30), recSpotBanner);
    banner->addWidget(btnSpotHelp);
    root->addWidget(recSpotBanner);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 10);
    body->setSpacing(8);
    // Stacks a caption over its control. The returned layout has no parent yet; the addLayout call
    // that receives it takes ownership.
    const auto field = [](QLabel* ACaption, QWidget* AControl) {
        auto* col = new QVBoxLayout;
        col->setSpacing(3);
        col->addWidget(ACaption);
        col->addWidget(AControl);
        return col;
    };

    // 1. Destinations: three boxes in equal columns, the node and the two references.
    recSpotDestCard = MakeCard(QStringLiteral("recSpotDestCard"), this);
    auto* dest = new QVBoxLayout(recSpotDestCard);
    dest->setContentsMargins(14, 8, 14, 10);
    dest->setSpacing(6);
    lblSpotDestHdr = PlainLabel(QStringLiteral("lblSpotDestHdr"), QStringLiteral("1. WHERE DO YOU WANT TO BE SPOTTED?"),
                                recSpotDestCard);
    dest->addWidget(lblSpotDestHdr);
    chkSpotDxCluster = View::ConfigWidgets::MakeCheck(QStringLiteral("chkSpotDxCluster"),
                                                      QStringLiteral("DX Cluster (Telnet)"), recSpotDestCard);
    // Without a stored choice to load, the cluster is the one destination selected.
    // LoadPersistedFields overwrites this as soon as a storage is attached.
    chkSpotDxCluster->setChecked(true);
    chkSpotPota = View::ConfigWidgets::MakeCheck(QStringLiteral("chkSpotPota"), QStringLiteral("Parks on the Air (POTA)"),
                                                 recSpotDestCard);
    chkSpotSota = View::ConfigWidgets::MakeCheck(QStringLiteral("chkSpotSota"),
                                                 QStringLiteral("Summits on the Air (SOTA)"), recSpotDestCard);
    auto* checks = new QGridLayout;
    checks->setHorizontalSpacing(10);
    checks->setContentsMargins(0, 0, 0, 0);
    int col = 0;
    for (QCheckBox* c : {chkSpotDxCluster, chkSpotPota, chkSpotSota}) {
        // Ignoring the captions' own widths lets the equal stretch factors produce equal columns.
        // The price is that a caption may be wider than its column, which FitCheckCaptions handles
        // by shrinking the font.
        c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        checks->addWidget(c, 0, col);
        // The counter advances only after the box and its stretch have used the same value, so the
        // three boxes land in columns 0, 1 and 2.
        checks->setColumnStretch(col++, 1);
    }
    dest->addLayout(checks);
    // The captions of the narrow columns shrink a little before they elide.
    const auto fitted = [&](const char* AName, const char* AText) {
        auto* l = new View::TElidedLabel(recSpotDestCard, 3.5);
        l->setObjectName(QString::fromLatin1(AName));
        l->setTextFormat(Qt::PlainText);
        l->setText(QString::fromLatin1(AText));
        return l;
    };
    lblSpotCluster = fitted("lblSpotCluster", "DX Cluster Node (host:port)");
    cmbSpotCluster = View::ConfigWidgets::MakeCombo(QStringLiteral("cmbSpotCluster"), recSpotDestCard);
    cmbSpotCluster->setEditable(true);
    // Text typed by the user never becomes a list entry by pressing Enter. The edit text can
    // therefore differ from the item at the current index, which is why saving and sending pass
    // both.
    cmbSpotCluster->setInsertPolicy(QComboBox::NoInsert);
    cmbSpotCluster->setFixedHeight(KEditHeight);
    cmbSpotCluster->setMinimumWidth(120);
    // Long host names in the list would otherwise widen the combo box and squeeze the two
    // reference columns.
    cmbSpotCluster->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lblSpotPotaRef = fitted("lblSpotPotaRef", "POTA Park Ref (e.g. US-0123)");
    edtSpotPotaRef = View::ConfigWidgets::MakeEdit(QStringLiteral("edtSpotPotaRef"), QStringLiteral("US-0123"),
                                                   recSpotDestCard);
    lblSpotSotaRef = fitted("lblSpotSotaRef", "SOTA Summit (W7W/LC-001)");
    edtSpotSotaRef = View::ConfigWidgets::MakeEdit(QStringLiteral("edtSpotSotaRef"), QStringLiteral("W7W/LC-001"),
                                                   recSpotDestCard);
    for (QLineEdit* e : {edtSpotPotaRef, edtSpotSotaRef}) {
        e->setFixedHeight(KEditHeight);
        e->setMinimumWidth(90);
    }
    // The captions give up their natural width too, so the column weights below are not upset by
    // the longest text.
    for (QLabel* l : {lblSpotCluster, lblSpotPotaRef, lblSpotSotaRef})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The node takes the first column; the two references share the rest.
    auto* refs = new QGridLayout;
    refs->setHorizontalSpacing(10);
    refs->setContentsMargins(0, 0, 0, 0);
    refs->addLayout(field(lblSpotCluster, cmbSpotCluster), 0, 0);
    refs->addLayout(field(lblSpotPotaRef, edtSpotPotaRef), 0, 1);
    refs->addLayout(field(lblSpotSotaRef, edtSpotSotaRef), 0, 2);
    // Weights of 4, 3 and 3 aim at 40 percent of the width for the node and 30 percent for each
    // reference, as far as the minimum widths of 120 and 90 allow.
    refs->setColumnStretch(0, 4);
    refs->setColumnStretch(1, 3);
    refs->setColumnStretch(2, 3);
    dest->addLayout(refs);
    body->addWidget(recSpotDestCard);

    // 2. Payload: privilege pill, callsign, frequency, mode, pull, comment, chips.
    recSpotPayloadCard = MakeCard(QStringLiteral("recSpotPayloadCard"), this);
    auto* pay = new QVBoxLayout(recSpotPayloadCard);
    pay->setContentsMargins(14, 8, 14, 10);
    pay->setSpacing(6);
    // The header, then the privilege pill across the card: its warning texts are long.
    lblSpotPayloadHdr = PlainLabel(QStringLiteral("lblSpotPayloadHdr"),
                                   QStringLiteral("2. SPOT FREQUENCY, MODE & COMMENT"), recSpotPayloadCard);
    pay->addWidget(lblSpotPayloadHdr);
    recSpotPrivPill = MakePill(QStringLiteral("recSpotPrivPill"), recSpotPayloadCard);
    auto* privPill = new QHBoxLayout(recSpotPrivPill);
    privPill->setContentsMargins(12, 0, 12, 0);
    lblSpotPrivText = new View::TElidedLabel(recSpotPrivPill, 1.5);
    lblSpotPrivText->setObjectName(QStringLiteral("lblSpotPrivText"));
    lblSpotPrivText->setTextFormat(Qt::PlainText);
    // A starting text only: RefreshRigAndPrivilegePills replaces it with the result of the
    // privilege check.
    lblSpotPrivText->setText(QStringLiteral("Band & License Privileges OK"));
    lblSpotPrivText->setAlignment(Qt::AlignCenter);
    lblSpotPrivText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    privPill->addWidget(lblSpotPrivText);
    pay->addWidget(recSpotPrivPill);

    lblSpotCallsign = PlainLabel(QStringLiteral("lblSpotCallsign"), QStringLiteral("My Station Callsign"),
                                 recSpotPayloadCard);
    edtSpotCallsign = View::ConfigWidgets::MakeEdit(QStringLiteral("edtSpotCallsign"), QStringLiteral("e.g. Q9ZZZ"),
                                                    recSpotPayloadCard);
    lblSpotFreq = PlainLabel(QStringLiteral("lblSpotFreq"), QStringLiteral("Frequency (MHz)"), recSpotPayloadCard);
    edtSpotFreq = View::ConfigWidgets::MakeEdit(QStringLiteral("edtSpotFreq"), QStringLiteral("14.2250"),
                                                recSpotPayloadCard);
    lblSpotMode = PlainLabel(QStringLiteral("lblSpotMode"), QStringLiteral("Spot Mode"), recSpotPayloadCard);
    cmbSpotMode = View::ConfigWidgets::MakeCombo(QStringLiteral("cmbSpotMode"), recSpotPayloadCard);
    btnSpotPullRig = View::ConfigWidgets::MakeButton(QStringLiteral("btnSpotPullRig"), QStringLiteral("Pull From Rig"),
                                                     TRole::Secondary, QSize(118, KEditHeight), recSpotPayloadCard);
    // The element type is spelled out because the list mixes line edits and a combo box, from
    // which the compiler could not deduce a common type.
    for (QWidget* w : std::initializer_list<QWidget*>{edtSpotCallsign, edtSpotFreq, cmbSpotMode})
        w->setFixedHeight(KEditHeight);
    edtSpotCallsign->setMinimumWidth(100);
    edtSpotFreq->setMinimumWidth(90);
    cmbSpotMode->setMinimumWidth(86);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addLayout(field(lblSpotCallsign, edtSpotCallsign), 3);
    row->addLayout(field(lblSpotFreq, edtSpotFreq), 3);
    row->addLayout(field(lblSpotMode, cmbSpotMode), 2);
    auto* pullCol = new QVBoxLayout;
    // The stretch pushes the button to the bottom of its column, level with the inputs instead of
    // their captions.
    pullCol->addStretch(1);
    pullCol->addWidget(btnSpotPullRig);
    row->addLayout(pullCol);
    pay->addLayout(row);

    lblSpotComment = PlainLabel(QStringLiteral("lblSpotComment"), QStringLiteral("Spot Comment / Remarks"),
                                recSpotPayloadCard);
    edtSpotComment = View::ConfigWidgets::MakeEdit(QStringLiteral("edtSpotComment"),
                                                   QStringLiteral("e.g. CQ POTA, 5W QRP, QRT..."), recSpotPayloadCard);
    edtSpotComment->setFixedHeight(KEditHeight);
    edtSpotComment->setMinimumWidth(120);
    auto* commentRow = new QHBoxLayout;
    commentRow->setSpacing(6);
    commentRow->addWidget(edtSpotComment, 1);
    // Each pair is an object name and a caption. The caption is also the exact text
    // btnCommentChipClick writes into the comment, so rewording one changes what gets posted.
    const std::pair<const char*, const char*> chips[] = {
        {"btnChipCq", "CQ"}, {"btnChipPota", "CQ POTA"}, {"btnChipSota", "CQ SOTA"},
        {"btnChipQrp", "CQ QRP"}, {"btnChipQrt", "QRT"},
    };
    for (const auto& [name, caption] : chips) {
        auto* chip = View::ConfigWidgets::MakeButton(QString::fromLatin1(name), QString::fromLatin1(caption),
                                                     TRole::Secondary, QSize(0, 28), recSpotPayloadCard);
        // The list drives both the click wiring and the styling, so a chip left out of it would be
        // visible but dead and unthemed.
        FChips.append(chip);
        commentRow->addWidget(chip);
    }
    auto* commentCol = new QVBoxLayout;
    commentCol->setSpacing(3);
    commentCol->addWidget(lblSpotComment);
    commentCol->addLayout(commentRow);
    pay->addLayout(commentCol);
    body->addWidget(recSpotPayloadCard);
    body->addStretch(1);
    root->addLayout(body, 1);

    // Footer: the waiting indicator, the status line, send and close.
    recSpotFooter = new View::TShapePanel(QStringLiteral("recSpotFooter"), View::TShapePanel::TShape::Bar, this);
    recSpotFooter->setFixedHeight(56);
    auto* foot = new QHBoxLayout(recSpotFooter);
    foot->setContentsMargins(14, 6, 12, 6);
    foot->setSpacing(10);
    aniSpotSending = new TConfigBusyIndicator(QStringLiteral("aniSpotSending"), recSpotFooter);
    aniSpotSending->setFixedSize(20, 20);
    aniSpotSending->hide();
    lblSpotStatusMsg = PlainLabel(QStringLiteral("lblSpotStatusMsg"), QString::fromLatin1(KReadyText), recSpotFooter);
    // Failure details can be long. They wrap within the footer, and the Ignored width below keeps
    // them from pushing the buttons aside.
    lblSpotStatusMsg->setWordWrap(true);
    lblSpotStatusMsg->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnSpotSend = View::ConfigWidgets::MakeButton(QStringLiteral("btnSpotSend"), QStringLiteral("Spot Me Now"),
                                                  TRole::Primary, QSize(124, 34), recSpotFooter);
    btnSpotClose = View::ConfigWidgets::MakeButton(QStringLiteral("btnSpotClose"), QStringLiteral("Close"),
                                                   TRole::Secondary, QSize(84, 34), recSpotFooter);
    foot->addWidget(aniSpotSending);
    foot->addWidget(lblSpotStatusMsg, 1);
    foot->addWidget(btnSpotSend);
    foot->addWidget(btnSpotClose);
    root->addWidget(recSpotFooter);

    // Enter, Esc and F1 reach the window also from inside its inputs.
    for (QWidget* w : std::initializer_list<QWidget*>{edtSpotPotaRef, edtSpotSotaRef, edtSpotCallsign, edtSpotFreq,
                                                      edtSpotComment, cmbSpotCluster, cmbSpotMode})
        w->installEventFilter(this);
    // An editable combo box types into an inner line edit, and that separate object receives the
    // key presses. The filter on the combo box alone would miss them.
    if (cmbSpotCluster->lineEdit())
        cmbSpotCluster->lineEdit()->installEventFilter(this);
}

// Has to run before WireHandlers: setting the current index emits a change signal that would
// otherwise start a pill refresh during construction.
void TSelfSpotForm::PopulateChoiceLists()
{
    cmbSpotMode->addItems(ModeItems());
    cmbSpotMode->setCurrentIndex(0);
    cmbSpotCluster->addItems(BuiltInClusterItems());
    cmbSpotCluster->setCurrentIndex(0);
}

// Connects the inputs that influence the pills or the enabled states. The callsign, references,
// comment and node have no handler, as their text is read only when it is saved or sent. With this
// window as the context object, Qt drops the lambda connections when it is destroyed.
void TSelfSpotForm::WireHandlers()
{
    for (QCheckBox* c : {chkSpotDxCluster, chkSpotPota, chkSpotSota})
        connect(c, &QCheckBox::toggled, this, [this] {
            if (!FUpdatingFields)
                Guarded("destination change", [&] { RefreshControlStates(); });
        });
    // textChanged also fires for setText, unlike textEdited, so the flag is what separates a
    // user's edit from a programmatic one.
    connect(edtSpotFreq, &QLineEdit::textChanged, this, [this] {
        if (!FUpdatingFields)
            Guarded("frequency change", [&] { RefreshRigAndPrivilegePills(); });
    });
    connect(cmbSpotMode, &QComboBox::currentIndexChanged, this, [this] {
        if (!FUpdatingFields)
            Guarded("mode change", [&] { RefreshRigAndPrivilegePills(); });
    });
    connect(btnSpotPullRig, &QPushButton::clicked, this, [this] { Guarded("pull from rig", [&] { btnSpotPullRigClick(); }); });
    // The chip pointer is captured by value, giving each connection its own button after the loop
    // variable is gone.
    for (QPushButton* chip : FChips)
        connect(chip, &QPushButton::clicked, this, [this, chip] { Guarded("comment chip", [&] { btnCommentChipClick(chip); }); });
    connect(btnSpotSend, &QPushButton::clicked, this, [this] { Guarded("send", [&] { btnSpotSendClick(); }); });
    connect(btnSpotClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btnSpotHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(btnSpotHelp); });
    });
}

// Keeps plain pointers without taking ownership, so both storages have to outlive their use here,
// which includes the save on close. Either may be null: without the first, loading and saving do
// nothing; without the second, station data stays empty and all privilege warnings apply.
void TSelfSpotForm::AttachDependencies(Storage::TBandActivityStorage* AAppStorage,
                                       Storage::TConfigStorage* AConfigStorage)
{
    FAppStorage = AAppStorage;
    FConfigStorage = AConfigStorage;
    LoadPersistedFields();
}

// Replaces the contents of the destination and comment fields with the stored ones. It also runs
// on every OpenForConnectedRig, so edits last across openings only if a close or an accepted send
// has saved them.
void TSelfSpotForm::LoadPersistedFields()
{
    if (!FAppStorage)
        return;
    const TPersistedFields f = ReadPersistedFields([this](const QString& AKey, const QString& ADefault) {
        return FAppStorage->LoadSetting(AKey, ADefault);
    });
    // The previous value is restored at the end instead of plain false, so a call made inside
    // another bulk update does not switch the handlers back on too early.
    const bool was = FUpdatingFields;
    FUpdatingFields = true;
    chkSpotDxCluster->setChecked(f.UseDxCluster);
    chkSpotPota->setChecked(f.UsePota);
    chkSpotSota->setChecked(f.UseSota);
    QStringList items;
    for (int i = 0; i < cmbSpotCluster->count(); ++i)
        items << cmbSpotCluster->itemText(i);
    int selected = cmbSpotCluster->currentIndex();
    const qsizetype before = items.size();
    // Works on a copy of the list and may add the stored node to it as well as move the selection.
    ApplyStoredCluster(items, selected, f.Cluster);
    // Growth of the copy means a node was added, and it is expected at the front. If 3 entries
    // became 4, the first one is inserted at index 0, after which the combo box matches the copy
    // again.
    if (items.size() != before)
        cmbSpotCluster->insertItem(0, items.first());
    // The index refers to the list including the added node, so it can be applied only after the
    // insertion.
    cmbSpotCluster->setCurrentIndex(selected);
    // Setting the edit text as well makes sure that leftover typing gives way to the selected
    // node.
    if (selected >= 0)
        cmbSpotCluster->setEditText(cmbSpotCluster->itemText(selected));
    // Shows the beginning of a long host name instead of its end.
    if (cmbSpotCluster->lineEdit())
        cmbSpotCluster->lineEdit()->setCursorPosition(0);
    edtSpotPotaRef->setText(f.PotaRef);
    edtSpotSotaRef->setText(f.SotaRef);
    edtSpotComment->setText(f.Comment);
    FUpdatingFields = was;
    // The hosts the posts go to are the spot feeds' settings.
    const auto hosts = Service::BandActivity::LoadFeedOptions(FAppStorage);
    // The addresses are read again on each load, so a change in the feed settings takes effect the
    // next time the window opens.
    FSpotService->SetApiBaseUrls(hosts.PotaBaseUrl, hosts.SotaBaseUrl);
}

void TSelfSpotForm::SavePersistedFields()
{
    if (!FAppStorage)
        return;
    const int sel = cmbSpotCluster->currentIndex();
    // Passes the typed node together with the text of the selected entry, or an empty string if
    // the index is -1, and hands all fields to the storage in one batch.
    FAppStorage->SaveSettingsBatch(PersistedBatch(chkSpotDxCluster->isChecked(), chkSpotPota->isChecked(),
                                                  chkSpotSota->isChecked(), cmbSpotCluster->currentText(),
                                                  sel >= 0 ? cmbSpotCluster->itemText(sel) : QString(),
                                                  edtSpotPotaRef->text(), edtSpotSotaRef->text(),
                                                  edtSpotComment->text()));
}

// Collects what the configuration knows about the station, reading the storage anew on each call.
// A section whose getter returns false is left as constructed, so callers must cope with a missing
// callsign, location or service.
TStationInfo TSelfSpotForm::StationInfo() const
{
    TStationInfo s;
    if (!FConfigStorage)
        return s;
    s.Profile = FConfigStorage->LoadProfile();
    if (Model::Config::TStationCallsign c; FConfigStorage->GetActiveCallsign(c))
        s.ActiveCallsign = c;
    if (Model::Config::TTransmitLocation l; FConfigStorage->GetActiveLocation(l))
        s.ActiveLocation = l;
    if (Model::Config::TExternalServiceConfig p; FConfigStorage->GetService(QStringLiteral("POTA"), p))
        s.PotaService = p;
    if (Model::Config::TExternalServiceConfig p; FConfigStorage->GetService(QStringLiteral("SOTA"), p))
        s.SotaService = p;
    return s;
}

// Merges the fields' present contents with station data and the reference hint. It must follow
// LoadPersistedFields, so that restored references count as present contents, and needs FSnap to
// be current. It also sets FOperatorClassText, on which the privilege checks depend.
void TSelfSpotForm::PrefillFromStation(const QString& ARef)
{
    // The namespace is required: inside this member function the plain name would find the member
    // itself.
    const TPrefill p = Model::SelfSpotWindow::PrefillFromStation(
        edtSpotCallsign->text(), FOperatorClassText, edtSpotPotaRef->text(), edtSpotSotaRef->text(), StationInfo(), ARef);
    const bool was = FUpdatingFields;
    FUpdatingFields = true;
    FOperatorClassText = p.ClassText;
    edtSpotPotaRef->setText(p.PotaRef);
    edtSpotSotaRef->setText(p.SotaRef);
    edtSpotCallsign->setText(p.Callsign);
    // A snapshot without a frequency leaves the existing text alone. The mode below is selected
    // from the snapshot in either case.
    if (FSnap.GetEffectiveTxFreqHz() > 0)
        edtSpotFreq->setText(FreqMHzText(FSnap.GetEffectiveTxFreqHz()));
    View::ConfigWidgets::SelectComboItemByText(cmbSpotMode, SpotModeOfSnapshot(FSnap));
    FUpdatingFields = was;
}

// The order matters: the snapshot comes first because the prefill reads it, stored values come
// before the prefill that builds on them, and the pills come last because the handlers were
// silenced meanwhile. Resetting the status line removes the outcome of an earlier spot.
void TSelfSpotForm::OpenForConnectedRig(const TRigSnapshot& ASnap, const QString& ALogRefHint)
{
    FSnap = ASnap;
    LoadPersistedFields();
    PrefillFromStation(ALogRefHint);
    RefreshControlStates();
    RefreshRigAndPrivilegePills();
    SetStatusMessage(QString::fromLatin1(KReadyText), false, false);
    // Centres the window over its host only when it is hidden, so one that is already open stays
    // where the user put it. With a host centre of (800, 500) and a size of 760 x 480, the corner
    // goes to (420, 260).
    if (!isVisible() && parentWidget()) {
        const QRect host = parentWidget()->window()->geometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

// Takes in new rig data without touching the frequency and mode inputs, which change only through
// the user, a pull or a new opening. A hidden window merely stores the snapshot; showEvent brings
// the pills up to date later.
void TSelfSpotForm::UpdateSnapshot(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    if (isVisible())
        RefreshRigAndPrivilegePills();
}

// Never returns an empty string: with nothing selected or a blank entry, the mode is SSB.
QString TSelfSpotForm::SelectedMode() const
{
    const QString m = cmbSpotMode->currentIndex() >= 0 ? cmbSpotMode->currentText() : QString();
    return m.isEmpty() ? QStringLiteral("SSB") : m;
}

TSelfSpotTargets TSelfSpotForm::GetSelectedTargets() const
{
    using namespace Service::SelfSpot;
    TSelfSpotTargets t;
    if (chkSpotDxCluster->isChecked())
        t.Add(sstDxCluster);
    if (chkSpotPota->isChecked())
        t.Add(sstPota);
    if (chkSpotSota->isChecked())
        t.Add(sstSota);
    return t;
}

// Colours depend on FIsDark at the time of the call, so pills have to be applied again after a
// theme change. The tooltip repeats the text because the label may cut it short.
void TSelfSpotForm::ApplyPill(View::TShapePanel* APill, QLabel* ALabel, const TPill& AValue)
{
    const TStatusColors c = GetStatusColors(FIsDark, AValue.Kind);
    APill->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    ALabel->setText(AValue.Text);
    ALabel->setToolTip(AValue.Text);
    View::ConfigWidgets::SetTextColor(ALabel, c.Text);
}

// Judges the frequency in the edit field, with the snapshot at hand for SpotFrequencyHz, and not
// simply the rig's own. The profile is loaded on each call, so a changed warning policy counts at
// the next refresh. The result affects only the pill: ControlStates does not receive it, and
// refusals are left to CheckBeforeSend.
void TSelfSpotForm::RefreshRigAndPrivilegePills()
{
    FRigPill = RigPill(FSnap);
    ApplyPill(recSpotRigPill, lblSpotRigStatus, FRigPill);
    const std::int64_t hz = SpotFrequencyHz(edtSpotFreq->text(), FSnap);
    const QString mode = SelectedMode();
    const auto policy = FConfigStorage ? FConfigStorage->LoadProfile().ModeWarningPolicy
                                       : Model::Config::TModeWarningPolicy::mwpAllWarnings;
    const auto check = Model::RigControl::CheckOperatingPrivileges(
        hz, Model::RigControl::LogModeToRigMode(mode, hz), FSnap.PassbandHz, FOperatorClassText, policy);
    FPrivPill = PrivilegePill(check);
    ApplyPill(recSpotPrivPill, lblSpotPrivText, FPrivPill);
    RefreshControlStates();
}

// Enabled states follow from three inputs: the connection state in FSnap, FSending and the ticked
// destinations. Code that changes one of them has to call this afterwards, since nothing else
// updates these controls.
void TSelfSpotForm::RefreshControlStates()
{
    const TControlStates s =
        ControlStates(FSnap.State == Model::RigControl::rcsConnected, FSending, GetSelectedTargets());
    cmbSpotCluster->setEnabled(s.Cluster);
    edtSpotPotaRef->setEnabled(s.PotaRef);
    edtSpotSotaRef->setEnabled(s.SotaRef);
    btnSpotPullRig->setEnabled(s.PullRig);
    btnSpotSend->setEnabled(s.Send);
}

QString TSelfSpotForm::StatusText() const
{
    return lblSpotStatusMsg->text();
}

// An error takes precedence if both flags are set, and with neither the text appears in the
// neutral secondary colour. The kind is remembered so that ApplyTheme can repeat the message in
// new colours.
void TSelfSpotForm::SetStatusMessage(const QString& AText, bool AError, bool ASuccess)
{
    FStatusKind = AError ? skError : ASuccess ? skSuccess : skReady;
    lblSpotStatusMsg->setText(AText);
    lblSpotStatusMsg->setToolTip(AText);
    const TThemePalette pal = GetThemePalette(FIsDark);
    const TAlphaColor color = AError     ? GetStatusColors(FIsDark, skError).Text
                              : ASuccess ? GetStatusColors(FIsDark, skSuccess).Text
                                         : pal.SecondaryText;
    View::ConfigWidgets::SetTextColor(lblSpotStatusMsg, color);
}

void TSelfSpotForm::btnSpotPullRigClick()
{
    // Repeats the condition behind the button's enabled state, so a call without a connected rig
    // changes nothing.
    if (FSnap.State != Model::RigControl::rcsConnected)
        return;
    {
        const bool was = FUpdatingFields;
        // Silencing both change handlers avoids checking the new frequency against the old mode.
        // One refresh follows when both are in place.
        FUpdatingFields = true;
        edtSpotFreq->setText(FreqMHzText(FSnap.GetEffectiveTxFreqHz()));
        View::ConfigWidgets::SelectComboItemByText(cmbSpotMode, SpotModeOfSnapshot(FSnap));
        FUpdatingFields = was;
    }
    RefreshRigAndPrivilegePills();
    SetStatusMessage(QStringLiteral("Pulled live VFO frequency and mode from connected rig."), false, false);
}

void TSelfSpotForm::btnCommentChipClick(QPushButton* AChip)
{
    // Replaces the whole comment, including anything already typed, instead of appending to it.
    edtSpotComment->setText(AChip->text());
}

// Runs for the button and for Enter. A refused request leaves saved fields and FSending untouched,
// so the user can correct the input and try again at once; an accepted one stays pending until
// HandleSpotComplete.
void TSelfSpotForm::btnSpotSendClick()
{
    // The spot runs asynchronously, so the event loop can deliver another request to send before
    // the first has finished.
    if (FSending)
        return;
    const bool connected = FSnap.State == Model::RigControl::rcsConnected;
    TSendFields fields;
    fields.Callsign = edtSpotCallsign->text();
    fields.FreqText = edtSpotFreq->text();
    fields.Mode = SelectedMode();
    fields.Comment = edtSpotComment->text();
    fields.Targets = GetSelectedTargets();
    // The node goes along in both forms, as typed and as selected, because the two may differ in
    // an editable combo box.
    fields.ClusterText = cmbSpotCluster->currentText();
    fields.SelectedCluster = cmbSpotCluster->currentIndex() >= 0 ? cmbSpotCluster->itemText(cmbSpotCluster->currentIndex())
                                                                 : QString();
    fields.PotaRef = edtSpotPotaRef->text();
    fields.SotaRef = edtSpotSotaRef->text();
    // The station is read only for a connected rig with a callsign, as the checks go.
    const bool needStation = connected && !Model::Text::TrimLow(fields.Callsign).isEmpty();
    const Service::SelfSpot::TSelfSpotRequest req = BuildRequest(fields, FSnap, needStation ? StationInfo() : TStationInfo{});
    // An empty result lets the send go on. Otherwise the refusal carries the message and names the
    // field to focus.
    if (const auto refusal = CheckBeforeSend(connected, req, FSnap.PassbandHz, FOperatorClassText)) {
        SetStatusMessage(refusal->Message, true, false);
        switch (refusal->Focus) {
        case TFocus::Callsign:
            edtSpotCallsign->setFocus();
            break;
        case TFocus::PotaRef:
            edtSpotPotaRef->setFocus();
            break;
        case TFocus::SotaRef:
            edtSpotSotaRef->setFocus();
            break;
        case TFocus::Unchanged:
            break;
        }
        RefreshControlStates();
        return;
    }
    // Saving before the spot starts keeps the input even if the posting fails.
    SavePersistedFields();
    // Must precede both the refresh, which reads it to set the controls, and the service call,
    // whose outcome clears it again.
    FSending = true;
    aniSpotSending->show();
    RefreshControlStates();
    SetStatusMessage(SendingText(req.Targets), false, false);
    FSpotService->ExecuteSpotAsync(req, this, [this](const TSelfSpotOutcome& AOutcome) {
        Guarded("spot outcome", [&] { HandleSpotComplete(AOutcome); });
    });
}

// Separates three results. Without Success, only the error is shown. With Success but a target in
// FailedTargets, say POTA, the message is still shown as an error and the window stays open, yet
// OnSpotPosted is called. With no failed target, the message counts as a success and the window
// hides.
void TSelfSpotForm::HandleSpotComplete(const TSelfSpotOutcome& AOutcome)
{
    if (FDestroying)
        return;
    // Cleared before the refresh, which would otherwise leave the controls in their sending state.
    FSending = false;
    aniSpotSending->hide();
    RefreshControlStates();
    if (!AOutcome.Success) {
        SetStatusMessage(AOutcome.DetailMessage, true, false);
        return;
    }
    const bool allTook = AOutcome.FailedTargets.IsEmpty();
    SetStatusMessage(AOutcome.DetailMessage, !allTook, allTook);
    if (OnSpotPosted)
        OnSpotPosted(AOutcome);
    if (allTook)
        hide();
}

// Can be repeated at will and runs on each show as well as on a theme change. FIsDark is set first
// because the pill and status helpers called at the end read it instead of taking a parameter.
void TSelfSpotForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyToolWindowPalette(this, pal, FIsDark);
    ApplyDarkTitleBar(this, FIsDark);

    recSpotBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recSpotFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recSpotDestCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    recSpotPayloadCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));

    StyleLabel(lblSpotTitle, pal.TitleText, 15, true);
    StyleLabel(lblSpotSubtitle, pal.SubtitleText, 11, false);
    StyleLabel(lblSpotDestHdr, pal.AccentText, 11.2, true);
    StyleLabel(lblSpotPayloadHdr, pal.AccentText, 11.2, true);
    for (QLabel* l : {lblSpotCluster, lblSpotPotaRef, lblSpotSotaRef, lblSpotCallsign, lblSpotFreq, lblSpotMode,
                      lblSpotComment})
        StyleLabel(l, pal.SecondaryText, 11, true);
    // These three labels receive only a font here. Their colours depend on the current state and
    // come from the status and pill calls at the end.
    lblSpotRigStatus->setFont(UiFont(10.5, true));
    lblSpotPrivText->setFont(UiFont(10.5, true));
    lblSpotStatusMsg->setFont(UiFont(11, false));
    aniSpotSending->SetColor(ToQColor(pal.AccentText));

    FCheckStyle->SetTheme(FIsDark);
    for (QCheckBox* c : {chkSpotDxCluster, chkSpotPota, chkSpotSota}) {
        // Setting a style makes Qt polish the widget again, so repeated theme runs skip it when
        // the style is already in place.
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(11.5, true));
        View::ConfigWidgets::SetTextColor(c, pal.PrimaryText);
    }
    for (QLineEdit* e : {edtSpotPotaRef, edtSpotSotaRef, edtSpotCallsign, edtSpotFreq, edtSpotComment})
        ApplyModernEditStyle(e, FIsDark, 11.8, true);
    ApplyModernComboStyle(cmbSpotCluster, FIsDark);
    ApplyModernComboStyle(cmbSpotMode, FIsDark);
    QList<QPushButton*> buttons = {btnSpotHelp, btnSpotPullRig, btnSpotSend, btnSpotClose};
    buttons.append(FChips);
    for (QPushButton* b : buttons) {
        View::ConfigWidgets::StyleButton(b, pal);
        b->setFont(UiFont(11.5, true));
    }
    // Has to follow the general button loop, which also covers the chips and would otherwise put
    // them back to 11.5.
    for (QPushButton* chip : FChips)
        chip->setFont(UiFont(10.5, true));
    // Comes after the style and design font are set, because both determine how much room a
    // caption needs.
    FitCheckCaptions();
    // The status line keeps its kind in the new colours.
    SetStatusMessage(lblSpotStatusMsg->text(), FStatusKind == skError, FStatusKind == skSuccess);
    RefreshRigAndPrivilegePills();
}

void TSelfSpotForm::FitCheckCaptions()
{
    // Three captions share a narrow row: each check box's text steps down from
    // its design size until it fits its column.
    for (QCheckBox* c : {chkSpotDxCluster, chkSpotPota, chkSpotSota}) {
        QStyle* st = c->style();
        // The space that is not available to the text: indicator, gap and a reserve of 4. With an
        // indicator of 18 and a gap of 6 that makes 28, leaving 172 for the caption of a box 200
        // wide.
        const int box = st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                        st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c) + 4;
        // Fitting starts from the design font, not the current one, so captions grow back when the
        // window widens. Size and weight have to match those set in ApplyTheme.
        const QFont f = View::TElidedLabel::FittedFont(c->text(), UiFont(11.5, true), c->width() - box, 3.0);
        // Setting a font can trigger a new layout pass, so an unchanged result is not applied
        // during resizing.
        if (f != c->font())
            c->setFont(f);
    }
}

void TSelfSpotForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    Guarded("resize", [&] { FitCheckCaptions(); });
}

void TSelfSpotForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    // Snapshots that arrived while the window was hidden have not reached the pills yet, and
    // ApplyTheme ends by refreshing them. It also fits the check box captions again.
    Guarded("show", [&] {
        ApplyTheme(FIsDark);
        RefreshControlStates();
    });
}

// The save is contained, so the event is accepted and the window closes even if storing fails.
// FSending is not consulted, which means a close during a send is let through.
void TSelfSpotForm::closeEvent(QCloseEvent* AEvent)
{
    Guarded("save fields", [&] { SavePersistedFields(); });
    AEvent->accept();
}

// Returns true for a key that is used up here. That includes Enter while sending is not possible,
// so the key has no other effect in the window.
bool TSelfSpotForm::FormKeyDown(int AKey)
{
    switch (AKey) {
    case Qt::Key_F1:
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(this); });
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Testing the button's state puts the keyboard under the same ControlStates rules as the
        // mouse.
        if (!FSending && btnSpotSend->isEnabled())
            Guarded("send", [&] { btnSpotSendClick(); });
        return true;
    default:
        return false;
    }
}

// Handles keys that reach the window itself, for instance with the focus on a control without the
// event filter.
void TSelfSpotForm::keyPressEvent(QKeyEvent* AEvent)
{
    if (!FormKeyDown(AEvent->key()))
        QWidget::keyPressEvent(AEvent);
}

// Sees key presses before the watched input does, and returning true keeps them from it. Without
// this, an input could consume Enter or Esc itself.
bool TSelfSpotForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        // An open drop-down takes its own keys.
        auto* combo = qobject_cast<QComboBox*>(AWatched);
        // Keys typed into the node arrive from its inner line edit, so that is mapped back to the
        // combo box for the drop-down check.
        if (!combo && AWatched == cmbSpotCluster->lineEdit())
            combo = cmbSpotCluster;
        // While the list is open, Enter should pick an entry and Esc should close the list, not
        // send the spot or close the window.
        const bool popupOpen = combo && combo->view() && combo->view()->isVisible();
        // Enter on the numeric keypad carries KeypadModifier, so that bit is masked out and the
        // key counts as plain. Ctrl+Enter keeps its modifier after masking and goes to the input
        // first.
        if (!popupOpen && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && FormKeyDown(key->key()))
            return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

} // namespace View::SelfSpot
