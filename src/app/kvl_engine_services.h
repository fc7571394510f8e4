#pragma once
// The service pointers of the widget base (kvl_widget::hc, ::conf, ... ::sk),
// listed once, in the order the engine creates their objects. The engine sets
// them through this table in that order and clears them in the reverse order,
// so a service never outlives one it was made after. Owned by the main canvas,
// which starts the engine's services in InitGL and ends them in ShutdownGL;
// main thread only.
#include <span>
#include <vector>

// One service pointer and how the engine sets and clears it.
struct kvl_engine_service {
    const char* name; // the kvl_widget member
    bool (*is_set)();
    // Makes the object and sets the pointer. Null where the engine does not
    // make the object (yet), or where another service sets the pointer.
    void (*make)();
    // Gives back what make took and clears the pointer.
    void (*clear)();
};

// Every service pointer, in creation order.
std::span<const kvl_engine_service> kvl_engine_service_table();

// The services of one engine run. Construction makes, in table order, every
// row that has a maker; destruction clears them in the reverse order. A row
// whose pointer is already set is refused (std::logic_error) rather than
// overwritten. When a maker throws, its own row is cleared if it set the
// pointer, then every row made before it, last first, and the exception goes on.
class kvl_engine_services {
public:
    explicit kvl_engine_services(std::span<const kvl_engine_service> table = kvl_engine_service_table());
    ~kvl_engine_services();
    kvl_engine_services(const kvl_engine_services&) = delete;
    kvl_engine_services& operator=(const kvl_engine_services&) = delete;

    // The rows this run made, in creation order.
    const std::vector<const kvl_engine_service*>& made() const { return m_made; }

private:
    void clear_made();

    std::vector<const kvl_engine_service*> m_made;
};
