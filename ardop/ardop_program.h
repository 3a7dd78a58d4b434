#pragma once
// The program's spine: start-up in its order, the main loop and its rest, the protocol-mode
// switch, host loss and the stop signals.
namespace Ardop {

struct TArdopContext;

// SIGINT, SIGTERM and SIGHUP only record the signal; SIGPIPE is ignored.
void InstallStopSignals();
// The signal that asked the program to stop, 0 while none did.
int StopSignal();
// Forgets a recorded signal (tests that run several TNCs in one process).
void ResetStopSignal();

// The whole program: start-up, then the main loop; the exit code.
int ArdopRun(TArdopContext& ACtx, int AArgc, char** AArgv);
// The main loop; returns when the TNC is to stop.
void ardopmain(TArdopContext& ACtx);
// One pass of the main loop without its sleep.
void MainLoopPass(TArdopContext& ACtx);
// Milliseconds until the loop must make its next pass whatever arrives (0: now): the
// next capture block, the LED and display deadlines, pending start-up commands, at
// most Run.LongestRestMs. The rest waits that long on the host and device sockets.
int NextPassDueMs(TArdopContext& ACtx);

void setProtocolMode(TArdopContext& ACtx, const char* AMode);
// A host connection was lost on a read: a running ARQ session ends in order.
void LostHost(TArdopContext& ACtx);
// Sets the protocol state; a change sends "NEWSTATE %s " and the display's "S".
void SetARDOPProtocolState(TArdopContext& ACtx, int AState);

} // namespace Ardop
