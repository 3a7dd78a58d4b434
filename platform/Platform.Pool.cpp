#include "Platform.Pool.h"

#include "Platform.ThreadCheck.h"

#include <utility>

namespace Platform::Pool {

void Start(QThreadPool& APool, std::function<void()> ATask)
{
    APool.start([task = THandedOver<std::function<void()>>(std::move(ATask))]() mutable {
        const std::function<void()>& run = task.Received();
        if (run)
            run();
        // The pool frees the task after the run, on whichever thread drops it last.
        ThreadCheckRelease();
    });
}

} // namespace Platform::Pool
