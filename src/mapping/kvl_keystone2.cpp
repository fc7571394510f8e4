/*
 * Sets up and takes down the mapping document and keeps its element list, the owners of the
 * elements and the undo states in step. The list holds handles only; ownership lies in
 * created_keystone_elements and in the stored states. Deleting therefore just unlists an element,
 * the collection at the next frame start drops it from the owning set, and an undo state puts both
 * the handle and the owner back. The two views are stacked and share one divider, whose position
 * is kept in the configuration between runs.
 */
#include "mapping/kvl_keystone2.h"

#include <algorithm>

#include <wx/intl.h>

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// In box units, the least height left to the mapping view below the divider and to the UV view
// above it.
constexpr float split_min_above_y1 = 0.5f;
constexpr float split_min_below_y2 = 0.25f;
constexpr float views_bottom_margin = 1.5f;

} // namespace

kvl_keystone2::kvl_keystone2() : kvl_filesaveable(file_kind, file_wildcard, wxGetTranslation(file_title))
{
    // Set before anything else, since elements find the manager through it and the first ones are
    // made at the end of this constructor.
    instance = this;
    box.x2 = box_width;
    box.y2 = box_height;
    uv_view.set_box(box);
    uv_view.edge_flags = 2;
    uv_view.setParent(kvl_wptr<kvl_widget>(this));
    uv_view.set_callback(kvl_wptr<kvl_widget>(this), uv_view_id);
    uv_view.key_fn = [this](kvl_wxkeyevent e) { return event_happened(e); };
    mapping_view.set_box(box);
    mapping_view.setParent(kvl_wptr<kvl_widget>(this));
    mapping_view.set_callback(kvl_wptr<kvl_widget>(this), mapping_view_id);
    mapping_view.key_fn = [this](kvl_wxkeyevent e) { return event_happened(e); };
    mapping_view.menu_fn = [this] { drag_area_pos_menu_fn(); };
    uv_view.menu_fn = [this] { drag_area_uv_menu_fn(); };
    element_entry = [](kvl_keystone2element& e, int n) { return e.element_menu_fn(n); };

    const float w = box.x2 - box.x1;
    const float h = (box.y2 - box.y1) - views_bottom_margin;
    uv_view.resizing_enable(kvl_resize_bottom);
    uv_view.resizing_set_minmax_box(BBOX(0, h - 0.5f, w, h), BBOX(0, 0, w, h));
    double uv_height = default_uv_view_height;
    {
        kvl_singleton_ref<kvl_config> conf;
        uv_height = conf->getDouble("/keystone/", "uv_view_height", default_uv_view_height);
    }
    uv_view.box.y2 = h;
    // The saved height is measured down from the view's top: with the box starting at 0, h is 31 -
    // 1.5 = 29.5, and the default height of 1.5 puts the divider at 28. The call below clamps
    // whatever the configuration held.
    uv_view.box.y1 = h - float(uv_height);
    handle_dragarea_resizing();

    for (const char* label :
         {"Keystone", "Keystone 3D", "Softedge", "Blacklevel", "DMX Grabber", "Art-Net Grabber"})
        factory_labels.Add(wxGetTranslation(label));

    struct {
        kvl_ioreceiver_widget_indexed* receiver;
        const char* name;
        int id;
    } const receivers[] = {
        {&select_elements_indexed, "select_elements_indexed", select_elements_id},
        {&select_softedges_indexed, "select_softedges_indexed", select_softedges_id},
        {&select_grabbers_indexed, "select_grabbers_indexed", select_grabbers_id},
        {&select_blacklevel_indexed, "select_blacklevel_indexed", select_blacklevel_id},
    };
    for (const auto& r : receivers) {
        addChild(r.name, *r.receiver);
        r.receiver->set_callback(kvl_wptr<kvl_widget>(this), r.id);
    }

    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
    // Must stand before buildPanorama below makes the first elements.
    kvl_keystone2element::set_controller(&element_control);

    for (int k = 0; k < kvl_keystone2element::kind_count; ++k) {
        editor_kinds.insert(k);
        output_kinds.insert(k);
    }
    // The starting mapping is a single cell with soft edges asked for; reset_keystone asks for
    // none.
    buildPanorama(wxSize(1, 1), true, false);
}

