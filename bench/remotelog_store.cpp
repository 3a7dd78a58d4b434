// Remote contacts into a real logbook, offscreen: the remote log server wired
// to two contact-log controllers on one database file the way the main window
// wires them (each contact through the logbook tab's intake, a run of contacts
// in one transaction, the quick entry reloading whenever the tab's lists do).
//   1. A burst of unique WSJT-X QSO Logged datagrams at a fixed rate, then one
//      contact more: how many are stored, how many twice, what the kernel
//      dropped, how often the lists were reloaded, and how long the contact sent
//      after the burst took to be stored.
//   2. The same number of datagrams sent as fast as a window of 64 unanswered
//      ones allows, into the server with its store and into a bare loop that only
//      receives them on a thread: datagrams per second and the ratio.
// Goals: all stored, none twice, none dropped, the last one stored within 2 s.
//   bench_remotelog_store [contacts, default 20000] [rate per second, default 2000]
#include "Model.RemoteLog.h"
#include "Model.RigControl.Records.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Storage.ContactLog.h"
#include "View.ContactLog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using Platform::Socket::TUdpSocket;

constexpr int kWindow = 64;

QByteArray Datagram(int AIndex)
{
    return Model::RemoteLog::BuildWsjtxQsoLoggedPacket(
        QStringLiteral("WSJT-X"), QStringLiteral("Q%1X%2").arg(AIndex % 10).arg(AIndex), QStringLiteral("FN31"),
        14074000, QStringLiteral("FT8"), QStringLiteral("-05"), QStringLiteral("+02"), QString(), QString(),
        QString(), QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC).addSecs(AIndex * 200), QString(), QString(),
        QString());
}

// One page with the controls a contact-log controller drives.
struct TPage
{
    QWidget Page;
    QLabel* Count = new QLabel(&Page);
    QLineEdit* Search = new QLineEdit(&Page);
    QLabel* Badge = new QLabel(&Page);
    QLabel* Detail = new QLabel(&Page);
    QComboBox* Band = new QComboBox(&Page);
    QComboBox* Mode = new QComboBox(&Page);
    QLineEdit* Call = new QLineEdit(&Page);
    QTableView* Grid = new QTableView(&Page);

    TPage()
    {
        auto* column = new QVBoxLayout(&Page);
        for (QWidget* w : std::initializer_list<QWidget*>{Count, Search, Badge, Detail, Band, Mode, Call, Grid})
            column->addWidget(w);
        Page.resize(1250, 900);
        Page.show();
    }
    std::unique_ptr<View::ContactLog::TContactLogController> Open(const QString& APath)
    {
        View::ContactLog::TContactLogControls c;
        c.LblLogCount = Count;
        c.EdtSearch = Search;
        c.LblStatusBadge = Badge;
        c.LblStatusDetail = Detail;
        c.CmbBand = Band;
        c.CmbMode = Mode;
        c.EdtCallsign = Call;
        c.Grid = Grid;
        View::ContactLog::TContactLogOptions options;
        options.DatabasePath = APath;
        return std::make_unique<View::ContactLog::TContactLogController>(c, nullptr, nullptr, nullptr,
                                                                         std::move(options));
    }
};

struct TLogbook
{
    QTemporaryDir Dir;
    QString Path = Dir.filePath(QStringLiteral("bench.db"));
    TPage TabPage, QuickPage;
    std::unique_ptr<View::ContactLog::TContactLogController> Tab = TabPage.Open(Path);
    std::unique_ptr<View::ContactLog::TContactLogController> Quick = QuickPage.Open(Path);
    Service::RemoteLog::TRemoteLogServer Server;
    int Reloads = 0;
    std::atomic<int> Stored{0}; // contacts of committed runs
    int InRun = 0;

    TLogbook()
    {
        Tab->SetOnContactsChanged([this] {
            ++Reloads;
            Quick->ReloadFromDatabase();
        });
        Server.SetOnQsoReceived([this](const Model::ContactLog::TContactRecord& AContact, const QString& ASource,
                                       const Model::RemoteLog::TRemoteLogConfig&) {
            Model::ContactLog::TContactRecord rec = AContact;
            bool duplicate = false;
            const bool kept = Tab->IngestExternalContact(rec, ASource, false, false,
                                                         Model::RigControl::TRigSnapshot::CreateDefault(),
                                                         duplicate) > 0;
            InRun += kept ? 1 : 0;
            return kept;
        });
        Server.SetOnQsoBatch([this](const std::function<void()>& ADeliver) {
            InRun = 0;
            const bool kept = Tab->RunIntakeBatch(ADeliver);
            if (kept)
                Stored += InRun;
            return kept;
        });
        Model::RemoteLog::TRemoteLogConfig c;
        c.WsjtxUdpPort = 0;
        c.EnableAdifPort = false;
        Server.SetConfig(c);
        QString msg;
        if (!Server.Start(msg))
            std::fprintf(stderr, "server: %s\n", qPrintable(msg));
    }
    std::uint16_t Port() const { return std::uint16_t(Server.BoundWsjtxUdpPort()); }
    // Rows, and rows whose callsign another row has too.
    std::pair<int, int> Rows() const
    {
        Storage::TDatabase db;
        db.Open(Path);
        Storage::TStatement q(db, "SELECT COUNT(*), COUNT(*) - COUNT(DISTINCT Callsign) FROM ContactLog;");
        q.Step();
        return {int(q.Int64(0)), int(q.Int64(1))};
    }
};

