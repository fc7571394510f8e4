#pragma once
// A cell of a kind whose own class is not in the system yet: it has the kind's
// number, element name, colour and label, keeps the kind's own attributes and
// child elements as it read them and writes them back unchanged, and keeps a
// history of the common state. Its action does nothing. Main thread only.
#include <memory>

#include "ui/playlist/kvl_playlistitem.h"
#include "widgets/kvl_undo.h"

class kvl_playlistitem_standin : public kvl_playlistitem, public kvl_undoable<kvl_playlistitem_state> {
public:
    // type must have a row in the kind table (std::invalid_argument otherwise).
    kvl_playlistitem_standin(kvl_playlistcontainer* container, wxPoint cell, t_playlist_item_type type);
    ~kvl_playlistitem_standin() override;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    void post_edit_base_item() override;
    wxString get_playlist_item_tooltip() override;
    wxString get_playlist_item_explain() override;
    int check_item_color() override;
    void set_playlist_item_text() override;

    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    kvl_playlistitem_state get_state() override;
    void put_state(kvl_playlistitem_state state) override;

    static constexpr const char* load_error_text = "LS002: Cannot load playlist cell element. Possibly corrupted file.";

    // The kind's own attributes and children as read (no common ones).
    TiXmlElement own{"own"};
    const kvl_playlistitem_kind_info& kind;
};
