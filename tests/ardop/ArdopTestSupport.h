#pragma once
// What the TNC's tests share: running the real program (to its end, or in the
// background on a free loopback port) and a host client of its command and data ports
// written from the protocol: CR-terminated lines one way, 2-byte big-endian lengths
// the other; and a message sink that keeps the lines the units give it.
#include "Base.Socket.h"
#include "Support.FreePorts.h"
#include "ardop_messages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ArdopTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether ALine is one of ALines.
inline bool Has(const std::vector<std::string>& ALines, const std::string& ALine)
{
    return std::find(ALines.begin(), ALines.end(), ALine) != ALines.end();
}

// What a shell command printed, whole; its wait status in *AStatus.
inline std::string ShellOutput(const std::string& ACommand, int* AStatus = nullptr)
{
    std::string out;
    if (std::FILE* p = ::popen(ACommand.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        const int st = ::pclose(p);
        if (AStatus)
            *AStatus = st;
    }
    return out;
}

// A tool's one-line answer: what it printed, less trailing newlines and spaces.
inline std::string Shell(const std::string& ACommand)
{
    std::string out = ShellOutput(ACommand);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

inline std::string ReadFile(const fs::path& APath)
{
    std::ifstream in(APath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private folder, removed at the end.
struct TTempDir
{
    fs::path Path;
    TTempDir()
    {
        std::string t = (fs::temp_directory_path() / "qh_ardop_XXXXXX").string();
        Path = ::mkdtemp(t.data());
    }
    ~TTempDir()
    {
        std::error_code ec;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Path, ec);
    }
};

struct TRun
{
    int ExitCode = -1;
    std::string Out, Err;
};

// The environment of the child: ours with AExtra ("NAME=value") put first.
inline std::vector<std::string> ChildEnv(const std::vector<std::string>& AExtra)
{
    std::vector<std::string> env(AExtra);
    for (char** e = environ; *e; ++e) {
        const std::string one = *e;
        const auto eq = one.find('=');
        bool replaced = false;
        for (const auto& x : AExtra)
            if (x.compare(0, x.find('=') + 1, one, 0, eq + 1) == 0)
                replaced = true;
        if (!replaced)
            env.push_back(one);
    }
    return env;
}

// A child with its standard input on /dev/null and its output in two files.
class TChild
{
public:
    TChild(const std::vector<std::string>& AArgs, const std::vector<std::string>& AEnv = {},
           const fs::path& AWorkDir = {})
    {
        FOut = FDir.Path / "out";
        FErr = FDir.Path / "err";
        std::vector<std::string> args{QH_ARDOP_PROGRAM};
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        FEnv = ChildEnv(AEnv);
        std::vector<char*> envp;
        for (auto& e : FEnv)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!AWorkDir.empty())
            posix_spawn_file_actions_addchdir_np(&fa, AWorkDir.c_str());
        if (posix_spawn(&FPid, QH_ARDOP_PROGRAM, &fa, nullptr, argv.data(), envp.data()) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~TChild()
    {
        if (FPid > 0 && !FCode) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    pid_t Pid() const { return FPid; }
    // The exit code, or nothing when the child still runs after ATimeout.
    std::optional<int> Wait(std::chrono::milliseconds ATimeout)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (!FCode) {
            int status = 0;
            const pid_t r = ::waitpid(FPid, &status, WNOHANG);
            if (r == FPid)
                FCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            else
                std::this_thread::sleep_for(5ms);
        }
        return FCode;
    }
    void Signal(int ASignal) { ::kill(FPid, ASignal); }
    std::string Out() const { return ReadFile(FOut); }
    std::string Err() const { return ReadFile(FErr); }

private:
    TTempDir FDir;
    fs::path FOut, FErr;
    std::vector<std::string> FEnv;
    pid_t FPid = -1;
    std::optional<int> FCode;
};

// For a child that opens the machine's sound system: the sound plugins it loads and
// unloads keep allocations the leak checker reports against no module of ours, so
// under the address checker leak checks are off for that child alone.
inline std::vector<std::string> SoundSystemEnv()
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (!asan)
        return {};
    return {std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"};
}

// Waits until ARead() holds AText; false after ATimeout.
template <typename TRead>
bool WaitForText(TRead ARead, const std::string& AText, std::chrono::milliseconds ATimeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    while (ARead().find(AText) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs the program to its end (at most 20 s).
inline TRun RunProgram(const std::vector<std::string>& AArgs, const std::vector<std::string>& AEnv = {})
{
    TChild c(AArgs, AEnv);
    TRun r;
    const auto code = c.Wait(20s);
    r.ExitCode = code ? *code : -1;
    r.Out = c.Out();
    r.Err = c.Err();
    return r;
}

using Support::FreePortPair;

// A host of the TNC: the command connection and, when asked, the data connection.
class THostClient
{
public:
    bool Connect(int APort, bool AData = true)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!Cmd.Connect("127.0.0.1", std::uint16_t(APort), 1000ms)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        // The program opens its data port just after the command port: on a busy
        // machine the first try can come in between.
        while (AData && !Data.Connect("127.0.0.1", std::uint16_t(APort + 1), 1000ms)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    bool Send(const std::string& ABytes) { return Cmd.SendAll(ABytes.data(), ABytes.size()); }
    bool SendLine(const std::string& ALine) { return Send(ALine + "\r"); }
    bool SendData(const std::string& ABytes)
    {
        std::string m;
        m += char(ABytes.size() >> 8);
        m += char(ABytes.size() & 0xFF);
        m += ABytes;
        return Data.SendAll(m.data(), m.size());
    }
    // The next line from the command port, without its CR; nothing on time-out or close.
    std::optional<std::string> ReadLine(std::chrono::milliseconds ATimeout = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        for (;;) {
            const auto cr = FIn.find('\r');
            if (cr != std::string::npos) {
                std::string line = FIn.substr(0, cr);
                FIn.erase(0, cr + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || Cmd.WaitReadable(left) != Base::Socket::TWaitResult::wrReady)
                return std::nullopt;
            char buf[4096];
            const auto n = Cmd.Receive(buf, sizeof buf);
            if (n <= 0) {
                Closed = true;
                return std::nullopt;
            }
            FIn.append(buf, std::size_t(n));
        }
    }
    // Lines until ALast (included); empty on time-out.
    std::vector<std::string> ReadUntil(const std::string& ALast, std::chrono::milliseconds ATimeout = 3000ms)
    {
        std::vector<std::string> lines;
        while (auto l = ReadLine(ATimeout)) {
            lines.push_back(*l);
            if (*l == ALast)
                return lines;
        }
        lines.push_back("<timeout>");
        return lines;
    }
    // True when the command connection was closed by the TNC within ATimeout.
    bool WaitClosed(Base::Socket::TTcpSocket& ASocket, std::chrono::milliseconds ATimeout = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        char buf[65536];
        while (std::chrono::steady_clock::now() < end) {
            if (ASocket.WaitReadable(100ms) != Base::Socket::TWaitResult::wrReady)
                continue;
            const auto n = ASocket.Receive(buf, sizeof buf);
            if (n == 0 || (n < 0 && ASocket.LastRecvError() != EAGAIN))
                return true;
        }
        return false;
    }

    Base::Socket::TTcpSocket Cmd, Data;
    bool Closed = false;

private:
    std::string FIn;
};

// The program running in the background on a free port pair, stopped with SIGINT.
class TTnc
{
public:
    explicit TTnc(std::vector<std::string> AExtraArgs = {}, std::vector<std::string> AEnv = {})
    {
        Port = FreePortPair();
        std::vector<std::string> args{std::to_string(Port)};
        // Without device words of its own a test runs without sound: no sound system
        // starts, whatever cards the machine has.
        if (AExtraArgs.empty() || AExtraArgs.front().rfind('-', 0) == 0)
            args.insert(args.end(), {"0", "NOSOUND"});
        args.insert(args.end(), AExtraArgs.begin(), AExtraArgs.end());
        AEnv.push_back("XDG_STATE_HOME=" + State.Path.string());
        Child.emplace(args, AEnv);
    }
    // Ends it with SIGINT; its exit code.
    std::optional<int> Stop()
    {
        Child->Signal(SIGINT);
        return Child->Wait(5s);
    }
    bool Alive() { return !Child->Wait(0ms); }

    TTempDir State;
    int Port = 0;
    std::optional<TChild> Child;
};

struct CapturedLine
{
    int level;
    std::string text;
};

class TCapture
{
public:
    TCapture()
    {
        FSink.write = [](void* context, int level, const char* line) {
            static_cast<TCapture*>(context)->FLines.push_back({level, line});
        };
        FSink.context = this;
    }
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;

    const Ardop::MessageSink* sink() const { return &FSink; }
    const std::vector<CapturedLine>& lines() const { return FLines; }
    void clear() { FLines.clear(); }
    bool has(const std::string& text) const
    {
        for (const auto& l : FLines)
            if (l.text == text)
                return true;
        return false;
    }

private:
    Ardop::MessageSink FSink;
    std::vector<CapturedLine> FLines;
};

} // namespace ArdopTest
