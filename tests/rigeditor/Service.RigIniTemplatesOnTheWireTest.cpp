// Each starter template, saved as a rig definition and connected through the rig
// service to the fake transceiver of its family on a pseudo-terminal, reads the
// radio's frequency and sets one.
#include "Service.RigIniEditor.h"

#include "../support/faketrx/Support.FakeTrx.h"
#include "Service.RigControl.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

using namespace Service::RigIniEditor;
using namespace Model::RigControl;
using Service::RigControl::TRigControlService;
using Support::TFakeCatStyle;
using Support::TFakeTrx;

namespace {

// One run of the test: which template to save, under which rig name, and which protocol the fake
// radio speaks. Kind and Style have to belong together, or the radio would not understand the
// commands of the definition.
struct TFamily
{
    TRigIniTemplateKind Kind;
    const char* Model; // its name picks the family in the rig service
    TFakeCatStyle Style;
};

class TemplateOnTheWire : public ::testing::TestWithParam<TFamily>
{
};

// Test names may hold only letters, digits and underscores, so "TS-590 Editor" becomes
// "TS_590_Editor". Two models that differ only in other characters would clash. The cast is needed
// because isalnum is undefined for negative char values.
std::string FamilyName(const ::testing::TestParamInfo<TFamily>& AInfo)
{
    std::string n;
    for (const char* p = AInfo.param.Model; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

} // namespace

TEST_P(TemplateOnTheWire, ReadsTheFrequencyAndSetsOne)
{
    const TFamily family = GetParam();
    Support::TTempDataDir data;
    const QString rigs = data.DataDir() + QStringLiteral("/Rigs");
    // The same name serves as file name for the save and as RigType for the connection, which is
    // how the service comes to use the definition just written.
    const QString model = QString::fromLatin1(family.Model);
    QString saved, backup, error;
    std::int32_t version = 0;
    ASSERT_TRUE(TRigIniEditorService::SaveRigIniWithVersionedBackup(
        rigs, model, TRigIniEditorService::BuildStarterTemplate(family.Kind, model), saved, backup, version, error))
        << error.toStdString();

    TFakeTrx fake(family.Style);
    // For example, the 6-byte frequency-mode query and its 8-byte answer fill a ReplyLength of 14;
    // without the echo only 8 bytes would come.
    if (family.Style == TFakeCatStyle::fcsIcom)
        fake.SetCivEcho(true); // the template's reply lengths count the echo
    // Both frequencies get the same value, so the first check does not depend on which one a
    // template reads.
    fake.Update([](Support::TFakeTrxState& AS) {
        AS.FreqA = 14074000;
        AS.FreqB = 14074000;
    });
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());

    // Declared before the service because the callback writes to it by reference; it has to
    // outlive the service.
    TRigSnapshot last;
    auto service = std::make_unique<TRigControlService>(rigs);
    // Set before Connect, so that no early snapshot is lost.
    service->SetOnSnapshot([&](const TRigSnapshot& s) { last = s; });
    TCorrixSlotConfig config = TCorrixSlotConfig::CreateDefault();
    config.RigType = model;
    config.CustomPortName = QString::fromStdString(pty);
    config.BaudRate = 9600;
    config.PollMs = 50;
    config.TimeoutMs = 1000;
    service->Connect(crxRig1, config, 100, false);
    // Connected alone would not do: the frequency proves that a reply was decoded, too.
    ASSERT_TRUE(Support::PumpUntil([&] { return last.State == rcsConnected && last.FreqAHz == 14074000; }))
        << last.StatusText.toStdString() << " " << last.FreqAHz;

    service->SetFreqA(7074000);
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqA == 7074000; })) << fake.State().FreqA;
    // The radio now changes by itself to a value the service was not told to set. A snapshot with
    // 7075000 can therefore come only from reading the radio again, not from remembering the
    // 7074000 sent before.
    fake.Update([](Support::TFakeTrxState& AS) { AS.FreqA = 7075000; });
    ASSERT_TRUE(Support::PumpUntil([&] { return service->GetLatestSnapshot().FreqAHz == 7075000; }, std::chrono::seconds(20)))
        << service->GetLatestSnapshot().FreqAHz;
    // Disconnect reports its end through the callback, so the test keeps pumping until then and
    // destroys the service afterwards, while done and last still exist.
    bool done = false;
    service->Disconnect([&] { done = true; });
    ASSERT_TRUE(Support::PumpUntil([&] { return done; }));
    service.reset();
}

// The blank template has no radio family and is left out. The model names must stay distinct,
// since FamilyName turns them into test names.
INSTANTIATE_TEST_SUITE_P(EveryFamily, TemplateOnTheWire,
                         ::testing::Values(TFamily{ritKenwoodElecraftAscii, "TS-590 Editor", TFakeCatStyle::fcsKenwood},
                                           TFamily{ritYaesuNewCatAscii, "FT-891 Editor", TFakeCatStyle::fcsYaesu},
                                           TFamily{ritIcomCivBcd, "IC-7300 Editor", TFakeCatStyle::fcsIcom},
                                           TFamily{ritYaesuLegacy5Byte, "FT-817 Editor",
                                                   TFakeCatStyle::fcsYaesuLegacy}),
                         FamilyName);
