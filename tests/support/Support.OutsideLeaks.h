#pragma once
// For a call into an outside library that is known to keep an allocation it never
// frees (Debian's librtlsdr leaves its USB device list behind when an open finds no
// stick): the leak checker ignores what is allocated while the scope lives. By the
// time the checker reports, such a library is unloaded and its frames have no name a
// suppression could match.
#if defined(__SANITIZE_ADDRESS__)
#define QH_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QH_TEST_LSAN 1
#endif
#endif
#if defined(QH_TEST_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace Support {

class TOutsideLeakScope
{
public:
    TOutsideLeakScope()
    {
#if defined(QH_TEST_LSAN)
        __lsan_disable();
#endif
    }
    ~TOutsideLeakScope()
    {
#if defined(QH_TEST_LSAN)
        __lsan_enable();
#endif
    }
    TOutsideLeakScope(const TOutsideLeakScope&) = delete;
    TOutsideLeakScope& operator=(const TOutsideLeakScope&) = delete;
};

} // namespace Support
