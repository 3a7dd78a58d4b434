// The command line and the program's life, run as the real executable.
#include "ArdopTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace ArdopTest;

namespace {

// The build supplies this path as a macro. Cases() also puts it into the expected usage line, so
// the help text has to name the program by exactly this string.
const std::string KProgram = QH_ARDOP_PROGRAM;
// The trailing newline matters where rows join texts: in KBanner + usage it makes the usage text
// start on a fresh line.
const std::string KBanner = "velmora Version 1.0.4.1.3\n";

// One run of the program and what it must give. An empty OutHas or ErrHas switches that check off.
// An empty OutBegins matches whatever is printed, but with OutExact set it would demand no output
// at all.
struct TCase
{
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    std::string OutBegins; // standard output begins with this ("" = anything)
    std::string OutHas;    // and holds this somewhere
    // Searched for anywhere in standard error, which is kept apart from standard output: the
    // complaints about unknown options and missing arguments are expected here, not in Out.
    std::string ErrHas;
    bool OutExact = false; // OutBegins is the whole output
};

// Builds AChars upper-case hex digits by cycling through the sixteen of them. Upper case is needed
// because the lower-case row expects no bytes from such digits. Hex(140) spells 70 bytes, six more
// than the 64 the row expects to be kept.
std::string Hex(std::size_t AChars)
{
    std::string s;
    for (std::size_t i = 0; i < AChars; ++i)
        s += "0123456789ABCDEF"[i % 16];
    return s;
}

// Gives f1.wav to f6.wav a -d each, so the sixth is the one the expected message names.
std::vector<std::string> SixWavsThenHelp()
{
    std::vector<std::string> a;
    for (int i = 1; i <= 6; ++i)
        a.insert(a.end(), {"-d", "f" + std::to_string(i) + ".wav"});
    // With -h last, the run prints its help and ends instead of decoding the files.
    a.push_back("-h");
    return a;
}

// Passes w0 to w9999 after -m. The words alone come to 48890 characters, far beyond the 3000 of
// the joined command line, and they are also more than three positional parameters, so one run has
// to give both messages, the joining one first.
std::vector<std::string> ManyArguments()
{
    std::vector<std::string> a{"-m"};
    for (int i = 0; i < 10000; ++i)
        a.push_back("w" + std::to_string(i));
    return a;
}

// The longest single argument the kernel passes (MAX_ARG_STRLEN is 128 KiB).
const std::string KHuge(131000, 'x');
// Printed when the joined command line does not fit its 3000 characters. Rows put it in front of
// their other texts, so it has to come before any message about a single option. It is not fatal:
// the rows with an oversized -H or -d still go on to the banner and exit code 0.
const std::string KJoinError = "ERROR: cmdstr[3000] insufficient to hold fill command string for logging.\n";

// The table of runs. Each row has to end by itself, since its exit code is checked: through -h, a
// refused setting, too many positional words, or WAV files to decode. In the keystring rows, len
// counts whole bytes: 0A1B2 has five digits, so two bytes are kept and the last digit is dropped.
std::vector<TCase> Cases()
{
    const std::string usage = "Usage:\n" + KProgram + " port [capturedevice playbackdevice] [Options]\n";
    return {
        {"help", {"-h"}, 0, KBanner + usage, "-A or --ignorealsaerror", ""},
        {"help_long_after_options", {"-m", "9000", "--help"}, 0, KBanner + usage, "", ""},
        {"fourth_positional",
         {"9000", "a", "b", "c"},
         0,
         KBanner + "Only three positional parameters allowed\nUsage:\n%s port [capturedevice playbackdevice]",
         "",
         ""},
        {"webgui_default_port",
         {"-G", "8515"},
         0,
         "WebGui port (8515) may not be equal to the default host port (8515) when an alternative host port is not "
         "specified.",
         "",
         "",
         true},
        {"webgui_default_data_port",
         {"--webgui", "8516"},
         0,
         "WebGui port (8516) may not be equal to one greater than the default host port (8515 + 1 = 8516) when an "
         "alternative host port is not specified since that is used as the host data port.",
         "",
         "",
         true},
        {"webgui_negative_is_its_absolute_value", {"-G", "-8515"}, 0, "WebGui port (8515) may not be equal", "", ""},
        {"webgui_same_as_host_port",
         {"8600", "-G", "8600"},
         0,
         "WebGui port (8600) may not be the same as host port (8600)",
         "",
         "",
         true},
        {"webgui_one_above_host_port_options_after",
         {"-m", "8600", "-G", "8601"},
         0,
         "WebGui port (8601) may not be one greater than host port (8600) since that is used as the host data port.",
         "",
         "",
         true},
        {"logdir_too_long",
         {"-l", std::string(512, 'd')},
         1,
         "ERROR: Unable to set log directory. Log files will not be written. The --logdir may be too long.\n",
         "",
         "",
         true},
        {"logdir_huge", {"--logdir", KHuge}, 1, KJoinError + "ERROR: Unable to set log directory.", "", ""},
        {"keystring", {"-k", "0A1B2C", "-h"}, 0, "PTTOnString 0A1B2C len 3\n" + KBanner, "", ""},
        {"keystring_odd_last_character_dropped", {"-k", "0A1B2", "-h"}, 0, "PTTOnString 0A1B2 len 2\n", "", ""},
        {"keystring_lower_case_is_not_hex", {"-k", "0a1b", "-h"}, 0, "PTTOnString 0a1b len 0\n", "", ""},
        {"keystring_at_most_64_bytes",
         {"--keystring", Hex(140), "-h"},
         0,
         "PTTOnString " + Hex(140) + " len 64\n",
         "",
         ""},
        {"unkeystring", {"-u", "FE", "-h"}, 0, "PTTOffString FE len 1\n", "", ""},
        {"sixth_wav_file",
         SixWavsThenHelp(),
         0,
         "Too many WAV files specified with -d/--decodewav.  f6.wav will not be used.\n" + KBanner,
         "",
         ""},
        {"hostcommands_of_3000", {"-H", std::string(3000, 'V'), "-h"}, 0,
         KJoinError + "ERROR: --hostcommands (or -H) argument too long.  Ignoring this parameter.\n" + KBanner, "", ""},
        {"hostcommands_of_2900_kept", {"-H", std::string(2900, 'V'), "-h"}, 0, KBanner, "", ""},
        {"hostcommands_huge", {"-H", KHuge, "-h"}, 0, KJoinError + "ERROR: --hostcommands (or -H) argument too long.",
         "", ""},
        {"decodewav_huge", {"-d", KHuge, "-h"}, 0, KJoinError + KBanner, "", ""},
        {"unknown_option_reported_and_ignored", {"-x", "-h"}, 0, KBanner, "", "invalid option -- 'x'"},
        {"missing_argument_reported", {"1", "2", "3", "4", "-c"}, 0, KBanner, "", "option requires an argument -- 'c'"},
        {"ten_thousand_arguments",
         ManyArguments(),
         0,
         "ERROR: cmdstr[3000] insufficient to hold fill command string for logging.\n" + KBanner +
             "Only three positional parameters allowed\n",
         "",
         ""},
        {"wav_files_given_end_without_sockets", {"-m", "-d", "a.wav", "-d", "b.wav"}, 0, "", "", ""},
    };
}

} // namespace

