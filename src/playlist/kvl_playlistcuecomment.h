#pragma once
// The row header of one cue of a cue list: a text button whose label is the
// cue's name (by default its number counted from 1) and whose colour is the
// row's colour. A click makes its cue the list's next cue (through the list's
// callback); a right-button hold opens its menu, which renumbers the list's
// numeric comments and edits its label and colour; dragging its right edge
// sets the width of the header column. Owned by its cue list
// (kvl_playlistcontainer::make_cuecomment / clear_cuecomment). Main thread
// only, the menu inside the main canvas's ImGui frame.
#include <tinyxml.h>
#include <wx/string.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_textbutton.h"

class kvl_playlistcontainer;

class kvl_playlistcuecomment : public kvl_textbutton {
public:
    explicit kvl_playlistcuecomment(kvl_playlistcontainer* container);
    ~kvl_playlistcuecomment() override;

    // The header, then the menu: opened by a right-button hold over the
    // header, drawn while it stays open.
    void render() override;
    // The box's width, at least 1, becomes the header column's width.
    void resize_update_bbox(BBOX& new_box) override;

    // The menu part of render: `open_request` opens it at `pointer` (window
    // pixels); drawn in every frame in which it is open. Inside an ImGui frame.
    void show_menu(bool open_request, float pointer_x, float pointer_y);
    // Whether this comment's menu is the one open.
    bool menu_open() const;

    // The comment text as an attribute of a list's element ("RowComment"):
    // UTF-8 whatever the locale. A text that has no UTF-8 form is written
    // with replacements and reported, bytes read that are no UTF-8 are taken
    // byte by byte and reported; neither is emptied. Reading without the
    // attribute changes nothing and answers false.
    void write_text(TiXmlElement& e, const char* attribute) const;
    bool read_text(const TiXmlElement& e, const char* attribute);

    // Whether the right button is held now; the toolkit's mouse state unless
    // a test puts its own in place.
    static inline bool (*right_button_held)() = nullptr;

    static constexpr const char* popup_name = "PPM_INIVISIBLE_TO_USER";

    kvl_playlistcontainer* container = nullptr; // not owned
    glcolor row_color{0.5f, 0.5f, 0.5f, 1};

private:
    // The comment whose menu is open; empty while none is.
    static inline kvl_wptr<kvl_playlistcuecomment> menu_owner;
};
