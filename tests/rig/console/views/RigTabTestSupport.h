#pragma once
// Shared pieces of the rig tab tests: a page holding the tab's controls by their
// object names (as the main window's layout makes them), a fixture with the two
// stores on a scratch data folder and a controller over that page, and a helper
// that answers the modal dialogs a handler opens.
#include "View.RigControl.h"

#include "../../../support/faketrx/Support.FakeTrx.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace RigTabTest {

using namespace std::chrono_literals;
using View::RigControl::TRigControlController;

// The page of the rig tab with every control the controller drives.
inline std::unique_ptr<QWidget> MakeRigTabPage()
{
    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("tabRigControl"));
    page->resize(1280, 800);
    const auto add = [&](QWidget* AWidget, const char* AName) {
        AWidget->setObjectName(QString::fromLatin1(AName));
        return AWidget;
    };
    for (const char* n : {"cmbRigEngine", "cmbRigModel", "cmbRigPort", "cmbRigBaud", "cmbRigLines", "cmbRigPollRate",
                          "cmbRigModeWarn", "cmbRigTuneStep", "cmbRigMode", "cmbRigFilter"})
        add(new QComboBox(page.get()), n);
    for (const char* n : {"btnRigScanPorts", "btnRigConnect", "btnRigSyncToLog", "btnVfoSelfSpot", "btnRigQsy",
                          "btnRigSelectVfo", "btnRigSplit", "btnRigPtt", "btnPanStart"})
        add(new QPushButton(page.get()), n);
    for (const QString& band : Model::RigControlTab::BandButtonBands())
        add(new QPushButton(band, page.get()), ("btnBand" + band.toStdString()).c_str());
    add(new QCheckBox(QStringLiteral("Ext CAT"), page.get()), "chkRigExtMeters");
    add(new QLineEdit(page.get()), "edtRigFreqInput");
    for (const char* n : {"recRigToolbar", "pnlRigGlassDisplay", "pnlRigKeypad", "pnlRigMetersCard", "pnlRigChartCard",
                          "pnlRigSolarCard", "pnlPanCanvas"})
        add(new QFrame(page.get()), n);
    QWidget* solar = page->findChild<QWidget*>(QStringLiteral("pnlRigSolarCard"));
    add(new QWidget(solar), "aniSolarLoading")->hide();
    add(new QPushButton(QStringLiteral("Refresh"), solar), "btnSolarRefresh");
    auto* pill = add(new QFrame(page.get()), "recRigStatusPill");
    auto* row = new QHBoxLayout(pill);
    row->addWidget(add(new QLabel(pill), "lblRigStatusInfo"));
    add(new QLabel(page.get()), "lblPanStatus");
    add(new QLabel(page.get()), "lblRigActivityCount");
    add(new QTableView(page.get()), "gridRigActivity");
    return page;
}

// Answers the modal dialogs that open, one handler per dialog in order.
class TModalResponder : public QObject
{
public:
    TModalResponder()
    {
        FTimer.setInterval(5);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == FLast || FHandlers.empty())
                return;
            FLast = modal;
            auto handler = std::move(FHandlers.front());
            FHandlers.pop_front();
            ++FAnswered;
            handler(modal);
        });
        FTimer.start();
    }
    void Then(std::function<void(QWidget*)> AHandler) { FHandlers.push_back(std::move(AHandler)); }
    int Answered() const { return FAnswered; }

private:
    QTimer FTimer;
    std::deque<std::function<void(QWidget*)>> FHandlers;
    QWidget* FLast = nullptr;
    int FAnswered = 0;
};

class TRigTabFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        Settings = std::make_unique<Storage::TBandActivityStorage>(QString());
        Config = std::make_unique<Storage::TConfigStorage>(QString());
    }
    void TearDown() override
    {
        Controller.reset();
        Page.reset();
    }

    // A new controller over a new page, once its service has loaded the rig
    // definitions.
    void StartController(QStringList AArguments = {})
    {
        Controller.reset();
        Page = MakeRigTabPage();
        if (CustomizePage)
            CustomizePage(Page.get());
        View::RigControl::TRigControlOptions options;
        options.Arguments = std::move(AArguments);
        if (Customize)
            Customize(options);
        Controller = std::make_unique<TRigControlController>(View::RigControl::FindRigControlControls(Page.get()),
                                                             Settings.get(), Config.get(), std::move(options));
        Controller->BindControlEvents();
        ASSERT_TRUE(Support::PumpUntil([&] { return Combo("cmbRigModel")->count() > 1; }, 20s));
        Idle();
    }
    // Everything queued to the service before has completed, and its outcome has
    // reached the main thread.
    void Idle()
    {
        bool done = false;
        Controller->Service().WhenIdle([&] { done = true; });
        ASSERT_TRUE(Support::PumpUntil([&] { return done; }, 20s));
    }

    template <class T> T* Find(const char* AName) const { return Page->findChild<T*>(QString::fromLatin1(AName)); }
    QComboBox* Combo(const char* AName) const { return Find<QComboBox>(AName); }
    QPushButton* Button(const char* AName) const { return Find<QPushButton>(AName); }
    QString Pill() const { return Find<QLabel>("lblRigStatusInfo")->text(); }
    static void Select(QComboBox* ACombo, const QString& AText)
    {
        const int i = ACombo->findText(AText, Qt::MatchFixedString);
        ASSERT_GE(i, 0) << AText.toStdString();
        ACombo->setCurrentIndex(i);
    }

    // Adds controls to the page of the next controller.
    std::function<void(QWidget*)> CustomizePage;
    // Adds to the options of the next controller (services the tab is given).
    std::function<void(View::RigControl::TRigControlOptions&)> Customize;
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TBandActivityStorage> Settings;
    std::unique_ptr<Storage::TConfigStorage> Config;
    std::unique_ptr<QWidget> Page;
    std::unique_ptr<TRigControlController> Controller;
};

// The card's controls as the main window's layout names them.
inline void AddPanCard(QWidget* APage)
{
    auto* card = new QFrame(APage);
    card->setObjectName(QStringLiteral("pnlRigPanadapterCard"));
    card->setGeometry(0, 0, 1200, 224);
    const auto add = [&](QWidget* AWidget, const char* AName) {
        AWidget->setObjectName(QString::fromLatin1(AName));
        return AWidget;
    };
    for (const char* n :
         {"cmbPanDevice", "cmbPanSpan", "cmbPanAnt", "cmbPanGain", "cmbPanRef", "cmbPanPalette", "cmbPanFreqMode"})
        add(new QComboBox(card), n);
    for (const char* n : {"btnPanScan", "btnPanCfg", "btnPanExpand", "btnPanApplyCfg"})
        add(new QPushButton(card), n);
    for (const char* n :
         {"chkPanTrack", "chkPanPeaks", "chkPanSwapIq", "chkPanBiasTee", "chkPanProbeHl2", "chkPanProbeSoapy"})
        add(new QCheckBox(card), n);
    for (const char* n : {"edtPanFreqMHz", "edtPanPpm", "edtPanNetHost"})
        add(new QLineEdit(card), n);
    for (const char* n : {"lblPanTitle", "lblPanFreqVal"})
        add(new QLabel(card), n);
    add(new QFrame(card), "pnlPanSens")->setGeometry(0, 0, 132, 24);
    add(new QFrame(card), "recPanAdapterCfg")->hide();
    add(new QFrame(APage), "splitterRigPan");
    add(new QFrame(APage), "lytRigBottomDeck");
}

} // namespace RigTabTest
