// The self-spot window driven through its controls by name, on a real settings
// and configuration file, posting to a loopback DX cluster node and a loopback
// HTTP server: the stored fields and the pre-fill, the refusals that save and
// send nothing, the sending state, the three kinds of completion, one send for
// a double click, a rig that goes away, the keys, and a window freed while its
// spot is in flight.
#include "Model.Theme.h"
#include "Service.BandActivityClient.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Support.DxClusterNode.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "View.SelfSpot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace View::SelfSpot;
using namespace Service::SelfSpot;
using Model::RigControl::TRigSnapshot;
using Support::TDxClusterNode;

// A connected rig with VFO A, receive and transmit on one frequency, so it makes no difference
// which of them the window reads. The frequency is in Hz: 14074000 is shown as 14.0740 MHz.
TRigSnapshot Rig(std::int64_t AHz = 14074000, const char* AMode = "PKTUSB")
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = Model::RigControl::rcsConnected;
    s.FreqAHz = s.RxFreqHz = s.TxFreqHz = AHz;
    s.ModeA = QString::fromLatin1(AMode);
    return s;
}

// Shortens the cluster waits, in milliseconds, so that a node which stays quiet costs a test a
// second or two. They must stay well under the 15 seconds of WaitIdle.
TSelfSpotOptions Fast()
{
    TSelfSpotOptions o;
    o.Cluster.LoginWaitMs = 1500;
    o.Cluster.PromptWaitMs = 1500;
    o.Cluster.AnswerWaitMs = 500;
    o.Cluster.ConnectTimeoutMs = 2000;
    return o;
}

// Data comes first because the two stores are created in member order and need the test directory
// in place. Form follows them, so it is destroyed before the stores whose plain pointers it was
// given.
struct SelfSpotWindow : ::testing::Test
{
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TBandActivityStorage> Settings = std::make_unique<Storage::TBandActivityStorage>();
    std::unique_ptr<Storage::TConfigStorage> Config = std::make_unique<Storage::TConfigStorage>();
    std::unique_ptr<TSelfSpotForm> Form;
    QList<TSelfSpotOutcome> Posted;
    int HelpRequests = 0;

