#include "canvas/kvl_engine_services.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "audio/kvl_audiomanager.h"
#include "audio/kvl_linksunten.h"
#include "browser/kvl_filebrowser.h"
#include "canvas/kvl_glcanvas.h"
#include "documents/kvl_editor.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_iotimer.h"
#include "io/kvl_iotuio.h"
#include "io/kvl_osc.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

using w = kvl_widget;

std::function<void(const char*, bool)>& journal()
{
    static std::function<void(const char*, bool)> j;
    return j;
}

template <auto& Slot> bool is_set()
{
    return Slot != nullptr;
}

template <auto& Slot>
constexpr kvl_engine_service row(const char* name, void (*make)() = nullptr, void (*clear)() = nullptr)
{
    return kvl_engine_service{name, &is_set<Slot>, make, clear};
}

// Singletons: the pointer keeps one reference for the run.
template <auto& Slot> void make_singleton()
{
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(Slot)>>;
    Slot = Singleton<T>::request();
}
template <auto& Slot> void clear_singleton()
{
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(Slot)>>;
    // Cleared first, so that nothing reaches the object while it goes.
    Slot = nullptr;
    Singleton<T>::release();
}

// Owned objects: made with new, deleted at the end.
template <auto& Slot> void make_owned()
{
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(Slot)>>;
    Slot = new T();
}
template <auto& Slot> void clear_owned()
{
    auto* p = Slot;
    Slot = nullptr;
    delete p;
}

// Top-level widgets: the registry holds them; the engine deletes them before
// the registry goes, the top of the render list first, and clears each
// pointer once its widget is gone (a widget may still look at the others
// while it goes).
template <auto& Slot> void clear_widget()
{
    auto* p = Slot;
    delete p;
    Slot = nullptr;
}

void draw_last(kvl_widget* widget)
{
    if (widget)
        w::mr->render_trav_last(kvl_wptr<kvl_widget>(widget));
}

// The configuration is saved before the engine's reference goes.
void clear_config()
{
    try {
        if (w::conf)
            w::conf->save();
    } catch (...) {
        KVL_DEBUG("kvl_engine_services", "severe exception at %s (%i)", __FILE__, __LINE__);
    }
    clear_singleton<w::conf>();
}

void make_resolver()
{
    make_singleton<w::resolv>();
    // The address roots are registered here and nowhere else, right after the
    // resolver exists.
    if (const auto& roots = kvl_glcanvas_shell_hooks().register_address_roots)
        roots(*w::resolv);
}

// Published only once constructed; cleared before it goes, so that the
// receive thread stops queueing and no reply reaches it.
void make_osc()
{
    kvl_osc::publish(new kvl_osc());
}
void clear_osc()
{
    kvl_osc* server = w::osc.load();
    kvl_osc::unpublish();
    delete server;
}

// The same for the DMX handler: its receiving threads drop frames until it is
// published, and it is cleared before its destructor joins them.
void make_iodmx()
{
    kvl_iodmx::publish(new kvl_iodmx());
}
void clear_iodmx()
{
    kvl_iodmx* handler = w::io_dmx.load();
    kvl_iodmx::unpublish();
    delete handler;
}

void make_layermanager()
{
    make_owned<w::lm>();
    draw_last(w::lm);
    draw_last(w::tr);
}

void make_render()
{
    make_owned<w::rm>();
    draw_last(w::rm);
}

// The editor holds the show's documents and the keystone manager, whose pass
// the renderer runs through it from the first frame on.
void make_editor()
{
    make_owned<w::ed>();
}

// The media browser, drawn after the editor.
void make_filebrowser()
{
    make_owned<w::fb>();
    draw_last(w::fb);
}

void make_linksunten()
{
    make_owned<w::lu>();
    draw_last(w::lu);
    draw_last(w::ed);
}

// One service failing to go must not keep the others, nor hide the
// exception that is unwinding the start.
void clear_row(const kvl_engine_service& r) noexcept
{
    try {
        if (journal())
            journal()(r.name, false);
        if (r.clear)
            r.clear();
    } catch (...) {
        KVL_DEBUG("kvl_engine_services", "severe exception at %s (%i) clearing %s", __FILE__, __LINE__,
                  r.name);
    }
}

