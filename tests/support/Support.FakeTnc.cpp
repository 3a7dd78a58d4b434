/*
 * Plays a script of steps against one host that connects to a control and a data port, and
 * converts such scripts to and from text. Listen() comes first, then Run() starts Loop() on a
 * thread, and Stop() ends it. Loop() carries out the steps and calls Pump() while it waits; Pump()
 * reads both sockets and queues control lines for the expect steps. What the test's thread looks
 * at is guarded by FLock, and FCv wakes its waits.
 */
#include "Support.FakeTnc.h"

#include <algorithm>
#include <poll.h>
#include <sstream>

namespace Support {

using namespace std::chrono_literals;

std::string ArdopRxFrame(const std::string& ATag, const std::string& APayload)
{
    // The length leaves out its own two bytes: tag "ARQ" with payload "Hello" gives 00 08, then
    // eight bytes. Two bytes can express at most 65535.
    const std::size_t n = ATag.size() + APayload.size();
    std::string out;
    out += char((n >> 8) & 0xFF);
    out += char(n & 0xFF);
    return out + ATag + APayload;
}

std::string Escape(const std::string& ABytes)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : ABytes) {
        // Unsigned, so that a byte above 0x7F gives table indexes from 0 to 15 and not negative
        // ones.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (u < 0x21 || u > 0x7E) {
            // A space is escaped too, as \x20, because ScriptFromText() splits its fields at
            // whitespace.
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& AText)
{
    std::string out;
    for (std::size_t i = 0; i < AText.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (AText[i] != '\\' || i + 1 == AText.size()) {
            out += AText[i];
            continue;
        }
        const char n = AText[++i];
        if (n == 'r')
            out += '\r';
        else if (n == 'n')
            out += '\n';
        else if (n == 'x' && i + 2 < AText.size() + 1) {
            // i stands on the x here; adding 2 puts it on the second digit, and the loop steps
            // past that.
            out += char(std::stoi(AText.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += n;
    }
    return out;
}

std::string ScriptToText(const TFakeTncScript& AScript)
{
    std::ostringstream out;
    for (const TFakeTncStep& s : AScript) {
        // The "-" holds the place of empty bytes, so the split offsets stay in the fourth field
        // and after.
        out << s.Kind << ' ' << s.Number << ' ' << (s.Bytes.empty() ? std::string("-") : Escape(s.Bytes));
        for (const std::size_t at : s.Splits)
            out << ' ' << at;
        out << '\n';
    }
    return out.str();
}

TFakeTncScript ScriptFromText(const std::string& AText)
{
    TFakeTncScript script;
    std::istringstream in(AText);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        TFakeTncStep s;
        std::string bytes;
        // Lines with fewer than three fields, blank ones among them, are skipped.
        if (!(l >> s.Kind >> s.Number >> bytes))
            continue;
        s.Bytes = bytes == "-" ? std::string() : Unescape(bytes);
        std::size_t at = 0;
        while (l >> at)
            s.Splits.push_back(at);
        script.push_back(std::move(s));
    }
    return script;
}

TFakeTnc::~TFakeTnc()
{
    Stop();
}

bool TFakeTnc::Listen(std::uint16_t AControlPort, std::uint16_t ADataPort)
{
    if (!FControlListen.Listen(AControlPort))
        return false;
    // Control port 8515 with data port 0 gives 8516; with both 0 the system picks each.
    const std::uint16_t data = ADataPort != 0 ? ADataPort : AControlPort != 0 ? std::uint16_t(AControlPort + 1) : 0;
    return FDataListen.Listen(data);
}

void TFakeTnc::Run(TFakeTncScript AScript)
{
    FThread = std::thread(&TFakeTnc::Loop, this, std::move(AScript));
}

void TFakeTnc::Stop()
{
    // The order matters: the signal ends a wait in Loop(), the join makes sure it no longer uses
    // the sockets, and only then are they closed. The joinable() test lets the destructor call
    // this again after an explicit Stop().
    FWake.Signal();
    if (FThread.joinable())
        FThread.join();
    FControl.Close();
    FData.Close();
    FControlListen.Close();
    FDataListen.Close();
}

void TFakeTnc::Fail(const std::string& AText)
{
    // The mutex is not recursive, so callers must not hold FLock.
    std::lock_guard<std::mutex> g(FLock);
    FFailures.push_back(AText);
}

void TFakeTnc::Pump(int ATimeoutMs)
{
    pollfd p[3];
    int n = 0;
    // A port under stopread is left out of the poll, so its bytes stay unread in the kernel and
    // the host's sends can eventually back up.
    const bool ctl = FReadControl && FControl.IsOpen();
    const bool dat = FReadData && FData.IsOpen();
    if (ctl)
        p[n++] = {FControl.Fd(), POLLIN, 0};
    if (dat)
        p[n++] = {FData.Fd(), POLLIN, 0};
    p[n++] = {FWake.Fd(), POLLIN, 0};
    if (::poll(p, nfds_t(n), ATimeoutMs) <= 0)
        return;
    char buf[65536];
    int i = 0;
    // i advances only for sockets that were added, in the order they were added, which keeps it on
    // the right entry.
    if (ctl && p[i++].revents) {
        const std::ptrdiff_t got = FControl.Receive(buf, sizeof buf);
        // EAGAIN leaves the connection open; end of stream or another error closes it.
        if (got <= 0 && !(got < 0 && FControl.LastRecvError() == EAGAIN)) {
            FControl.Close();
        } else if (got > 0) {
            FLineBuf.append(buf, std::size_t(got));
            std::size_t cr;
            // One read may hold several lines or part of one: "A\rB" yields "A\r", and "B" waits
            // for its CR.
            while ((cr = FLineBuf.find('\r')) != std::string::npos) {
                std::string line = FLineBuf.substr(0, cr + 1);
                FLineBuf.erase(0, cr + 1);
                {
                    std::lock_guard<std::mutex> g(FLock);
                    FLines.push_back(line);
                }
                FCv.notify_all();
                // Called with FLock released, so the callback may use ControlLines() and the other
                // getters.
                if (OnLine)
                    OnLine(line);
                if (!FAnswer.empty())
                    FControl.SendAll(FAnswer.data(), FAnswer.size());
                else
                    FPending.push_back(line);
            }
        }
    }
    if (dat && p[i++].revents) {
        const std::ptrdiff_t got = FData.Receive(buf, sizeof buf);
        if (got <= 0 && !(got < 0 && FData.LastRecvError() == EAGAIN)) {
            FData.Close();
        } else if (got > 0) {
            {
                // The count grows even when the bytes are discarded, so WaitDataBytes() works in
                // both cases.
                std::lock_guard<std::mutex> g(FLock);
                FDataCount += std::size_t(got);
                if (!DiscardData)
                    FDataIn.append(buf, std::size_t(got));
            }
            FCv.notify_all();
        }
    }
}

void TFakeTnc::Loop(TFakeTncScript AScript)
{
    FControl = FControlListen.Accept(10s, &FWake);
    if (FControl.IsOpen())
        FData = FDataListen.Accept(10s, &FWake);
    if (!FControl.IsOpen() || !FData.IsOpen()) {
        // Being stopped while waiting for a host is no failure.
        if (!FWake.IsSignalled())
            Fail("no host took both ports");
        std::lock_guard<std::mutex> g(FLock);
        FDone = true;
        FCv.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> g(FLock);
        FAccepted = true;
    }
    const auto stepTimeout = 5s;
    std::size_t at = 0;
    auto deadline = std::chrono::steady_clock::now() + stepTimeout;
    auto next = [&] {
        ++at;
        deadline = std::chrono::steady_clock::now() + stepTimeout;
    };
    while (!FWake.IsSignalled()) {
        // A failed step also jumps here by setting at to the script's size. Pumping goes on until
        // Stop(), so later traffic is still recorded and answered.
        if (at >= AScript.size()) {
            {
                std::lock_guard<std::mutex> g(FLock);
                if (!FDone) {
                    FDone = true;
                    FCv.notify_all();
                }
            }
            Pump(50);
            continue;
        }
        const TFakeTncStep& s = AScript[at];
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (s.Kind == "expect") {
            // Looked at before the deadline, so a line already queued counts even if the step is
            // late.
            if (!FPending.empty()) {
                const std::string got = FPending.front();
                FPending.erase(FPending.begin());
                if (got != s.Bytes) {
                    Fail("expected '" + Escape(s.Bytes) + "', got '" + Escape(got) + "'");
                    at = AScript.size();
                    continue;
                }
                next();
                continue;
            }
            if (late) {
                Fail("no line came for '" + Escape(s.Bytes) + "'");
                at = AScript.size();
                continue;
            }
            Pump(10);
        } else if (s.Kind == "expectdata") {
            // Number is a total since the start, not per step: after 100 bytes a step asking for
            // 50 passes at once.
            if (DataCount() >= std::size_t(s.Number)) {
                next();
                continue;
            }
            if (late) {
                Fail("only " + std::to_string(DataCount()) + " data bytes came");
                at = AScript.size();
                continue;
            }
            Pump(10);
        } else if (s.Kind == "send") {
            FControl.SendAll(s.Bytes.data(), s.Bytes.size());
            next();
        } else if (s.Kind == "data") {
            std::size_t from = 0;
            // Ten bytes with Splits 3 and 7 go out as 0-3, 3-7 and 7-10, with 30 ms between them.
            // A repeated or smaller offset sends nothing.
            std::vector<std::size_t> cuts = s.Splits;
            cuts.push_back(s.Bytes.size());
            for (const std::size_t to : cuts) {
                if (to > from)
                    FData.SendAll(s.Bytes.data() + from, to - from);
                from = std::max(from, to);
                if (to < s.Bytes.size())
                    std::this_thread::sleep_for(30ms);
            }
            next();
        } else if (s.Kind == "close") {
            (s.Bytes == "data" ? FData : FControl).Close();
            next();
        } else if (s.Kind == "stopread") {
            (s.Bytes == "data" ? FReadData : FReadControl) = false;
            next();
        } else if (s.Kind == "answer") {
            // Stays in force for later steps; lines answered this way never reach FPending, so an
            // expect step cannot match them.
            FAnswer = s.Bytes;
            next();
        } else if (s.Kind == "sleep") {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.Number);
            // Keeps reading during the pause, so lines are recorded and answered on time.
            while (std::chrono::steady_clock::now() < end && !FWake.IsSignalled())
                Pump(10);
            next();
        } else {
            next(); // the stand-in program's own options
        }
    }
}

bool TFakeTnc::WaitDone(std::chrono::milliseconds ATimeout)
{
    std::unique_lock<std::mutex> g(FLock);
    // Also true after a failed script, so the outcome has to be taken from Failures().
    return FCv.wait_for(g, ATimeout, [this] { return FDone; });
}

std::vector<std::string> TFakeTnc::Failures() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFailures;
}

std::vector<std::string> TFakeTnc::ControlLines() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLines;
}

std::string TFakeTnc::DataReceived() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FDataIn;
}

std::size_t TFakeTnc::DataCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FDataCount;
}

bool TFakeTnc::Accepted() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FAccepted;
}

bool TFakeTnc::WaitControlLines(std::size_t ACount, std::chrono::milliseconds ATimeout)
{
    std::unique_lock<std::mutex> g(FLock);
    // Counts lines since the start, so it returns at once if enough have already come.
    return FCv.wait_for(g, ATimeout, [&] { return FLines.size() >= ACount; });
}

bool TFakeTnc::WaitDataBytes(std::size_t ACount, std::chrono::milliseconds ATimeout)
{
    std::unique_lock<std::mutex> g(FLock);
    return FCv.wait_for(g, ATimeout, [&] { return FDataCount >= ACount; });
}

} // namespace Support
