#pragma once
// A desktop whose light or dark preference the test sets.
#include "Theme.Manager.h"

namespace Support {

class TFakeDesktop final : public Theme::Manager::IDesktopAppearance
{
public:
    bool Dark = false;
    std::optional<std::uint32_t> ColorScheme() override { return Dark ? 1u : 2u; }
    QColor WindowColor() override { return Dark ? QColor(20, 20, 20) : QColor(240, 240, 240); }
};

} // namespace Support
