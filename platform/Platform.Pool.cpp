#include "Platform.Pool.h"

#include <memory>
#include <mutex>

namespace Platform::Pool {

namespace {

struct THandOver
{
    std::mutex Lock;
    std::function<void()> Task;
};

} // namespace

void Start(QThreadPool& APool, std::function<void()> ATask)
{
    auto handOver = std::make_shared<THandOver>();
    {
        std::lock_guard<std::mutex> g(handOver->Lock);
        handOver->Task = std::move(ATask);
    }
    APool.start([handOver] {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> g(handOver->Lock);
            task = std::move(handOver->Task);
        }
        if (task)
            task();
    });
}

} // namespace Platform::Pool
