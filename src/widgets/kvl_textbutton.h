#pragma once
// A button that shows one line of text fitted into its box: text that does not
// fit is cut to its last path component and then shortened with "..", and while
// the pointer rests on the button a long text scrolls through the box.
#include <cstdint>

#include <wx/string.h>

#include "widgets/kvl_button.h"
#include "widgets/kvl_textcache.h"

// Aligned like the widget: other buttons reach it as a virtual base.
class alignas(64) kvl_textbutton : public virtual kvl_button {
public:
    kvl_textbutton();
    ~kvl_textbutton() override;

    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    wxString getStringValue() const override { return button_text; }
    void setStringValue(wxString s) override { button_text = std::move(s); }
    // Answers "info" with the text instead of the value.
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;

    // The label alone, over a box the caller has drawn in this frame (its
    // extents are those of that drawing).
    void render_label();

    // The text shown from the next render on; none of these sends a callback.
    void setText(wxString text);
    wxString getText() const;
    void clear() { button_text.clear(); }

    // How many characters a box of the given on-screen width holds at size f
    // (never fewer than 2).
    static unsigned character_budget(float width_px, unsigned f);
    // What fits into m characters. When scroll is set the text stays still
    // for 1250 ms of hovering, then moves one character every 250 ms until
    // its end shows; otherwise it is cut to its last path part and then "..".
    static wxString fit_text(const wxString& text, unsigned m, bool scroll, uint32_t elapsed_ms);

    unsigned font_size;
    wxString button_text;
    uint8_t scrolling = 0;
    t_kvl_textalign_horizontal text_align = kvl_textalign_left;

    static inline const glcolor text_colour{1, 1, 1, 1};
    static inline const glcolor disabled_text_colour{0.35f, 0.35f, 0.35f, 1};
};

// A text button for one centred character whose size follows the box.
class kvl_singlechar_textbutton : public kvl_textbutton {
public:
    kvl_singlechar_textbutton();
    ~kvl_singlechar_textbutton() override;
    void render() override;
};

class kvl_addbutton : public kvl_singlechar_textbutton {
public:
    kvl_addbutton() { setText("+"); }
};
class kvl_deletebutton : public kvl_singlechar_textbutton {
public:
    kvl_deletebutton() { setText("x"); }
};
class kvl_subtractbutton : public kvl_singlechar_textbutton {
public:
    kvl_subtractbutton() { setText("-"); }
};
class kvl_minimizebutton : public kvl_singlechar_textbutton {
public:
    kvl_minimizebutton() { setText("_"); }
};

// A text button that passes the raw value of an input event (an index) to its
// owner as a kind 4 notice; setValue from code or a loaded show does nothing.
class kvl_internalindexforwarding_textbutton : public kvl_textbutton {
public:
    ~kvl_internalindexforwarding_textbutton() override;
    void setValue(const t_event& e) override;
    void setValue(float v) override;
};
