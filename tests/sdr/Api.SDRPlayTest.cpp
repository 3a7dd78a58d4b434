// The SDRplay API binding against the stand-in libsdrplay_api.so and its variants:
// where the library is looked for, the incompatible library unloaded at once, the
// session's texts, error texts, and the model, LNA-state, bandwidth and gain
// tables.
#include "Api.SDRPlay.h"

#include "FakeSdrPlayScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace Api::SDRPlay;
using namespace SdrTest;

TEST(SdrPlayApiBinding, WhereTheLibraryIsFound)
{
    TFakeSdrPlay fake;
    QTemporaryDir empty;
    struct TCase
    {
        std::string Dir;
        bool Loads;
        // Empty where the text is not compared and only the load result counts.
        QString Message;
    } cases[] = {
        {kSdrPlayFullDir, true,
         QStringLiteral("SDRplay API loaded (%1/libsdrplay_api.so)").arg(QString::fromStdString(kSdrPlayFullDir))},
        {kSdrPlayNoUpdateDir, false, QStringLiteral("Incompatible libsdrplay_api.so (missing v3 entry points)")},
        {empty.path().toStdString(), false, QStringLiteral("libsdrplay_api.so not found (Install SDRplay RSP API v3.x)")},
        // The optional entry points may be missing.
        {kSdrPlayNoVersionDir, true, QString()},
        {kSdrPlayNoErrorTextDir, true, QString()},
        {kSdrPlayNoLockDir, true, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dir);
        TSdrPlayApiLibrary api(c.Dir);
        QString msg;
        EXPECT_EQ(api.TryLoad(msg), c.Loads);
        if (!c.Message.isEmpty()) {
            EXPECT_EQ(msg, c.Message);
        }
        EXPECT_EQ(api.IsDllLoaded(), c.Loads);
        // A rejected library leaves nothing bound to call through.
        if (!c.Loads) {
            // The path and the entry points are cleared together, so a null Open also marks a
            // rejected library.
            EXPECT_TRUE(api.LoadedPath().empty());
            EXPECT_EQ(api.Open, nullptr);
        }
        // A second call answers the same without a new search.
        QString again;
        EXPECT_EQ(api.TryLoad(again), c.Loads);
        if (c.Loads) {
            // Only the start is compared, because the path in brackets differs from case to case.
            EXPECT_TRUE(again.startsWith(QStringLiteral("SDRplay API loaded ("))) << again.toStdString();
        }
    }
}

TEST(SdrPlayApiBinding, TheProgramSearchesOnlyWhenBuiltTo)
{
    QString msg;
    // The build decides which half runs: with the search built in, a default-constructed binding
    // must find the copy; otherwise it must report the library as not found.
    if (SdrPlayApiSearchBuilt()) {
        // A copy beside the program is found by the library's own name.
        const QString copy = QString::fromStdString(Base::Library::ProgramDir()) + QStringLiteral("libsdrplay_api.so");
        // QFile::copy does not overwrite, so a copy left by an aborted run would make the next
        // line fail.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kSdrPlayFullDir) + QStringLiteral("/libsdrplay_api.so"), copy));
        {
            // Lives in its own block, so the binding is gone before the file it loaded is removed.
            TSdrPlayApiLibrary api;
            EXPECT_TRUE(api.TryLoad(msg));
            EXPECT_EQ(msg, QStringLiteral("SDRplay API loaded (") + copy + QLatin1Char(')'));
        }
        QFile::remove(copy);
        return;
    }
    TSdrPlayApiLibrary api;
    EXPECT_FALSE(api.TryLoad(msg));
    EXPECT_EQ(msg, QStringLiteral("libsdrplay_api.so not found (Install SDRplay RSP API v3.x)"));
    // Opening a session without a library fails with the load's own message.
    EXPECT_FALSE(api.EnsureSessionOpen(msg));
    EXPECT_EQ(msg, QStringLiteral("libsdrplay_api.so not found (Install SDRplay RSP API v3.x)"));
}

