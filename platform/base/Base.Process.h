#pragma once
// Child programs for the companions: started from an argument list (never through a
// shell, so no argument is ever read as shell syntax) with no descriptor but the three
// standard ones, their standard output and error
// read continuously on a thread of their own or sent to a file, so a chatty child never
// blocks on a full pipe, and stopped and reaped by their owner.
//
// Threads: a TProcess is used by one thread at a time; the reader thread only reads the
// child's output and calls OnOutput. FLock guards the reaped state and the kept output;
// OnOutput is called without it. Lock order: FLock only.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Base::Process {

enum class TOutputKind
{
    okRead,    // stdout and stderr through one pipe, read as they come
    okFile,    // stdout and stderr appended to OutputFile
    okDiscard, // both to /dev/null
};

struct TSpawnRequest
{
    // A path, or a bare name looked up in PATH. It is also the child's argv[0].
    std::string Program;
    std::vector<std::string> Arguments;
    // The child's working folder; empty keeps ours.
    std::string WorkingDirectory;
    // Standard input from WriteInput (else /dev/null).
    bool PipeInput = false;
    TOutputKind Output = TOutputKind::okRead;
    // okFile: created 0600 when missing, appended to otherwise.
    std::string OutputFile;
    // okRead: each piece of output as it comes, on the reader thread (it must not call
    // back into this TProcess). Without it, the newest OutputLimit bytes are kept for
    // TakeOutput and older ones dropped (DroppedOutputBytes counts them).
    std::function<void(std::string_view)> OnOutput;
    std::size_t OutputLimit = std::size_t(1) << 20;
    // The kernel kills the child (SIGKILL) when its parent goes, so a helper never
    // outlives a crashed program. Linux ties this to the thread that started the child,
    // not the process: start such a child from a thread that lives as long as it should.
    bool DieWithParent = false;
};

class TProcess
{
public:
    // The running child, or nothing with AError saying why (program not found, not
    // executable, output file not writable).
    static std::unique_ptr<TProcess> Start(const TSpawnRequest& ARequest, std::string& AError);
    // A child still running gets SIGTERM, and SIGKILL after KStopGraceMs; it is reaped
    // and the reader joined before this returns.
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    static constexpr int KStopGraceMs = 2000;

    pid_t Pid() const { return FPid; }

    // PipeInput: writes all of AData, waiting up to ATimeoutMs for a child that reads
    // slowly. False when not all went (time-out, or the child closed its input); never
    // raises SIGPIPE.
    bool WriteInput(std::string_view AData, int ATimeoutMs);
    // Ends the child's input (it reads end of file).
    void CloseInput();

    // Waits up to ATimeoutMs (negative: without bound) for the child to end, then up to
    // the same deadline for the last of its output to be read. The exit code, or 128 plus
    // the signal that ended it; nothing while it still runs.
    std::optional<int> Wait(int ATimeoutMs);
    bool IsRunning();
    // Asks the child to end (SIGTERM) / ends it (SIGKILL). Nothing once it was reaped.
    void Terminate();
    void Kill();

    // okRead without OnOutput: the output kept so far, handed over and cleared.
    std::string TakeOutput();
    std::uint64_t DroppedOutputBytes() const;

private:
    TProcess() = default;
    void ReadLoop(std::function<void(std::string_view)> AOnOutput, std::size_t ALimit);
    bool TryReap(int AOptions);
    void Signal(int ASignal);

    pid_t FPid = -1;
    int FPidFd = -1;
    int FInputFd = -1;
    int FOutputFd = -1;
    int FWakeFd = -1;
    std::thread FReader;

    mutable std::mutex FLock;
    std::condition_variable FOutputEndedCv;
    bool FReaped = false;
    int FExitCode = -1;
    bool FOutputEnded = true;
    std::string FKept;
    std::uint64_t FDropped = 0;
};

} // namespace Base::Process