kvl_keystone2::~kvl_keystone2()
{
    // An exception leaving a destructor would end the program, so a height that cannot be saved is
    // given up.
    try {
        kvl_singleton_ref<kvl_config> conf;
        conf->setDouble("/keystone/", "uv_view_height", double(uv_view.box.y2 - uv_view.box.y1));
    } catch (...) {
    }
    // The handles and the stored states go before the owning set. That set is static and would
    // otherwise keep the elements alive after the manager is gone.
    elements.clear();
    active_elements.clear();
    hovered_element.release();
    history.clear();
    created_keystone_elements.clear();
    kvl_keystone2element::shutdown();
    // Deleting GL objects needs a current context; without one these calls are skipped.
    if (kvl_gl_context_current()) {
        clear_multisample_targets();
        if (keystone_texture)
            glDeleteTextures(1, &keystone_texture);
        if (before_blacklevel_texture)
            glDeleteTextures(1, &before_blacklevel_texture);
        if (keystone_depth_rb)
            glDeleteRenderbuffers(1, &keystone_depth_rb);
    }
    if (instance == this)
        instance = nullptr;
}

// ---------------------------------------------------------------- frame

void kvl_keystone2::before_render_frame()
{
    // Comes first, so the walk below does not spend work on elements that are no longer listed.
    collect_unreferenced();
    // Handles are copied (the walk survives an element deleted on the way)
    // only for the elements with work: each copy takes a lock, and a grid of
    // a thousand plain elements has none.
    std::vector<kvl_wptr<kvl_keystone2element>> walk;
    for (size_t i = 0; i < elements.size(); ++i) {
        kvl_keystone2element::prefetch_ahead(elements, i);
        if (elements[i] && elements[i]->has_frame_work())
            walk.push_back(elements[i]);
    }
    for (const auto& e : walk)
        if (e)
            e->before_draw_and_render();
    kvl_widget::before_render_frame();
}

void kvl_keystone2::on_set_keystone_in_editor_active()
{
    mutual_receiver_register_for_receiving();
    undomanager_undo_group_scope group;
    trigger_undo_checkpoint_creation(kvl_undo_store_always);
}

void kvl_keystone2::handle_dragarea_resizing()
{
    // With box.y1 = 0 and the UV view's top at 29.5, a divider dragged to 29.4 comes back to 29.25
    // and one dragged to -3 rises to 0.5. The outer max lets the lower limit win when both cannot
    // be met.
    const float split =
        std::max(box.y1 + split_min_above_y1, std::min(uv_view.box.y2 - split_min_below_y2, uv_view.box.y1));
    uv_view.box.y1 = split;
    mapping_view.box.y2 = split;
}

// ---------------------------------------------------------------- the list

bool kvl_keystone2::element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element> e) const
{
    // Deleted here means unlisted: a stored undo state may still keep the element alive.
    return std::find(elements.begin(), elements.end(), e) == elements.end();
}

bool kvl_keystone2::is_hovered_element(kvl_wptr<kvl_keystone2element> e) const
{
    // The test of `e` keeps an empty handle from matching when nothing is hovered.
    return e && hovered_element.get() == e.get();
}

namespace {

bool pointer_in(const kvl_widget& view)
{
    return view.extents.ordered().has_inside(getMousePositionInGLPixels());
}

} // namespace

bool kvl_keystone2::element_should_handle_motion() const
{
    return !pointer_in(mapping_view) || !mapping_view.alt_drag;
}

void kvl_keystone2::event_happened_in_element(kvl_wxkeyevent event)
{
    if (pointer_in(mapping_view))
        mapping_view.event_happened(event);
}

void kvl_keystone2::event_happened_in_element(wxMouseEvent event)
{
    if (pointer_in(mapping_view))
        mapping_view.event_happened(event);
}

void kvl_keystone2::delete_element_internal(kvl_wptr<kvl_keystone2element> e)
{
    // The element is told while it is still listed.
    if (kvl_keystone2element* p = e.get())
        p->on_pseudo_delete();
    // Compared by pointer, so an empty `e` removes every emptied handle in the list.
    const kvl_keystone2element* target = e.get();
    elements.erase(
        std::remove_if(elements.begin(), elements.end(),
                       [target](const kvl_wptr<kvl_keystone2element>& h) { return h.get() == target; }),
        elements.end());
    // The whole selection is dropped, not just this element. No checkpoint is stored here; that is
    // left to the caller, as in element_delete.
    active_elements.clear();
    kvl_keystone2element::before_rebuilding_elements();
}

