#pragma once

// A process locale with a decimal comma for the tests of the library's lines,
// compiled for this process when the system has none installed; the previous
// locale comes back at the end of the scope.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <string>

namespace RadeTest {

class TCommaLocale
{
public:
    TCommaLocale()
        : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && mkdtemp(m_dir)) {
            m_made = true;
            const std::string cmd = std::string("localedef -i de_DE -f UTF-8 '") + m_dir + "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) {
                setenv("LOCPATH", m_dir, 1);
                std::setlocale(LC_ALL, "de_DE.UTF-8");
            }
        }
        char probe[32];
        std::snprintf(probe, sizeof probe, "%.2f", 12.34);
        m_comma = std::string(probe) == "12,34";
    }
    ~TCommaLocale()
    {
        std::setlocale(LC_ALL, m_saved.c_str());
        if (m_made) {
            unsetenv("LOCPATH");
            [[maybe_unused]] const int rc = std::system((std::string("rm -rf '") + m_dir + "'").c_str());
        }
    }
    TCommaLocale(const TCommaLocale&) = delete;
    TCommaLocale& operator=(const TCommaLocale&) = delete;

    // printf would now write a decimal comma.
    bool active() const { return m_comma; }

private:
    std::string m_saved;
    char m_dir[32] = "/tmp/qh_rade_locale_XXXXXX";
    bool m_made = false;
    bool m_comma = false;
};

} // namespace RadeTest
