// The voice keyer's WAV loader against sox on the same file in the same run: a
// 10-minute 48 kHz stereo 16-bit recording (written by sox) loaded as 16 kHz mono
// by LoadWavFileMono16k, and converted to 16 kHz mono by sox; the median wall
// time of five runs each, and their ratio. Goal: ratio (ours / sox) at most 1.0.
// Run: build/bench/bench_freedv_wav_load
#include "Model.FreeDVClips.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

bool Sox(const QStringList& AArgs)
{
    QProcess p;
    p.start(QStringLiteral("sox"), AArgs);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

template <typename F>
double MedianSeconds(F AWork, int ARuns)
{
    std::vector<double> t;
    for (int i = 0; i < ARuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        AWork();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/ten_minutes.wav");
    const QString out = dir.path() + QStringLiteral("/sox16k.wav");
    if (!Sox({QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
              QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), in, QStringLiteral("synth"), QStringLiteral("600"),
              QStringLiteral("sine"), QStringLiteral("300"), QStringLiteral("sine"), QStringLiteral("1100"), QStringLiteral("vol"),
              QStringLiteral("0.5")})) {
        std::fprintf(stderr, "sox could not write the recording (is sox installed?)\n");
        return 1;
    }
    std::size_t samples = 0;
    bool ok = true;
    const double ours = MedianSeconds(
        [&] {
            std::vector<std::int16_t> s;
            QString error;
            ok = ok && Model::FreeDVClips::LoadWavFileMono16k(in, s, error);
            samples = s.size();
        },
        5);
    const double sox = MedianSeconds(
        [&] {
            ok = ok && Sox({QStringLiteral("-R"), in, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                            QStringLiteral("1"), out});
        },
        5);
    if (!ok) {
        std::fprintf(stderr, "a load or a conversion failed\n");
        return 1;
    }
    std::printf("LoadWavFileMono16k: %.3f s (%zu samples)\nsox to 16 kHz mono: %.3f s\nratio ours/sox: %.3f (goal <= 1.0)\n",
                ours, samples, sox, ours / sox);
    return 0;
}
