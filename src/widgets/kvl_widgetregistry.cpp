#include "widgets/kvl_widgetregistry.h"

#include "widgets/kvl_widget.h"

#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

kvl_widgetregistry::kvl_widgetregistry()
{
    reset();
}

kvl_widgetregistry::~kvl_widgetregistry()
{
    reset();
    // Widgets still registered here but on neither list are not ours to delete;
    // dropping their strong references below empties the handles to them.
}

uint32_t kvl_widgetregistry::register_widget(kvl_widget* w)
{
    if (!w)
        return 0;
    auto known = ids_by_widget.find(w);
    if (known != ids_by_widget.end())
        return static_cast<uint32_t>(known->second);

    uint32_t id;
    if (!free_ids.empty()) {
        id = free_ids.back();
        free_ids.pop_back();
    } else {
        id = static_cast<uint32_t>(widgets_by_id.size());
    }
    widgets_by_id[id].strong = std::make_unique<kvl_ptr>(w, static_cast<kvl_ptrbase*>(w));
    ids_by_widget[w] = id;
    cast_list_stale = true;
    active_widget.release();
    return id;
}

void kvl_widgetregistry::unregister_widget(kvl_wptr<kvl_widget> h)
{
    kvl_widget* w = h.get();
    if (!w)
        return;
    if (active_widget.get() == w) {
        wxLogDebug("WARN DELETE WIDGET WHILE WIDGET ACTIVE");
        active_widget.release();
    }
    if (drop_target.get() == w)
        drop_target.release();
    render_trav_remove(h);

    auto idit = ids_by_widget.find(w);
    if (idit != ids_by_widget.end()) {
        const int64_t id = idit->second;
        // Out of the ordered set before the handles empty.
        before_render_set.erase(static_cast<uint32_t>(id));
        std::unique_ptr<kvl_ptr> strong;
        auto wpit = widgets_by_id.find(id);
        if (wpit != widgets_by_id.end()) {
            strong = std::move(wpit->second.strong);
            widgets_by_id.erase(wpit);
        }
        ids_by_widget.erase(idit);
        free_ids.push_back(static_cast<uint32_t>(id));
        // Dropping the last strong reference empties every handle to w, those in
        // our own tables included.
        strong.reset();
    }
    cast_list_stale = true;
}

kvl_wptr<kvl_widget> kvl_widgetregistry::getWidget(int id)
{
    // Taken as unsigned: negative ids are never found.
    auto it = widgets_by_id.find(static_cast<int64_t>(static_cast<uint32_t>(id)));
    if (it == widgets_by_id.end() || !it->second.strong)
        return {};
    try {
        return kvl_wptr<kvl_widget>(it->second.strong->widget);
    } catch (const std::runtime_error&) {
        return {};
    }
}

// Decimal digits only, as "%.6d" writes them. Static names are addresses
// ("/kvl/set"), so they never look like one.
bool kvl_widgetregistry::parse_saved_id(const char* text, unsigned int& id)
{
    if (!text || !*text)
        return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE || v > UINT32_MAX)
        return false;
    id = static_cast<unsigned int>(v);
    return true;
}

int64_t kvl_widgetregistry::combine(uint32_t saved_id, int64_t load_offset)
{
    // Wraps instead of overflowing for absurd offsets.
    return static_cast<int64_t>(static_cast<uint64_t>(saved_id) + static_cast<uint64_t>(load_offset) +
                                1000000u);
}

void kvl_widgetregistry::reg_widget_loadtimeid(kvl_wptr<kvl_widget> w, uint32_t saved_id, int64_t load_offset)
{
    // An entry whose widget is gone is never found again. Swept once the map
    // has doubled since the last sweep: each registration costs a constant
    // share of it, and the map holds at most about twice the live entries.
    constexpr size_t least_sweep = 1024;
    if (widgets_by_loadtime_key.size() >= std::max(least_sweep, 2 * loadtime_keys_after_sweep)) {
        std::erase_if(widgets_by_loadtime_key, [](const auto& entry) { return !entry.second.get(); });
        loadtime_keys_after_sweep = widgets_by_loadtime_key.size();
    }
    widgets_by_loadtime_key[combine(saved_id, load_offset)] = w;
}

kvl_wptr<kvl_widget> kvl_widgetregistry::getWidget(uint32_t saved_id, int64_t load_offset)
{
    auto it = widgets_by_loadtime_key.find(combine(saved_id, load_offset));
    if (it == widgets_by_loadtime_key.end())
        return {};
    return it->second;
}

void kvl_widgetregistry::storeStaticWidget(kvl_wptr<kvl_widget> w, const wxString& name)
{
    static_widgets[name] = w;
}

kvl_wptr<kvl_widget> kvl_widgetregistry::getStaticWidget(const wxString& name) const
{
    auto it = static_widgets.find(name);
    if (it == static_widgets.end())
        return {};
    return it->second;
}

void kvl_widgetregistry::insert_into_call_before_render_frame(kvl_wptr<kvl_widget> w)
{
    if (!w)
        return;
    auto idit = ids_by_widget.find(w.get());
    if (idit == ids_by_widget.end())
        return;
    before_render_set.try_emplace(static_cast<uint32_t>(idit->second), w);
}

