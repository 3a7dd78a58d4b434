/*
 * Draws the self-spot window in four states, two sizes and two themes, which makes 16 pictures.
 * For each one SaveOne writes the profile and the settings to storage first and then opens a new
 * form on them, so the state comes from stored data and not from setting controls one by one. The
 * sending and mixed states also press Send against a cluster node on the loopback address; without
 * QH_HAVE_TEST_SUPPORT they show the window without a send.
 */
#include "Screenshot.SelfSpot.h"

#include "Screenshot.Gallery.h"

#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "View.SelfSpot.h"

#ifdef QH_HAVE_TEST_SUPPORT
#include "Support.DxClusterNode.h"
#endif

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace Screenshot {

namespace {

using Model::RigControl::TRigSnapshot;

// A connected rig whose VFO A, receive and transmit frequencies are all the same.
TRigSnapshot Rig(std::int64_t AHz, const char* AMode)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = Model::RigControl::rcsConnected;
    s.FreqAHz = s.RxFreqHz = s.TxFreqHz = AHz;
    s.ModeA = QString::fromLatin1(AMode);
    return s;
}

// The values index KStates in SaveOne, so a new state needs its name there at the same position.
enum class TState
{
    Ready,
    Warning,
    Sending,
    Mixed,
};

bool SaveOne(const QString& AFolder, TState AState, QSize ASize, bool AIsDark)
{
    Storage::TBandActivityStorage settings;
    Storage::TConfigStorage config;
    // The stored profile is loaded and saved back with two fields changed, so its other fields are
    // kept.
    auto profile = config.LoadProfile();
    profile.PrimaryCallsign = QStringLiteral("Q9ZZZ");
    profile.LicenseClass = AState == TState::Warning ? QStringLiteral("Technician") : QStringLiteral("Extra");
    config.SaveProfile(profile);
    // Every key is written for every state, so nothing from the previous picture remains. Ready
    // turns POTA on, Mixed turns SOTA on instead and gives it a reference, and the other two use
    // the cluster alone.
    settings.SaveSettingsBatch({{"selfspot_use_dxc", "1"},
                                {"selfspot_use_pota", AState == TState::Ready ? "1" : "0"},
                                {"selfspot_use_sota", AState == TState::Mixed ? "1" : "0"},
                                {"selfspot_pota_ref", "US-0123"},
                                {"selfspot_cluster", Model::SelfSpotWindow::BuiltInClusterItems().first()},
                                {"selfspot_sota_ref", AState == TState::Mixed ? "W7W/LC-001" : ""},
                                {"selfspot_comment", AState == TState::Warning ? "CQ QRP" : "CQ POTA"}});
    Service::SelfSpot::TSelfSpotOptions options;
    // The three waits add up to 1.1 s, well inside the 10 s limit of the loop that waits for the
    // mixed result.
    options.Cluster.LoginWaitMs = 400;
    options.Cluster.PromptWaitMs = 400;
    options.Cluster.AnswerWaitMs = 300;
    View::SelfSpot::TSelfSpotForm form(nullptr, options);
    form.AttachDependencies(&settings, &config);
    form.ApplyTheme(AIsDark);
    form.resize(ASize);
    // Phone in the CW part of 20 m: the privilege pill warns.
    const TRigSnapshot rig = AState == TState::Warning ? Rig(14030000, "USB") : Rig(14074000, "PKTUSB");
    form.OpenForConnectedRig(rig, QString());
#ifdef QH_HAVE_TEST_SUPPORT
    std::unique_ptr<Support::TDxClusterNode> node;
    if (AState == TState::Sending || AState == TState::Mixed) {
        // The node takes the place of a real cluster. For Sending it is silent, and the picture is
        // taken after 120 ms, before the 400 ms login wait can run out.
        node = std::make_unique<Support::TDxClusterNode>(AState == TState::Sending
                                                             ? Support::TDxClusterNode::TMode::Silent
                                                             : Support::TDxClusterNode::TMode::Normal);
        if (auto* c = form.findChild<QComboBox*>(QStringLiteral("cmbSpotCluster"))) {
            c->setEditText(QStringLiteral("127.0.0.1:%1 (Local node)").arg(node->Port()));
            // With the cursor at the start, a text too long for the field shows its beginning and
            // not its end.
            c->lineEdit()->setCursorPosition(0);
        }
        if (auto* b = form.findChild<QPushButton*>(QStringLiteral("btnSpotSend")))
            b->click();
        if (AState == TState::Mixed) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Waits for the result of the send, but after 10 s goes on and draws whatever the
            // window shows.
            while (form.IsSending() && std::chrono::steady_clock::now() < end)
                Pump(20);
        } else {
            Pump(120); // the indicator has turned a little
        }
    }
#endif
    QApplication::processEvents();
    static const char* const KStates[] = {"ready", "warning", "sending", "mixed"};
    // A name comes out as selfspot-warning-652x456-dark.png, so no two combinations share a file.
    const bool ok = SaveWithPopups(form, AFolder,
                                   QStringLiteral("selfspot-%1-%2x%3-%4.png")
                                       .arg(QString::fromLatin1(KStates[int(AState)]))
                                       .arg(ASize.width())
                                       .arg(ASize.height())
                                       .arg(AIsDark ? QStringLiteral("dark") : QStringLiteral("light")));
    // A spot still in flight ends on its own; the freed form drops its outcome.
    form.hide();
    return ok;
}

} // namespace

bool SaveSelfSpotWindows(const QString& AFolder)
{
    try {
        bool ok = true;
        for (const bool dark : {false, true})
            for (const QSize size : {QSize(652, 456), QSize(560, 436)})
                for (const TState state : {TState::Ready, TState::Warning, TState::Sending, TState::Mixed})
                    ok &= SaveOne(AFolder, state, size, dark);
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: self-spot window: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot
