#include "Platform.Realtime.h"

#include <pthread.h>
#include <sched.h>

namespace Platform::Realtime {

bool RaiseCurrentThreadForTiming()
{
    // The lowest real-time priority already runs ahead of every ordinary thread;
    // the audio server's threads keep theirs above it.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

} // namespace Platform::Realtime
