#pragma once

// Real speech for the RADE tests, from espeak-ng converted by sox, and the 20 ms
// energy envelope that decoded speech is compared by.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace RadeTest {

// 16 kHz mono 16-bit speech of text (at most seconds long, padded with silence to
// it when pad is set); empty, with the reason, when espeak-ng or sox is missing.
inline std::vector<short> EspeakSpeech(const std::string& text, double seconds, bool pad, std::string* why,
                                       const char* voice = "en", int rate = 140)
{
    if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) {
        *why = "espeak-ng or sox is not installed";
        return {};
    }
    char dir[] = "/tmp/qh_rade_speech_XXXXXX";
    if (!mkdtemp(dir)) {
        *why = "no scratch folder";
        return {};
    }
    const std::string wav = std::string(dir) + "/s.wav", raw = std::string(dir) + "/s.raw";
    const std::string cmd = "espeak-ng -v " + std::string(voice) + " -s " + std::to_string(rate) + " -w '" + wav +
                            "' '" + text + "' && sox '" + wav + "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" +
                            raw + "'" + (pad ? " pad 0 " + std::to_string(seconds) : std::string()) + " trim 0 " +
                            std::to_string(seconds);
    std::vector<short> pcm;
    if (std::system(cmd.c_str()) != 0) {
        *why = "espeak-ng or sox failed";
    } else {
        std::ifstream in(raw, std::ios::binary);
        short s;
        while (in.read(reinterpret_cast<char*>(&s), sizeof s))
            pcm.push_back(s);
    }
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    rmdir(dir);
    return pcm;
}

// Energy per 20 ms (320 samples at 16 kHz), in dB.
inline std::vector<double> Envelope(const std::vector<float>& x)
{
    std::vector<double> e;
    for (std::size_t i = 0; i + 320 <= x.size(); i += 320) {
        double s = 0;
        for (std::size_t k = 0; k < 320; ++k)
            s += double(x[i + k]) * x[i + k];
        e.push_back(10 * std::log10(s / 320 + 1e-9));
    }
    return e;
}

// Correlation of a with b lag envelope steps later.
inline double Correlation(const std::vector<double>& a, const std::vector<double>& b, int lag)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const long j = long(i) + lag;
        if (j < 0 || j >= long(b.size()))
            continue;
        sa += a[i], sb += b[std::size_t(j)], saa += a[i] * a[i], sbb += b[std::size_t(j)] * b[std::size_t(j)];
        sab += a[i] * b[std::size_t(j)], ++n;
    }
    const double cov = sab / n - sa / n * sb / n;
    return cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
}

// The best correlation over lags from lo to hi; *best_lag receives its lag.
inline double BestCorrelation(const std::vector<double>& a, const std::vector<double>& b, int lo, int hi,
                              int* best_lag)
{
    double best = -2.0;
    for (int lag = lo; lag <= hi; ++lag) {
        const double r = Correlation(a, b, lag);
        if (r > best) {
            best = r;
            *best_lag = lag;
        }
    }
    return best;
}

} // namespace RadeTest
