#pragma once
// The empty cell (kind 0): no action, no settings and no editor of its own. It
// explains how to choose an action, draws in the colour configured for empty
// cells and keeps its own undo history of the common cell state. An empty cell
// runs a before-render step only once it has a value generator, a route or a
// condition (the widget base puts it on the list then). Main thread only.
#include "playlist/kvl_playlistitem.h"
#include "widgets/kvl_undo.h"

class kvl_playlistitem_none : public kvl_playlistitem, public kvl_undoable<kvl_playlistitem_state> {
public:
    static constexpr const char* element_name = "PlaylistItemNone";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_none element. Possibly corrupted file.";

    // Made by the factory only.
    kvl_playlistitem_none(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_none() override;

    void render_in_panel() override;
    // Appends "PlaylistItemNone" with the common cell data to parent.
    void save(TiXmlElement& parent) override;
    // e is the "PlaylistItemNone" element; a fault is reported and what was
    // read up to it stays.
    void load(TiXmlElement& e, long load_offset) override;
    void post_edit_base_item() override;
    wxString get_playlist_item_tooltip() override { return wxString(); }
    wxString get_playlist_item_explain() override;
    int check_item_color() override;

    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    kvl_playlistitem_state get_state() override;
    void put_state(kvl_playlistitem_state state) override;
};
