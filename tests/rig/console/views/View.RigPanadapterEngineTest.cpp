// The rig tab holding a panadapter engine of the test: the frame handler assigned
// when the tab is built and the rig state passed at once; frames reaching the tab;
// on destruction the handler cleared before the engine is stopped and freed.
#include "RigTabTestSupport.h"

using namespace RigTabTest;
using Service::RigConsole::ISdrPlayPanadapterService;
using Service::RigConsole::TSdrDeviceEntry;

namespace {

// Stub engine that writes its lifecycle calls into a log shared with the test. The log is held by
// shared_ptr because the last entry comes from the destructor and is read after the engine is
// gone.
class TTestPanadapter final : public ISdrPlayPanadapterService
{
public:
    explicit TTestPanadapter(std::shared_ptr<QStringList> ALog) : FLog(std::move(ALog)) {}
    ~TTestPanadapter() override { *FLog << QStringLiteral("freed"); }

    std::vector<TSdrDeviceEntry> ScanDevices(QString& AStatusMsg) override
    {
        AStatusMsg = QStringLiteral("scanned");
        return GetDevices();
    }
    std::vector<TSdrDeviceEntry> GetDevices() const override
    {
        TSdrDeviceEntry sim;
        sim.DisplayName = QStringLiteral("RF Band Simulator (Demo)");
        sim.IsSimulator = true;
        return {sim};
    }
    Model::Sdr::TSdrDriverCapabilities GetDeviceCapabilities(int) const override { return {}; }
    bool Start(int, QString& AStatusMsg) override
    {
        AStatusMsg = QStringLiteral("started");
        return true;
    }
    // Stays false even after Start. The teardown test still expects a stop entry, so the tab's
    // call to Stop must not depend on this value.
    bool IsRunning() const override { return false; }
    void Stop() override
    {
        *FLog << QStringLiteral("stop handler=%1").arg(FOnFrame ? 1 : 0);
        // Delivers one last frame from inside Stop. A handler still set at this point would run in
        // a tab that is being torn down, which is why the order matters: handler cleared first,
        // then Stop.
        if (FOnFrame)
            FOnFrame(Model::Sdr::TSdrSpectrumFrame());
    }
    void SetOnFrame(std::function<void(const Model::Sdr::TSdrSpectrumFrame&)> AHandler) override
    {
        *FLog << QStringLiteral("handler=%1").arg(AHandler ? 1 : 0);
        // Moved only after the log line has looked at it, since a moved-from std::function is left
        // in an unspecified state.
        FOnFrame = std::move(AHandler);
    }
    void NotifyRigState(std::int64_t AVfoAHz, bool AIsTransmitting) override
    {
        *FLog << QStringLiteral("rig %1 %2").arg(AVfoAHz).arg(AIsTransmitting ? 1 : 0);
    }
    void SetBandSpots(const std::vector<Model::Sdr::TSdrBandSpotOverlay>&) override {}
    std::int64_t ViewStartHz() const override { return 0; }
    std::int64_t ViewEndHz() const override { return 0; }
    int SpanPreset() const override { return 0; }
    void SetSpanPreset(int) override {}
    void SetGainPreset(int) override {}
    void SetPortOptionIndex(int) override {}
    void SetSensitivityPct(int) override {}
    void SetTrackRig(bool) override {}
    Model::Sdr::TSdrAdapterConfig GetAdapterConfig(const QString&) const override { return {}; }
    Model::Sdr::TSdrAdapterConfig GetDeviceAdapterConfig(int) const override { return {}; }
    void SetDeviceAdapterConfig(int, const Model::Sdr::TSdrAdapterConfig&) override {}
    Model::Sdr::TSdrAdapterConfig GetGlobalDiscoveryConfig() const override { return {}; }
    void ImportAdapterConfigsJson(const QString&) override {}
    QString ExportAdapterConfigsJson() const override { return QString(); }

    // Public so that the test can deliver a frame itself, as a running engine would.
    std::function<void(const Model::Sdr::TSdrSpectrumFrame&)> FOnFrame;

private:
    std::shared_ptr<QStringList> FLog;
};

} // namespace

class PanadapterEngine : public TRigTabFixture
{
};

TEST_F(PanadapterEngine, HandlerSetAtBuildClearedBeforeStopAndFree)
{
    auto log = std::make_shared<QStringList>();
    TTestPanadapter* pan = nullptr;
    Customize = [&](View::RigControl::TRigControlOptions& AOptions) {
        auto p = std::make_unique<TTestPanadapter>(log);
        // The options take ownership on the next line; this raw pointer is only for looking in and
        // dangles once the controller is reset.
        pan = p.get();
        AOptions.Panadapter = std::move(p);
    };
    StartController();
    ASSERT_FALSE(log->isEmpty());
    // The handler has to be the very first entry, ahead of the rig state.
    EXPECT_EQ(log->front(), QStringLiteral("handler=1"));
    // The rig state reaches the engine while the tab is built.
    EXPECT_TRUE(log->filter(QStringLiteral("rig ")).size() >= 1) << log->join(QLatin1Char('|')).toStdString();

    // A frame the engine delivers is the tab's newest.
    Model::Sdr::TSdrSpectrumFrame f;
    f.IsRunning = true;
    f.StatusSummary = QStringLiteral("live");
    ASSERT_TRUE(pan->FOnFrame);
    pan->FOnFrame(f);
    EXPECT_EQ(Controller->Panadapter().PanFrame().StatusSummary, QStringLiteral("live"));

    // Drops the entries from building the tab, so the exact list below holds nothing but the
    // teardown.
    log->clear();
    Controller.reset();
    // The whole list is compared, so a missing, repeated or reordered step fails, and so does a
    // rig state passed during teardown.
    EXPECT_EQ(*log, (QStringList{QStringLiteral("handler=0"), QStringLiteral("stop handler=0"),
                                 QStringLiteral("freed")}));
}
