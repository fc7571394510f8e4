#pragma once
// The single registry of live widgets (kvl_widget::mr). It gives every widget a
// runtime id, holds its only strong reference, and keeps the static names, the
// load-time ids, the render list, the before-render set and the deletion queue.
// Main thread only; it has no lock of its own.
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_ptr.h"

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class kvl_widget;
struct ZEIGERSTATUS;

class kvl_widgetregistry {
public:
    struct t_wp {
        std::unique_ptr<kvl_ptr> strong;
    };

    kvl_widgetregistry();
    ~kvl_widgetregistry();
    kvl_widgetregistry(const kvl_widgetregistry&) = delete;
    kvl_widgetregistry& operator=(const kvl_widgetregistry&) = delete;

    // Called by the widget base constructor as its last step; makes the strong
    // reference and returns the runtime id (the id freed last is reused first).
    uint32_t register_widget(kvl_widget* w);
    // Called by the widget base destructor; empties every handle to the widget.
    void unregister_widget(kvl_wptr<kvl_widget> h);

    // The widget with this runtime id, or an empty handle; never throws.
    kvl_wptr<kvl_widget> getWidget(int id);

    // Load-time ids reconnect saved references: saved id + load offset + 1000000.
    static int64_t combine(uint32_t saved_id, int64_t load_offset);
    // A saved id as a widget without a static name writes it ("%.6d"); false
    // for anything else: a static name, a sign, a number beyond 32 bits.
    static bool parse_saved_id(const char* text, unsigned int& id);
    // Entries of widgets deleted since are dropped now and then, so that the
    // loads of a long show do not keep them all.
    void reg_widget_loadtimeid(kvl_wptr<kvl_widget> w, uint32_t saved_id, int64_t load_offset);
    // Empty when nothing was recorded under the key or its widget is gone.
    kvl_wptr<kvl_widget> getWidget(uint32_t saved_id, int64_t load_offset);

    // Static names are whole remote-control addresses ("/kvl/set"); storing a
    // name again replaces the earlier widget.
    void storeStaticWidget(kvl_wptr<kvl_widget> w, const wxString& name);
    kvl_wptr<kvl_widget> getStaticWidget(const wxString& name) const;

    // The widget's before_render_frame runs every frame from now on.
    void insert_into_call_before_render_frame(kvl_wptr<kvl_widget> w);
    // ... until this: from the next frame on it is not called again. A
    // widget that is not listed changes nothing.
    void remove_from_call_before_render_frame(const kvl_widget* w);

    // Render list: moves (or appends) the widget to the end, drawn on top.
    void render_trav_last(kvl_wptr<kvl_widget> w);
    // Removes the first render-list entry with the handle's target.
    void render_trav_remove(kvl_wptr<kvl_widget> w);

    // Deferred deletion: the widget stays valid (and drawn) until the start of
    // the next render pass. Queuing twice deletes once.
    void delete_orphaned_widget(kvl_wptr<kvl_widget> w);
    void clear_widgets_marked_for_deletion();

    // The per-frame pass: deletion queue, before-render set, render list. One
    // widget that throws is skipped for this frame; the others go on.
    void render();

    // Delivers a pointer state to the target; a press (0, 6) first reaches every
    // other widget as state 5 (pressed elsewhere).
    void castAll(kvl_wptr<kvl_widget> target, ZEIGERSTATUS zs);

    // Deletes the top-level widgets of the render list and the queued ones.
    void reset();

    size_t widget_count() const { return widgets_by_id.size(); }

    kvl_wptr<kvl_widget> active_widget;  // takes the pointer from a press until release or hover
    kvl_wptr<kvl_widget> pressed_widget; // last pressed; Paste goes here, Copy/Cut copy it
    kvl_wptr<kvl_widget> copied_widget;  // source of the next paste
    kvl_wptr<kvl_widget> drop_target;    // set during one pointer delivery only

    std::map<int64_t, t_wp> widgets_by_id;
    std::map<kvl_widget*, int64_t> ids_by_widget;
    // All widgets in ascending id order for castAll; rebuilt after a change.
    std::vector<kvl_widget*> cast_list;
    bool cast_list_stale = true;
    std::vector<uint32_t> free_ids; // a stack
    // Keyed by runtime id rather than by handle: a handle that empties would
    // change its place in the order under the map. Also gives the per-frame
    // calls a stable order from run to run.
    std::map<uint32_t, kvl_wptr<kvl_widget>> before_render_set;
    foreach_vector<kvl_wptr<kvl_widget>> render_list;
    // Handles, not raw pointers: an entry of a deleted widget reads empty.
    std::map<int64_t, kvl_wptr<kvl_widget>> widgets_by_loadtime_key;
    // Its size after the last sweep of emptied entries.
    size_t loadtime_keys_after_sweep = 0;
    foreach_vector<kvl_wptr<kvl_widget>> deletion_queue;
    std::map<wxString, kvl_wptr<kvl_widget>> static_widgets;
};

// Keeps the registry's active widget across code that may create widgets (every
// registration empties it) and puts it back at the end of the scope.
class kvl_widgetregistry_active_widget_restorer {
public:
    kvl_widgetregistry_active_widget_restorer();
    ~kvl_widgetregistry_active_widget_restorer();
    kvl_widgetregistry_active_widget_restorer(const kvl_widgetregistry_active_widget_restorer&) = delete;
    kvl_widgetregistry_active_widget_restorer&
    operator=(const kvl_widgetregistry_active_widget_restorer&) = delete;

private:
    kvl_wptr<kvl_widget> saved;
};
