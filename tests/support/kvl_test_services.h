#pragma once
// Service pointers of the widget base (kvl_widget::mr, ::osc, ::sk, ...) set by
// a test for a while: each set() remembers the value it replaced, and restore()
// (or the end of the scope) puts the values back, the last set first, so a
// pointer set twice ends with the value it had before the first. The objects
// pointed to stay the caller's; an object that must go while its pointer is
// still set (a registry deleting its widgets) is deleted before restore().
// Main thread only, like the pointers themselves.
#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvl_test {

class services {
public:
    services() = default;
    ~services() { restore(); }
    services(const services&) = delete;
    services& operator=(const services&) = delete;

    // Sets `slot` to `value` until restore(); chains, so that several pointers
    // go in one statement in the order they are named.
    template <class T> services& set(T*& slot, std::type_identity_t<T*> value)
    {
        m_undo.emplace_back([&slot, old = slot] { slot = old; });
        slot = value;
        return *this;
    }

    // The same for a pointer kept atomic (kvl_widget::osc).
    template <class T> services& set(std::atomic<T*>& slot, std::type_identity_t<T*> value)
    {
        m_undo.emplace_back([&slot, old = slot.load()] { slot = old; });
        slot = value;
        return *this;
    }

    // Puts every pointer back, the last set first; afterwards nothing is left
    // to restore and the helper can be used again.
    void restore()
    {
        while (!m_undo.empty()) {
            const std::function<void()> undo = std::move(m_undo.back());
            m_undo.pop_back();
            undo();
        }
    }

private:
    std::vector<std::function<void()>> m_undo;
};

} // namespace kvl_test