    // The fixture keeps ownership of both stores and the form only borrows them. Pass false to see
    // the form with its built-in defaults and nothing stored.
    void Make(bool AWithStores = true)
    {
        Form = std::make_unique<TSelfSpotForm>(nullptr, Fast());
        Form->OnSpotPosted = [this](const TSelfSpotOutcome& O) { Posted << O; };
        Form->OnRequestHelp = [this](QObject*) { ++HelpRequests; };
        if (AWithStores)
            Form->AttachDependencies(Settings.get(), Config.get());
    }
    // Loads the profile before changing it, so its other fields are kept. Tests call this before
    // Make, so that the call is there when the form gets its stores.
    void StationCall(const char* ACall)
    {
        auto p = Config->LoadProfile();
        p.PrimaryCallsign = QString::fromLatin1(ACall);
        p.LicenseClass = QStringLiteral("Extra");
        Config->SaveProfile(p);
    }
    template <class T> T* Find(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QString Text(const char* AName) const { return Find<QLabel>(AName)->text(); }
    void Click(const char* AName) { QTest::mouseClick(Find<QPushButton>(AName), Qt::LeftButton); }
    // Replaces the text the way an operator would, key by key, so the handlers for typing run. An
    // empty AText just leaves the field blank.
    void Type(const char* AName, const QString& AText)
    {
        auto* e = Find<QLineEdit>(AName);
        e->clear();
        QTest::keyClicks(e, AText);
    }
    // Asks the node for its port, so no fixed port is needed. The part in brackets is a label
    // after the address, as in the stored cluster entries.
    void UseNode(const TDxClusterNode& ANode)
    {
        auto* c = Find<QComboBox>("cmbSpotCluster");
        c->setEditText(QStringLiteral("127.0.0.1:%1 (test node)").arg(ANode.Port()));
    }
    // Runs the event loop until the send is over, for at most 15 seconds. False means that it was
    // still sending.
    bool WaitIdle() { return Support::PumpUntil([this] { return !Form->IsSending(); }, std::chrono::seconds(15)); }
};

// Covers the form before it has stores or a rig: control names, choice lists, sizes and what is
// disabled.
TEST_F(SelfSpotWindow, ControlsChoiceListsAndStateBeforeTheFirstSnapshot)
{
    Make(false);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Quillhaven - Manual Self-Spot"));
    EXPECT_EQ(Form->size(), QSize(652, 456));
    EXPECT_EQ(Form->minimumSize(), QSize(560, 436));
    EXPECT_FALSE(Form->isVisible());
    // The other tests reach the controls by these object names, so a renamed control shows up here
    // by name.
    for (const char* n : {"btnSpotClose", "recSpotRigPill", "chkSpotDxCluster", "chkSpotPota", "chkSpotSota",
                          "cmbSpotCluster", "edtSpotPotaRef", "edtSpotSotaRef", "recSpotPrivPill", "edtSpotCallsign",
                          "edtSpotFreq", "cmbSpotMode", "btnSpotPullRig", "edtSpotComment", "btnChipCq", "btnChipPota",
                          "btnChipSota", "btnChipQrp", "btnChipQrt", "btnSpotSend", "btnSpotHelp", "lblSpotTitle",
                          "lblSpotSubtitle", "lblSpotStatusMsg", "aniSpotSending", "lblSpotRigStatus",
                          "lblSpotPrivText"})
        EXPECT_NE(Form->findChild<QWidget*>(QString::fromLatin1(n)), nullptr) << n;
    EXPECT_EQ(Text("lblSpotSubtitle"), QStringLiteral("Choose Spotting Network(s) & Broadcast Live Rig Frequency"));
    EXPECT_EQ(Find<QPushButton>("btnChipQrp")->text(), QStringLiteral("CQ QRP"));
    auto* mode = Find<QComboBox>("cmbSpotMode");
    QStringList modes;
    for (int i = 0; i < mode->count(); ++i)
        modes << mode->itemText(i);
    EXPECT_EQ(modes, (QStringList{"SSB", "CW", "FT8", "FT4", "FM", "RTTY", "AM", "PKT"}));
    EXPECT_EQ(mode->currentText(), QStringLiteral("SSB"));
    auto* cluster = Find<QComboBox>("cmbSpotCluster");
    // Four built-in nodes. The next test counts five, because a stored node that is not among them
    // is added.
    EXPECT_EQ(cluster->count(), 4);
    EXPECT_EQ(cluster->currentIndex(), 0);
    EXPECT_TRUE(Find<QCheckBox>("chkSpotDxCluster")->isChecked());
    // Disconnected until a snapshot says otherwise: nothing to send or pull.
    EXPECT_FALSE(Find<QPushButton>("btnSpotSend")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnSpotPullRig")->isEnabled());
    // The park field follows its check box, and only the cluster box is ticked at the start.
    EXPECT_FALSE(Find<QLineEdit>("edtSpotPotaRef")->isEnabled());
    EXPECT_EQ(Form->OperatorClassText(), QStringLiteral("Extra"));
}

// Fills the window from three places: the stored fields, the station profile and the reference
// hint. It then edits fields and checks that closing stores what they hold.
TEST_F(SelfSpotWindow, StoredFieldsStationAndHintFillTheWindow)
{
    Settings->SaveSettingsBatch({{"selfspot_use_dxc", "0"},
                                 {"selfspot_use_pota", "1"},
                                 {"selfspot_cluster", "node.example:7300 (my node)"},
                                 {"selfspot_pota_ref", "US-0001"},
                                 {"selfspot_comment", "CQ QRP"}});
    StationCall("q9abc");
    Make();
    // The hint is trimmed and put in upper case, and it goes to the SOTA field because of its
    // form. The park reference from the settings is not disturbed by it.
    Form->OpenForConnectedRig(Rig(), QStringLiteral(" w7w/lc-001 "));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Find<QCheckBox>("chkSpotDxCluster")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chkSpotPota")->isChecked());
    auto* cluster = Find<QComboBox>("cmbSpotCluster");
    // The stored node is not one of the built-in ones, so it is put at the top and selected.
    EXPECT_EQ(cluster->itemText(0), QStringLiteral("node.example:7300 (my node)"));
    EXPECT_EQ(cluster->currentIndex(), 0);
    EXPECT_EQ(cluster->count(), 5);
    EXPECT_FALSE(cluster->isEnabled()) << "the cluster box is not ticked";
    EXPECT_EQ(Find<QLineEdit>("edtSpotPotaRef")->text(), QStringLiteral("US-0001"));
    EXPECT_EQ(Find<QLineEdit>("edtSpotSotaRef")->text(), QStringLiteral("W7W/LC-001")) << "the hint";
    EXPECT_EQ(Find<QLineEdit>("edtSpotCallsign")->text(), QStringLiteral("Q9ABC"));
    EXPECT_EQ(Find<QLineEdit>("edtSpotFreq")->text(), QStringLiteral("14.0740"));
    // The rig reports PKTUSB, which the window offers as FT8 at this frequency.
    EXPECT_EQ(Find<QComboBox>("cmbSpotMode")->currentText(), QStringLiteral("FT8"));
    EXPECT_EQ(Find<QLineEdit>("edtSpotComment")->text(), QStringLiteral("CQ QRP"));
    EXPECT_EQ(Text("lblSpotRigStatus"), QStringLiteral("RIG ONLINE (VFO A) \u2022 14.0740 MHz"));
    EXPECT_EQ(Text("lblSpotPrivText"), QStringLiteral("EXTRA 20m \u2022 Privileges OK"));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Select where you want to be spotted and click Spot Me Now."));

    // Typing a frequency outside the band turns the privilege pill; a blank one
    // goes back to the rig's.
    Type("edtSpotFreq", QStringLiteral("14.4"));
    // 14.4 MHz lies above the top of the 20m band at 14.350. Only the start of the text is
    // compared, the mark that turns the pill into a warning.
    EXPECT_TRUE(Text("lblSpotPrivText").startsWith(QStringLiteral("! "))) << Text("lblSpotPrivText").toStdString();
    Type("edtSpotFreq", QString());
    EXPECT_EQ(Text("lblSpotPrivText"), QStringLiteral("EXTRA 20m \u2022 Privileges OK"));

    Click("btnChipQrt");
    EXPECT_EQ(Find<QLineEdit>("edtSpotComment")->text(), QStringLiteral("QRT"));
    // A different frequency is put in first, so that the pull has something to overwrite.
    Find<QLineEdit>("edtSpotFreq")->setText(QStringLiteral("7.1"));
    Click("btnSpotPullRig");
    EXPECT_EQ(Find<QLineEdit>("edtSpotFreq")->text(), QStringLiteral("14.0740"));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Pulled live VFO frequency and mode from connected rig."));

    // Closing keeps the fields.
    Form->close();
    EXPECT_FALSE(Form->isVisible());
    // QRT came from the chip and replaced the stored CQ QRP, so finding it here shows a write at
    // closing. The SOTA reference arrived only as a hint and is kept as well.
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("selfspot_comment")), QStringLiteral("QRT"));
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("selfspot_sota_ref")), QStringLiteral("W7W/LC-001"));
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("selfspot_use_dxc")), QStringLiteral("0"));
}