void Pump(const std::function<bool()>& ADone, std::chrono::milliseconds ATimeout)
{
    const auto end = TClock::now() + ATimeout;
    while (!ADone() && TClock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void PacedBurst(int ACount, int ARate)
{
    TLogbook log;
    TUdpSocket s;
    s.Bind(0);
    std::atomic<bool> sent{false};
    const auto start = TClock::now();
    std::thread sender([&] {
        for (int i = 0; i < ACount; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(i) * 1000000 / ARate));
            s.SendTo(QStringLiteral("127.0.0.1"), log.Port(), Datagram(i));
        }
        sent = true;
    });
    Pump([&] { return sent && log.Stored >= ACount; }, std::chrono::milliseconds(ACount * 1000 / ARate + 20000));
    sender.join();
    const double burstSeconds = std::chrono::duration<double>(TClock::now() - start).count();
    // One more after the burst: how long until it is stored.
    const auto after = TClock::now();
    s.SendTo(QStringLiteral("127.0.0.1"), log.Port(), Datagram(ACount));
    Pump([&] { return log.Stored >= ACount + 1; }, 10000ms);
    const double lastMs = std::chrono::duration<double, std::milli>(TClock::now() - after).count();
    Pump([] { return false; }, 300ms); // the last throttled refresh
    const auto [rows, twice] = log.Rows();
    const Model::RemoteLog::TRemoteLogServerStats st = log.Server.GetStats();
    std::printf("paced    %d contacts at %d/s: stored %d of %d, twice %d, kernel drops %lld, list reloads %d "
                "(%.1f/s), burst stored after %.2f s, the one after it stored in %.0f ms\n",
                ACount, ARate, rows, ACount + 1, twice, static_cast<long long>(st.KernelDrops), log.Reloads,
                log.Reloads / burstSeconds, burstSeconds, lastMs);
}

double WindowedRun(std::uint16_t APort, int ACount, std::atomic<int>& ADone)
{
    const auto start = TClock::now();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        TUdpSocket s;
        s.Bind(0);
        for (int i = 0; i < ACount; ++i) {
            while (i - ADone.load() >= kWindow)
                std::this_thread::yield();
            s.SendTo(QStringLiteral("127.0.0.1"), APort, Datagram(i));
        }
        sent = true;
    });
    auto idleSince = TClock::now();
    int last = 0;
    while (ADone.load() < ACount) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (const int now = ADone.load(); now != last) {
            last = now;
            idleSince = TClock::now();
        } else if (sent && TClock::now() - idleSince > 2s) {
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    sender.join();
    return double(ADone.load()) / seconds;
}

double BareRate(int ACount)
{
    TUdpSocket sock;
    sock.Bind(0);
    Platform::Socket::TWakeEvent wake;
    std::atomic<int> received{0};
    std::thread receiver([&] {
        QByteArray buf(Model::RemoteLog::kUdpDatagramLimit, '\0');
        for (;;) {
            if (sock.WaitReadable(200ms, &wake) == Platform::Socket::TWaitResult::wrWoken)
                return;
            QString addr;
            std::uint16_t port = 0;
            if (sock.ReceiveFrom(buf.data(), std::size_t(buf.size()), addr, port) > 0)
                ++received;
        }
    });
    const double rate = WindowedRun(sock.Port(), ACount, received);
    wake.Signal();
    receiver.join();
    return rate;
}

double StoreRate(int ACount)
{
    TLogbook log;
    return WindowedRun(log.Port(), ACount, log.Stored);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    PacedBurst(count, rate);
    const double bare = BareRate(count);
    const double ours = StoreRate(count);
    std::printf("windowed bare receive loop %.0f datagrams/s, server with store %.0f contacts/s, ratio %.3f\n", bare,
                ours, bare > 0 ? ours / bare : 0.0);
    return 0;
}
