// fake_trx: the fake transceiver as a program, for socat (EXEC:) and manual tests.
//   fake_trx [--style yaesu|kenwood|elecraft|icom|yaesu-5byte] [--stdio | --pty | --tcp PORT | --device PATH]
//            [--civ-addr HEX] [--echo] [--freq-a HZ] [--freq-b HZ] [--mode N]
//            [--fault none|noreply|garbage|slow|drop] [--fault-count N] [--delay MS]
//            [--chunk N] [--chunk-gap MS] [--record FILE]
// --stdio (the default) serves stdin/stdout and ends at end of input; --pty prints
// "PTY <path>", --tcp prints "TCP <port>", and both run until SIGINT/SIGTERM or until
// stdin closes.
#include "Support.FakeTrx.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// A signal handler may portably write only a volatile sig_atomic_t or a lock-free atomic; the wait
// loops in main poll it.
volatile std::sig_atomic_t GStop = 0;

// Sets the flag and nothing more, since stopping the transceiver and closing files are not
// async-signal-safe; main does both after its loop.
void OnSignal(int)
{
    GStop = 1;
}

// Returns 2 for main to pass on as the exit status, which keeps bad arguments apart from the 1
// used when a file or transport fails to open.
int Usage()
{
    std::fprintf(
        stderr,
        "usage: fake_trx [--style yaesu|kenwood|elecraft|icom|yaesu-5byte] [--stdio|--pty|--tcp PORT|--device PATH]\n"
        "  [--civ-addr HEX] [--echo] [--freq-a HZ] [--freq-b HZ] [--mode N]\n"
        "  [--fault none|noreply|garbage|slow|drop] [--fault-count N] [--delay MS]\n"
        "  [--chunk N] [--chunk-gap MS] [--record FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Support;
    TFakeCatStyle style = TFakeCatStyle::fcsKenwood;
    std::string transport = "stdio", device, record;
    // Here -1 means "not given", so that 0 stays a usable value for a frequency, mode or delay.
    // Chunking uses 0 for off.
    long tcpPort = 0, civ = -1, freqA = -1, freqB = -1, mode = -1, faultCount = -1, delay = -1, chunk = 0, gap = 0;
    bool echo = false;
    TFakeFault fault = TFakeFault::ffNone;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the value it returns, so the loop does not read that value as an option.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--stdio" || a == "--pty") {
            transport = a.substr(2);
        } else if (a == "--echo") {
            echo = true;
        } else if ((v = next()) == nullptr) {
            // Options without a value must be tested above this branch, because reaching it
            // already consumes the next argument. A trailing "--tcp" ends here.
            return Usage();
        } else if (a == "--style") {
            const std::string s = v;
            if (s == "yaesu")
                style = TFakeCatStyle::fcsYaesu;
            else if (s == "kenwood")
                style = TFakeCatStyle::fcsKenwood;
            else if (s == "elecraft")
                style = TFakeCatStyle::fcsElecraft;
            else if (s == "icom")
                style = TFakeCatStyle::fcsIcom;
            else if (s == "yaesu-5byte")
                style = TFakeCatStyle::fcsYaesuLegacy;
            else
                return Usage();
        } else if (a == "--tcp") {
            transport = "tcp";
            tcpPort = std::strtol(v, nullptr, 10);
        } else if (a == "--device") {
            transport = "device";
            device = v;
        } else if (a == "--civ-addr") {
            // Base 16 takes the address with or without a prefix: "94" and "0x94" both give 148.
            civ = std::strtol(v, nullptr, 16);
        } else if (a == "--freq-a") {
            freqA = std::strtol(v, nullptr, 10);
        } else if (a == "--freq-b") {
            freqB = std::strtol(v, nullptr, 10);
        } else if (a == "--mode") {
            // Base 0 lets the prefix choose: "10" is 10, "0x10" is 16 and "010" is 8.
            mode = std::strtol(v, nullptr, 0);
        } else if (a == "--fault") {
            const std::string s = v;
            fault = s == "noreply"   ? TFakeFault::ffNoReply
                    : s == "garbage" ? TFakeFault::ffGarbage
                    : s == "slow"    ? TFakeFault::ffSlowReply
                    : s == "drop"    ? TFakeFault::ffDropConnection
                                     : TFakeFault::ffNone;
        } else if (a == "--fault-count") {
            faultCount = std::strtol(v, nullptr, 10);
        } else if (a == "--delay") {
            delay = std::strtol(v, nullptr, 10);
        } else if (a == "--chunk") {
            chunk = std::strtol(v, nullptr, 10);
        } else if (a == "--chunk-gap") {
            gap = std::strtol(v, nullptr, 10);
        } else if (a == "--record") {
            record = v;
        } else {
            return Usage();
        }
    }

    // Built only after all options are read, because the constructor needs the style. Everything
    // up to the Start call is set before any client can connect, so the first exchange already
    // follows the options.
    TFakeTrx trx(style);
    if (civ >= 0)
        trx.SetCivAddress(std::uint8_t(civ));
    trx.SetCivEcho(echo);
    trx.Update([&](TFakeTrxState& s) {
        if (freqA >= 0)
            s.FreqA = freqA;
        if (freqB >= 0)
            s.FreqB = freqB;
        if (mode >= 0)
            s.Mode = int(mode);
    });
    if (fault != TFakeFault::ffNone)
        trx.SetFault(fault, int(faultCount));
    if (delay >= 0)
        trx.SetReplyDelay(std::chrono::milliseconds(delay));
    if (chunk > 0)
        trx.SetReplyChunking(std::size_t(chunk), std::chrono::milliseconds(gap));
    std::FILE* rec = nullptr;
    if (!record.empty()) {
        // Append mode keeps what earlier runs recorded in the same file.
        rec = std::fopen(record.c_str(), "ab");
        if (!rec) {
            std::perror(record.c_str());
            return 1;
        }
        // Flushing after each piece keeps the record current while the program runs, even if it is
        // killed later. The callback holds the raw FILE pointer, so the file must stay open until
        // the transceiver has stopped.
        trx.SetOnReceived([rec](const std::uint8_t* d, std::size_t n) {
            std::fwrite(d, 1, n, rec);
            std::fflush(rec);
        });
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // With SIGPIPE ignored, writing to a peer that has gone fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    if (transport == "stdio") {
        if (!trx.StartFds(STDIN_FILENO, STDOUT_FILENO))
            return 1;
        // Standard input carries the transceiver's traffic in this mode, so this loop must not
        // read from it as the one below does. The short wait lets GStop be checked regularly.
        while (!GStop && !trx.WaitFinished(std::chrono::milliseconds(100))) {
        }
    } else {
        if (transport == "pty") {
            const std::string path = trx.StartPty();
            if (path.empty())
                return 1;
            std::printf("PTY %s\n", path.c_str());
        } else if (transport == "tcp") {
            const auto port = trx.StartTcp(std::uint16_t(tcpPort));
            if (port == 0)
                return 1;
            // Prints the port StartTcp returned, not the one on the command line.
            std::printf("TCP %u\n", unsigned(port));
        } else if (!trx.StartDevice(device)) {
            std::perror(device.c_str());
            return 1;
        }
        // Stdout is fully buffered when it is a pipe, so without this flush a parent script would
        // wait for the PTY or TCP line while the loop below runs.
        std::fflush(stdout);
        // Runs until a signal, the end of stdin, or the worker ends by itself.
        while (!GStop && !trx.WaitFinished(std::chrono::milliseconds(0))) {
            // The poll provides the loop's 100 ms pause, as WaitFinished is given zero. A signal
            // makes it return -1, which leads straight back to the GStop check.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char b[64];
                // Input is read only to notice its end and is thrown away. With stdin from
                // /dev/null, read returns 0 and the program stops at once.
                if (::read(STDIN_FILENO, b, sizeof b) <= 0)
                    break;
            }
        }
    }
    // Must come before fclose, since the receive callback writes to rec.
    trx.Stop();
    if (rec)
        std::fclose(rec);
    return 0;
}