// Each refusal must show its message, stay out of the sending state, leave the settings unwritten
// and never contact the node.
TEST_F(SelfSpotWindow, RefusalsSaveAndSendNothing)
{
    TDxClusterNode node;
    Make();
    Form->OpenForConnectedRig(Rig(), QString());
    UseNode(node);
    // One refused attempt per row, with every field given, so a row does not depend on what the
    // previous one left. Message is compared as a beginning only. A null Focus means that the
    // focus is not checked.
    struct TCase
    {
        const char* Call;
        bool Dxc, Pota;
        const char* Park;
        const char* Freq;
        const char* Message;
        const char* Focus;
    };
    const TCase cases[] = {
        {"", true, false, "", "", "Enter your station callsign (e.g. Q9ZZZ) before spotting.", "edtSpotCallsign"},
        {"Q9ZZZ", true, true, "US0123", "", "Enter a valid POTA park reference (e.g. US-0123, or US-0123, US-0456).",
         "edtSpotPotaRef"},
        {"Q9ZZZ", true, false, "", "14.4", "Cannot self-spot outside amateur radio band allocations (", nullptr},
    };
    for (const TCase& c : cases) {
        Type("edtSpotCallsign", QString::fromLatin1(c.Call));
        Find<QCheckBox>("chkSpotDxCluster")->setChecked(c.Dxc);
        Find<QCheckBox>("chkSpotPota")->setChecked(c.Pota);
        Type("edtSpotPotaRef", QString::fromLatin1(c.Park));
        Type("edtSpotFreq", QString::fromLatin1(c.Freq));
        // Puts the focus on a field that no case expects, so finding it on the field at fault
        // means that the refusal moved it.
        Find<QLineEdit>("edtSpotComment")->setFocus();
        Click("btnSpotSend");
        EXPECT_TRUE(Form->StatusText().startsWith(QString::fromLatin1(c.Message))) << Form->StatusText().toStdString();
        EXPECT_EQ(Form->StatusKind(), Model::Theme::skError);
        EXPECT_FALSE(Form->IsSending());
        if (c.Focus) {
            // focusWidget() gives the child that has the focus within this window, even when the
            // window itself is not the active one on the desktop.
            EXPECT_EQ(Form->focusWidget() ? Form->focusWidget()->objectName() : QString(), QString::fromLatin1(c.Focus))
                << c.Message;
        }
    }
    // No destination: the send button itself is disabled.
    Find<QCheckBox>("chkSpotDxCluster")->setChecked(false);
    Find<QCheckBox>("chkSpotPota")->setChecked(false);
    EXPECT_FALSE(Find<QPushButton>("btnSpotSend")->isEnabled());
    // The default comes back only when the key is not in the settings, so it tells a missing key
    // from a stored 0.
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("selfspot_use_pota"), QStringLiteral("absent")),
              QStringLiteral("absent"))
        << "nothing saved on a refusal";
    EXPECT_EQ(node.Sessions(), 0);

    // A rig that went away.
    Find<QCheckBox>("chkSpotDxCluster")->setChecked(true);
    // Only the state differs from a working rig and a destination is ticked again, so the buttons
    // can be disabled for no other reason than the lost connection.
    TRigSnapshot gone = Rig();
    gone.State = Model::RigControl::rcsDisconnected;
    Form->UpdateSnapshot(gone);
    EXPECT_EQ(Text("lblSpotRigStatus"), QStringLiteral("RIG DISCONNECTED"));
    EXPECT_FALSE(Find<QPushButton>("btnSpotSend")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnSpotPullRig")->isEnabled());
}

