#pragma once
// The shape every settings-holding cell kind shares, once: a cell of the grid
// (kvl_playlistitem), an undo history of its common state and settings
// (kvl_undoable), and the settings record itself (Data), in that base order.
// It makes the cell (kind number, per-frame list, colour, first checkpoint),
// frames its element in the playlist file (the kind's attributes, then the
// common ones; a failing read reported and the cell kept), gives its texts and
// the editor panel's frame, and puts undone states back with the cell
// selected. Element, colour key and default and label come from the core's
// kind table, texts and colour through kvl_playlistitem_described. A kind
// supplies its shape row, its attribute writer and reader and its panel fields.
//
// The history: every finished edit in the panel is one checkpoint (several
// selected cells store one each, through post_edit_base_item), and undo puts
// the state before it back. A kind whose row asks for the first checkpoint
// keeps the cell's state as made (or as loaded, which replaces it while the
// cell is unedited), so that its first edit can be undone too; without it the
// first edit would be an undo step that restores nothing.
//
// Owned like every cell by the core's set of created cells; main thread only.
#include <exception>
#include <string>

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/string.h>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_described.h"
#include "playlist/kvl_playlistitem_shape.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_undo.h"

// One step of a shaped cell's history: the common state, then the settings.
template <class Data> struct kvl_playlistitem_undoable_state {
    kvl_playlistitem_state common;
    Data data;
};

template <class Data>
class kvl_playlistitem_shaped : public kvl_playlistitem_described<kvl_playlistitem>,
                                public kvl_undoable<kvl_playlistitem_undoable_state<Data>>,
                                public Data {
public:
    using state_type = kvl_playlistitem_undoable_state<Data>;
    using undo_base = kvl_undoable<state_type>;

    kvl_playlistitem_shaped(kvl_playlistcontainer* c, wxPoint cell, const kvl_playlistitem_shape& shape)
        : kvl_playlistitem_described<kvl_playlistitem>(shape, c, cell)
    {
        if (shape.first_checkpoint)
            undo_base::store_undo_checkpoint(kvl_undo_store_always_unregistered);
    }
    ~kvl_playlistitem_shaped() override = default;

    // The panel frame: explanation, the kind's fields, then one checkpoint
    // per finished edit.
    void render_in_panel() override
    {
        imgui_panel_scope scope(container);
        render_explain();
        render_fields(scope);
        if (scope.should_undo()) {
            undomanager_undo_group_scope group(kvl_undo_check_all_alive);
            undo_base::store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_unless_locked);
        }
    }

    void save(TiXmlElement& parent) override
    {
        TiXmlElement e(kvl_playlistitem_shape_row(shape.type).element);
        write_attributes(e);
        kvl_playlistitem::save(e);
        parent.InsertEndChild(e);
    }

    void load(TiXmlElement& e, long load_offset) override
    {
        try {
            read_attributes(e);
            kvl_playlistitem::load(e, load_offset);
        } catch (const std::exception& ex) {
            KVL_ERROR(ex.what());
        } catch (...) {
            KVL_ERROR(shape.load_error);
        }
        after_load();
        // A loaded cell starts from what it read, not from the defaults it was made with.
        if (shape.first_checkpoint && undo_base::history.size() == 1 && undo_base::undo_cursor == 0)
            undo_base::history.front() = get_state();
    }

    void post_edit_base_item() override { undo_base::store_undo_checkpoint(kvl_undo_store_unless_locked); }

    void widget_undo() override { undo_base::undo(); }
    void widget_redo() override { undo_base::redo(); }
    state_type get_state() override { return state_type{common_state(), static_cast<const Data&>(*this)}; }
    void put_state(state_type state) override
    {
        put_common_state(state.common);
        static_cast<Data&>(*this) = state.data;
        on_state_put();
        set_playlist_item_text();
        if (container)
            container->set_active_item(kvl_wptr<kvl_playlistitem>(this));
    }

protected:
    // The kind's attributes, in its order.
    virtual void write_attributes(TiXmlElement& e) = 0;
    virtual void read_attributes(const TiXmlElement& e) = 0;
    // After every load, whether or not reading failed.
    virtual void after_load() {}
    // The kind's fields in the panel; changes go through scope.update_values.
    virtual void render_fields(imgui_panel_scope& scope) = 0;
    // After a restored state is in place, before the cell is selected.
    virtual void on_state_put() {}
};
