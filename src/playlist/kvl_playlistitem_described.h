#pragma once
// What a cell kind shows of itself, once for every kind: its kind number, its
// tooltip and explanation line from its shape row, its colour from the core's
// kind table and the table's label while the cell text is empty; a kind
// tested every frame joins the per-frame list. A layer over the cell's base
// class (the plain cell or the stepping cells' base), so the kinds that keep
// undo states of their own share it with the shaped ones.
//
// Owned like every cell by the core's set of created cells; main thread only.
#include <utility>

#include <wx/intl.h>
#include <wx/string.h>

#include "playlist/kvl_playlistitem_shape.h"

template <class Base> class kvl_playlistitem_described : public Base {
public:
    template <class... Args>
    explicit kvl_playlistitem_described(const kvl_playlistitem_shape& shape, Args&&... args)
        : Base(std::forward<Args>(args)...), shape(shape)
    {
        this->item_type = shape.type;
        if (shape.per_frame)
            kvl_playlistitem_shape_join_per_frame(*this);
        check_item_color();
    }
    ~kvl_playlistitem_described() override = default;

    wxString get_playlist_item_tooltip() override
    {
        return shape.translate_tooltip ? wxGetTranslation(shape.tooltip) : wxString(shape.tooltip);
    }
    wxString get_playlist_item_explain() override { return wxGetTranslation(shape.explain); }
    int check_item_color() override
    {
        this->cell_color = kvl_playlistitem_configured_colour(shape.type);
        return this->item_type;
    }
    void set_playlist_item_text() override
    {
        this->setText(this->cell_text.empty() ? default_label() : this->cell_text);
    }

    const kvl_playlistitem_shape& shape;

protected:
    // The label while the cell text is empty: the table's, translated.
    virtual wxString default_label()
    {
        return wxGetTranslation(kvl_playlistitem_shape_row(shape.type).label);
    }
};
