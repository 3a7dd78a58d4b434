// Remote contacts into the real program: Quillhaven started offscreen as a child
// process on a fresh data folder, its remote log server started at launch on a
// free UDP port, the logbook tab showing its grid and the rig tab's quick entry
// holding the other contact list.
//   1. A burst of unique WSJT-X QSO Logged datagrams at a fixed rate, then one
//      contact more: read from the program's own database file, how many are
//      stored, how many twice, how long the burst took to be stored and how long
//      the contact sent after it; the program's CPU over the burst.
//   2. The same number of datagrams sent as fast as a window of unstored ones
//      allows, into the program and into a bare loop on a thread of this process
//      that only receives them: datagrams per second and the ratio.
// Goals: all stored, none twice, the one after the burst stored within 2 s.
//   bench_remotelog_program [contacts, default 20000] [rate per second, default 2000]
#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTime>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QH_PROGRAM
#error "QH_PROGRAM names the program to start"
#endif

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using Platform::Socket::TUdpSocket;

QByteArray Datagram(int AIndex)
{
    return Model::RemoteLog::BuildWsjtxQsoLoggedPacket(
        QStringLiteral("WSJT-X"), QStringLiteral("Q%1X%2").arg(AIndex % 10).arg(AIndex), QStringLiteral("FN31"),
        14074000, QStringLiteral("FT8"), QStringLiteral("-05"), QStringLiteral("+02"), QString(), QString(),
        QString(), QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC).addSecs(AIndex * 200), QString(), QString(),
        QString());
}

std::uint16_t FreeUdpPort()
{
    TUdpSocket s;
    s.Bind(0);
    return s.Port();
}

bool Exec(sqlite3* ADb, const char* ASql)
{
    char* err = nullptr;
    if (sqlite3_exec(ADb, ASql, nullptr, nullptr, &err) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    sqlite3_free(err);
    return false;
}

// The settings the operator would have saved in the log server's window: start
// at launch, this port, no ADIF/HTTP port; and the start-up's solar and spot
// feeds pointed at a closed local port, so nothing reaches the real hosts.
bool SeedSettings(const std::string& ADbPath, std::uint16_t APort)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(ADbPath.c_str(), &db) != SQLITE_OK)
        return false;
    const std::string sql = "CREATE TABLE IF NOT EXISTS AppSettings (SettingKey TEXT PRIMARY KEY, SettingValue TEXT);"
                            "INSERT OR REPLACE INTO AppSettings VALUES ('rem_log_autostart','1'),"
                            "('rem_log_wsjtx_en','1'),('rem_log_adif_en','0'),"
                            "('solar_hamqsl_base_url','http://127.0.0.1:9/'),"
                            "('solar_noaa_base_url','http://127.0.0.1:9/'),"
                            "('spots_pota_base_url','http://127.0.0.1:9/'),"
                            "('spots_sota_base_url','http://127.0.0.1:9/'),"
                            "('spots_dxcluster_base_url','http://127.0.0.1:9/'),"
                            "('rem_log_wsjtx_port','" +
                            std::to_string(APort) + "');";
    const bool ok = Exec(db, sql.c_str());
    sqlite3_close(db);
    return ok;
}

// Reads the program's file as an outside reader of its WAL database.
class TReader
{
public:
    explicit TReader(std::string APath) : FPath(std::move(APath)) {}
    ~TReader()
    {
        sqlite3_finalize(FCount);
        sqlite3_close(FDb);
    }
    // Rows of the contact log and rows whose callsign another row has too; -1
    // while the table is not there yet.
    std::pair<int, int> Rows()
    {
        if (!FCount && !Prepare())
            return {-1, 0};
        sqlite3_reset(FCount);
        if (sqlite3_step(FCount) != SQLITE_ROW)
            return {-1, 0};
        return {sqlite3_column_int(FCount, 0), sqlite3_column_int(FCount, 1)};
    }
    int Count() { return Rows().first; }

private:
    bool Prepare()
    {
        if (!FDb && sqlite3_open_v2(FPath.c_str(), &FDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(FDb);
            FDb = nullptr;
            return false;
        }
        sqlite3_busy_timeout(FDb, 200);
        if (sqlite3_prepare_v2(FDb, "SELECT COUNT(*), COUNT(*) - COUNT(DISTINCT Callsign) FROM ContactLog;", -1,
                               &FCount, nullptr) != SQLITE_OK) {
            sqlite3_finalize(FCount);
            FCount = nullptr;
            return false;
        }
        return true;
    }
    std::string FPath;
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FCount = nullptr;
};

bool UdpPortBound(std::uint16_t APort)
{
    char want[16];
    std::snprintf(want, sizeof want, ":%04X ", unsigned(APort));
    std::ifstream f("/proc/net/udp");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string slot, local;
        in >> slot >> local;
        if ((local + " ").find(want) != std::string::npos)
            return true;
    }
    return false;
}

