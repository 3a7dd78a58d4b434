// The directory's heard list fed by what the modem really reports: the modem
// service over the real TNC client, an outside ARDOP TNC on loopback sending the
// ping and identification frames it heard, the reports arriving on the main
// thread and merged as the tab merges them.
#include "Model.ArqDirectory.h"
#include "Service.ArqModem.h"

#include "Support.FakeTnc.h"
#include "Support.ArqModemRig.h"
#include "Support.Pump.h"
#include "Support.QtPrinters.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

using namespace Model::ArqDirectory;
using namespace Model::ArqData;
namespace Tnc = Support::TncScript;

namespace ArqDirectoryHeardTest {

// Keeps the order of the list, so comparing the result checks the order of the entries as well as
// which ones are there.
QStringList CallsOf(const QList<TArqStationEntry>& AList)
{
    QStringList c;
    for (const TArqStationEntry& e : AList)
        c << e.Callsign;
    return c;
}

using namespace std::chrono_literals;

TEST(ArqDirectoryHeardLive, TheTncsMonitorReportsBecomeTheHeardList)
{
    Support::TTempDataDir data;
    Support::TFakeTnc fake;
    bool listening = false;
    // Another process can take the ports between finding them and listening on them, so up to five
    // pairs are tried; a result of 0 counts as a failed try.
    for (int i = 0; i < 5 && !listening; ++i)
        if (const auto p = Support::FreePortPair())
            listening = fake.Listen(p, std::uint16_t(p + 1));
    ASSERT_TRUE(listening);
    Support::TFakeTncScript script;
    // The start-up commands the script expects from the modem. Call and locator are in upper case
    // here although SetStationIdentity gets them in lower case, and 500MAX goes with the abw500
    // setting below.
    for (const char* l : {"INITIALIZE", "PROTOCOLMODE ARQ", "MYCALL Q9ZZZ", "GRIDSQUARE FN31PR", "ARQBW 500MAX",
                          "ENABLEPINGACK TRUE", "LISTEN TRUE"})
        script.push_back(Tnc::Expect(l));
    // One station heard in two spellings, its portable call with a locator, a
    // frame whose caller has nothing of a callsign, then another station.
    for (const char* l : {"PING q9xyz>Q9ZZZ 3 80", "PING Q9XYZ>Q9ZZZ 9 90", "IDF Q9XYZ/P jo62qm",
                          "PING *** 1 10", "PING Q9ABC>Q9ZZZ -2 50"})
        script.push_back(Tnc::Send(l));
    fake.Run(script);

    Service::ArqModem::TArqModemEnvironment env;
    env.SystemCodec2 = false;
    auto modem = std::make_unique<Service::ArqModem::TArqModemService>(std::move(env));
    modem->SetStationIdentity(QStringLiteral("q9zzz"), QStringLiteral("fn31pr"));
    QList<TArqStationEntry> heard;
    int reports = 0;
    modem->OnStationHeard = [&](const QString& ACall, const QString& AGrid, std::int32_t ABw, float ASnr,
                                const QString& ANotes) {
        // Counted before the merge, so a report that the merge drops still counts towards the five
        // awaited below.
        ++reports;
        TArqHeardContext ctx;
        ctx.Engine = aekExternalArdopTnc;
        ctx.StationGrid = QStringLiteral("FN31PR");
        ctx.NowUtc = QDateTime::currentDateTimeUtc();
        MergeStationHeard(heard, {ACall, AGrid, ABw, ASnr, ANotes}, ctx);
    };
    TArqSettings s = modem->GetSettings();
    s.Engine = aekExternalArdopTnc;
    s.Bandwidth = abw500;
    s.PttMethod = Model::FreeDV::fdvPttCat;
    s.TncServerMode = atsmOff;
    s.ExtTncHost = QStringLiteral("127.0.0.1");
    s.ExtTncControlPort = fake.ControlPort();
    s.ExtTncDataPort = fake.DataPort();
    modem->ApplySettings(s);
    QString status;
    ASSERT_TRUE(modem->StartModem(status)) << status.toStdString();

    ASSERT_TRUE(fake.WaitDone(10s));
    // The streamed front() is evaluated only when the expectation fails, so an empty list is never
    // asked for its first element.
    EXPECT_TRUE(fake.Failures().empty()) << fake.Failures().front();
    // The script being done means the lines were sent, not that the reports have reached this
    // thread, so they are pumped for separately: five, one for each line heard, the *** one
    // included.
    ASSERT_TRUE(Support::PumpUntil([&] { return reports >= 5; }, 10000ms)) << reports;
    modem->StopModem();

    // Five reports make three entries, the station heard last in front. The two spellings of Q9XYZ
    // share one entry, while Q9XYZ/P keeps its own.
    ASSERT_EQ(CallsOf(heard), (QStringList{"Q9ABC", "Q9XYZ/P", "Q9XYZ"})) << "the empty caller is dropped";
    const TArqStationEntry& xyz = heard[2];
    EXPECT_FLOAT_EQ(xyz.LastSnrDb, 9.0f) << "the later of the two reports";
    EXPECT_EQ(xyz.BandwidthHz, 500);
    EXPECT_EQ(xyz.EngineHint, "ARDOP-TCP");
    EXPECT_EQ(xyz.Notes, "TNC Monitor");
    EXPECT_EQ(DirectoryCellText(xyz, adcFreq), "20m 14.1090");
    const TArqStationEntry& portable = heard[1];
    // The lower-case jo62qm of the identification frame is stored in upper case and gives the
    // entry a position.
    EXPECT_EQ(portable.GridSquare, "JO62QM");
    EXPECT_TRUE(portable.HasGeo);
    // An identification frame carries no signal report, so the level shows as +0.0 dB.
    EXPECT_EQ(DirectoryCellText(portable, adcModeNotes), "+0.0 dB | TNC Monitor");

    const QList<TArqStationEntry> seed = BuildArqSeedDirectory(QStringLiteral("FN31PR"));
    // These filter values leave just the heard stations, in their heard order, although the seed
    // list is passed in too.
    const QList<TArqStationEntry> live = FilterDirectory(heard, seed, {5, 3, QString(), QString()});
    EXPECT_EQ(CallsOf(live), CallsOf(heard));
    // The default filter lets seed entries through beside the heard ones. The total of 19 depends
    // on the seed list, so adding or removing a seed station changes it.
    EXPECT_EQ(DirectoryStatusText(int(FilterDirectory(heard, seed, {}).size()), int(heard.size())),
              "19 entries (3 live heard)");
}

} // namespace ArqDirectoryHeardTest