void kvl_keystone2::clear_elements()
{
    while (!elements.empty()) {
        // A copy, because the erase would leave a reference to the front entry dangling.
        const kvl_wptr<kvl_keystone2element> first = elements.front();
        delete_element_internal(first);
        if (!elements.empty() && elements.front() == first)
            elements.erase(elements.begin()); // an emptied handle: drop it all the same
    }
}

void kvl_keystone2::element_delete(kvl_wptr<kvl_keystone2element> e)
{
    delete_element_internal(e);
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

void kvl_keystone2::reset_keystone()
{
    {
        // Holds back the checkpoints made while building, so that the reset is one undo step. The
        // block ends the lock before the trigger below, which stores nothing while locked.
        kvl_undo_store_lock lock;
        buildPanorama(wxSize(1, 1), false, false);
    }
    trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
}

void kvl_keystone2::collect_unreferenced()
{
    // Called every frame. The walk of the owning set reads a tree node per
    // element, out of cache after the frame's pixels: it is made only when
    // the list or the set changed since the last one.
    const bool same_list = std::equal(elements.begin(), elements.end(), listed_at_collection.begin(),
                                      listed_at_collection.end(),
                                      [](const auto& h, const kvl_keystone2element* p) { return h.get() == p; });
    // Both tests are needed: an element can enter the owning set without being listed. The count
    // starts out empty and equals no number, so the first call always goes on to collect.
    if (same_list && owner_changes_at_collection == created_keystone_elements.changes())
        return;
    listed_at_collection.clear();
    for (const auto& e : elements)
        listed_at_collection.push_back(e.get());
    std::vector<const kvl_keystone2element*>& keep = listed_scratch;
    keep = listed_at_collection;
    // Sorted by address for the binary search below; listed_at_collection keeps the list order
    // that the comparison above relies on.
    std::sort(keep.begin(), keep.end());
    for (auto it = created_keystone_elements.begin(); it != created_keystone_elements.end();) {
        if (std::binary_search(keep.begin(), keep.end(), it->get()))
            ++it;
        else
            it = created_keystone_elements.erase(it); // stored states still own theirs
    }
    // Read after the loop, because the erasures change the count too; an earlier value would force
    // another full walk next frame.
    owner_changes_at_collection = created_keystone_elements.changes();
}

std::map<wxString, std::vector<kvl_wptr<kvl_keystone2element>>> kvl_keystone2::create_element_type_map() const
{
    std::map<wxString, std::vector<kvl_wptr<kvl_keystone2element>>> m;
    for (const auto& e : elements) {
        if (!e)
            continue;
        // A type string such as "Abc 3" is filed under "abc"; one without a blank is used whole.
        m[e->getElementTypeString().BeforeFirst(' ').Lower()].push_back(e);
    }
    return m;
}

// ---------------------------------------------------------------- undo

namespace {

std::shared_ptr<kvl_keystone2element> element_owner(kvl_keystone2element* e)
{
    // An aliasing pointer with no owner behind it: it serves as a lookup key for the raw pointer
    // and never deletes the element.
    const std::shared_ptr<kvl_keystone2element> key(std::shared_ptr<void>(), e);
    const auto it = kvl_keystone2::created_keystone_elements.find(key);
    return it == kvl_keystone2::created_keystone_elements.end() ? nullptr : *it;
}

} // namespace

t_keystone2_list_state kvl_keystone2::get_state()
{
    t_keystone2_list_state s;
    s.elements = elements;
    // An element the set does not own adds no owner, so `owners` can be shorter than `elements`
    // and the two must not be matched by index.
    for (const auto& h : elements)
        if (auto owner = element_owner(h.get()))
            s.owners.push_back(std::move(owner));
    return s;
}

void kvl_keystone2::put_state(t_keystone2_list_state state)
{
    // The restored elements are owned by the set again while listed.
    for (const auto& o : state.owners)
        created_keystone_elements.insert(o);
    elements = state.elements; // also resets the walk cursor
}

void kvl_keystone2::trigger_undo_checkpoint_creation(t_lockbehaviour lb)
{
    undomanager_undo_group_scope group;
    store_undo_checkpoint(lb);
    bitmask.store_undo_checkpoint(kvl_wptr<kvl_widget>(&bitmask), lb);
    // Walks a copy, so the loop does not depend on the list or its walk cursor staying put while
    // the elements store their states.
    const foreach_vector<kvl_wptr<kvl_keystone2element>> walk(elements);
    for (const auto& e : walk)
        e->trigger_undo_checkpoint_creation(lb);
}
