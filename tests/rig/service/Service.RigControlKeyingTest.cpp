// The transmitter is never left keyed: keying and then disconnecting or destroying
// the service, in text CAT and in CI-V, over a pty and over loopback TCP. The fake
// records every command in order; the last keying command it saw must be the
// receive command.
#include "RigServiceTestSupport.h"

using namespace RigServiceTest;

namespace {

enum class TFraming
{
    fText,
    fCiv
};
enum class TTransport
{
    tPty,
    tTcp
};

struct TKeyingCase
{
    TFraming Framing;
    TTransport Transport;
};

std::string KeyingCaseName(const ::testing::TestParamInfo<TKeyingCase>& AInfo)
{
    return std::string(AInfo.param.Framing == TFraming::fText ? "Text" : "Civ") +
           (AInfo.param.Transport == TTransport::tPty ? "Pty" : "Tcp");
}

const QString kCivModel = QStringLiteral("IC-7300");

class RigServiceKeying : public TServiceFixture, public ::testing::WithParamInterface<TKeyingCase>
{
protected:
    void SetUp() override
    {
        const bool civ = GetParam().Framing == TFraming::fCiv;
        Radio = std::make_unique<TFakeTrx>(civ ? TFakeCatStyle::fcsIcom : TFakeCatStyle::fcsKenwood);
        if (civ) {
            Radio->SetCivAddress(0x94);
            Radio->SetCivEcho(true);
        }
        if (GetParam().Transport == TTransport::tPty) {
            Port = QString::fromStdString(Radio->StartPty());
        } else {
            const std::uint16_t p = Radio->StartTcp();
            Port = QStringLiteral("tcp://127.0.0.1:%1").arg(p);
        }
        ASSERT_FALSE(Port.isEmpty());
        TServiceFixture::SetUp();
    }
    void AddDefinitions() override { AddBundledDefinition(kCivModel); }

    TCorrixSlotConfig KeyingConfig(int ATimeoutMs = 1000) const
    {
        TCorrixSlotConfig c = Config(Port, GetParam().Framing == TFraming::fCiv ? kCivModel : kModel);
        c.TimeoutMs = ATimeoutMs;
        return c;
    }

    // The keying commands the radio saw, in order: true for transmit.
    std::vector<bool> KeyingCommands() const
    {
        std::vector<bool> out;
        for (const auto& c : Radio->Commands()) {
            if (GetParam().Framing == TFraming::fCiv) {
                // FE FE to from 1C 00 state FD
                if (c.size() == 8 && c[4] == 0x1C && c[5] == 0x00)
                    out.push_back(c[6] != 0);
            } else {
                const std::string t(c.begin(), c.end());
                if (t.rfind("TX", 0) == 0 && t != "TX0;")
                    out.push_back(true);
                else if (t == "RX;" || t == "TX0;")
                    out.push_back(false);
            }
        }
        return out;
    }
    void ExpectUnkeyed(const std::string& AWhen) const
    {
        // The bytes have left our port; the radio's thread may still be reading them.
        PumpUntil(
            [&] {
                const std::vector<bool> k = KeyingCommands();
                return !k.empty() && !k.back();
            });
        const std::vector<bool> keying = KeyingCommands();
        ASSERT_FALSE(keying.empty()) << AWhen;
        std::string seen;
        for (const auto& c : Radio->Commands())
            for (std::uint8_t b : c)
                seen += GetParam().Framing == TFraming::fCiv ? QByteArray(1, char(b)).toHex().toStdString() + " "
                                                             : std::string(1, char(b));
        EXPECT_FALSE(keying.back()) << AWhen << ": the last keying command was a transmit; the radio saw " << seen;
        EXPECT_FALSE(Radio->State().Ptt) << AWhen;
    }

    std::unique_ptr<TFakeTrx> Radio;
    QString Port;
};

} // namespace

TEST_P(RigServiceKeying, KeyThenDisconnectAtOnceNeverLeavesItKeyed)
{
    for (int round = 0; round < 10; ++round) {
        ConnectOnlineAs(KeyingConfig());
        Radio->ClearRecords();
        Service->SetPtt(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * round));
        Disconnect();
        ExpectUnkeyed("round " + std::to_string(round));
    }
}

TEST_P(RigServiceKeying, KeyThenLoseThePollReplyThenDisconnect)
{
    // The reply time-out is far above the bound of the unkey wait: the receive
    // command must not queue behind the poll that gets no answer.
    ConnectOnlineAs(KeyingConfig(15000));
    Service->SetPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return Radio->State().Ptt; }));
    Radio->SetFault(Support::TFakeFault::ffNoReply, 1);
    ASSERT_TRUE(PumpUntil([&] { return Radio->Fault() == Support::TFakeFault::ffNone; }));
    const auto t0 = std::chrono::steady_clock::now();
    Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 8000ms);
    ExpectUnkeyed("after a lost reply");
}

