/*
 * Turns the program's arguments into the settings in ACtx.Cmd and starts the log. One getopt_long
 * loop reads the options, then the positional words it left over are taken, the web GUI port is
 * checked against the host ports, and last the log gets its port and is started. An early return
 * carries the exit code and leaves the log unstarted, while an empty optional means the program
 * goes on. JoinCommandLine stands apart: it builds one line of text from the arguments and touches
 * no settings.
 */
#include "ardop_cmdline.h"

#include "ardop_context.h"
#include "ardop_text.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>

namespace Ardop {

// PrintUsage hands this to printf as the format with the program name as its one argument, so a
// further conversion here would read an argument that is not there.
const char* const KUsageText =
    "Usage:\n"
    "%s port [capturedevice playbackdevice] [Options]\n"
    "\n"
    "The default port is 8515.\n"
    "Capture and playback devices can only be given together with a port.\n"
    "The host data port is one higher than the host command port.\n"
    "\n"
    "Optional parameters:\n"
    "-l path or --logdir path                 directory for the log files\n"
    "-H string or --hostcommands string       host commands separated by ';', applied at start as if\n"
    "                                         sent by a connected host\n"
    "-m or --nologfile                        write no log files, console output only\n"
    "-c device:baud or --cat device:baud      serial device (and baud rate) for CAT control\n"
    "-p device:baud or --ptt device:baud      device for PTT: serial port (RTS), VID:PID or hidraw\n"
    "                                         path (CM108), or IPv4:port (rigctld)\n"
    "-g [pin]                                 GPIO PTT, default pin 17; a negative pin inverts\n"
    "-k string or --keystring string          hex text the radio is sent to key PTT\n"
    "-u string or --unkeystring string        hex text the radio is sent to unkey PTT\n"
    "-L                                       receive on the left channel only\n"
    "-R                                       receive on the right channel only\n"
    "-y                                       transmit on the left channel only\n"
    "-z                                       transmit on the right channel only\n"
    "-G port or --webgui port                 port of the web GUI (negative: developer mode)\n"
    "-w or --writewav                         record received audio after each transmission\n"
    "-T or --writetxwav                       record transmitted audio\n"
    "-d path or --decodewav path              decode this WAV file instead of the sound card\n"
    "                                         (up to five times)\n"
    "-s or --sdft                             use the sliding DFT 4FSK decoder\n"
    "-A or --ignorealsaerror                  for testing only\n"
    "\n"
    "CAT and RTS PTT can share one serial port.\n"
    "See the documentation for the forms of the CAT and PTT options.\n";

namespace {

// One colon means a required argument, two an optional one. getopt accepts the optional pin of g
// only when it is attached, as in -g27; in "-g 27" the 27 counts as a positional word.
constexpr const char* KShortOptions = "l:H:mc:p:g::k:u:G:hLRyzwTd:sA";

// The null flag field makes getopt_long return the letter in the last field, so long and short
// forms share one case in the switch. The all-zero entry ends the table and has to stay last.
const option KLongOptions[] = {
    {"logdir", required_argument, nullptr, 'l'},
    {"hostcommands", required_argument, nullptr, 'H'},
    {"nologfile", no_argument, nullptr, 'm'},
    {"cat", required_argument, nullptr, 'c'},
    {"ptt", required_argument, nullptr, 'p'},
    {"keystring", required_argument, nullptr, 'k'},
    {"unkeystring", required_argument, nullptr, 'u'},
    {"webgui", required_argument, nullptr, 'G'},
    {"help", no_argument, nullptr, 'h'},
    {"writewav", no_argument, nullptr, 'w'},
    {"writetxwav", no_argument, nullptr, 'T'},
    {"decodewav", required_argument, nullptr, 'd'},
    {"sdft", no_argument, nullptr, 's'},
    {"ignorealsaerror", no_argument, nullptr, 'A'},
    {nullptr, 0, nullptr, 0},
};

void PrintUsage(const char* AProgram)
{
    std::printf(KUsageText, AProgram);
}

} // namespace

std::string JoinCommandLine(int AArgc, char** AArgv)
{
    std::string text;
    for (int i = 0; i < AArgc; ++i) {
        const std::size_t len = std::strlen(AArgv[i]);
        // The 1 is for the blank, and the total stays within KHostCommandsCap - 1, so 2999
        // characters at most. The first word that does not fit ends the loop, even if a later,
        // shorter one would have fitted.
        if (text.size() + len + 1 > KHostCommandsCap - 1) {
            std::printf("ERROR: cmdstr[%d] insufficient to hold fill command string for logging.\n",
                        int(KHostCommandsCap));
            break;
        }
        text.append(AArgv[i], len);
        text += ' ';
    }
    return text;
}

std::optional<int> ParseCommandLine(TArdopContext& ACtx, int AArgc, char** AArgv)
{
    TCommandLineSettings& s = ACtx.Cmd;
    // Kept until the end because the log is started only after the whole line is read; -m
    // therefore works before or after -l.
    bool filesEnabled = true;
    const char* program = AArgc > 0 ? AArgv[0] : "quillhaven_ardop";
    optind = 0; // a full restart of getopt's own state
    for (;;) {
        int index = 0;
        // GNU getopt_long by default also moves the positional words behind the options in AArgv,
        // so the caller's array may be in another order afterwards.
        const int c = getopt_long(AArgc, AArgv, KShortOptions, KLongOptions, &index);
        if (c == -1)
            break;
        switch (c) {
        case 'l':
            // A directory that is refused ends the program with exit code 1; help and the port and
            // positional errors end it with 0.
            if (!ACtx.Log.SetDirectory(optarg)) {
                std::printf("ERROR: Unable to set log directory. Log files will not be written. "
                            "The --logdir may be too long.\n");
                return 1;
            }
            break;
        case 'H':
            // An overlong text is dropped whole, not cut like the device names, and parsing goes
            // on. 2999 characters are the longest accepted.
            if (std::strlen(optarg) >= KHostCommandsCap) {
                std::printf("ERROR: --hostcommands (or -H) argument too long.  Ignoring this parameter.\n");
                break;
            }
            s.HostCommands = optarg;
            s.HostCommandsPos = 0;
            break;
        case 'm':
            filesEnabled = false;
            break;
        case 'c':
            // The PTT and CAT set-up splits off a baud rate.
            s.CATPort = CutTo(optarg, KDeviceTextCap);
            break;
        case 'p':
            s.PTTPort = CutTo(optarg, KDeviceTextCap);
            break;
        case 'g':
            // optarg is null when -g stands alone, which selects pin 17. Without the option the
            // pin stays at its default of -1.
            s.pttGPIOPin = optarg ? std::int32_t(LeadingNumber(optarg)) : 17;
            break;
        case 'k':
            s.PTTOnCmdLen = std::uint8_t(ParseHexBytes(optarg, s.PTTOnCmd.data(), KPttCmdCap, true));
            std::printf("PTTOnString %s len %d\n", optarg, int(s.PTTOnCmdLen));
            // Plain assignment, so the default PTTRTS bit is replaced and not added to. Either key
            // string, -k or -u, is enough to switch the mode.
            s.PTTMode = PTTCAT;
            break;
        case 'u':
            s.PTTOffCmdLen = std::uint8_t(ParseHexBytes(optarg, s.PTTOffCmd.data(), KPttCmdCap, true));
            std::printf("PTTOffString %s len %d\n", optarg, int(s.PTTOffCmdLen));
            s.PTTMode = PTTCAT;
            break;
        case 'L':
            // Both flags are set each time, so of several -L and -R the last one wins; -y and -z
            // do the same for transmitting.
            s.UseLeftRX = 1, s.UseRightRX = 0;
            break;
        case 'R':
            s.UseLeftRX = 0, s.UseRightRX = 1;
            break;
        case 'y':
            s.UseLeftTX = 1, s.UseRightTX = 0;
            break;
        case 'z':
            s.UseLeftTX = 0, s.UseRightTX = 1;
            break;
        case 'G':
            s.wg_port = std::int32_t(LeadingNumber(optarg));
            break;
        case 'w':
            s.WriteRxWav = 1;
            break;
        case 'T':
            s.WriteTxWav = 1;
            break;
        case 'd':
            // The count is both the next free slot and the number of files, so they keep the order
            // of the command line. A sixth file is reported and skipped.
            if (s.DecodeWavCount < KDecodeWavSlots)
                s.DecodeWav[s.DecodeWavCount++] = CutTo(optarg, KDecodeWavCap);
            else
                std::printf("Too many WAV files specified with -d/--decodewav.  %s will not be used.\n", optarg);
            break;
        case 's':
            s.UseSDFT = 1;
            break;
        case 'A':
            s.FixTiming = 0;
            break;
        case 'h':
            std::printf("%s Version %s\n", ProductName, ProductVersion);
            PrintUsage(program);
            return 0;
        // An unknown option or a missing argument does not stop the program; the remaining words
        // are still parsed.
        default:
            break; // getopt has said what was wrong
        }
    }

    // After the loop optind is the index of the first word that is not an option, so the rest of
    // AArgv are the positional words.
    const int positional = AArgc - optind;
    if (positional >= 4) {
        std::printf("%s Version %s\n", ProductName, ProductVersion);
        std::printf("Only three positional parameters allowed\n");
        std::fputs(KUsageText, stdout);
        return 0;
    }
    if (positional >= 1)
        s.HostPort = CutTo(AArgv[optind], KDeviceTextCap);
    // The two devices are taken only as a pair. With two positional words just the port is set and
    // both devices keep their default "0".
    if (positional == 3) {
        s.CaptureDevice = CutTo(AArgv[optind + 1], KDeviceTextCap);
        s.PlaybackDevice = CutTo(AArgv[optind + 2], KDeviceTextCap);
    }

    if (s.wg_port < 0) {
        // The sign only selects developer mode: -8514 becomes port 8514 with WG_DevMode 1.
        // INT32_MIN has no positive counterpart, and negating it would overflow, so it becomes
        // INT32_MAX.
        s.wg_port = s.wg_port == INT32_MIN ? INT32_MAX : -s.wg_port;
        s.WG_DevMode = 1;
    }
    if (!s.HostPort.empty()) {
        const long host = LeadingNumber(s.HostPort);
        // Needs the sign already removed, or a negative port would slip past the comparison. A web
        // GUI port of 0 matches nothing here.
        if (s.wg_port != 0 && s.wg_port == host) {
            std::printf("WebGui port (%d) may not be the same as host port (%s)", s.wg_port, s.HostPort.c_str());
            std::fflush(stdout);
            return 0;
        }
        // The data port is host port + 1: with host port 8600, both 8600 and 8601 are refused.
        if (s.wg_port != 0 && s.wg_port == host + 1) {
            std::printf("WebGui port (%d) may not be one greater than host port (%s) since that is used as the host "
                        "data port.",
                        s.wg_port, s.HostPort.c_str());
            std::fflush(stdout);
            return 0;
        }
    } else if (s.wg_port == KDefaultPort + 1) {
        std::printf("WebGui port (%d) may not be equal to one greater than the default host port (8515 + 1 = 8516) "
                    "when an alternative host port is not specified since that is used as the host data port.",
                    s.wg_port);
        std::fflush(stdout);
        return 0;
    } else if (s.wg_port == KDefaultPort) {
        std::printf("WebGui port (%d) may not be equal to the default host port (8515) when an alternative host "
                    "port is not specified.",
                    s.wg_port);
        std::fflush(stdout);
        return 0;
    }

    std::uint16_t logPort = std::uint16_t(KDefaultPort);
    if (!s.HostPort.empty()) {
        const auto p = std::uint16_t(LeadingNumber(s.HostPort));
        // A host port whose number comes out as 0 leaves the log on the default port.
        if (p != 0)
            logPort = p;
    }
    ACtx.Log.SetPort(logPort);
    // Port and directory must be set before this call, which is why it comes after all parsing and
    // checks.
    ACtx.Log.Start(filesEnabled);
    return std::nullopt;
}

} // namespace Ardop