TEST(SdrPlayApiBinding, SessionOpensOnceAndClosesWithTheBinding)
{
    TFakeSdrPlay fake;
    {
        TSdrPlayApiLibrary api(kSdrPlayFullDir);
        // The text shows two decimals, rounded: 3.149 becomes v3.15.
        fake.SetVersion(3.149f);
        QString msg;
        ASSERT_TRUE(api.EnsureSessionOpen(msg));
        EXPECT_EQ(msg, QStringLiteral("SDRplay API v3.15 Connected"));
        EXPECT_TRUE(api.IsApiOpen());
        ASSERT_TRUE(api.EnsureSessionOpen(msg));
        EXPECT_EQ(msg, QStringLiteral("SDRplay API v3.15 Ready"));
        // The second EnsureSessionOpen adds no call; it only changes the text from Connected to
        // Ready.
        EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Open", "ApiVersion"}));
    }
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Open", "ApiVersion", "Close"}));

    // A version call that fails leaves the default, as does a library without one.
    fake.Reset();
    fake.SetError("ApiVersion", 1);
    TSdrPlayApiLibrary failing(kSdrPlayFullDir);
    QString msg;
    // A failed version query does not fail the session; the text falls back to 3.07.
    ASSERT_TRUE(failing.EnsureSessionOpen(msg));
    EXPECT_EQ(msg, QStringLiteral("SDRplay API v3.07 Connected"));
    TFakeSdrPlay noVersion(kSdrPlayNoVersionDir);
    TSdrPlayApiLibrary without(kSdrPlayNoVersionDir);
    ASSERT_TRUE(without.EnsureSessionOpen(msg));
    EXPECT_EQ(msg, QStringLiteral("SDRplay API v3.07 Connected"));
    EXPECT_FLOAT_EQ(without.DetectedApiVersion(), 3.07f);
}

TEST(SdrPlayApiBinding, OpenFailureAndErrorTexts)
{
    TFakeSdrPlay fake;
    fake.SetError("Open", 5);
    // The control characters at both ends and the trailing spaces must vanish from the message;
    // the name between them stays whole.
    fake.SetErrorText(5, "\x01 sdrplay_api_ServiceNotResponding\x7f  ");
    fake.SetErrorText(6, "\x02\x03 ");
    TSdrPlayApiLibrary api(kSdrPlayFullDir);
    QString msg;
    EXPECT_FALSE(api.EnsureSessionOpen(msg));
    EXPECT_EQ(msg, QStringLiteral("sdrplay_api_Open failed: sdrplay_api_ServiceNotResponding (check SDRplay API Service)"));
    EXPECT_FALSE(api.IsApiOpen());
    // Nothing printable, or no text at all: the number.
    EXPECT_EQ(api.ErrorToText(6), QStringLiteral("SDRplay Error 6"));
    EXPECT_EQ(api.ErrorToText(-3), QStringLiteral("SDRplay Error -3"));
    // A session that never opened is not closed.
    api.CloseSession();
    // The failed Open is recorded, but no Close follows it.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Open"}));

    TFakeSdrPlay noText(kSdrPlayNoErrorTextDir);
    noText.SetError("Open", 5);
    TSdrPlayApiLibrary plain(kSdrPlayNoErrorTextDir);
    EXPECT_FALSE(plain.EnsureSessionOpen(msg));
    EXPECT_EQ(msg, QStringLiteral("sdrplay_api_Open failed: SDRplay Error 5 (check SDRplay API Service)"));
}

