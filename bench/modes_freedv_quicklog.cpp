// The FreeDV tab's "Log QSO": from the click to the status line, with the WSJT-X
// copy on to a listener on 127.0.0.1 (both datagrams sent and read back), into a
// logbook file that already holds 50,000 contacts. Wall time per contact over
// 1,000 contacts, p50 and p99. Goal: p99 <= 50 ms on the main thread.
#include "Model.BandActivity.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Storage.ContactLog.h"
#include "Storage.Database.h"
#include "Storage.FreeDV.h"
#include "View.Modes.h"
#include "View.ModesFreeDV.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Fill spaces the contacts one minute apart from 2020-01-01 00:00 UTC, so the last one (i =
// 49,999) falls on 2020-02-04 at 17:19.
constexpr int kStored = 50000;

// Members are destroyed in reverse order, and the order matters: Form goes first because it holds
// Store's raw pointer and a callback into Logbook, and Dir goes last so the directory outlives the
// storages.
struct TFixture
{
    QTemporaryDir Dir;
    std::unique_ptr<Storage::TFreeDVStorage> Store;
    std::unique_ptr<Storage::TContactLogStorage> Logbook;
    Platform::Socket::TUdpSocket Listener;
    std::unique_ptr<View::Modes::TModesForm> Form;
    // Found by object name in the constructor and owned by Form, so they are valid only while Form
    // lives.
    QLineEdit* Call = nullptr;
    QPushButton* Log = nullptr;
    QLabel* Status = nullptr;

    TFixture()
    {
        // Set before either storage is constructed, so that a data path taken from these variables
        // lands in the temporary directory.
        qputenv("APPDATA", Dir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", Dir.path().toLocal8Bit());
        // Port 0 lets the system pick a free port; Listener.Port() below puts the chosen one in
        // the settings.
        Listener.Bind(0);
        Store = std::make_unique<Storage::TFreeDVStorage>();
        Logbook = std::make_unique<Storage::TContactLogStorage>();
        Fill();
        Model::FreeDV::TFreeDvSettings s = Store->LoadSettings();
        s.AutoConnectReporter = false;
        s.BroadcastWsjtxUdp = true;
        s.WsjtxUdpHost = QStringLiteral("127.0.0.1");
        s.WsjtxUdpPort = Listener.Port();
        s.IncludeModeAndSnrInNotes = true;
        // Saved before the form is attached to the store and the tab opened, so the settings are
        // already there to be read.
        Store->SaveSettings(s);
        View::Modes::TFreeDvControllerOptions o;
        o.BroadcastQso = &Service::RemoteLog::TRemoteLogServer::BroadcastFreeDvQsoPackets;
        View::Modes::TModesControllerFactories f;
        f.FreeDv = View::Modes::FreeDvControllerFactory(o);
        Form = std::make_unique<View::Modes::TModesForm>(nullptr, std::move(f));
        // Captures this, so the fixture must stay at its address while Form can call back.
        Form->OnLogQso = [this](Model::ContactLog::TContactRecord& AContact) { return Logbook->SaveContact(AContact); };
        Form->AttachDependencies(nullptr, nullptr, nullptr, nullptr, Store.get(), nullptr);
        Form->OpenFreeDvTab();
        Call = Form->findChild<QLineEdit*>(QStringLiteral("edtFdvQsoCall"));
        Log = Form->findChild<QPushButton*>(QStringLiteral("btnFdvLogQso"));
        Status = Form->findChild<QLabel*>(QStringLiteral("lblFdvQsoStatus"));
        QApplication::processEvents();
    }
    void Fill()
    {
        // Creates no table, so ContactLog must already exist in the file at this path.
        Storage::TDatabase db;
        db.Open(Logbook->DatabasePath());
        // One transaction around all the inserts; otherwise each would commit on its own and the
        // fill would take far longer.
        db.Exec("BEGIN;");
        Storage::TStatement ins(db, "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, FrequencyKHz, "
                                    "Band, Mode, Submode, RstSent, RstRcvd, CreatedAtUTC, UpdatedAtUTC) "
                                    "VALUES (:C, :T, :E, 14236, '20m', 'DIGITALVOICE', 'FREEDV', '59', '59', :T, :T);");
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < kStored; ++i) {
            // For example, i = 1234 gives callsign Q4S1234 at 20:34 on the first day.
            const QDateTime t = start.addSecs(qint64(i) * 60);
            ins.Bind(":C", QStringLiteral("Q%1S%2").arg(i % 10).arg(i))
                .Bind(":T", Model::BandActivity::FormatIsoUtcTimestamp(t))
                .Bind(":E", Model::BandActivity::ToUnixSeconds(t));
            ins.Exec();
            ins.Reset();
        }
        db.Exec("COMMIT;");
    }
    void Drain()
    {
        char buf[65536];
        QString from;
        std::uint16_t port = 0;
        // One pass per expected datagram. A missing one costs up to a second's wait, and the read
        // is then skipped.
        for (int i = 0; i < 2; ++i)
            if (Listener.WaitReadable(Base::Socket::TMs(1000)) == Base::Socket::TWaitResult::wrReady)
                Listener.ReceiveFrom(buf, sizeof buf, from, port);
    }
};

void LogQuickQso(benchmark::State& AState, TFixture& F)
{
    std::vector<double> ms;
    int n = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        // A new callsign for each contact, Q9B0, Q9B1 and so on, which never matches a stored one
        // (those have an S there).
        F.Call->setText(QStringLiteral("Q9B%1").arg(n++));
        AState.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        // click() runs directly connected slots before it returns, so the interval includes their
        // work.
        F.Log->click();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        AState.PauseTiming();
        if (!F.Status->text().startsWith(QStringLiteral("Logged ")))
            AState.SkipWithError("not logged");
        // Empties the socket between contacts, outside the measured time, so datagrams don't pile
        // up in its buffer.
        F.Drain();
        AState.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    AState.counters["p50_ms"] = ms[ms.size() / 2];
    // With 1,000 sorted samples this is index 990, and p50 is index 500.
    AState.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Built after the QApplication, which widgets require, and destroyed before it.
    TFixture f;
    benchmark::RegisterBenchmark("FreeDvQuickLog/LogQso", [&f](benchmark::State& s) { LogQuickQso(s, f); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