// Follows one spot from click to hidden window. More clicks and Enter arrive while it is on its
// way, and a single session at the node shows that they sent nothing.
TEST_F(SelfSpotWindow, SendingStateThenEveryTargetTakesTheSpotAndTheWindowHides)
{
    TDxClusterNode node;
    StationCall("Q9ZZZ");
    Make();
    Form->OpenForConnectedRig(Rig(), QString());
    UseNode(node);
    Find<QPushButton>("btnSpotSend")->setFocus();
    // A double click (press, release, double-click press, release) and Enter: one spot.
    Click("btnSpotSend");
    // Checked before any wait: the sending state must be set within the click itself, or the
    // clicks that follow could start a second spot.
    EXPECT_TRUE(Form->IsSending());
    QTest::mouseDClick(Find<QPushButton>("btnSpotSend"), Qt::LeftButton);
    QTest::mouseRelease(Find<QPushButton>("btnSpotSend"), Qt::LeftButton);
    QTest::keyClick(Find<QLineEdit>("edtSpotComment"), Qt::Key_Return);
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Transmitting self-spot to DXC..."));
    EXPECT_TRUE(Find<QWidget>("aniSpotSending")->isVisible());
    for (const char* n : {"btnSpotSend", "btnSpotPullRig"})
        EXPECT_FALSE(Find<QPushButton>(n)->isEnabled()) << n;
    EXPECT_FALSE(Find<QComboBox>("cmbSpotCluster")->isEnabled());
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("selfspot_cluster")),
              QStringLiteral("127.0.0.1:%1 (test node)").arg(node.Port()))
        << "the fields are saved before the spot goes";

    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Posted.size(), 1);
    EXPECT_TRUE(Posted[0].Success);
    EXPECT_EQ(Posted[0].SummaryBanner, QStringLiteral("SPOTTED 14.0740 MHz FT8 [DXC]"));
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skSuccess);
    EXPECT_FALSE(Form->isVisible()) << "every destination took it";
    EXPECT_FALSE(Find<QWidget>("aniSpotSending")->isVisible());
    EXPECT_EQ(node.Sessions(), 1);
    // The node may note its last lines after the form is already idle, so they are waited for.
    // value(1) is the second line received and gives an empty array, not an out-of-range access,
    // when there is none.
    Support::PumpUntil([&] { return node.Lines().size() >= 3; }, std::chrono::seconds(3));
    EXPECT_EQ(node.Lines().value(1), QByteArray("DX 14074.0 Q9ZZZ CQ"));
}

