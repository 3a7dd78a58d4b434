// The CW decoder's copy of what operators meet, keyed by an independent
// generator: ebook2cw keys each text (pitch 500-900 Hz, the decoder tuned up to
// 120 Hz away, inside the AFC's reach), sox makes white noise whose RMS is
// measured, not assumed, and the noise is scaled to an SNR in 2500 Hz and checked
// again in the lead-in silence of each mixed file. Every text is a transmission
// of its own after 2 s of noise, copied by a fresh decoder.
//
// Tables: character error rate (edit distance over the characters sent, prosigns
// one character each, word spaces counted) for QSO-length texts (60-80
// characters, at least 400 per cell) by speed 15-40 WPM and Farnsworth 12/20,
// and for long texts at a few SNRs; the decoder's real-time factor on one core.
// Goals: <= 2 % at 0 dB for every speed; <= 5 % at -5 dB for 15-30 WPM.
//
//   bench_cw_decoder_cer [--texts N]      QSO texts per cell (at least 6 and 400 characters)
//   QH_CW_SNR=<dB> / QH_CW_WPM=<n> run one column or row; QH_CW_SHOW=1 prints
//   what was sent and copied.
#include "Model.CwDsp.h"
#include "Support.PeerTools.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace Model::CwDsp;

constexpr double KLeadSeconds = 2.0;
constexpr double KTailSeconds = 1.0;

class TCollect : public IDecoderSink
{
public:
    QString Text;
    void DecodedText(std::string_view AText) override { Text += QString::fromUtf8(AText.data(), qsizetype(AText.size())); }
    void SpectrumRow(const std::vector<float>&, const TCwSignalLevels&) override {}
};

using Support::PeerTools::EditDistance;
using Support::PeerTools::ReadWav;
using Support::PeerTools::SoxStat;

// ebook2cw and sox on a long text may take a while.
bool Run(const QString& AProgram, const QStringList& AArgs, const QString& AFolder, QString* AStdErr = nullptr,
         const QByteArray& AInput = QByteArray())
{
    return Support::PeerTools::RunTool(AProgram, AArgs, AFolder, AStdErr, AInput, 120000);
}

// ---- texts

QString Pick(std::mt19937& AGen, std::initializer_list<const char*> AList)
{
    std::uniform_int_distribution<std::size_t> d(0, AList.size() - 1);
    return QString::fromLatin1(*(AList.begin() + d(AGen)));
}

QString Callsign(std::mt19937& AGen)
{
    static const char KLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uniform_int_distribution<int> letter(0, 25), digit(0, 9), shape(0, 3), suffix(1, 3);
    QString c;
    const int s = shape(AGen);
    c += QChar(KLetters[letter(AGen)]);
    if (s >= 1)
        c += QChar(KLetters[letter(AGen)]);
    if (s == 3)
        c = QChar(u'0' + digit(AGen)) + c;
    c += QChar(u'0' + digit(AGen));
    for (int n = suffix(AGen); n > 0; --n)
        c += QChar(KLetters[letter(AGen)]);
    return c;
}

// One over of a QSO: calls, reports, names, prosigns; 60-80 characters.
QString QsoText(std::mt19937& AGen)
{
    for (;;) {
        const QString me = Callsign(AGen), you = Callsign(AGen);
        const QString rst = Pick(AGen, {"599", "579", "5NN", "449", "559", "339"});
        const QString name = Pick(AGen, {"OTIS", "ANNA", "BERT", "KARL", "JOHN", "MIKE", "EVA", "TOM"});
        const QString qth = Pick(AGen, {"HARBROOK", "LINDEN", "OAKVALE", "RIVERTON", "ASHFORD", "MILLPORT"});
        QString t;
        std::uniform_int_distribution<int> form(0, 4);
        switch (form(AGen)) {
        case 0:
            t = QStringLiteral("CQ CQ CQ DE %1 %1 %1 PSE K <AR> %2 DE %1 K").arg(me, you);
            break;
        case 1:
            t = QStringLiteral("%1 DE %2 GM UR RST %3 %3 <BT> NAME %4 %4 <BT> HW? <KN>").arg(you, me, rst, name);
            break;
        case 2:
            t = QStringLiteral("R R %1 DE %2 TNX FER RPRT QTH %3 <BT> RIG 100W <AR> %1 DE %2 <KN>")
                    .arg(you, me, qth);
            break;
        case 3:
            t = QStringLiteral("%1 DE %2 TU %3 FER QSO 73 ES GL <SK> %1 DE %2 E E").arg(you, me, name);
            break;
        default:
            t = QStringLiteral("%1 %2 UR %3 %3 QTH %4 NR 047 <BT> %5 DE %2 <KN>").arg(you, me, rst, qth, you);
            break;
        }
        static const QRegularExpression prosign(QStringLiteral("<[A-Z]+>"));
        const qsizetype len = QString(t).replace(prosign, QStringLiteral("#")).size();
        if (len >= 60 && len <= 80)
            return t;
    }
}

