#pragma once
// Work handed to a Qt thread pool. Debian's Qt is not built with the thread checker,
// so the pool's own hand-over (its queue, its wait condition) is invisible to it, and
// every capture a task reads (the hand-over's own fresh allocation included) would look
// unordered with the thread that queued it. The task travels as a THandedOver
// (Platform.ThreadCheck.h), which tells the checker of that order; the pool still
// decides when and where the task runs.
#include <QThreadPool>

#include <functional>

namespace Platform::Pool {

// Queues ATask on APool (as QThreadPool::start does).
void Start(QThreadPool& APool, std::function<void()> ATask);

} // namespace Platform::Pool
