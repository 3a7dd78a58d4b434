#pragma once
// Runs a handler's work so that nothing escapes into the event loop or a
// destructor: an exception is logged to the category as "<what> failed" and
// dropped. ACategory is the function Q_LOGGING_CATEGORY defines.
#include <QLoggingCategory>

#include <exception>

namespace Platform {

template <class TCategory, class F> void RunContained(TCategory ACategory, const char* AWhat, F&& AWork) noexcept
{
    try {
        AWork();
    } catch (const std::exception& e) {
        qCWarning(ACategory) << AWhat << "failed:" << e.what();
    } catch (...) {
        qCWarning(ACategory) << AWhat << "failed";
    }
}

} // namespace Platform
