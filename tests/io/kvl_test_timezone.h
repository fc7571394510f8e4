#pragma once
// Test helpers for code that reads local time: a scope that pins the TZ
// variable (and puts the old one back), and local wall-clock readings as
// milliseconds since 1970 under the pinned zone. Main thread only.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kvl_test {

class pinned_tz {
public:
    explicit pinned_tz(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~pinned_tz()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    pinned_tz(const pinned_tz&) = delete;
    pinned_tz& operator=(const pinned_tz&) = delete;

private:
    std::optional<std::string> m_old;
};

// The local wall-clock reading in the current zone (the first of two
// readings in a repeated hour).
inline int64_t local_ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm)) * 1000;
}

} // namespace kvl_test
