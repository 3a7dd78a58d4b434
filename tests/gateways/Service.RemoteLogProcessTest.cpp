// An HTTP post is answered 200 only once its contact is stored: a helper
// process serving the remote log port on a real store is killed (SIGKILL) right
// after its last answer, and while posts are still in flight; every contact it
// acknowledged is in the file. It runs as its own process (fork and exec), so
// this test is left out of the thread-checker run with the other peer programs.
#include "Model.RemoteLog.h"
#include "Platform.Socket.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QDir>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Platform::Socket::TTcpSocket;
using Platform::Socket::TWaitResult;

namespace {

const QString kHelper = QStringLiteral(QH_REMOTELOG_HELPER);

// One POST of one JSON contact; true when the answer is the 200 of one contact.
bool PostContact(std::uint16_t APort, const QString& ACall)
{
    TTcpSocket c;
    if (!c.Connect(QStringLiteral("127.0.0.1"), APort, 2000ms))
        return false;
    const QByteArray body = QStringLiteral(R"({"call":"%1","band":"20m","mode":"FT8"})").arg(ACall).toUtf8();
    if (!c.SendAll("POST /api/qso HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                   body))
        return false;
    QByteArray reply;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        if (c.WaitReadable(50ms) != TWaitResult::wrReady)
            continue;
        char b[1024];
        const auto n = c.Receive(b, sizeof b);
        if (n <= 0)
            break;
        reply.append(b, n);
    }
    return reply == Model::RemoteLog::HttpLogReply(1);
}

std::uint16_t StartHelper(QProcess& AHelper, const QString& ADb)
{
    AHelper.start(kHelper, {ADb});
    if (!AHelper.waitForStarted(10000))
        return 0;
    QByteArray out;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!out.contains('\n') && std::chrono::steady_clock::now() < end) {
        AHelper.waitForReadyRead(100);
        out += AHelper.readAllStandardOutput();
    }
    return out.startsWith("port ") ? std::uint16_t(out.mid(5).trimmed().toUInt()) : 0;
}

} // namespace

TEST(RemoteLogPeerProgram, KilledAfterItsAnswersLosesNoAcknowledgedContact)
{
    Support::TTempDataDir data;
    QDir().mkpath(data.DataDir());
    const QString db = data.DatabasePath();
    QStringList acked;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess helper;
        const std::uint16_t port = StartHelper(helper, db);
        ASSERT_GT(port, 0) << helper.readAllStandardError().toStdString();
        // Four senders at once, so the helper stores bursts. Round 0 is killed
        // right after the last answer, round 1 while posts are still in flight.
        constexpr int kSenders = 4;
        constexpr int kEach = 75;
        std::mutex lock;
        std::atomic<int> answered{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < kSenders; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const QString call = QStringLiteral("Q%1X%2N%3").arg(round).arg(t).arg(i);
                    if (!PostContact(port, call))
                        continue;
                    std::lock_guard<std::mutex> g(lock);
                    acked << call;
                    ++answered;
                }
            });
        }
        if (round == 1) {
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (answered < 100 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            helper.kill(); // SIGKILL
        }
        for (std::thread& s : senders)
            s.join();
        if (round == 0) {
            helper.kill();
            EXPECT_EQ(answered, kSenders * kEach);
        }
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_GE(answered, round == 0 ? kSenders * kEach : 100);
    }
    const QStringList rows = Support::Sqlite3Lines(db, QStringLiteral("SELECT Callsign FROM ContactLog;"));
    const QSet<QString> stored(rows.begin(), rows.end());
    EXPECT_EQ(stored.size(), rows.size()) << "no contact stored twice";
    for (const QString& call : acked)
        EXPECT_TRUE(stored.contains(call)) << "answered 200 but not stored: " << call.toStdString();
}
