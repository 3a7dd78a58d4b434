// A radio whose firmware lacks one command of its definition's poll: it takes the
// command and never answers it (or answers "?;"). With the frequency and mode
// answered the radio is online, soon after its first answer, and the poll goes
// on without waiting for the missing command in every cycle.
#include "RigServiceTestSupport.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

using namespace RigServiceTest;

namespace {

struct TUnansweredCase
{
    const char* Name;
    TFakeCatStyle Style;
    const char* Model;
    Support::TByteVec Silent; // the command never answered
    Support::TByteVec Instead; // what the radio answers instead (nothing when empty)
};

std::string UnansweredCaseName(const ::testing::TestParamInfo<TUnansweredCase>& AInfo)
{
    return AInfo.param.Name;
}

Support::TByteVec Text(const char* AText)
{
    return Support::TByteVec(AText, AText + std::strlen(AText));
}

class RigUnanswered : public TServiceFixture, public ::testing::WithParamInterface<TUnansweredCase>
{
protected:
    void SetUp() override
    {
        const TUnansweredCase& c = GetParam();
        Radio = std::make_unique<TFakeTrx>(c.Style);
        if (c.Style == TFakeCatStyle::fcsIcom) {
            Radio->SetCivAddress(0x94);
            Radio->SetCivEcho(true);
        }
        Radio->SetUnanswered(c.Silent, c.Instead);
        Port = QString::fromStdString(Radio->StartPty());
        ASSERT_FALSE(Port.isEmpty());
        TServiceFixture::SetUp();
    }
    void AddDefinitions() override { AddBundledDefinition(QString::fromLatin1(GetParam().Model)); }

    std::unique_ptr<TFakeTrx> Radio;
    QString Port;
};

} // namespace

TEST_P(RigUnanswered, TheRadioComesOnlineAndThePollGoesOn)
{
    const TUnansweredCase& c = GetParam();
    TCorrixSlotConfig cfg = Config(Port, QString::fromLatin1(c.Model));
    cfg.TimeoutMs = 1000;
    QElapsedTimer clock;
    clock.start();
    Service->Connect(crxRig1, cfg, 100, true);
    ASSERT_TRUE(Radio->WaitForCommands(1, 5000ms));
    const qint64 first = clock.elapsed();
    const bool online = PumpUntil([&] { return Last.State == rcsConnected; }, 10000ms);
    const qint64 up = clock.elapsed();
    std::printf("%s: first command %lld ms, online %lld ms\n", c.Name, static_cast<long long>(first),
                static_cast<long long>(up));
    ASSERT_TRUE(online) << Last.StatusText.toStdString();
    // The missing command costs its reply time-out once or twice, not one per pass
    // (bounded loosely: a busy machine or the thread checker slows every step).
    EXPECT_LT(up - first, 3 * cfg.TimeoutMs + 2000) << Last.StatusText.toStdString();

    // Then the poll runs at its own pace, not one pass per time-out, and the link
    // stays up: the missing command takes no pass hostage and flips nothing.
    const auto frequencyReads = [&] {
        std::size_t n = 0;
        for (const Support::TByteVec& cmd : Radio->Commands())
            if (cmd == (c.Style == TFakeCatStyle::fcsIcom ? Support::TByteVec{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}
                                                          : Text("FA;")))
                ++n;
        return n;
    };
    PumpUntil([] { return false; }, std::chrono::milliseconds(2 * cfg.TimeoutMs + 200));
    const std::size_t before = frequencyReads();
    bool stayed = true;
    PumpUntil(
        [&] {
            stayed = stayed && Last.State == rcsConnected;
            return false;
        },
        2000ms);
    EXPECT_TRUE(stayed) << Last.StatusText.toStdString();
    // About 20 at the 100 ms poll; one pass per time-out would give 2.
    EXPECT_GE(frequencyReads() - before, 5u) << "the poll waits on the missing command";
    Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, RigUnanswered,
    ::testing::Values(TUnansweredCase{"KenwoodNoDataMode", TFakeCatStyle::fcsKenwood, "TS-590SG", Text("DA;"), {}},
                      TUnansweredCase{"KenwoodRefusedDataMode", TFakeCatStyle::fcsKenwood, "TS-590SG", Text("DA;"),
                                      Text("?;")},
                      TUnansweredCase{"KenwoodNoInfo", TFakeCatStyle::fcsKenwood, "TS-590SG", Text("IF;"), {}},
                      TUnansweredCase{"KenwoodNoVfoB", TFakeCatStyle::fcsKenwood, "TS-590SG", Text("FB;"), {}},
                      TUnansweredCase{"IcomNoSplit", TFakeCatStyle::fcsIcom, "IC-7300",
                                      {0xFE, 0xFE, 0x94, 0xE0, 0x0F, 0xFD}, {}},
                      TUnansweredCase{"IcomNoTransmitState", TFakeCatStyle::fcsIcom, "IC-7300",
                                      {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD}, {}}),
    UnansweredCaseName);