// A long rag-chew text of at least AChars characters.
QString LongText(std::mt19937& AGen, int AChars)
{
    QString t;
    while (t.size() < AChars) {
        if (!t.isEmpty())
            t += u' ';
        t += QsoText(AGen);
        t += QStringLiteral(" WX HR ") + Pick(AGen, {"SUNNY", "RAIN", "CLOUDY", "COLD"}) +
             QStringLiteral(" ES TEMP ") + QString::number(std::uniform_int_distribution<int>(5, 30)(AGen)) +
             QStringLiteral("C");
    }
    return t;
}

// Prosigns as single characters, as the decoder prints them; word spaces single.
QString Canonical(QString AText)
{
    AText = AText.simplified();
    AText.replace(QStringLiteral("<BT>"), QStringLiteral("="));
    int n = 0;
    for (const char* p : {"<AR>", "<SK>", "<KN>", "<BK>", "<AS>", "<HH>", "<VE>", "<KA>", "<SOS>"})
        AText.replace(QLatin1String(p), QString(QChar(0xE000 + n++)));
    return AText;
}

// ---- signals

struct TClean
{
    QString Text;
    int PitchHz = 650;
    int TunedHz = 650;
    std::vector<std::int16_t> Pcm; // lead-in silence, keyed text, tail
    double ToneMeanSquare = 0;     // key-down power, measured in the file
};

class TGenerator
{
public:
    bool Ok = false;

    TGenerator()
    {
        FEbook = QStandardPaths::findExecutable(QStringLiteral("ebook2cw"));
        FSox = QStandardPaths::findExecutable(QStringLiteral("sox"));
        if (FEbook.isEmpty() || FSox.isEmpty() || !FDir.isValid())
            return;
        // One long stretch of sox's white noise (fixed seed); its RMS as sox reports it.
        if (!Run(FSox, {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", "noise.wav", "synth", "900", "whitenoise",
                        "vol", "0.5"},
                 FDir.path()))
            return;
        QString stat;
        if (!Run(FSox, {"noise.wav", "-n", "stat"}, FDir.path(), &stat))
            return;
        FNoise = ReadWav(FDir.filePath(QStringLiteral("noise.wav")));
        FNoiseRms = SoxStat(stat, "RMS     amplitude") * 32768.0;
        Ok = FNoise.size() > 16000 && FNoiseRms > 0;
        if (Ok)
            std::printf("sox whitenoise vol 0.5: RMS %.4f of full scale (%.3f x vol)\n", FNoiseRms / 32768.0,
                        FNoiseRms / 32768.0 / 0.5);
    }

    TClean Keyed(const QString& AText, int AWpm, int AFarnsworth, int APitchHz)
    {
        TClean c;
        c.Text = AText;
        c.PitchHz = APitchHz;
        const QString name = QStringLiteral("t%1").arg(FCount++);
        QStringList args{"-p", "-c", "NEVERSPLIT", "-w", QString::number(AWpm), "-f", QString::number(APitchHz),
                         "-s", "16000", "-O", "-o", name};
        if (AFarnsworth > 0)
            args << "-e" << QString::number(AFarnsworth);
        if (!Run(FEbook, args, FDir.path(), nullptr, AText.toLatin1() + "\n"))
            return c;
        const QString ogg = name + QStringLiteral("0000.ogg");
        const QString wav = name + QStringLiteral(".wav");
        if (!Run(FSox, {ogg, "-b", "16", "-c", "1", "-r", "16000", wav, "pad", QString::number(KLeadSeconds), QString::number(KTailSeconds)},
                 FDir.path()))
            return c;
        c.Pcm = ReadWav(FDir.filePath(wav));
        QFile::remove(FDir.filePath(ogg));
        QFile::remove(FDir.filePath(wav));
        // Key-down power: the mean square over the samples of 2 ms windows whose
        // peak is near the tone's peak.
        int peak = 1;
        for (std::int16_t s : c.Pcm)
            peak = std::max(peak, std::abs(int(s)));
        // Room for the noise at the lowest SNR without clipping.
        for (std::int16_t& s : c.Pcm)
            s = std::int16_t(std::lround(s * 2000.0 / peak));
        peak = 1;
        for (std::int16_t s : c.Pcm)
            peak = std::max(peak, std::abs(int(s)));
        double sum = 0;
        std::size_t n = 0;
        const std::size_t w = 32;
        for (std::size_t at = 0; at + w <= c.Pcm.size(); at += w) {
            int m = 0;
            double sq = 0;
            for (std::size_t i = at; i < at + w; ++i) {
                m = std::max(m, std::abs(int(c.Pcm[i])));
                sq += double(c.Pcm[i]) * c.Pcm[i];
            }
            if (m >= 0.95 * peak) {
                sum += sq;
                n += w;
            }
        }
        c.ToneMeanSquare = n ? sum / double(n) : 0;
        return c;
    }