TEST(ArdopCommandLine, EachCaseGivesItsExitCodeAndTexts)
{
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // A new state directory for each row keeps log files out of the user's own one and stops
        // one run from seeing what another left.
        TTempDir state;
        const TRun r = RunProgram(c.Args, {"XDG_STATE_HOME=" + state.Path.string()});
        EXPECT_EQ(r.ExitCode, c.ExitCode);
        if (c.OutExact) {
            EXPECT_EQ(r.Out, c.OutBegins);
        } else {
            // Output shorter than the expected beginning is no special case: substr then returns
            // all there is, and the comparison fails and shows it.
            EXPECT_EQ(r.Out.substr(0, c.OutBegins.size()), c.OutBegins);
        }
        if (!c.OutHas.empty()) {
            EXPECT_NE(r.Out.find(c.OutHas), std::string::npos) << r.Out;
        }
        if (!c.ErrHas.empty()) {
            EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
        }
        // Checked for all rows: in a sanitizer build, a memory error from an oversized argument
        // fails the row even when its texts and exit code are right.
        EXPECT_EQ(r.Err.find("Sanitizer"), std::string::npos) << r.Err;
    }
}

// Stop signals: SIGINT says so; each ends the loop within a pass with exit code 0.
TEST(ArdopProgram, StopSignalsEndItAtOnceWithExitCodeZero)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // Each signal ends its process, so each needs a TNC of its own.
        TTnc tnc({"-m"});
        THostClient host;
        ASSERT_TRUE(host.Connect(tnc.Port));
        // The answered request proves that the program is already serving hosts, so the signal
        // meets the running loop and not the start-up.
        ASSERT_TRUE(host.SendLine("VERSION"));
        ASSERT_EQ(host.ReadLine(), "VERSION velmora_1.0.4.1.3");
        const auto t0 = std::chrono::steady_clock::now();
        tnc.Child->Signal(sig);
        // Waits up to 2 s although the limit is 1 s, so an end that is merely late still yields
        // its exit code and fails on the time check below.
        const auto code = tnc.Child->Wait(2s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
        const std::string out = tnc.Child->Out();
        // Compares two truth values, so it works both ways: SIGINT has to print the text, and
        // SIGTERM and SIGHUP must not.
        EXPECT_EQ(out.find("Ctrl-C event\n") != std::string::npos, sig == SIGINT) << out;
        // The sockets are closed: the host sees its connection end.
        EXPECT_TRUE(host.WaitClosed(host.Cmd));
    }
}