// Three sends in a row: one where the cluster accepts and POTA refuses, one that each target
// refuses, and a repeat that the service itself holds back.
TEST_F(SelfSpotWindow, MixedAndFailedOutcomes)
{
    TDxClusterNode node;
    Support::THttpServer pota;
    pota.SetRoute("/spot", Support::Answer(400, "park US-0123 is not active today"));
    // Set before Make, so the form's service posts to the loopback server and not to the public
    // one.
    Settings->SaveSetting(QString::fromLatin1(Service::BandActivity::KPotaUrlSettingKey), pota.BaseUrl());
    StationCall("Q9ZZZ");
    Make();
    // US-0123 has the form of a park reference, so the hint fills the POTA field this time.
    Form->OpenForConnectedRig(Rig(), QStringLiteral("US-0123"));
    UseNode(node);
    Find<QCheckBox>("chkSpotPota")->setChecked(true);
    Click("btnSpotSend");
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Posted.size(), 1) << "a spot one destination took is raised";
    EXPECT_TRUE(Posted[0].FailedTargets.Has(sstPota));
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skError);
    // The message names the target, the reference, the HTTP status and the server's own words, so
    // the operator can see why it was refused.
    EXPECT_TRUE(Form->StatusText().contains(QStringLiteral("POTA (US-0123) HTTP 400: park US-0123 is not active today")))
        << Form->StatusText().toStdString();
    EXPECT_TRUE(Form->isVisible()) << "a destination failed: the window stays";
    ASSERT_EQ(pota.Requests().size(), 1);
    EXPECT_EQ(pota.Requests()[0].Method, QByteArray("POST"));
    EXPECT_TRUE(pota.Requests()[0].Body.contains(R"("reference":"US-0123")"));

    // Nothing takes it: the cluster refuses and POTA is unchanged; no event.
    TDxClusterNode sorry(TDxClusterNode::TMode::Rejecting);
    UseNode(sorry);
    // A new frequency, since 14.0740 has just been accepted and would be stopped as a duplicate
    // before it reached the second node.
    Type("edtSpotFreq", QStringLiteral("14.0800"));
    Click("btnSpotSend");
    ASSERT_TRUE(WaitIdle());
    // Still 1: OnSpotPosted is not raised when no destination takes the spot.
    EXPECT_EQ(Posted.size(), 1);
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skError);
    EXPECT_TRUE(Form->StatusText().startsWith(QStringLiteral("DX Cluster (127.0.0.1:%1) rejected spot.").arg(sorry.Port())));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Find<QLineEdit>("edtSpotFreq")->text(), QStringLiteral("14.0800")) << "fields stay as they were";

    // A repeat of the spot that went: the service's guard, shown as it says.
    UseNode(node);
    // A blank frequency means the rig's, 14.0740, which makes this the same spot that the first
    // node accepted.
    Type("edtSpotFreq", QString());
    Find<QCheckBox>("chkSpotPota")->setChecked(false);
    Click("btnSpotSend");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Form->StatusText().startsWith(QStringLiteral("Duplicate spot guard: wait "))) << Form->StatusText().toStdString();
}

// Checks F1, the help button, Escape and Return, then destroys the form during a send. The service
// must finish and go away by itself without calling back into the freed window.
TEST_F(SelfSpotWindow, KeysAndAWindowFreedWithItsSpotInFlight)
{
    // This node does not answer, which holds the send open long enough to free the form in the
    // middle of it.
    TDxClusterNode silent(TDxClusterNode::TMode::Silent);
    StationCall("Q9ZZZ");
    Make();
    Form->OpenForConnectedRig(Rig(), QString());
    QTest::keyClick(Find<QLineEdit>("edtSpotCallsign"), Qt::Key_F1);
    EXPECT_EQ(HelpRequests, 1);
    Click("btnSpotHelp");
    EXPECT_EQ(HelpRequests, 2);
    QTest::keyClick(Find<QLineEdit>("edtSpotComment"), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());

    Form->OpenForConnectedRig(Rig(), QString());
    UseNode(silent);
    // Return in the cluster box's own edit field must send, not just accept the text that was
    // typed.
    QTest::keyClick(Find<QComboBox>("cmbSpotCluster")->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(Form->IsSending()) << Form->StatusText().toStdString();
    // A weak pointer watches the service without keeping it alive, so it expires as soon as the
    // last real owner lets go.
    std::weak_ptr<TSelfSpotService> service = Form->SpotService();
    Form.reset();
    ASSERT_TRUE(Support::PumpUntil([&] { return service.expired(); }, std::chrono::seconds(15)));
    // Delivers what is still queued, so that a late completion would show up in Posted before it
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Posted.isEmpty());
    EXPECT_EQ(silent.Sessions(), 1);
}

} // namespace