TEST(SdrPlayApiTables, FixedTextModelsAndLnaStates)
{
    // Not terminated by a zero, so the length alone ends the text. The tab and the byte 0xC3 are
    // dropped, the leading space is trimmed and the inner one stays.
    const char raw[8] = {' ', 'A', '\t', 'B', char(0xC3), 'C', ' ', 'D'};
    EXPECT_EQ(AnsiFixedToText(raw, 8), QStringLiteral("ABC D"));
    EXPECT_EQ(AnsiFixedToText(raw, 6), QStringLiteral("ABC"));
    // The literal is split because "\034" would be read as one octal escape. The text ends at the
    // zero although the length covers five characters.
    EXPECT_EQ(AnsiFixedToText("12\0" "34", 5), QStringLiteral("12"));
    EXPECT_EQ(AnsiFixedToText(nullptr, 8), QString());

    // A limit frequency belongs to the band above it: the RSP2 has 9 states at 419999999 Hz and 6
    // at 420000000 Hz. An unlisted hardware number, such as 9 or 0, appears in the name and gets 9
    // states.
    struct TModel
    {
        int HwVer;
        const char* Name;
        std::int64_t Freq;
        int States;
    } models[] = {
        {1, "RSP1", 7100000, 4},          {2, "RSP2", 419999999, 9},     {2, "RSP2", 420000000, 6},
        {3, "RSPduo", 59999999, 7},       {3, "RSPduo", 60000000, 10},   {4, "RSPdx", 7100000, 19},
        {4, "RSPdx", 12000000, 20},       {4, "RSPdx", 60000000, 27},    {4, "RSPdx", 250000000, 21},
        {6, "RSP1B", 7100000, 7},         {7, "RSPdx-R2", 11999999, 19}, {255, "RSP1A", 100000000, 10},
        {9, "RSP (HW 9)", 7100000, 9},    {0, "RSP (HW 0)", 7100000, 9},
    };
    for (const TModel& m : models) {
        SCOPED_TRACE(m.HwVer);
        EXPECT_EQ(SdrPlayModelName(m.HwVer), QString::fromLatin1(m.Name));
        EXPECT_EQ(SdrPlayLnaStateCount(m.HwVer, m.Freq), m.States);
    }
}

TEST(SdrPlayApiTables, BandwidthByRateAndView)
{
    // The rate is looked at first: from 7500000 the answer is 8000, from 4500000 it is 5000,
    // whatever the view. Below that the view decides, with its limits included: 180000 gives 200,
    // 180001 gives 300, 560000 gives 600 and 560001 gives 1536.
    struct TCase
    {
        double Rate, View;
        int Khz;
    } cases[] = {
        {2000000, 500000, 600},  {8000000, 500000, 8000}, {7500000, 100000, 8000}, {7499999, 100000, 5000},
        {4500000, 100000, 5000}, {4499999, 180000, 200},  {2000000, 180001, 300},  {2000000, 280000, 300},
        {2000000, 560000, 600},  {2000000, 560001, 1536},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChooseSdrPlayBandwidthKhz(c.Rate, c.View), c.Khz) << c.Rate << " " << c.View;
}

TEST(SdrPlayApiTables, GainSettingsByPresetModelAndTransmit)
{
    // Presets: 0 Auto IF AGC, 1 DX Max Gain, 2 Balanced, 3 Contest Strong, 4 Local Atten.
    struct TCase
    {
        int HwVer;
        std::int64_t Freq;
        int Preset;
        // Transmit overrides the preset, even preset 0 with its AGC: the last LNA state, 59 dB and
        // AGC off.
        bool Tx;
        // The LNA state scales with the model's state count, rounded down: a third for presets 0
        // and 2, half for preset 3. The RSPdx has 19 states at 7.1 MHz, which gives 6 and 9; the
        // RSP1 has 4, which gives 1 and 2. States count from 0, so the last of 19 is 18.
        int Lna, Gr;
        bool Agc;
    } cases[] = {
        {4, 7100000, 2, false, 6, 40, false},  {4, 7100000, 3, false, 9, 46, false},
        {4, 7100000, 2, true, 18, 59, false},  {4, 7100000, 0, true, 18, 59, false},
        {4, 7100000, 1, false, 0, 32, false},  {4, 7100000, 4, false, 18, 55, false},
        {1, 7100000, 3, false, 2, 46, false},  {1, 7100000, 0, false, 1, 40, true},
        {1, 7100000, 2, false, 1, 40, false},  {9, 7100000, 3, false, 4, 46, false},
        {2, 500000000, 0, false, 2, 40, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.HwVer << " preset " << c.Preset << " tx " << c.Tx);
        const TSdrPlayGainSetting g = SdrPlayGainFor(c.HwVer, c.Freq, c.Preset, c.Tx);
        EXPECT_EQ(g.LnaState, c.Lna);
        EXPECT_EQ(g.GainReductionDb, c.Gr);
        EXPECT_EQ(g.Agc, c.Agc);
    }
}