// A host that goes away while the TNC writes raises no SIGPIPE.
TEST(ArdopProgram, AHostThatVanishesDoesNotKillIt)
{
    TTnc tnc({"-m"});
    {
        THostClient host;
        ASSERT_TRUE(host.Connect(tnc.Port));
        // None of the 200 replies is read, so they are still pending when the host goes out of
        // scope and its connection closes.
        for (int i = 0; i < 200; ++i)
            host.SendLine("VERSION");
        // Closing with unread replies resets the connection; the TNC writes on.
    }
    // A second connection that gets its answer shows that the process survived and still accepts
    // hosts.
    THostClient again;
    ASSERT_TRUE(again.Connect(tnc.Port));
    ASSERT_TRUE(again.SendLine("STATE"));
    EXPECT_EQ(again.ReadLine(), "STATE DISC");
    EXPECT_EQ(tnc.Stop(), 0);
}

TEST(ArdopProgram, PositionalWordsAndStartCommands)
{
    // A lone second word is ignored: both devices stay "0". The -H pieces run one a
    // pass: the empty one between is skipped.
    TTnc tnc({"lonedevice", "-H", "mycall n0call;;LISTEN FALSE"}, SoundSystemEnv());
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    // The start commands answer a host that is already there: once the last of them is
    // in the log, their replies precede anything asked below and are skipped.
    const auto debugLog = [&tnc] {
        std::string log;
        // Until the program has made the directory, the error code turns the iterator into an
        // empty range instead of an exception. The log then reads as empty and WaitForText can go
        // on polling.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(tnc.State.Path / "quillhaven_ardop", ec))
            if (e.path().filename().string().rfind("ARDOPDebug", 0) == 0)
                log = ReadFile(e.path());
        return log;
    };
    ASSERT_TRUE(WaitForText(debugLog, "[Command Trace FROM host: LISTEN FALSE]"));
    ASSERT_TRUE(host.SendLine("VERSION"));
    host.ReadUntil("VERSION velmora_1.0.4.1.3");
    // The replies also show what the start commands did: mycall was given in lower case and comes
    // back upper-cased.
    for (const auto& [cmd, reply] : std::vector<std::pair<std::string, std::string>>{
             {"CAPTURE", "CAPTURE 0"}, {"PLAYBACK", "PLAYBACK 0"}, {"MYCALL", "MYCALL N0CALL"},
             {"LISTEN", "LISTEN FALSE"}}) {
        ASSERT_TRUE(host.SendLine(cmd));
        EXPECT_EQ(host.ReadLine(), reply);
    }
    EXPECT_EQ(tnc.Stop(), 0);
    // Read again after the stop, to take in what was logged since the wait. The queries above
    // carry no value, so the two searches below can match just the start commands.
    const std::string log = debugLog();
    const auto mycall = log.find("[Command Trace FROM host: MYCALL N0CALL]");
    const auto listen = log.find("[Command Trace FROM host: LISTEN FALSE]");
    // Both positions have to be valid before the substr below, which would throw on npos.
    ASSERT_NE(mycall, std::string::npos) << log;
    ASSERT_NE(listen, std::string::npos) << log;
    EXPECT_LT(mycall, listen);
    // The empty piece ran nothing: no trace line between the two.
    EXPECT_EQ(log.substr(mycall, listen - mycall).find("FROM host: ]"), std::string::npos);
}

