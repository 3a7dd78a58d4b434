// The whole program, offscreen, connected to the fake transceiver on a
// pseudo-terminal the way an operator connects (port typed in, model picked,
// Connect clicked), polled every 50 ms and otherwise left alone: the CPU share of
// the program's threads (the fake's own threads left out) over a stretch of idle
// time, the main thread's share, and which widgets were painted how often.
// Goal: 3 % of one core or less.
//   bench_rig_idle_cost [seconds, default 60] [poll ms, default 50]
#include "BenchThreadCpu.h"
#include "Model.RigControl.Records.h"
#include "Service.RigControl.h"
#include "Support.AppDataDir.h"
#include "Support.FakeTrx.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

template <typename TPred> bool PumpUntil(TPred ADone, std::chrono::milliseconds ATimeout)
{
    const auto end = TClock::now() + ATimeout;
    while (!ADone()) {
        if (TClock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Paint events per widget, named by class and object name.
class TPaintCounter : public QObject
{
public:
    std::map<std::string, int> Counts;
    bool On = false;

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        if (On && AEvent->type() == QEvent::Paint) {
            const std::string name = std::string(AObject->metaObject()->className()) + " " +
                                     AObject->objectName().toStdString();
            ++Counts[name];
        }
        return false;
    }
};

std::uint64_t MainThreadCpuNs()
{
    std::ifstream sched("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat");
    std::uint64_t ns = 0;
    sched >> ns;
    return ns;
}

std::string LoadText()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int pollMs = argc > 2 ? std::max(50, std::atoi(argv[2])) : 50;

    Support::TAppDataDir dd;
    const std::set<int> before = Bench::ThreadIds();
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const QString pty = QString::fromStdString(fake.StartPty());
    const std::set<int> fakeThreads = Bench::NewThreads(before, Bench::ThreadIds());

    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-rig")};
    TMainForm form(std::move(options));
    form.resize(1600, 1000);
    form.show();
    Service::RigControl::TRigControlService* service = form.Rig().RigControlService();
    View::RigControl::TRigControlController* tab = form.Rig().RigControl();
    bool idle = false;
    service->WhenIdle([&] { idle = true; });
    PumpUntil([&] { return idle; }, std::chrono::seconds(20));
    auto* port = form.findChild<QComboBox*>(QStringLiteral("cmbRigPort"));
    auto* model = form.findChild<QComboBox*>(QStringLiteral("cmbRigModel"));
    auto* poll = form.findChild<QComboBox*>(QStringLiteral("cmbRigPollRate"));
    auto* connect = form.findChild<QPushButton*>(QStringLiteral("btnRigConnect"));
    if (!port || !model || !poll || !connect || pty.isEmpty()) {
        std::fprintf(stderr, "no rig tab controls or no pty\n");
        return 1;
    }
    port->lineEdit()->setText(pty);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(port->lineEdit(), &press);
    model->setCurrentIndex(model->findText(QStringLiteral("TS-590SG"), Qt::MatchFixedString));
    poll->setCurrentIndex(0); // the fastest the tab offers
    connect->click();
    if (!PumpUntil([&] { return tab->GetCurrentSnapshot().State == Model::RigControl::rcsConnected; },
                   std::chrono::seconds(20))) {
        std::fprintf(stderr, "the radio did not come online\n");
        return 1;
    }
    // Faster than the tab's fastest choice, as a stored engine setting may be.
    bool set = false;
    service->SetPollIntervalMs(pollMs, [&] { set = true; });
    PumpUntil([&] { return set; }, std::chrono::seconds(5));
    // Let the start settle (first snapshots, lists, the solar card's failed fetch).
    PumpUntil([] { return false; }, std::chrono::seconds(3));

    TPaintCounter painted;
    app.installEventFilter(&painted);
    painted.On = true;
    const std::uint64_t commands0 = fake.CommandCount();
    const Bench::TThreadCost c0 = Bench::ThreadCost(fakeThreads);
    const std::uint64_t main0 = MainThreadCpuNs();
    const auto t0 = TClock::now();
    // The program's own event loop, which sleeps while nothing is due (a pump
    // of processEvents would spin and be counted).
    {
        QEventLoop idleLoop;
        QTimer::singleShot(seconds * 1000, &idleLoop, &QEventLoop::quit);
        idleLoop.exec();
    }
    const double wall = std::chrono::duration<double>(TClock::now() - t0).count();
    const Bench::TThreadCost c1 = Bench::ThreadCost(fakeThreads);
    const std::uint64_t main1 = MainThreadCpuNs();
    painted.On = false;
    const double cpu = double(c1.CpuNs - c0.CpuNs) / 1e9;
    const double mainCpu = double(main1 - main0) / 1e9;
    std::printf("idle %.0f s at a %d ms poll (%llu commands at the radio): the program %.2f s CPU = %.1f %% of one "
                "core, main thread %.1f %%, %.0f wake-ups/s; load %s\n",
                wall, pollMs, static_cast<unsigned long long>(fake.CommandCount() - commands0), cpu,
                100.0 * cpu / wall, 100.0 * mainCpu / wall, double(c1.Wakeups - c0.Wakeups) / wall,
                LoadText().c_str());
    std::vector<std::pair<int, std::string>> top;
    int total = 0;
    for (const auto& [name, n] : painted.Counts) {
        top.emplace_back(n, name);
        total += n;
    }
    std::sort(top.rbegin(), top.rend());
    std::printf("paint events %d (%.1f/s); the most painted:\n", total, total / wall);
    for (std::size_t i = 0; i < top.size() && i < 15; ++i)
        std::printf("  %6d  %s\n", top[i].first, top[i].second.c_str());
    connect->click();
    PumpUntil([&] { return tab->GetCurrentSnapshot().State == Model::RigControl::rcsDisconnected; },
              std::chrono::seconds(10));
    return 0;
}
