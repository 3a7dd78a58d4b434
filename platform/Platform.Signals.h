#pragma once
// The Linux counterpart of a console's close and the session's end: SIGINT,
// SIGTERM and SIGHUP become one orderly close request on the thread that made
// the object (through a self-pipe read by the event loop), instead of ending the
// process with a transceiver possibly keyed. The first such signal restores the
// default action at once, so a second one ends the process as usual.
//
// One instance at a time (a signal handler can only reach a process-wide pipe);
// the destructor puts the previous actions back.
#include <functional>

class QSocketNotifier;

namespace Platform::Signals {

class TTerminationRequests
{
public:
    explicit TTerminationRequests(std::function<void(int ASignal)> AOnRequest);
    ~TTerminationRequests();
    TTerminationRequests(const TTerminationRequests&) = delete;
    TTerminationRequests& operator=(const TTerminationRequests&) = delete;

    // False when the pipe could not be made or another instance is active; the
    // signals then keep their actions.
    bool IsActive() const { return FActive; }

private:
    std::function<void(int)> FOnRequest;
    QSocketNotifier* FNotifier = nullptr;
    int FReadFd = -1;
    bool FActive = false;
};

} // namespace Platform::Signals