    // The keyed text with noise for ASnrDb in 2500 Hz; AMeasuredSnr is the SNR
    // with the noise as measured in the mixed file's lead-in.
    std::vector<std::int16_t> Noisy(const TClean& AClean, double ASnrDb, std::size_t ANoiseAt, double& AMeasuredSnr)
    {
        const double noiseIn2500 = AClean.ToneMeanSquare / std::pow(10.0, ASnrDb / 10);
        const double wantRms = std::sqrt(noiseIn2500 * 8000.0 / 2500.0);
        const double gain = wantRms / FNoiseRms;
        std::vector<std::int16_t> out(AClean.Pcm.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double v = AClean.Pcm[i] + gain * FNoise[(ANoiseAt + i) % FNoise.size()];
            out[i] = std::int16_t(std::clamp(std::lround(v), -32767L, 32767L));
        }
        const std::size_t lead = std::size_t(KLeadSeconds * KSampleRate * 0.9);
        double sq = 0;
        for (std::size_t i = 0; i < lead; ++i)
            sq += double(out[i]) * out[i];
        AMeasuredSnr = 10 * std::log10(AClean.ToneMeanSquare / (sq / double(lead) * 2500.0 / 8000.0));
        return out;
    }

private:
    QTemporaryDir FDir;
    QString FEbook, FSox;
    std::vector<std::int16_t> FNoise;
    double FNoiseRms = 0;
    int FCount = 0;
};

struct TCell
{
    int Errors = 0;
    int Chars = 0;
    double SnrSum = 0;
    int Files = 0;
    double Cer() const { return Chars ? 100.0 * Errors / Chars : 0; }
};

double GDecodeSeconds = 0;
double GAudioSeconds = 0;

QString Decode(const std::vector<std::int16_t>& APcm, int ATunedHz)
{
    TCwDecoderKernel kernel;
    TCwDecoderSettings s;
    s.TargetPitchHz = ATunedHz;
    kernel.ApplySettings(s);
    kernel.ResetState();
    TCollect sink;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < APcm.size(); at += KAudioBlock)
        kernel.Ingest(APcm.data() + at, int(std::min<std::size_t>(KAudioBlock, APcm.size() - at)), sink);
    sink.Text += QString::fromStdString(kernel.FlushPendingCharacter());
    GDecodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    GAudioSeconds += double(APcm.size()) / KSampleRate;
    return sink.Text;
}

void Score(TGenerator& AGen, const std::vector<TClean>& AClean, double ASnrDb, bool AShow, TCell& ACell)
{
    for (std::size_t i = 0; i < AClean.size(); ++i) {
        const TClean& c = AClean[i];
        if (c.Pcm.empty())
            continue;
        double measured = 0;
        const std::size_t noiseAt = std::size_t(i * 977 + std::size_t(ASnrDb * 10 + 100) * 7919) * 101;
        const std::vector<std::int16_t> pcm = AGen.Noisy(c, ASnrDb, noiseAt, measured);
        const QString want = Canonical(c.Text);
        const QString got = Canonical(Decode(pcm, c.TunedHz));
        ACell.Errors += EditDistance(want, got);
        ACell.Chars += int(want.size());
        ACell.SnrSum += measured;
        ++ACell.Files;
        if (AShow)
            std::printf("    %+.0f dB %d Hz (tuned %d)\n      sent %s\n      got  %s\n", ASnrDb, c.PitchHz, c.TunedHz,
                        qPrintable(c.Text.simplified()), qPrintable(got));
    }
}

} // namespace