TEST_P(RigServiceKeying, DataAudioPttThenDisconnect)
{
    ConnectOnlineAs(KeyingConfig());
    Service->SetDataAudioPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return Radio->State().Ptt; }));
    Disconnect();
    ExpectUnkeyed("data-audio PTT");
}

TEST_P(RigServiceKeying, DestroyWhileKeyed)
{
    ConnectOnlineAs(KeyingConfig());
    Service->SetPtt(true);
    ASSERT_TRUE(PumpUntil([&] { return Radio->State().Ptt; }));
    Service.reset();
    ExpectUnkeyed("destroyed");
}

INSTANTIATE_TEST_SUITE_P(FramingAndTransport, RigServiceKeying,
                         ::testing::Values(TKeyingCase{TFraming::fText, TTransport::tPty},
                                           TKeyingCase{TFraming::fText, TTransport::tTcp},
                                           TKeyingCase{TFraming::fCiv, TTransport::tPty},
                                           TKeyingCase{TFraming::fCiv, TTransport::tTcp}),
                         KeyingCaseName);

namespace {

class RigServiceFirstRead : public TServiceFixture
{
protected:
    void SetUp() override
    {
        Port = QString::fromStdString(Radio.StartPty());
        ASSERT_FALSE(Port.isEmpty());
        TServiceFixture::SetUp();
    }
    std::size_t CountAfter(const std::string& AFrom, const std::string& ACmd) const
    {
        const auto cmds = Radio.TextCommands();
        auto at = std::find(cmds.begin(), cmds.end(), AFrom);
        return at == cmds.end() ? 0 : std::size_t(std::count(at, cmds.end(), ACmd));
    }

    TFakeTrx Radio{TFakeCatStyle::fcsKenwood};
    QString Port;
};

} // namespace

// The operator keys while the radio's first status answer, which predates the key, is
// still on its way: the connection's own reads never release the transmitter.
TEST_F(RigServiceFirstRead, AKeyBetweenTheFirstStatusQueryAndItsReplyStaysKeyed)
{
    Radio.HoldNextReply("IF;");
    Service->Connect(crxRig1, Config(Port), 100, true);
    ASSERT_TRUE(Radio.WaitForHeldReply(10s));
    Service->SetPtt(true);
    Radio.ReleaseHeldReply();
    ASSERT_TRUE(PumpUntil([&] { return Radio.State().Ptt; }));
    // Two whole status passes after the key have been answered.
    ASSERT_TRUE(PumpUntil([&] { return CountAfter("TX;", "IF;") >= 2; }))
        << ::testing::PrintToString(Radio.TextCommands());
    EXPECT_TRUE(Radio.State().Ptt);
    EXPECT_FALSE(HasCommand(Radio, "RX;")) << ::testing::PrintToString(Radio.TextCommands());
    EXPECT_TRUE(PumpUntil([&] { return Last.IsTransmitting; }));
    Service->SetPtt(false);
    EXPECT_TRUE(PumpUntil([&] { return !Radio.State().Ptt; }));
}

namespace {

// The same with a radio whose transmit state has a read of its own ("TX;"), as the
// NewCAT family reads it.
class RigServiceFirstTxRead : public TServiceFixture
{
protected:
    void SetUp() override
    {
        Port = QString::fromStdString(Radio.StartPty());
        ASSERT_FALSE(Port.isEmpty());
        TServiceFixture::SetUp();
    }
    void AddDefinitions() override { AddBundledDefinition(kModel991); }
    std::size_t CountAfter(const std::string& AFrom, const std::string& ACmd) const
    {
        const auto cmds = Radio.TextCommands();
        auto at = std::find(cmds.begin(), cmds.end(), AFrom);
        return at == cmds.end() ? 0 : std::size_t(std::count(at, cmds.end(), ACmd));
    }

    const QString kModel991 = QStringLiteral("FT-991A");
    TFakeTrx Radio{TFakeCatStyle::fcsYaesu};
    QString Port;
};

} // namespace

TEST_F(RigServiceFirstTxRead, AKeyBetweenTheFirstTransmitReadAndItsReplyStaysKeyed)
{
    Radio.HoldNextReply("TX;");
    Service->Connect(crxRig1, Config(Port, kModel991), 100, true);
    ASSERT_TRUE(Radio.WaitForHeldReply(10s));
    Service->SetPtt(true);
    Radio.ReleaseHeldReply();
    ASSERT_TRUE(PumpUntil([&] { return Radio.State().Ptt; }));
    // Two transmit reads after the key have been answered.
    ASSERT_TRUE(PumpUntil([&] { return CountAfter("TX1;", "TX;") >= 2; }))
        << ::testing::PrintToString(Radio.TextCommands());
    EXPECT_TRUE(Radio.State().Ptt);
    EXPECT_EQ(CountAfter("TX1;", "TX0;"), 0u) << ::testing::PrintToString(Radio.TextCommands());
    Service->SetPtt(false);
    EXPECT_TRUE(PumpUntil([&] { return !Radio.State().Ptt; }));
}