TEST(ArdopProgram, ThreeWordsSetTheDevicesUpperCased)
{
    // The device name with a space is a single argument, and the reply has to hold it whole.
    TTnc tnc({"usb audio", "nosound", "-m"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    ASSERT_TRUE(host.SendLine("CAPTURE"));
    EXPECT_EQ(host.ReadLine(), "CAPTURE USB AUDIO");
    ASSERT_TRUE(host.SendLine("PLAYBACK"));
    EXPECT_EQ(host.ReadLine(), "PLAYBACK NOSOUND");
    EXPECT_EQ(tnc.Stop(), 0);
}

// A web GUI port that differs from both host ports starts normally, negative or not.
TEST(ArdopProgram, AWebGuiPortAwayFromTheHostPortsStarts)
{
    // 8515 is refused in the table above when no host port is given. Here the TNC has a host port
    // of its own, so the same number is accepted.
    for (const char* wg : {"8515", "-8520"}) {
        TTnc tnc({"-G", wg, "-m"});
        THostClient host;
        ASSERT_TRUE(host.Connect(tnc.Port));
        EXPECT_EQ(tnc.Stop(), 0);
    }
}

// Without -l the logs go to the state directory, made 0700; with -m nowhere at all.
TEST(ArdopProgram, LogFilesGoToTheStateDirectoryUnlessDisabled)
{
    {
        TTnc tnc;
        THostClient host;
        ASSERT_TRUE(host.Connect(tnc.Port));
        EXPECT_EQ(tnc.Stop(), 0);
        const fs::path dir = tnc.State.Path / "quillhaven_ardop";
        ASSERT_TRUE(fs::is_directory(dir));
        // The mask keeps the set-id and sticky bits too, so the mode has to be exactly 0700.
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
        int debugFiles = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            // The underscore ends the port number, so the log of a port that merely starts with
            // the same digits does not count.
            if (name.rfind("ARDOPDebug" + std::to_string(tnc.Port) + "_", 0) == 0) {
                ++debugFiles;
                const std::string text = ReadFile(e.path());
                EXPECT_NE(text.find(" I velmora Version 1.0.4.1.3\n"), std::string::npos) << text;
                EXPECT_NE(text.find(" D Command line: "), std::string::npos) << text;
            }
        }
        EXPECT_EQ(debugFiles, 1);
    }
    {
        TTnc tnc({"-m"});
        THostClient host;
        ASSERT_TRUE(host.Connect(tnc.Port));
        // Gives the program some real work first, so the empty directory below is not just that of
        // an idle run.
        ASSERT_TRUE(host.SendData("12345"));
        EXPECT_EQ(host.ReadLine(), "BUFFER 5");
        EXPECT_EQ(tnc.Stop(), 0);
        // Not even the log subdirectory may have been made.
        EXPECT_TRUE(fs::is_empty(tnc.State.Path));
    }
}

// The default port and both devices "0"; an empty -l is the working directory.
TEST(ArdopProgram, NoArgumentsListensOnTheDefaultPort)
{
    TTempDir work;
    // Started directly, with no port among the arguments, so the default applies. The test
    // therefore needs port 8515 to be free on the machine.
    TChild c({"-l", ""}, SoundSystemEnv(), work.Path);
    EXPECT_TRUE(WaitForText([&c] { return c.Out(); }, "velmora listening on port 8515\n")) << c.Out();
    c.Signal(SIGINT);
    // Wait gives an empty optional on a timeout, which is unequal to 0, so a hang fails here as
    // well.
    ASSERT_EQ(c.Wait(5s), 0);
    EXPECT_NE(c.Out().find("velmora listening on port 8515\n"), std::string::npos) << c.Out();
    bool debugHere = false;
    for (const auto& e : fs::directory_iterator(work.Path))
        debugHere |= e.path().filename().string().rfind("ARDOPDebug8515_", 0) == 0;
    EXPECT_TRUE(debugHere);
}

// The program never sets a locale, so a decimal-comma locale in the environment
// changes none of its texts. The locale is compiled into a private folder.
TEST(ArdopProgram, ALocaleInTheEnvironmentChangesNoText)
{
    TTempDir loc;
    // An output path with a slash makes localedef write to that folder instead of the system's
    // locale archive, so no special rights are needed.
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + (loc.Path / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(loc.Path / "de_DE.UTF-8"))
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8 here";
    const TRun c = RunProgram({"-k", "0A", "-h"}, {"LC_ALL=C"});
    // LC_ALL overrides the other locale variables, and LOCPATH leads the C library to the private
    // folder.
    const TRun de = RunProgram({"-k", "0A", "-h"}, {"LC_ALL=de_DE.UTF-8", "LOCPATH=" + loc.Path.string()});
    EXPECT_EQ(de.Out, c.Out);
    EXPECT_EQ(de.ExitCode, 0);
}
