#pragma once
// LC_NUMERIC with a decimal comma for the object's lifetime, from a de_DE
// locale built into a private folder when the system has none installed.
#include <clocale>
#include <cstdlib>
#include <string>

#include "support/kvl_test_support.h"

namespace kvl_test {

class comma_numeric_locale {
public:
    comma_numeric_locale()
    {
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            m_ok = true;
            return;
        }
        const std::string dir = m_dir.path().string();
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return;
        setenv("LOCPATH", dir.c_str(), 1);
        m_ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~comma_numeric_locale()
    {
        if (m_ok)
            std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
    comma_numeric_locale(const comma_numeric_locale&) = delete;
    comma_numeric_locale& operator=(const comma_numeric_locale&) = delete;
    bool ok() const { return m_ok; }

private:
    temp_dir m_dir;
    bool m_ok = false;
};

} // namespace kvl_test
