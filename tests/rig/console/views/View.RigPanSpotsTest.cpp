// The panadapter card's overlays from a real settings file until the first
// filtered list: read when the tab is built, again every 4 s on the tab's clock
// while frames come in, at most 64; from the first filtered list on only those
// lists count.
#include "RigTabTestSupport.h"

#include "Model.BandActivity.h"

using namespace RigTabTest;
using Model::BandActivity::TBandSpot;

namespace {

TBandSpot StoredSpot(const QString& ACall, double AKHz, int ASecondsAgo)
{
    TBandSpot s;
    s.Source = QStringLiteral("DX Cluster");
    s.Callsign = ACall;
    s.Spotter = QStringLiteral("Q9SPT");
    s.FrequencyKHz = AKHz;
    s.Mode = QStringLiteral("CW");
    s.SpotTimeUTC = Model::BandActivity::NowUtc().addSecs(-ASecondsAgo);
    s.FinalizeDerivedFields();
    return s;
}

Model::Sdr::TSdrSpectrumFrame RunningFrame()
{
    Model::Sdr::TSdrSpectrumFrame f;
    f.IsRunning = true;
    f.ViewStartHz = 14000000;
    f.ViewEndHz = 14100000;
    return f;
}

} // namespace

class RigPanSpots : public TRigTabFixture
{
public:
    void SetUp() override
    {
        TRigTabFixture::SetUp();
        Customize = [this](View::RigControl::TRigControlOptions& AOptions) {
            AOptions.Clock = [this] { return Now; };
        };
    }
    QStringList Calls() const
    {
        QStringList out;
        for (const auto& o : Controller->PanSpots().PanVisibleSpots())
            out << o.Callsign;
        return out;
    }
    std::uint64_t Now = 50000;
};

TEST_F(RigPanSpots, StoreSpotsUntilTheFirstFilteredListRefreshedEveryFourSecondsOfFrames)
{
    // Newest first; one older than 20 minutes stays out.
    Settings->SaveSpots({StoredSpot(QStringLiteral("Q9OLD"), 14010, 21 * 60), StoredSpot(QStringLiteral("Q9AAA"), 14020, 120),
                         StoredSpot(QStringLiteral("Q9BBB"), 14030, 60)});
    StartController();
    EXPECT_EQ(Calls(), (QStringList{"Q9BBB", "Q9AAA"}));

    Settings->SaveSpots({StoredSpot(QStringLiteral("Q9CCC"), 14040, 10)});
    Now += 3999;
    Controller->Panadapter().HandlePanFrame(RunningFrame());
    EXPECT_EQ(Calls().size(), 2) << "before 4 s have passed";
    Now += 1;
    Controller->Panadapter().HandlePanFrame(RunningFrame());
    EXPECT_EQ(Calls(), (QStringList{"Q9CCC", "Q9BBB", "Q9AAA"}));

    // At most 64 from the store.
    QList<TBandSpot> many;
    for (int i = 0; i < 80; ++i)
        many.append(StoredSpot(QStringLiteral("Q9M%1").arg(i), 14050 + i, 30));
    Settings->SaveSpots(many);
    Now += 4000;
    Controller->Panadapter().HandlePanFrame(RunningFrame());
    EXPECT_EQ(Calls().size(), 64);

    // The first filtered list (even an empty one) ends the store's turn.
    Controller->Activity().UpdateFilteredBandSpots({StoredSpot(QStringLiteral("Q9FLT"), 14070, 5)});
    EXPECT_EQ(Calls(), QStringList{"Q9FLT"});
    Now += 8000;
    Controller->Panadapter().HandlePanFrame(RunningFrame());
    EXPECT_EQ(Calls(), QStringList{"Q9FLT"});
    Controller->Activity().UpdateFilteredBandSpots({});
    Now += 8000;
    Controller->Panadapter().HandlePanFrame(RunningFrame());
    EXPECT_TRUE(Calls().isEmpty());
}