int main(int argc, char** argv)
{
    int texts = 6;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--texts") == 0)
            texts = std::max(1, std::atoi(argv[i + 1]));
    std::vector<double> snrs{10, 5, 0, -3, -5, -8};
    if (const char* one = std::getenv("QH_CW_SNR"))
        snrs = {std::atof(one)};
    struct TRow
    {
        int Wpm, Farnsworth;
    };
    std::vector<TRow> rows{{15, 0}, {20, 0}, {25, 0}, {30, 0}, {35, 0}, {40, 0}, {20, 12}};
    if (const char* one = std::getenv("QH_CW_WPM"))
        rows = {{std::atoi(one), 0}};
    const bool show = std::getenv("QH_CW_SHOW") != nullptr;

    TGenerator gen;
    if (!gen.Ok) {
        std::printf("ebook2cw and sox are needed\n");
        return 1;
    }
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> pitch(500, 900), offset(-120, 120);
    std::printf("CW decoder, ebook2cw signals, at least %d QSO texts and 400 characters per cell, SNR in 2500 Hz; CER %%\n", texts);
    std::printf("%-8s", "WPM");
    for (double s : snrs)
        std::printf(" | %+4.0f dB", s);
    std::printf(" | chars/cell\n");
    bool goal0 = true, goal5 = true;
    std::map<double, double> measured;
    std::map<double, int> measuredFiles;
    for (const TRow& r : rows) {
        // Each row its own texts, so one row alone copies the same.
        rng.seed(std::uint32_t(20240611 + r.Wpm * 100 + r.Farnsworth));
        std::vector<TClean> clean;
        int cellChars = 0;
        for (int t = 0; t < texts || cellChars < 400; ++t) {
            const int p = pitch(rng);
            TClean c = gen.Keyed(QsoText(rng), r.Wpm, r.Farnsworth, p);
            c.TunedHz = p + offset(rng);
            cellChars += int(Canonical(c.Text).size());
            clean.push_back(std::move(c));
        }
        const QString label =
            r.Farnsworth ? QStringLiteral("%1/%2").arg(r.Farnsworth).arg(r.Wpm) : QString::number(r.Wpm);
        std::printf("%-8s", qPrintable(label));
        int chars = 0;
        for (double s : snrs) {
            TCell cell;
            Score(gen, clean, s, show, cell);
            std::printf(" | %6.2f", cell.Cer());
            std::fflush(stdout);
            chars = cell.Chars;
            measured[s] += cell.SnrSum;
            measuredFiles[s] += cell.Files;
            if (s == 0 && r.Farnsworth == 0 && cell.Cer() > 2.0)
                goal0 = false;
            if (s == -5 && r.Farnsworth == 0 && r.Wpm <= 30 && cell.Cer() > 5.0)
                goal5 = false;
        }
        std::printf(" | %d\n", chars);
    }
    std::printf("%-8s", "SNR meas");
    for (double s : snrs)
        std::printf(" | %+6.2f", measured[s] / std::max(1, measuredFiles[s]));
    std::printf("  (noise measured in each mixed file's lead-in)\n");

    if (!std::getenv("QH_CW_WPM")) {
        std::printf("\nLong texts (one of about 450 characters per cell); CER %%\n%-8s", "WPM");
        const std::vector<double> longSnrs{0, -5};
        for (double s : longSnrs)
            std::printf(" | %+4.0f dB", s);
        std::printf("\n");
        for (int wpm : {15, 25, 35}) {
            const int p = pitch(rng);
            TClean c = gen.Keyed(LongText(rng, 450), wpm, 0, p);
            c.TunedHz = p + offset(rng);
            std::printf("%-8d", wpm);
            for (double s : longSnrs) {
                TCell cell;
                Score(gen, {c}, s, show, cell);
                std::printf(" | %6.2f", cell.Cer());
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }
    std::printf("\nreal-time factor (one core): %.5f\n", GDecodeSeconds / std::max(1e-9, GAudioSeconds));
    std::printf("goal <= 2 %% at 0 dB, 15-40 WPM: %s\n", goal0 ? "met" : "NOT met");
    std::printf("goal <= 5 %% at -5 dB, 15-30 WPM: %s\n", goal5 ? "met" : "NOT met");
    return 0;
}
