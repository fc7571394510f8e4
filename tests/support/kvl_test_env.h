#pragma once
// An environment variable set for a scope (and for the programs a test starts
// in it), with the old value or its absence put back at the end. The test
// thread only: the environment is the process's.
#include <cstdlib>
#include <optional>
#include <string>

namespace kvl_test {

class scoped_env {
public:
    scoped_env(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace kvl_test