// st has no maker: the editor sets and clears it with its current set, and
// every user checks it for null.
const kvl_engine_service table[] = {
    row<w::hc>("hc", &make_singleton<w::hc>, &clear_singleton<w::hc>),
    row<w::conf>("conf", &make_singleton<w::conf>, &clear_config),
    row<w::tc>("tc", &make_owned<w::tc>, &clear_owned<w::tc>),
    // Its constructor starts the compressor and the cache loader, its
    // destructor stops and joins them before anything they use goes.
    row<w::mc>("mc", &make_owned<w::mc>, &clear_owned<w::mc>),
    // Opens the saved sound devices; its destructor closes the stream.
    row<w::aud>("aud", &make_singleton<w::aud>, &clear_singleton<w::aud>),
    // The effect manager needs no GL until its first pass.
    row<w::fx>("fx", &make_owned<w::fx>, &clear_owned<w::fx>),
    row<w::resolv>("resolv", &make_resolver, &clear_singleton<w::resolv>),
    row<w::osc>("osc", &make_osc, &clear_osc),
    row<w::io_dmx>("io_dmx", &make_iodmx, &clear_iodmx),
    row<w::io_mid>("io_mid", &make_owned<w::io_mid>, &clear_owned<w::io_mid>),
    row<w::io_timer>("io_timer", &make_owned<w::io_timer>, &clear_owned<w::io_timer>),
    row<w::io_key>("io_key", &make_owned<w::io_key>, &clear_owned<w::io_key>),
    row<w::io_tuio>("io_tuio", &make_owned<w::io_tuio>, &clear_owned<w::io_tuio>),
    row<w::mr>("mr", &make_owned<w::mr>, &clear_owned<w::mr>),
    row<w::tr>("tr", &make_owned<w::tr>, &clear_widget<w::tr>),
    row<w::lm>("lm", &make_layermanager, &clear_widget<w::lm>),
    row<w::rm>("rm", &make_render, &clear_widget<w::rm>),
    row<w::ed>("ed", &make_editor, &clear_widget<w::ed>),
    row<w::st>("st"), // the editor sets and clears it with the current set
    row<w::lu>("lu", &make_linksunten, &clear_widget<w::lu>),
    row<w::fb>("fb", &make_filebrowser, &clear_widget<w::fb>),
    row<w::sk>("sk", &make_owned<w::sk>, &clear_owned<w::sk>),
};

// The input handlers go before the OSC server: their threads may send
// through it until they are stopped.
const char* const teardown[] = {
    "io_mid", "io_dmx", "io_key", "io_tuio", "io_timer", "osc", "resolv", "fb",  "ed",   "lu", "rm",
    "tr",     "lm",     "mr",     "fx",      "sk",       "mc",  "tc",     "aud", "conf", "hc",
};

} // namespace

std::span<const kvl_engine_service> kvl_engine_service_table()
{
    return table;
}

std::span<const char* const> kvl_engine_teardown_order()
{
    return teardown;
}

void kvl_engine_services::set_journal(std::function<void(const char*, bool)> j)
{
    journal() = std::move(j);
}

kvl_engine_services::kvl_engine_services(std::span<const kvl_engine_service> rows,
                                         std::span<const char* const> teardown_order)
    : m_teardown(teardown_order)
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
            if (journal())
                journal()(r.name, true);
        } catch (...) {
            // Its own row goes first: it may use what was made before it.
            if (r.is_set())
                clear_row(r);
            clear_made();
            throw;
        }
        m_made.push_back(&r);
    }
    // The mapping's scripts compile only now that every object a top level
    // may reach (registry, resolver, editor) exists.
    if (kvl_iobase::handlers().size() != 0)
        kvl_iobase::js_start_compiling();
}

kvl_engine_services::~kvl_engine_services()
{
    clear_made();
}

void kvl_engine_services::clear_made()
{
    for (const char* name : m_teardown) {
        const auto it = std::find_if(m_made.begin(), m_made.end(), [name](const kvl_engine_service* r) {
            return std::strcmp(r->name, name) == 0;
        });
        if (it == m_made.end())
            continue;
        const kvl_engine_service* r = *it;
        m_made.erase(it);
        clear_row(*r);
    }
    while (!m_made.empty()) {
        const kvl_engine_service* r = m_made.back();
        m_made.pop_back();
        clear_row(*r);
    }
}