double ProcessCpuSeconds(pid_t APid)
{
    std::ifstream f("/proc/" + std::to_string(APid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

std::string LoadText()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct TProgram
{
    QTemporaryDir Dir;
    std::uint16_t Port = FreeUdpPort();
    std::string DbPath;
    std::string LogPath;
    pid_t Pid = -1;

    bool Start()
    {
        const QString data = Dir.filePath(QStringLiteral("data"));
        QDir().mkpath(data + QStringLiteral("/Quillhaven"));
        QDir().mkpath(Dir.filePath(QStringLiteral("config")));
        DbPath = (data + QStringLiteral("/Quillhaven/quillhaven.db")).toStdString();
        LogPath = Dir.filePath(QStringLiteral("program.log")).toStdString();
        if (!SeedSettings(DbPath, Port))
            return false;
        const std::string dataEnv = data.toStdString();
        const std::string configEnv = Dir.filePath(QStringLiteral("config")).toStdString();
        Pid = ::fork();
        if (Pid == 0) {
            ::unsetenv("APPDATA");
            ::setenv("XDG_DATA_HOME", dataEnv.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", configEnv.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Its log (and the sound libraries' chatter) to a file beside the data.
            const int log = ::open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            ::execl(QH_PROGRAM, QH_PROGRAM, "-nosplash", "-log", "-noupdatecheck", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        if (Pid < 0)
            return false;
        const auto end = TClock::now() + 60s;
        while (TClock::now() < end) {
            if (UdpPortBound(Port))
                return true;
            int status = 0;
            if (::waitpid(Pid, &status, WNOHANG) == Pid) {
                std::fprintf(stderr, "the program ended (status %d); its log: %s\n", status, LogPath.c_str());
                Pid = -1;
                Dir.setAutoRemove(false);
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::fprintf(stderr, "no log server on UDP %u after 60 s; the program's log: %s\n", unsigned(Port),
                     LogPath.c_str());
        Dir.setAutoRemove(false);
        return false;
    }
    ~TProgram()
    {
        if (Pid <= 0)
            return;
        // Ctrl+C closes the window as its close button does.
        ::kill(Pid, SIGINT);
        const auto end = TClock::now() + 20s;
        int status = 0;
        while (::waitpid(Pid, &status, WNOHANG) == 0) {
            if (TClock::now() > end) {
                std::fprintf(stderr, "the program did not close: killed\n");
                ::kill(Pid, SIGKILL);
                ::waitpid(Pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
};

// Waits until ADone or until the count has not moved for AStall.
template <typename TPred> void WaitFor(TReader& AReader, TPred ADone, std::chrono::milliseconds AStall,
                                       std::chrono::milliseconds AStep = 20ms)
{
    int last = -2;
    auto since = TClock::now();
    for (;;) {
        const int n = AReader.Count();
        if (ADone(n))
            return;
        if (n != last) {
            last = n;
            since = TClock::now();
        } else if (TClock::now() - since > AStall) {
            return;
        }
        std::this_thread::sleep_for(AStep);
    }
}

bool PacedBurst(int ACount, int ARate)
{
    TProgram program;
    if (!program.Start()) {
        std::fprintf(stderr, "the program did not start its log server\n");
        return false;
    }
    TReader reader(program.DbPath);
    std::printf("program up (pid %d), log server on UDP %u; load %s\n", int(program.Pid), unsigned(program.Port),
                LoadText().c_str());
    std::fflush(stdout);
    TUdpSocket s;
    s.Bind(0);
    const double cpu0 = ProcessCpuSeconds(program.Pid);
    const auto start = TClock::now();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (int i = 0; i < ACount; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(i) * 1000000 / ARate));
            s.SendTo(QStringLiteral("127.0.0.1"), program.Port, Datagram(i));
        }
        sent = true;
    });
    WaitFor(reader, [&](int AN) { return sent && AN >= ACount; }, 10s);
    sender.join();
    const double burstSeconds = std::chrono::duration<double>(TClock::now() - start).count();
    const double cpu = ProcessCpuSeconds(program.Pid) - cpu0;
    const int afterBurst = reader.Count();
    const auto after = TClock::now();
    s.SendTo(QStringLiteral("127.0.0.1"), program.Port, Datagram(ACount));
    WaitFor(reader, [&](int AN) { return AN >= afterBurst + 1; }, 10s, 2ms);
    const double lastMs = std::chrono::duration<double, std::milli>(TClock::now() - after).count();
    const auto [rows, twice] = reader.Rows();
    std::printf("paced    %d contacts at %d/s: stored %d of %d, twice %d, burst stored after %.2f s, the one after "
                "it stored in %.0f ms; program CPU over the burst %.2f s (%.0f %% of one core); load %s\n",
                ACount, ARate, rows, ACount + 1, twice, burstSeconds, lastMs, cpu, 100.0 * cpu / burstSeconds,
                LoadText().c_str());
    return true;
}

// Sends ACount datagrams keeping at most AWindow of them not yet counted by
// ADone; returns counted datagrams per second.
template <typename TDone> double WindowedRun(std::uint16_t APort, int ACount, int AWindow, TDone ADone)
{
    TUdpSocket s;
    s.Bind(0);
    std::vector<QByteArray> grams;
    grams.reserve(std::size_t(ACount));
    for (int i = 0; i < ACount; ++i)
        grams.push_back(Datagram(1000000 + i));
    const auto start = TClock::now();
    int next = 0;
    int done = 0;
    auto since = TClock::now();
    while (done < ACount) {
        const int now = ADone();
        if (now != done) {
            done = now;
            since = TClock::now();
        } else if (next == ACount && TClock::now() - since > 5s) {
            break;
        }
        while (next < ACount && next - done < AWindow)
            s.SendTo(QStringLiteral("127.0.0.1"), APort, grams[std::size_t(next++)]);
        std::this_thread::yield();
    }
    return double(done) / std::chrono::duration<double>(TClock::now() - start).count();
}

double BareRate(int ACount, int AWindow)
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
    const double rate = WindowedRun(sock.Port(), ACount, AWindow, [&] { return received.load(); });
    wake.Signal();
    receiver.join();
    return rate;
}

double ProgramRate(int ACount, int AWindow)
{
    TProgram program;
    if (!program.Start())
        return 0;
    TReader reader(program.DbPath);
    WaitFor(reader, [](int AN) { return AN >= 0; }, 30s);
    const int base = std::max(0, reader.Count());
    return WindowedRun(program.Port, ACount, AWindow, [&] {
        std::this_thread::sleep_for(2ms); // the file is read, not a counter
        return std::max(0, reader.Count() - base);
    });
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    // Within what a socket's default receive buffer holds, so the bare loop
    // loses none either.
    constexpr int kWindow = 128;
    if (!PacedBurst(count, rate))
        return 1;
    const double bare = BareRate(count, kWindow);
    const double ours = ProgramRate(count, kWindow);
    std::printf("windowed (%d unstored at most): bare receive loop %.0f datagrams/s, the program %.0f contacts/s, "
                "ratio %.3f; load %s\n",
                kWindow, bare, ours, bare > 0 ? ours / bare : 0.0, LoadText().c_str());
    return 0;
}
