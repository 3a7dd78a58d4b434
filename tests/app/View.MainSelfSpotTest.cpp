// Self-spotting end to end: the rig tab connected to the fake transceiver in
// PKTUSB on 14.074 MHz, "Spot Me" and Ctrl+Shift+S opening the self-spot window
// only while connected, "Spot Me Now" posting to a loopback DX cluster node and
// a loopback POTA endpoint, the banner on the VFO display, the own spot in the
// store and the rig tab's grid, and a disconnect that stops sending.
#include "Service.BandActivityClient.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Support.AppDataDir.h"
#include "Support.DxClusterNode.h"
#include "Support.FakeTrx.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "View.Main.h"
#include "View.RigControl.h"
#include "View.SelfSpot.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "Service.RigControl.h"

namespace {

using Support::PumpUntil;

// The steps build on each other: settings and profile are on disk before the window is built, the
// rig is connected before the spot window can open, and one successful send supplies what the
// later checks of node, endpoint, banner, store and grid look at. An ASSERT ends the test where
// going on would make no sense.
TEST(MainSelfSpot, SpotMeFromTheConnectedRigReachesNodePotaVfoDisplayAndBandActivity)
{
    // Declared first and so destroyed last: the form, the fake rig and both servers are gone
    // before this object is.
    Support::TAppDataDir data;
    Support::TDxClusterNode node;
    Support::THttpServer pota;
    pota.SetRoute("/spot", Support::Answer(200, "{}", "application/json"));
    {
        // Both storages live in this block only, so they are destroyed before the main window is
        // built and reads what they saved.
        Storage::TBandActivityStorage settings{QString()};
        settings.SaveSettingsBatch({
            {QString::fromLatin1(Service::BandActivity::KPotaUrlSettingKey), pota.BaseUrl()},
            {QStringLiteral("selfspot_cluster"), QStringLiteral("127.0.0.1:%1 (test node)").arg(node.Port())},
            {QStringLiteral("selfspot_use_pota"), QStringLiteral("1")},
            {QStringLiteral("selfspot_comment"), QStringLiteral("CQ POTA")},
        });
        Storage::TConfigStorage config;
        // Loading first and changing two fields leaves the rest of the profile as it was.
        auto profile = config.LoadProfile();
        profile.PrimaryCallsign = QStringLiteral("Q9ZZZ");
        profile.LicenseClass = QStringLiteral("Extra");
        config.SaveProfile(profile);
    }
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& AState) {
        // This one value in Hz comes back below in two notations: "14.0740" in MHz in the window
        // and the banner, "14074.0" in kHz on the cluster line and in the POTA post.
        AState.FreqA = 14074000;
        AState.DataMode = true;
    });
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());

    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash")};
    options.ShowMessage = [](const QString&, bool) {};
    TMainForm form(std::move(options));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.findChild<QTabWidget*>(QStringLiteral("tabMainTools"))->setCurrentIndex(0);
    View::SelfSpot::TSelfSpotForm* window = form.Bands().SelfSpotForm();
    ASSERT_NE(window, nullptr);
    auto* spotMe = form.findChild<QPushButton*>(QStringLiteral("btnVfoSelfSpot"));
    ASSERT_NE(spotMe, nullptr);
    // Gives null for a name the window does not have. The callers cast the result without a check,
    // so the object name and the widget type must both match.
    const auto child = [&](const char* AName) { return window->findChild<QWidget*>(QString::fromLatin1(AName)); };

    // Disconnected: neither the button nor the shortcut opens it.
    EXPECT_FALSE(spotMe->isEnabled());
    QTest::mouseClick(spotMe, Qt::LeftButton);
    EXPECT_FALSE(form.KeyDown(Qt::Key_S, QString(), Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(window->isVisible());

    auto config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
    config.RigType = QStringLiteral("TS-590S");
    config.CustomPortName = QString::fromStdString(pty);
    config.PollMs = 50;
    form.Rig().RigControlService()->Connect(Model::RigControl::crxRig1, config, 100, true);
    ASSERT_TRUE(PumpUntil([&] { return form.Rig().RigControl()->IsRigConnected(); }));
    // The mode has a wait of its own after the connection; if it runs out, the message shows the
    // mode last reported.
    ASSERT_TRUE(PumpUntil([&] {
        return form.Rig().RigControl()->GetCurrentSnapshot().ModeA == QLatin1String("PKTUSB");
    })) << form.Rig().RigControl()->GetCurrentSnapshot().ModeA.toStdString();
    EXPECT_TRUE(spotMe->isEnabled());

    // The quick entry's reference is the hint.
    form.findChild<QLineEdit*>(QStringLiteral("edtRigLogRef"))->setText(QStringLiteral(" us-0456 "));
    QTest::mouseClick(spotMe, Qt::LeftButton);
    ASSERT_TRUE(window->isVisible());
    // The fields are filled from three places: frequency and mode from the rig, the reference from
    // the quick entry, the callsign from the saved profile. PKTUSB on 14.074 MHz has to become
    // FT8, and " us-0456 " has to arrive trimmed and in capitals.
    EXPECT_EQ(static_cast<QLineEdit*>(child("edtSpotFreq"))->text(), QStringLiteral("14.0740"));
    EXPECT_EQ(static_cast<QComboBox*>(child("cmbSpotMode"))->currentText(), QStringLiteral("FT8"));
    EXPECT_EQ(static_cast<QLineEdit*>(child("edtSpotPotaRef"))->text(), QStringLiteral("US-0456"));
    EXPECT_EQ(static_cast<QLineEdit*>(child("edtSpotCallsign"))->text(), QStringLiteral("Q9ZZZ"));

    // A double click on "Spot Me Now" sends once.
    auto* send = static_cast<QPushButton*>(child("btnSpotSend"));
    // The first click starts the send. The double click and release that follow must add nothing,
    // which the one session and the one POST below confirm.
    QTest::mouseClick(send, Qt::LeftButton);
    QTest::mouseDClick(send, Qt::LeftButton);
    QTest::mouseRelease(send, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsSending(); }, std::chrono::seconds(20)));
    EXPECT_EQ(window->StatusKind(), Model::Theme::skSuccess) << window->StatusText().toStdString();
    EXPECT_FALSE(window->isVisible()) << "both destinations took the spot";
    EXPECT_EQ(node.Sessions(), 1);
    // The result is not checked here: the wait only gives the last lines time to arrive, and the
    // comparison that follows decides and prints the lines if they differ.
    PumpUntil([&] { return node.Lines().size() >= 3; }, std::chrono::seconds(3));
    EXPECT_EQ(node.Lines(), (QList<QByteArray>{"Q9ZZZ", "DX 14074.0 Q9ZZZ CQ POTA", "BYE"}));
    QList<Support::THttpRequestRecord> posts;
    // The POTA address in the settings is this same server, so other requests can be on record
    // too; only a POST counts as a spot sent.
    for (const auto& r : pota.Requests())
        if (r.Method == "POST")
            posts << r;
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].Path, QByteArray("/spot"));
    // Compared byte for byte, so the order of the fields counts as well, and the frequency must be
    // a string, not a number.
    EXPECT_EQ(posts[0].Body, QByteArray(R"({"activator":"Q9ZZZ","spotter":"Q9ZZZ","frequency":"14074.0",)"
                                        R"("reference":"US-0456","mode":"FT8","source":"Quillhaven",)"
                                        R"("comments":"CQ POTA"})"));

    // The banner on the VFO display; the own spot in the store and the rig tab's grid.
    EXPECT_EQ(form.Rig().RigControl()->VfoSavedBannerText(),
              QStringLiteral("SPOTTED 14.0740 MHz FT8 [DXC + POTA US-0456]"));
    bool stored = false;
    // One match is enough, since |= keeps an earlier hit when later spots differ.
    for (const auto& s : form.SettingsStorage()->GetRecentSpots(15))
        stored |= s.Callsign == QLatin1String("Q9ZZZ") && s.Source == QLatin1String("POTA");
    EXPECT_TRUE(stored);
    // The store had to hold the spot at once; the grid's filtered list is given time to follow.
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& s : form.Rig().RigControl()->Activity().FilteredBandSpots())
            if (s.Callsign == QLatin1String("Q9ZZZ"))
                return true;
        return false;
    }));

    // Ctrl+Shift+S opens it again; a disconnect turns the pill and stops sending.
    EXPECT_TRUE(form.KeyDown(Qt::Key_S, QString(), Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(send->isEnabled());
    form.Rig().RigControlService()->Disconnect();
    // Only the label is waited for. Both buttons are checked straight after it, so they must be
    // disabled by the time the label shows the new text.
    ASSERT_TRUE(PumpUntil([&] { return static_cast<QLabel*>(child("lblSpotRigStatus"))->text() ==
                                       QLatin1String("RIG DISCONNECTED"); }));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(child("btnSpotPullRig")->isEnabled());
    window->hide();
}

} // namespace
