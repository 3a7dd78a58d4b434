#include "Api.FreeDV.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

using namespace Api::FreeDV;
namespace fs = std::filesystem;

namespace {

const std::string kFakeCodec2Full = QH_FAKE_CODEC2_FULL_DIR;
const std::string kFakeCodec2NoRaw = QH_FAKE_CODEC2_NORAW_DIR;
const std::string kFakeCodec2NoStats = QH_FAKE_CODEC2_NOSTATS_DIR;
const std::string kFakeCodec2NoMax = QH_FAKE_CODEC2_NOMAX_DIR;
const std::string kFakeRadeFull = QH_FAKE_RADE_FULL_DIR;
const std::string kFakeRadeNoCallsign = QH_FAKE_RADE_NOCALLSIGN_DIR;
const std::string kFakeRadeNoReset = QH_FAKE_RADE_NORESET_DIR;

// Folders of one test: the library copies it places, and an empty program folder
// unless a test gives the program folder a copy of its own.
class CodecBindings : public ::testing::Test
{
protected:
    // Calling this again with the same name returns the same path and leaves the contents alone.
    // Tests rely on that when they fill Dir("c") first and hand Dir("c") to a binding later.
    std::string Dir(const std::string& AName)
    {
        const fs::path p = fs::path(FRoot.path().toStdString()) / AName;
        fs::create_directories(p);
        return p.string();
    }
    // Copies AFileName from AFromDir into AToDir; returns the copy's path.
    static std::string Place(const std::string& AFromDir, const std::string& AToDir, const std::string& AFileName)
    {
        const fs::path to = fs::path(AToDir) / AFileName;
        // The file name stays unchanged because the bindings search by name. Overwriting lets one
        // build replace another in the same folder, and a failed copy throws, so a test cannot
        // carry on without its library.
        fs::copy_file(fs::path(AFromDir) / AFileName, to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    static std::string PlaceCodec2(const std::string& AFromDir, const std::string& AToDir)
    {
        return Place(AFromDir, AToDir, kCodec2FileName);
    }
    static std::string PlaceRade(const std::string& AFromDir, const std::string& AToDir)
    {
        return Place(AFromDir, AToDir, kRadeFileName);
    }
    // Which build of the stand-in codec2 a binding loaded.
    static std::string Variant(const std::string& APath)
    {
        // Opens the file separately from the binding under test and asks it for its build name.
        // The result is empty if the file does not open or has no such symbol.
        Base::Library::TSharedLibrary lib;
        if (!lib.Open({APath}))
            return {};
        auto* fn = reinterpret_cast<const char* (*)()>(lib.Symbol("fakecodec2_variant"));
        // The returned characters are copied into the string while lib is still in scope, so the
        // result does not depend on the library staying mapped.
        return fn ? fn() : std::string();
    }

    // GoogleTest builds a new fixture object for every test, so each one starts with an empty
    // tree, which is deleted with the fixture.
    QTemporaryDir FRoot;
};

} // namespace

// Slots keep their position even when unused: an empty string marks a place with nothing to
// search. The custom folder is trimmed, so " \t" counts as none. For program "/p" the parent is
// the root, giving "/libx.so", and the root has no parent, so the next slot is empty. The bare
// name comes last and leaves the search to the system's loader.
TEST(CodecSearchPaths, EightPlacesInOrderWithoutVendorFoldersOrTheWorkingFolder)
{
    struct Case
    {
        std::string Custom, Program;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {"  /opt/codecs/ ", "/a/b/c/",
         {"/opt/codecs/libx.so", "/a/b/c/libx.so", "", "/a/b/libx.so", "/a/libx.so", "", "", "libx.so"}},
        {"", "/a/b", {"", "/a/b/libx.so", "", "/a/libx.so", "/libx.so", "", "", "libx.so"}},
        {" \t", "/p", {"", "/p/libx.so", "", "/libx.so", "", "", "", "libx.so"}},
        {"", "", {"", "", "", "", "", "", "", "libx.so"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildLibrarySearchPaths("libx.so", c.Custom, c.Program), c.Expected) << c.Program;
}

// Each block builds a new binding, because one that has loaded does not search again. The folders
// change between blocks, so the loaded path shows which place won.
TEST_F(CodecBindings, TheCustomFolderIsSearchedFirstThenTheProgramFolderAndTheTwoAboveIt)
{
    const std::string custom = Dir("custom");
    const std::string program = Dir("a/b/c");
    const std::string inCustom = PlaceCodec2(kFakeCodec2Full, custom);

    std::string msg;
    {
        TCodec2ApiLibrary lib(custom, program);
        ASSERT_TRUE(lib.TryLoad(msg)) << msg;
        EXPECT_EQ(msg, "Codec2 FreeDV API loaded (" + inCustom + ")");
        EXPECT_EQ(lib.LoadedPath(), inCustom);
        EXPECT_EQ(lib.CustomSearchDir(), custom);
    }
    // The program folder holds another build: the custom folder still wins.
    const std::string inProgram = PlaceCodec2(kFakeCodec2NoRaw, program);
    {
        TCodec2ApiLibrary lib(custom, program);
        ASSERT_TRUE(lib.TryLoad(msg)) << msg;
        EXPECT_EQ(lib.LoadedPath(), inCustom);
        // The build in the program folder lacks the raw-data names, so this also shows that the
        // custom folder's build is the one that was bound.
        EXPECT_TRUE(lib.HasRawDataSupport());
    }
    // Without a custom folder the program folder's copy loads; without the
    // raw-data names it is still a voice codec.
    {
        TCodec2ApiLibrary lib({}, program);
        ASSERT_TRUE(lib.TryLoad(msg)) << msg;
        EXPECT_EQ(lib.LoadedPath(), inProgram);
        EXPECT_EQ(Variant(inProgram), "noraw");
        EXPECT_TRUE(lib.IsLoaded());
        EXPECT_FALSE(lib.HasRawDataSupport());
        EXPECT_NE(lib.Open, nullptr);
        // An optional entry point that is absent stays null, so callers have to ask
        // HasRawDataSupport before using it.
        EXPECT_EQ(lib.RawDataTx, nullptr);
    }
    // Only the grandparent holds one.
    fs::remove(inProgram);
    // The program folder is a/b/c, so "a" lies two levels above it, the furthest folder the search
    // climbs to.
    const std::string inGrandparent = PlaceCodec2(kFakeCodec2Full, Dir("a"));
    {
        TCodec2ApiLibrary lib({}, program);
        ASSERT_TRUE(lib.TryLoad(msg)) << msg;
        EXPECT_EQ(lib.LoadedPath(), inGrandparent);
    }
}

// The file is found and opened here, yet loading fails because a required name is missing. The
// message says "Incompatible" rather than "not found", and the pointers read back as null, so a
// refused library leaves nothing callable behind.
TEST_F(CodecBindings, ALibraryWithoutARequiredEntryPointIsUnloadedAgain)
{
    std::string msg;
    PlaceCodec2(kFakeCodec2NoStats, Dir("c"));
    TCodec2ApiLibrary codec2(Dir("c"), Dir("p"));
    EXPECT_FALSE(codec2.TryLoad(msg));
    EXPECT_EQ(msg, "Incompatible libcodec2.so.1.2 (missing required FreeDV API symbols).");
    EXPECT_FALSE(codec2.IsLoaded());
    EXPECT_EQ(codec2.LoadedPath(), "");
    EXPECT_EQ(codec2.Open, nullptr);
    EXPECT_EQ(codec2.GetVersion, nullptr);

    PlaceRade(kFakeRadeNoCallsign, Dir("r"));
    TRadeApiLibrary rade(Dir("r"), Dir("p"));
    EXPECT_FALSE(rade.TryLoad(msg));
    EXPECT_EQ(msg, "Incompatible libquillhaven_rade.so (missing required RADE bridge symbols).");
    EXPECT_FALSE(rade.IsLoaded());
    EXPECT_EQ(rade.CreateSession, nullptr);
}

// Success is remembered by the binding: later calls return true with a "ready" text in place of
// the "loaded" one, without looking at the disk.
TEST_F(CodecBindings, ASecondTryLoadAfterSuccessAnswersReadyWithoutSearching)
{
    std::string msg;
    const std::string codecPath = PlaceCodec2(kFakeCodec2Full, Dir("c"));
    const std::string radePath = PlaceRade(kFakeRadeFull, Dir("c"));
    TCodec2ApiLibrary codec2(Dir("c"), Dir("p"));
    TRadeApiLibrary rade(Dir("c"), Dir("p"));
    // Both loads write to the same msg, so the text checked below is the one from the RADE load.
    ASSERT_TRUE(codec2.TryLoad(msg));
    ASSERT_TRUE(rade.TryLoad(msg));
    EXPECT_EQ(msg, "FreeDV RADE API loaded (" + radePath + ")");
    // Gone from disk: a new search would fail.
    fs::remove(codecPath);
    // On Linux a mapped library stays usable after its file is deleted, so the bindings keep
    // working while a new search would find nothing.
    fs::remove(radePath);
    EXPECT_TRUE(codec2.TryLoad(msg));
    EXPECT_EQ(msg, "Codec2 API ready (" + codecPath + ")");
    EXPECT_TRUE(rade.TryLoad(msg));
    EXPECT_EQ(msg, "RADE API ready (" + radePath + ")");

    // Unload takes back everything TryLoad set: path, pointers and loaded state. Version answers 0
    // when nothing is bound.
    codec2.Unload();
    EXPECT_FALSE(codec2.IsLoaded());
    EXPECT_EQ(codec2.LoadedPath(), "");
    EXPECT_EQ(codec2.Open, nullptr);
    EXPECT_EQ(codec2.Version(), 0);
}

// Unlike success, failure is not remembered. The same object searches afresh on each TryLoad, so a
// user can copy the library in and try again without a restart.
TEST_F(CodecBindings, AFailedLoadSearchesAgainAndFindsALibraryCopiedInMeanwhile)
{
    const std::string program = Dir("p");
    TRadeApiLibrary rade({}, program);
    std::string msg;
    EXPECT_FALSE(rade.TryLoad(msg));
    EXPECT_EQ(msg, "libquillhaven_rade.so not found.");
    // A folder of the library's name is not a library.
    fs::create_directories(fs::path(program) / kRadeFileName);
    EXPECT_FALSE(rade.TryLoad(msg));
    // The folder has to go before the real file is placed, since copying a file onto an existing
    // directory of that name fails.
    fs::remove(fs::path(program) / kRadeFileName);

    const std::string placed = PlaceRade(kFakeRadeFull, program);
    EXPECT_TRUE(rade.TryLoad(msg)) << msg;
    EXPECT_EQ(rade.LoadedPath(), placed);
}

TEST_F(CodecBindings, ALibraryInTheWorkingFolderIsNeverLoaded)
{
    // "cwd" and "p" are siblings, so the climb from the program folder to its parents never passes
    // through "cwd". Only a lookup relative to the working folder could find these copies.
    const std::string cwd = Dir("cwd");
    PlaceRade(kFakeRadeFull, cwd);
    PlaceCodec2(kFakeCodec2Full, cwd);
    // The working folder belongs to the whole process. Results are kept in variables and the old
    // folder is restored before anything is checked, so later tests are not affected.
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    std::string radeMsg, codecMsg;
    TRadeApiLibrary rade({}, Dir("p"));
    TCodec2ApiLibrary codec2({}, Dir("p"));
    const bool radeLoaded = rade.TryLoad(radeMsg);
    const bool codecLoaded = codec2.TryLoad(codecMsg);
    fs::current_path(before);

    EXPECT_FALSE(radeLoaded) << radeMsg;
    EXPECT_EQ(radeMsg, "libquillhaven_rade.so not found.");
    // codec2 may still come from the system (by its soname), never from here.
    if (codecLoaded) {
        EXPECT_EQ(codec2.LoadedPath().find('/'), std::string::npos) << codec2.LoadedPath();
        EXPECT_NE(codec2.Version(), 99);
    }
}

TEST_F(CodecBindings, TwoBindingsOfOneFileShareItsCopyAndOutliveEachOther)
{
    const std::string path = PlaceCodec2(kFakeCodec2Full, Dir("c"));
    // Held by pointer so that it can be destroyed in the middle of the test while arq lives on.
    auto voice = std::make_unique<TCodec2ApiLibrary>(Dir("c"), Dir("p"));
    TCodec2ApiLibrary arq(Dir("c"), Dir("p"));
    std::string msg;
    ASSERT_TRUE(voice->TryLoad(msg));
    ASSERT_TRUE(arq.TryLoad(msg));
    // The system's loader maps one file once and counts its users, so both bindings resolve the
    // same address.
    EXPECT_EQ(voice->Open, arq.Open);
    voice.reset();
    ASSERT_TRUE(arq.IsLoaded());
    // Calls through arq after the other binding is gone. If destroying voice had unmapped the
    // library, this pointer would lead nowhere.
    TFreeDvHandle h = arq.Open(7);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(arq.GetNSpeechSamples(h), 1280);
    arq.Close(h);
}

TEST_F(CodecBindings, VoiceSizesNeedTheMaximumSizesAndStatisticsNeedAKnownLayout)
{
    std::string msg, why;
    PlaceCodec2(kFakeCodec2NoMax, Dir("nomax"));
    TCodec2ApiLibrary nomax(Dir("nomax"), Dir("p"));
    // Loading succeeds without the maximum-size functions. The lack shows only when ReadVoiceSizes
    // is asked, which fails with a reason and leaves the sizes at zero.
    ASSERT_TRUE(nomax.TryLoad(msg)) << msg;
    TFreeDvHandle h = nomax.Open(7);
    ASSERT_NE(h, nullptr);
    TFreeDvVoiceSizes sizes;
    EXPECT_FALSE(nomax.ReadVoiceSizes(h, sizes, why));
    EXPECT_EQ(why, "This codec2 build does not report its maximum frame sizes.");
    EXPECT_EQ(sizes.SpeechSamples, 0);
    nomax.Close(h);

    PlaceCodec2(kFakeCodec2Full, Dir("full"));
    TCodec2ApiLibrary full(Dir("full"), Dir("p"));
    ASSERT_TRUE(full.TryLoad(msg)) << msg;
    // The handle variable is reused only after nomax has closed its own handle: a handle goes back
    // to the binding that opened it.
    h = full.Open(13);
    ASSERT_TRUE(full.ReadVoiceSizes(h, sizes, why)) << why;
    EXPECT_EQ(sizes.SpeechSamples, 640);
    // The maximum differs from the speech size, 680 against 640, so mixing up the two fields would
    // be noticed.
    EXPECT_EQ(sizes.MaxModemSamples, 680);
    // The stand-in answers version 99, whose layout nobody knows: never read.
    EXPECT_EQ(full.Version(), 99);
    EXPECT_FALSE(full.HasKnownStatsLayout());
    TFreeDvStatsReading stats;
    EXPECT_FALSE(full.ReadExtendedStats(h, stats));
    EXPECT_EQ(stats.Foff, 0.0f);
    full.Close(h);
}

// ---------------------------------------------------------------- RADE call guard

namespace {

class RadeGuard : public CodecBindings
{
protected:
    void SetUp() override
    {
        FPath = PlaceRade(kFakeRadeFull, Dir("r"));
        FApi = std::make_unique<TRadeApiLibrary>(Dir("r"), Dir("p"));
        std::string msg;
        ASSERT_TRUE(FApi->TryLoad(msg)) << msg;
        ASSERT_TRUE(FCounter.Open({FPath}));
        FCalls = reinterpret_cast<int (*)()>(FCounter.Symbol("fakerade_calls"));
        ASSERT_NE(FCalls, nullptr);
    }

    std::string FPath;
    std::unique_ptr<TRadeApiLibrary> FApi;
    // This second opening also keeps the library mapped after FApi unloads it, so FCalls can still
    // be called then.
    Base::Library::TSharedLibrary FCounter;
    int (*FCalls)() = nullptr;
};

} // namespace

// First makes calls that must be refused and checks that the counter stands still, then makes
// valid ones and checks that it moves by exactly their number.
TEST_F(RadeGuard, RefusedCallsNeverReachTheLibrary)
{
    TRadeCallGuard guard(*FApi);
    TQmRadeSession* s = guard.Create(0);
    ASSERT_NE(s, nullptr);
    TQmRadeStatus sizes;
    ASSERT_TRUE(guard.ReadStatus(s, sizes));
    ASSERT_EQ(sizes.n_modem_tx, 960);
    EXPECT_EQ(TRadeCallGuard::MinTxPushCapacity(sizes), 960);
    // Finishing needs room for one modem frame plus the end-of-over part: 960 + 1152 = 2112. The
    // refused list tries 2111 and the valid calls use 2112, so the limit is tested on both sides.
    EXPECT_EQ(TRadeCallGuard::MinTxFinishCapacity(sizes), 960 + 1152);
    EXPECT_EQ(TRadeCallGuard::MinRxPushCapacity(sizes), 1920);

    // The buffers are larger than the minimum capacities, so a refusal comes from the argument a
    // case spoils and not from a lack of room.
    std::vector<std::int16_t> speech(1920), modem(4096), out(4096);
    std::vector<char> call(16);
    const std::span<const std::int16_t> sp(speech), md(modem);
    const std::span<std::int16_t> o(out);
    const TQmRadeStatus noSizes{};
    // A variable rather than a literal nullptr, because Destroy clears the pointer its caller
    // passes in.
    TQmRadeSession* none = nullptr;
    int n = -1;
    struct Case
    {
        const char* What;
        std::function<bool()> Call;
    };
    // Each entry is an acceptable call with one thing spoiled, often by a single step: capacity
    // 959 where 960 is needed, or 4097 for a buffer of 4096. The short finish buffer claims a
    // sufficient 2112 but has only 2000 samples behind it, so the guard must compare the claim
    // with the span as well.
    const Case refused[] = {
        {"tx: no session", [&] { return guard.TxPushSpeech(none, sizes, sp, 1920, o, 4096, n); }},
        {"tx: negative count", [&] { return guard.TxPushSpeech(s, sizes, sp, -1, o, 4096, n); }},
        {"tx: count past the buffer", [&] { return guard.TxPushSpeech(s, sizes, sp, 1921, o, 4096, n); }},
        {"tx: null speech", [&] { return guard.TxPushSpeech(s, sizes, {}, 10, o, 4096, n); }},
        {"tx: null output", [&] { return guard.TxPushSpeech(s, sizes, sp, 1920, {}, 4096, n); }},
        {"tx: capacity past the buffer", [&] { return guard.TxPushSpeech(s, sizes, sp, 1920, o, 4097, n); }},
        {"tx: capacity below a frame", [&] { return guard.TxPushSpeech(s, sizes, sp, 1920, o, 959, n); }},
        {"tx: negative capacity", [&] { return guard.TxPushSpeech(s, sizes, sp, 1920, o, -5, n); }},
        {"tx: no sizes", [&] { return guard.TxPushSpeech(s, noSizes, sp, 1920, o, 4096, n); }},
        {"finish: no session", [&] { return guard.TxFinishOver(none, sizes, o, 4096, n); }},
        {"finish: below frame and EOO", [&] { return guard.TxFinishOver(s, sizes, o, 2111, n); }},
        {"finish: short buffer", [&] { return guard.TxFinishOver(s, sizes, o.first(2000), 2112, n); }},
        {"rx: no session", [&] { return guard.RxPushModem(none, sizes, md, 960, o, 4096, call, 16, n); }},
        {"rx: negative count", [&] { return guard.RxPushModem(s, sizes, md, -2, o, 4096, call, 16, n); }},
        {"rx: count past the buffer", [&] { return guard.RxPushModem(s, sizes, md, 4097, o, 4096, call, 16, n); }},
        {"rx: capacity below a frame's speech",
         [&] { return guard.RxPushModem(s, sizes, md, 960, o, 1919, call, 16, n); }},
        {"rx: null speech output", [&] { return guard.RxPushModem(s, sizes, md, 960, {}, 1920, call, 16, n); }},
        {"rx: callsign capacity past its buffer",
         [&] { return guard.RxPushModem(s, sizes, md, 960, o, 4096, call, 17, n); }},
        {"rx: negative callsign capacity",
         [&] { return guard.RxPushModem(s, sizes, md, 960, o, 4096, call, -1, n); }},
        {"rx: null callsign with capacity", [&] { return guard.RxPushModem(s, sizes, md, 960, o, 4096, {}, 8, n); }},
        {"callsign: no session", [&] { return guard.SetTxCallsign(none, "N0CALL"); }},
        {"tx reset: no session", [&] { return guard.TxReset(none); }},
        {"rx reset: no session", [&] { return guard.RxReset(none); }},
        {"status: no session",
         [&] {
             TQmRadeStatus st;
             return guard.ReadStatus(none, st);
         }},
        {"destroy: no session", [&] { return guard.Destroy(none); }},
    };
    // Taken after Create and ReadStatus, whose own calls must not count.
    const int before = FCalls();
    for (const Case& c : refused) {
        // Reset each time so that a count left by an earlier case cannot hide or fake a result. A
        // refusal may leave n at -1 or set it to 0, but must not report any samples.
        n = -1;
        EXPECT_FALSE(c.Call()) << c.What;
        EXPECT_EQ(n <= 0, true) << c.What;
    }
    EXPECT_EQ(FCalls(), before);

    // The same calls within bounds reach it.
    EXPECT_TRUE(guard.TxPushSpeech(s, sizes, sp, 1920, o, 960, n));
    EXPECT_EQ(n, 960);
    // An empty span is fine when the count is 0; it is refused only together with a positive
    // count.
    EXPECT_TRUE(guard.TxPushSpeech(s, sizes, {}, 0, o, 960, n));
    EXPECT_TRUE(guard.TxFinishOver(s, sizes, o, 2112, n));
    EXPECT_EQ(n, 2112);
    EXPECT_TRUE(guard.RxPushModem(s, sizes, md, 960, o, 1920, call, 16, n));
    EXPECT_STREQ(call.data(), "N0CALL");
    // Likewise a missing callsign buffer is accepted when its capacity is 0.
    EXPECT_TRUE(guard.RxPushModem(s, sizes, md, 960, o, 1920, {}, 0, n));
    EXPECT_TRUE(guard.SetTxCallsign(s, "N0CALL"));
    EXPECT_TRUE(guard.TxReset(s));
    EXPECT_TRUE(guard.RxReset(s));
    // Two speech pushes, one finish, two modem pushes, one callsign and two resets make eight, so
    // each guard call costs exactly one counted library call.
    EXPECT_EQ(FCalls(), before + 8);
    EXPECT_TRUE(guard.Destroy(s));
    EXPECT_EQ(s, nullptr);

    // Unloaded, nothing is called at all.
    FApi->Unload();
    // Only has to be non-null, so that the refusal below comes from the unloaded library and not
    // from the check for a missing session.
    TQmRadeSession* fake = reinterpret_cast<TQmRadeSession*>(&n);
    const int unloaded = FCalls();
    EXPECT_EQ(guard.Create(0), nullptr);
    EXPECT_FALSE(guard.TxPushSpeech(fake, sizes, sp, 1920, o, 960, n));
    EXPECT_EQ(FCalls(), unloaded);
}

// The resets are optional entry points. The library loads without them, and the guard answers
// false instead of calling through a null pointer.
TEST_F(CodecBindings, ARadeLibraryWithoutResetsLoadsAndTheResetsAreSkipped)
{
    const std::string path = PlaceRade(kFakeRadeNoReset, Dir("r"));
    TRadeApiLibrary api(Dir("r"), Dir("p"));
    std::string msg;
    ASSERT_TRUE(api.TryLoad(msg)) << msg;
    EXPECT_EQ(api.TxReset, nullptr);
    EXPECT_EQ(api.RxReset, nullptr);
    Base::Library::TSharedLibrary counter;
    ASSERT_TRUE(counter.Open({path}));
    auto* calls = reinterpret_cast<int (*)()>(counter.Symbol("fakerade_calls"));
    ASSERT_NE(calls, nullptr);
    TRadeCallGuard guard(api);
    TQmRadeSession* s = guard.Create(0);
    ASSERT_NE(s, nullptr);
    const int before = calls();
    EXPECT_FALSE(guard.TxReset(s));
    EXPECT_FALSE(guard.RxReset(s));
    EXPECT_EQ(calls(), before);
    guard.Destroy(s);
}

// ---------------------------------------------------------------- real libraries

#ifdef QH_RADE_LIBRARY_DIR
TEST(RealRadeLibrary, LoadsWithEveryEntryPointAndReportsTheSessionSizes)
{
    // The program folder does not exist, so the copy has to come from the custom folder, as the
    // message below confirms.
    TRadeApiLibrary api(QH_RADE_LIBRARY_DIR, "/nonexistent");
    std::string msg;
    ASSERT_TRUE(api.TryLoad(msg)) << msg;
    EXPECT_EQ(msg, std::string("FreeDV RADE API loaded (") + QH_RADE_LIBRARY_DIR + "/libquillhaven_rade.so)");
// Expands to one check per entry in the list, so an entry added there is tested without a change
// here. It ignores whether an entry is required: the real library must offer the optional ones
// too.
#define QH_EXPECT_BOUND(field, name, type, need) EXPECT_NE(api.field, nullptr) << name;
    QH_RADE_ENTRY_POINTS(QH_EXPECT_BOUND)
#undef QH_EXPECT_BOUND
    TRadeCallGuard guard(api);
    TQmRadeSession* s = guard.Create(0);
    if (!s)
        GTEST_SKIP() << "the library has no weights to open a session with";
    TQmRadeStatus st;
    ASSERT_TRUE(guard.ReadStatus(s, st));
    EXPECT_EQ(st.speech_rate_hz, 16000);
    EXPECT_EQ(st.modem_rate_hz, 8000);
    EXPECT_GT(st.n_modem_tx, 0);
    std::vector<std::int16_t> out(std::size_t(TRadeCallGuard::MinTxFinishCapacity(st) + 1600));
    // The minimum room for finishing, plus 1600 spare samples.
    int n = 0;
    EXPECT_TRUE(guard.TxFinishOver(s, st, out, int(out.size()), n));
    // No speech was pushed, yet finishing must still deliver at least the complete end-of-over
    // part.
    EXPECT_GE(n, st.n_modem_eoo);
    EXPECT_TRUE(guard.Destroy(s));
}
#endif

namespace {

// A real signal moved up by AShiftHz: the analytic signal from a windowed
// Hilbert filter, turned and its real part taken.
std::vector<std::int16_t> ShiftUp(const std::vector<std::int16_t>& AIn, double AShiftHz, double ARate)
{
    // An odd number of taps gives the filter a whole-sample delay, here 127, which the unfiltered
    // path can match exactly.
    constexpr int kTaps = 255, kHalf = kTaps / 2;
    std::vector<double> h(kTaps, 0.0);
    for (int k = -kHalf; k <= kHalf; ++k)
        if (k % 2 != 0) {
            const double w = 0.54 + 0.46 * std::cos(std::numbers::pi * k / kHalf);
            // The ideal filter is zero at even k, which also avoids dividing by zero at k = 0. The
            // window falls from 1 in the middle to 0.08 at both ends.
            h[std::size_t(k + kHalf)] = 2.0 / (std::numbers::pi * k) * w;
        }
    std::vector<std::int16_t> out(AIn.size(), 0);
    // Starting at 255 keeps n - k from going below zero, where the unsigned index would wrap. The
    // first 255 outputs stay silent, and an input no longer than that gives only silence.
    for (std::size_t n = kTaps; n < AIn.size(); ++n) {
        double q = 0.0;
        for (int k = 0; k < kTaps; ++k)
            q += h[std::size_t(k)] * AIn[n - std::size_t(k)];
        // Delayed by 127 samples to line up with the filter's output; otherwise the two parts
        // would not form an analytic signal.
        const double i = AIn[n - kHalf];
        const double ph = 2.0 * std::numbers::pi * AShiftHz * double(n) / ARate;
        // The minus sign moves the spectrum up; a plus would move it down. Clamping comes before
        // the conversion because a sum outside the 16-bit range would not fit. At 50 Hz and 8000
        // samples a second, one full turn takes 160 samples.
        out[n] = std::int16_t(std::lround(std::clamp(i * std::cos(ph) - q * std::sin(ph), -32767.0, 32767.0)));
    }
    return out;
}

struct RealCodec2
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string Name;
    std::string Dir; // empty: the system's, by soname
    int Version;
};

// Version 1.2 is listed only if its file exists. Version 1.0 is always listed, since only trying
// to load it by name tells whether the system has it; SetUp skips its tests if not.
std::vector<RealCodec2> RealCodec2Libraries()
{
    std::vector<RealCodec2> out;
    const fs::path lib12 = QH_CODEC2_12_LIBRARY;
    if (fs::is_regular_file(lib12))
        out.push_back({"codec2_1_2", lib12.parent_path().string(), kCodec2Version12});
    out.push_back({"codec2_1_0", "", kCodec2Version10});
    return out;
}

class RealCodec2Library : public ::testing::TestWithParam<RealCodec2>
{
protected:
    void SetUp() override
    {
        FApi = std::make_unique<TCodec2ApiLibrary>(GetParam().Dir, "/nonexistent");
        std::string msg;
        if (GetParam().Dir.empty()) {
            // Only the system's 1.0 is wanted here: the program's own 1.2 must not answer.
            Base::Library::TSharedLibrary probe;
            // Tried apart from the binding, so that a system without the library leads to a skip
            // and not to a failed load.
            if (!probe.Open({kCodec2FallbackFileName}))
                GTEST_SKIP() << "no libcodec2.so.1.0 on this system";
        }
        ASSERT_TRUE(FApi->TryLoad(msg)) << msg;
        // The search by name may find another version first. That says nothing about 1.0, so it
        // skips, whereas a library from a given folder must match its version exactly.
        if (GetParam().Dir.empty() && FApi->Version() != kCodec2Version10)
            GTEST_SKIP() << "the soname search found " << FApi->LoadedPath();
        ASSERT_EQ(FApi->Version(), GetParam().Version);
    }
    std::unique_ptr<TCodec2ApiLibrary> FApi;
};

} // namespace

TEST_P(RealCodec2Library, EveryVoiceModeOpensWithTheSizesTheLibraryReports)
{
    const TCodec2ApiLibrary& api = *FApi;
    EXPECT_TRUE(api.HasKnownStatsLayout());
    struct Mode
    {
        int Mode, Speech, Modem;
    };
    // Mode number, speech samples and nominal modem samples per frame. Both sizes are equal in
    // these modes, while the maximum sizes may be larger.
    for (const Mode m : {Mode{0, 320, 320}, Mode{7, 1280, 1280}, Mode{13, 640, 640}}) {
        TFreeDvHandle h = api.Open(m.Mode);
        ASSERT_NE(h, nullptr) << m.Mode;
        TFreeDvVoiceSizes sizes;
        std::string why;
        ASSERT_TRUE(api.ReadVoiceSizes(h, sizes, why)) << why;
        EXPECT_EQ(sizes.SpeechSamples, m.Speech) << m.Mode;
        EXPECT_EQ(sizes.NomModemSamples, m.Modem) << m.Mode;
        EXPECT_GE(sizes.MaxModemSamples, sizes.NomModemSamples);
        EXPECT_GE(sizes.MaxSpeechSamples, sizes.SpeechSamples);
        api.Close(h);
    }
    // The data modes of the ARQ link: DATAC4 and DATAC13 only from 1.2 on.
    EXPECT_TRUE(api.HasRawDataSupport());
    for (int mode : {10, 12, 18, 19}) {
        TFreeDvHandle h = api.Open(mode);
        // With 1.0, modes 10 and 12 open while 18 and 19 must return null; with 1.2 all four open.
        const bool expected = mode < 18 || api.Version() >= kCodec2Version12;
        EXPECT_EQ(h != nullptr, expected) << mode;
        if (h)
            api.Close(h);
    }
}

// Sends a tone through a real modem, moves the signal up by 50 Hz and expects the receiver to
// report that offset. Reading the statistics at another version's layout would give some other
// value.
TEST_P(RealCodec2Library, ExtendedStatisticsReadTheFrequencyOffsetAtTheVersionsPlace)
{
    const TCodec2ApiLibrary& api = *FApi;
    // Sending and receiving use separate handles, so neither shares the other's modem state.
    TFreeDvHandle tx = api.Open(7);
    TFreeDvHandle rx = api.Open(7);
    ASSERT_NE(tx, nullptr);
    ASSERT_NE(rx, nullptr);
    TFreeDvVoiceSizes sizes;
    std::string why;
    ASSERT_TRUE(api.ReadVoiceSizes(rx, sizes, why)) << why;

    std::vector<std::int16_t> speech(std::size_t(sizes.SpeechSamples)), frame(std::size_t(sizes.NomModemSamples));
    std::vector<std::int16_t> signal;
    // At 1280 samples a frame, 60 frames make 76800 samples, or 9.6 seconds, to give the receiver
    // time to lock on. The sine restarts with every frame, which does no harm because the decoded
    // speech is not checked.
    for (int f = 0; f < 60; ++f) {
        for (std::size_t i = 0; i < speech.size(); ++i)
            speech[i] = std::int16_t(3000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 8000.0));
        api.Tx(tx, frame.data(), speech.data());
        signal.insert(signal.end(), frame.begin(), frame.end());
    }
    const std::vector<std::int16_t> shifted = ShiftUp(signal, 50.0, 8000.0);

    // Sized by the maximums, because the number of samples the receiver asks for can change from
    // call to call.
    std::vector<std::int16_t> out(std::size_t(sizes.MaxSpeechSamples)), demod(std::size_t(sizes.MaxModemSamples));
    std::size_t at = 0;
    TFreeDvStatsReading reading;
    bool synced = false;
    while (true) {
        // Has to be asked before every Rx. A result of 0 would keep the loop from ever advancing,
        // and one above the maximum would overrun demod, so both end the test.
        const int nin = api.Nin(rx);
        ASSERT_GT(nin, 0);
        ASSERT_LE(nin, sizes.MaxModemSamples);
        // A remainder too short for a whole request is dropped.
        if (at + std::size_t(nin) > shifted.size())
            break;
        std::copy_n(shifted.begin() + std::ptrdiff_t(at), nin, demod.begin());
        at += std::size_t(nin);
        api.Rx(rx, out.data(), demod.data());
        int sync = 0;
        float snr = 0.0f;
        api.GetModemStats(rx, &sync, &snr);
        if (sync) {
            // Each synchronised frame overwrites the last reading, so the check at the end judges
            // the latest estimate and not the first one after locking.
            ASSERT_TRUE(api.ReadExtendedStats(rx, reading));
            synced = true;
        }
    }
    api.Close(tx);
    api.Close(rx);
    // Without synchronisation, reading would still hold its initial values, so this has to be
    // settled before they are compared.
    ASSERT_TRUE(synced);
    EXPECT_NEAR(reading.Foff, 50.0f, 5.0f);
    EXPECT_EQ(reading.Sync, 1);
}

// The last argument names each instance after its library, so a failure shows which version it
// came from.
INSTANTIATE_TEST_SUITE_P(Both, RealCodec2Library, ::testing::ValuesIn(RealCodec2Libraries()),
                         [](const ::testing::TestParamInfo<RealCodec2>& AInfo) { return AInfo.param.Name; });
