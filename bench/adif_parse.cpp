// ParseAdifText of a 10 MB export of 50,000 records, next to the npm ADIF reader
// adif-parser-ts parsing the same file in a Node.js process of the same run
// (installed into the build tree by scripts/setup). Reports both times and
// their ratio (ours / peer) as counters; the goal is a ratio of at most 0.25.
#include "Model.ContactLog.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace Model::ContactLog;

namespace {

// Synthetic contact records are turned into ADIF bytes once, and both parsers work from those same
// bytes. ParseAdifText is timed in-process on the decoded text, then the bytes go to a temporary
// file whose path is passed to a Node.js script. That script's printed time and record count
// become counters beside ours. When the peer cannot run or fails, the benchmark keeps our counters
// and carries a label in place of a ratio.
QByteArray MakeExport()
{
    QList<TContactRecord> records;
    const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 50000; ++i) {
        TContactRecord r;
        // Record 137 gives Q7ZZN: 137 % 10 is 7 and 13 letters after A is N. The calls repeat
        // every 260 records.
        r.Callsign = QStringLiteral("Q%1ZZ%2").arg(i % 10).arg(QChar('A' + (i / 10) % 26));
        r.ContactTimeUTC = t0.addSecs(i * 37);
        r.FrequencyKHz = 14074 + (i % 50);
        r.Band = QStringLiteral("20m");
        r.Mode = (i % 3) ? QStringLiteral("FT8") : QStringLiteral("FreeDV 700D");
        r.RstSent = QStringLiteral("-10");
        r.RstRcvd = QStringLiteral("-12");
        r.PowerWatts = QStringLiteral("100");
        r.OperatorName = QString::fromUtf8("Jürgen Example");
        r.GridSquare = QStringLiteral("FN31");
        r.Notes = QStringLiteral("73 tnx ") + QString(i % 20, QLatin1Char('x'));
        records.append(r);
    }
    return BuildAdifExport(records, t0);
}

void BM_ParseAdifText(benchmark::State& state)
{
    const QByteArray bytes = MakeExport();
    // Decoding from UTF-8 stays outside the timed loop, so our time covers parsing alone.
    const QString text = QString::fromUtf8(bytes);

    double oursMs = 1e300;
    qsizetype count = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QList<TContactRecord> r = ParseAdifText(text, QDateTime::currentDateTimeUtc());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Keeps the fastest iteration, which is least disturbed by other load; the huge start
        // value loses to any real time.
        oursMs = std::min(oursMs, ms);
        count = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["records"] = double(count);
    state.counters["bytes"] = double(bytes.size());
    state.counters["ours_ms"] = oursMs;

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString modules = QStringLiteral(QH_BUILD_DIR "/npm/node_modules");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.adi"));
    QFile f(path);
    if (node.isEmpty() || !QFileInfo::exists(modules + QStringLiteral("/adif-parser-ts")) || !f.open(QIODevice::WriteOnly)) {
        state.SetLabel("peer not available (run scripts/setup)");
        return;
    }
    f.write(bytes);
    // Closing flushes the buffered bytes, so the child process reads a complete file.
    f.close();
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets Node resolve the package from the build tree, although the script lives in the source
    // tree.
    env.insert(QStringLiteral("NODE_PATH"), modules);
    peer.setProcessEnvironment(env);
    peer.start(node, {QStringLiteral(QH_SOURCE_DIR "/bench/adif_parse_peer.js"), path});
    if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
        state.SetLabel("peer failed");
        return;
    }
    // The script's output is read as time, space, count. A missing field becomes 0, and a zero
    // time leaves the ratio out.
    const QStringList out = QString::fromUtf8(peer.readAllStandardOutput()).split(QLatin1Char(' '));
    const double peerMs = out.value(0).toDouble();
    state.counters["peer_ms"] = peerMs;
    state.counters["peer_records"] = out.value(1).trimmed().toDouble();
    if (peerMs > 0)
        state.counters["ratio"] = oursMs / peerMs;
}

} // namespace

BENCHMARK(BM_ParseAdifText)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
