#pragma once
// Work handed to a Qt thread pool through a lock of our own. Debian's Qt is not built
// with the thread checker, so the pool's own hand-over (its queue, its wait
// condition) is invisible to it, and every capture a task reads would look unordered
// with the thread that queued it. Passing the task through a std::mutex makes the
// order visible; the pool still decides when and where the task runs.
#include <QThreadPool>

#include <functional>

namespace Platform::Pool {

// Queues ATask on APool (as QThreadPool::start does).
void Start(QThreadPool& APool, std::function<void()> ATask);

} // namespace Platform::Pool