void kvl_widgetregistry::remove_from_call_before_render_frame(const kvl_widget* w)
{
    // The frame pass walks a copy: a widget taken off during it still has
    // its call of this frame, or has had it.
    auto idit = ids_by_widget.find(const_cast<kvl_widget*>(w));
    if (idit != ids_by_widget.end())
        before_render_set.erase(static_cast<uint32_t>(idit->second));
}

void kvl_widgetregistry::render_trav_last(kvl_wptr<kvl_widget> w)
{
    if (w) {
        kvl_widget* t = w.get();
        std::erase_if(render_list, [t](const kvl_wptr<kvl_widget>& e) { return e.get() == t; });
    }
    render_list.push_back(w);
}

void kvl_widgetregistry::render_trav_remove(kvl_wptr<kvl_widget> w)
{
    kvl_widget* t = w.get();
    auto it = std::find_if(render_list.begin(), render_list.end(),
                           [t](const kvl_wptr<kvl_widget>& e) { return e.get() == t; });
    if (it != render_list.end())
        render_list.erase(it);
}

void kvl_widgetregistry::delete_orphaned_widget(kvl_wptr<kvl_widget> w)
{
    deletion_queue.push_back(w);
}

void kvl_widgetregistry::clear_widgets_marked_for_deletion()
{
    // Last in, first out; destructors may queue more, which this same pass takes.
    while (!deletion_queue.empty()) {
        kvl_wptr<kvl_widget> w = deletion_queue.back();
        deletion_queue.pop_back();
        if (!w)
            continue; // queued twice, or gone meanwhile
        render_trav_remove(w);
        delete w.get(); // unregisters, which empties w and every other entry
    }
}

void kvl_widgetregistry::render()
{
    try {
        clear_widgets_marked_for_deletion();
    } catch (...) {
        // The rest of the queue is taken at the next frame.
    }

    // Both walks go over copies of the lists as they stand now. A copied handle
    // empties when its widget is deleted during the walk, and the guard below
    // then skips it ("Null pointer").
    std::vector<kvl_wptr<kvl_widget>> walk;
    walk.reserve(before_render_set.size());
    for (const auto& [id, h] : before_render_set)
        walk.push_back(h);
    for (const auto& h : walk) {
        try {
            h->before_render_frame();
        } catch (...) {
        }
    }

    kvl_widget::update_matrices();

    walk.assign(render_list.begin(), render_list.end());
    for (const auto& h : walk) {
        try {
            h->render();
        } catch (...) {
        }
    }
}

void kvl_widgetregistry::castAll(kvl_wptr<kvl_widget> target, ZEIGERSTATUS zs)
{
    if (cast_list_stale) {
        cast_list.clear();
        cast_list.reserve(widgets_by_id.size());
        for (const auto& [id, wp] : widgets_by_id)
            if (wp.strong && wp.strong->widget)
                cast_list.push_back(wp.strong->widget);
        cast_list_stale = false;
    }

    if (zs.state == kvl_zs::press || zs.state == kvl_zs::right_press) {
        kvl_widget* t = target.get();
        for (size_t i = 0; i < cast_list.size(); ++i) {
            kvl_widget* w = cast_list[i];
            // A callback that registered or deleted widgets makes the list stale;
            // from then on call only widgets that are still registered.
            if (cast_list_stale && !ids_by_widget.contains(w))
                continue;
            if (w == t)
                continue;
            ZEIGERSTATUS elsewhere = zs;
            elsewhere.state = kvl_zs::pressed_elsewhere;
            try {
                w->pointer_callback(elsewhere);
            } catch (...) {
            }
        }
    }

    try {
        target->pointer_callback(zs);
    } catch (...) {
    }
}

void kvl_widgetregistry::reset()
{
    // The widgets deleted here unregister through the service pointer, which
    // may already name another registry (or none) when this one goes: a
    // widget that is not unregistered leaves its handles in the queue pointing
    // at freed memory.
    kvl_widgetregistry* const previous = kvl_widget::mr;
    kvl_widget::mr = this;
    struct t_restore {
        kvl_widgetregistry* p;
        ~t_restore() { kvl_widget::mr = p; }
    } restore{previous};
    drop_target.release();
    active_widget.release();
    while (!render_list.empty()) {
        kvl_wptr<kvl_widget> w = render_list.back();
        // Taken off first (unregistering would do it too): an empty entry is
        // just dropped, and no entry can keep this loop going.
        render_list.pop_back();
        if (w)
            delete w.get();
    }
    clear_widgets_marked_for_deletion();
}

kvl_widgetregistry_active_widget_restorer::kvl_widgetregistry_active_widget_restorer()
{
    if (kvl_widget::mr)
        saved = kvl_widget::mr->active_widget;
}

kvl_widgetregistry_active_widget_restorer::~kvl_widgetregistry_active_widget_restorer()
{
    if (kvl_widget::mr)
        kvl_widget::mr->active_widget = saved;
    saved.release();
}
