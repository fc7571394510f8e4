#pragma once
// The service pointers of the widget base (kvl_widget::hc, ::conf, ... ::sk),
// listed once, in the order the engine creates their objects, with the order
// in which the engine takes them down again. The main canvas starts the
// services in InitGL and ends them in ShutdownGL through this table, so a
// service is set and cleared in one place and never outlives one that must
// see it go. Main thread only.
#include <functional>
#include <span>
#include <vector>

// One service pointer and how the engine sets and clears it.
struct kvl_engine_service {
    const char* name; // the kvl_widget member
    bool (*is_set)();
    // Makes the object and sets the pointer. Null where another service sets
    // the pointer (the editor sets st).
    void (*make)();
    // Gives back what make took and clears the pointer.
    void (*clear)();
};

// Every service pointer, in creation order.
std::span<const kvl_engine_service> kvl_engine_service_table();
// The names of the made services in the order the engine ends them: the
// input side first, the widgets (the render list from its top down) before
// the registry, the caches, and the configuration last.
std::span<const char* const> kvl_engine_teardown_order();

// The services of one engine run. Construction makes, in table order, every
// row that has a maker; destruction clears the made rows named in the
// teardown order in that order, then any others in the reverse of creation.
// A row whose pointer is already set is refused (std::logic_error) rather
// than overwritten. When a maker throws, its own row is cleared if it set the
// pointer, then every row made before it the same way as at destruction, and
// the exception goes on. A clear that throws is logged at debug level and the
// others still run.
class kvl_engine_services {
public:
    explicit kvl_engine_services(std::span<const kvl_engine_service> table = kvl_engine_service_table(),
                                 std::span<const char* const> teardown = kvl_engine_teardown_order());
    ~kvl_engine_services();
    kvl_engine_services(const kvl_engine_services&) = delete;
    kvl_engine_services& operator=(const kvl_engine_services&) = delete;

    // The rows this run made, in creation order.
    const std::vector<const kvl_engine_service*>& made() const { return m_made; }

    // Hears each service right after it was made (true) and right before it
    // is cleared (false); empty: nobody listens. For the tests' journals; a
    // listener that throws on a made service fails that service's start.
    static void set_journal(std::function<void(const char* name, bool made)> journal);

private:
    void clear_made();

    std::span<const char* const> m_teardown;
    std::vector<const kvl_engine_service*> m_made;
};
