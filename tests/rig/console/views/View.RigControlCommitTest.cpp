// Every change the operator makes to the VFOs without a rig ends the same way:
// the tab's listeners hear of it once, and the stored VFO state follows.
#include "RigTabTestSupport.h"

#include "Model.RigMemory.h"

#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace RigTabTest;
using Model::RigControl::TRigMemoryPreset;

namespace {

class VfoCommit : public TRigTabFixture
{
public:
    QString Stored(const char* AKey) const { return Settings->LoadSetting(QString::fromLatin1(AKey), QStringLiteral("-")); }
    void Click(const char* AName)
    {
        QPushButton* b = Button(AName);
        ASSERT_NE(b, nullptr) << AName;
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

} // namespace

TEST_F(VfoCommit, EachChangeNotifiesOnceAndStoresTheVfoState)
{
    StartController();
    Idle();
    int notified = 0;
    Controller->OnSnapshotChanged = [&](const Model::RigControl::TRigSnapshot&) { ++notified; };
    // A recalled memory is also shown as the service's own snapshot, which tells
    // the listeners by itself: it is told at least once.
    const struct
    {
        const char* Name;
        std::function<void()> Act;
        bool Once = true;
    } changes[] = {
        {"typed frequency",
         [&] {
             Find<QLineEdit>("edtRigFreqInput")->setText(QStringLiteral("14.250"));
             Click("btnRigQsy");
         }},
        {"band button", [&] { Click("btnBand40m"); }},
        {"mode", [&] { Select(Combo("cmbRigMode"), QStringLiteral("CW")); }},
        {"select VFO", [&] { Click("btnRigSelectVfo"); }},
        {"swap A/B", [&] { Controller->VfoButtons().HandleSwapABClick(); }},
        {"A=B", [&] { Controller->VfoButtons().HandleEqualABClick(); }},
        {"split", [&] { Click("btnRigSplit"); }},
        {"memory recall",
         [&] {
             TRigMemoryPreset p;
             p.FreqAHz = 21074000;
             p.ModeA = QStringLiteral("USB");
             Controller->RecallMemoryPreset(p);
         },
         false},
    };
    for (const auto& c : changes) {
        notified = 0;
        c.Act();
        Idle();
        const auto snap = Controller->GetCurrentSnapshot();
        if (c.Once)
            EXPECT_EQ(notified, 1) << c.Name;
        else
            EXPECT_GE(notified, 1) << c.Name;
        EXPECT_EQ(Stored("rig_last_freq_a"), QString::number(snap.FreqAHz)) << c.Name;
        EXPECT_EQ(Stored("rig_last_freq_b"), QString::number(snap.FreqBHz)) << c.Name;
        EXPECT_EQ(Stored("rig_last_mode_a"), snap.ModeA) << c.Name;
        EXPECT_EQ(Stored("rig_last_split"), snap.SplitEnabled ? QStringLiteral("1") : QStringLiteral("0")) << c.Name;
        EXPECT_EQ(Stored("rig_last_active_vfo"), snap.IsVfoBActive() ? QStringLiteral("VFOB") : QStringLiteral("VFOA"))
            << c.Name;
    }
}
