#include "app/kvl_engine_services.h"

#include <stdexcept>
#include <string>

#include "app/kvl_address_roots.h"
#include "io/kvl_iodmx.h"
#include "render/kvl_effectmanager.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

template <auto& Slot> bool is_set()
{
    return Slot != nullptr;
}

template <auto& Slot>
constexpr kvl_engine_service row(const char* name, void (*make)() = nullptr, void (*clear)() = nullptr)
{
    return kvl_engine_service{name, &is_set<Slot>, make, clear};
}

// The resolver is a singleton; the pointer keeps one reference for the run.
void make_resolver()
{
    kvl_widget::resolv = Singleton<kvl_widgetresolver>::request();
    // The address roots are registered here and nowhere else, right after the
    // resolver exists.
    kvl_register_address_roots(*kvl_widget::resolv);
}

void clear_resolver()
{
    // Cleared first, so that nothing reaches the resolver while it goes.
    kvl_widget::resolv = nullptr;
    Singleton<kvl_widgetresolver>::release();
}

// The effect manager needs no GL until its first pass.
void make_effectmanager()
{
    kvl_widget::fx = new kvl_effectmanager();
}

void clear_effectmanager()
{
    kvl_effectmanager* m = kvl_widget::fx;
    kvl_widget::fx = nullptr;
    delete m;
}

// Without a media server it only answers the clips' library lookups.
void make_iodmx()
{
    kvl_widget::io_dmx = new kvl_iodmx();
}

void clear_iodmx()
{
    kvl_iodmx* d = kvl_widget::io_dmx;
    kvl_widget::io_dmx = nullptr;
    delete d;
}

// One service failing to go must not keep the others, nor hide the
// exception that is unwinding the start.
void clear_row(const kvl_engine_service& r) noexcept
{
    try {
        if (r.clear)
            r.clear();
    } catch (...) {
    }
}

using w = kvl_widget;

const kvl_engine_service table[] = {
    row<w::hc>("hc"),
    row<w::conf>("conf"),
    row<w::tc>("tc"),
    row<w::mc>("mc"),
    row<w::aud>("aud"),
    row<w::fx>("fx", &make_effectmanager, &clear_effectmanager),
    row<w::resolv>("resolv", &make_resolver, &clear_resolver),
    row<w::osc>("osc"),
    row<w::io_dmx>("io_dmx", &make_iodmx, &clear_iodmx),
    row<w::io_mid>("io_mid"),
    row<w::io_timer>("io_timer"),
    row<w::io_key>("io_key"),
    row<w::io_tuio>("io_tuio"),
    row<w::mr>("mr"),
    row<w::tr>("tr"),
    row<w::lm>("lm"),
    row<w::rm>("rm"),
    row<w::ed>("ed"),
    row<w::st>("st"), // the editor sets and clears it with the current set
    row<w::lu>("lu"),
    row<w::fb>("fb"),
    row<w::sk>("sk"),
};

} // namespace

std::span<const kvl_engine_service> kvl_engine_service_table()
{
    return table;
}

kvl_engine_services::kvl_engine_services(std::span<const kvl_engine_service> rows)
{
    for (const kvl_engine_service& r : rows) {
        if (!r.make)
            continue;
        if (r.is_set()) {
            clear_made();
            throw std::logic_error(std::string("engine service already set: ") + r.name);
        }
        try {
            r.make();
        } catch (...) {
            if (r.is_set())
                clear_row(r);
            clear_made();
            throw;
        }
        m_made.push_back(&r);
    }
}

kvl_engine_services::~kvl_engine_services()
{
    clear_made();
}

void kvl_engine_services::clear_made()
{
    while (!m_made.empty()) {
        const kvl_engine_service* r = m_made.back();
        m_made.pop_back();
        clear_row(*r);
    }
}
