#pragma once
// Hand-overs the thread checker cannot see. Qt's event queue orders a post
// before its call with futexes inside the uninstrumented Qt library, so to
// ThreadSanitizer the captures of a queued call look written and read with no
// order. THandedOver<T> carries such a capture: every copy or move of it
// releases a hand-over token once complete, and the receiver acquires the token
// before it reads the value (Received) or frees it (destruction). Outside a
// ThreadSanitizer build the annotations compile to nothing; they never order
// anything themselves. QueueCall is the queued call to another thread built on
// it: use it for every call handed through Qt's event queue.
#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QH_THREAD_CHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QH_THREAD_CHECK 1
#endif
#endif

#ifdef QH_THREAD_CHECK
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace Platform {

namespace Detail {
inline char HandOverToken = 0;
} // namespace Detail

inline void ThreadCheckRelease()
{
#ifdef QH_THREAD_CHECK
    __tsan_release(&Detail::HandOverToken);
#endif
}

inline void ThreadCheckAcquire()
{
#ifdef QH_THREAD_CHECK
    __tsan_acquire(&Detail::HandOverToken);
#endif
}

// A value handed to another thread through a queue of an uninstrumented
// library. Capture it alone in the queued functor, so that its copy into the
// queue is the last write before the post.
template <class T> class THandedOver
{
public:
    explicit THandedOver(T AValue) : FValue(std::move(AValue)) { ThreadCheckRelease(); }
    THandedOver(const THandedOver& AOther) : FValue(AOther.FValue) { ThreadCheckRelease(); }
    THandedOver(THandedOver&& AOther) noexcept : FValue(std::move(AOther.FValue)) { ThreadCheckRelease(); }
    THandedOver& operator=(const THandedOver&) = delete;
    THandedOver& operator=(THandedOver&&) = delete;
    ~THandedOver() { ThreadCheckAcquire(); }

    T& Received()
    {
        ThreadCheckAcquire();
        return FValue;
    }

private:
    T FValue;
};

// Queues AFn to run on the thread of AContext; dropped unrun when AContext is
// destroyed first. AFn must not throw (the event loop is no place to unwind).
template <class F> void QueueCall(QObject* AContext, F AFn)
{
    QMetaObject::invokeMethod(
        AContext,
        [fn = THandedOver<F>(std::move(AFn))]() mutable {
            fn.Received()();
            // The queue's last reference may be dropped on the posting thread, which then
            // frees the capture: order everything the call read before that free.
            ThreadCheckRelease();
        },
        Qt::QueuedConnection);
}

} // namespace Platform
