/*
 * Draws a button's text fitted to the width its box has on screen. The label step estimates how
 * many characters fit at the chosen font size, has the text scrolled or cut to that budget, and
 * hands the result to the text cache inside a clip. It works from the extents of the button's
 * drawing, so the button is drawn before its label.
 */
#include "widgets/kvl_textbutton.h"

#include <wx/filename.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_oscreply.h"

kvl_textbutton::kvl_textbutton() : font_size(unsigned(kvl_textcache::get_ui_normal_font_size())) {}

kvl_textbutton::~kvl_textbutton() = default;

void kvl_textbutton::setText(wxString text)
{
    button_text = std::move(text);
}

wxString kvl_textbutton::getText() const
{
    return button_text;
}

unsigned kvl_textbutton::character_budget(float width_px, unsigned f)
{
    if (f == 0)
        return 2;
    // A character counts as 0.35 of the font size wide: 100 pixels at size 18 give 100 / 6.3 =
    // 15.87, so 15 characters.
    const double q = double(width_px) / (double(f) * 0.35);
    // A NaN or tiny width still shows two characters.
    if (!(q >= 2.0))
        return 2;
    return q >= double(UINT32_MAX) ? UINT32_MAX : unsigned(q);
}

wxString kvl_textbutton::fit_text(const wxString& text, unsigned m, bool scroll, uint32_t elapsed_ms)
{
    const size_t n = text.length();
    if (n <= m)
        return text;
    if (scroll) {
        // With 12 characters, a budget of 8 and 1600 ms, start is 600 / 250 = 2 and characters 2
        // to 9 show. The clamp holds the window at 0 early on and at 4 in the end.
        const int64_t start = (int64_t(elapsed_ms) - 1000) / 250;
        const int64_t first = std::clamp<int64_t>(start, 0, int64_t(n - m));
        return text.Mid(size_t(first), m);
    }
    wxString s = text;
    const wxUniChar sep = wxFileName::GetPathSeparator();
    if (s.Find(sep, true) != wxNOT_FOUND)
        s = s.AfterLast(sep);
    else if (s.Find('/', true) != wxNOT_FOUND)
        s = s.AfterLast('/');
    if (s.length() > m)
        s = s.Left(m - 1) + "..";
    return s;
}

void kvl_textbutton::render()
{
    if (pointer_inside() && hover_highlight)
        brighten(0.1f);
    kvl_button::render();
    render_label();
}

void kvl_textbutton::render_label()
{
    if (button_text.empty())
        return;

    kvl_glPushMatrix();
    kvl_glTranslated(0, 0, 0.0001f);

    const float ext_w = std::fabs(extents.x2 - extents.x1);
    const float ext_h = std::fabs(extents.y2 - extents.y1);
    unsigned f = font_size;
    const float small = kvl_textcache::get_ui_small_font_size();
    if (ext_h <= small)
        f = unsigned(small);
    const unsigned m = character_budget(ext_w, f);
    // Both times are cut to 32 bits before subtracting, so the unsigned difference stays right
    // when the count wraps between them.
    const uint32_t elapsed = uint32_t(uint64_t(millis.load())) - uint32_t(uint64_t(hover_since));
    const bool scroll = hovered && hover_highlight && elapsed > 500;
    scrolling = scroll ? 1 : 0;
    const wxString s = fit_text(button_text, m, scroll, elapsed);

    (enabled ? text_colour : disabled_text_colour).set_color();

    kvl_glPushMatrix();
    // At a breite of 1700, u is 0.01: left-aligned text moves by 0.05 and a press adds 0.02 on
    // both axes.
    const float u = breite > 0 ? 17.0f / float(breite) : 0.0f;
    float dx = text_align == kvl_textalign_left ? 5 * u : 0;
    float dy = 0;
    if (pressed && hover_highlight) {
        dx += 2 * u;
        dy += 2 * u;
    }
    kvl_glTranslated(box.x1 + dx, box.y1 + dy, 0);
    {
        // Narrows a clip in force, or clips to the extents when none is.
        glscissorrestorer keep(extents.ordered());
        if (tc)
            tc->render(s, f, extents, text_align);
    }
    kvl_glPopMatrix();
    kvl_glPopMatrix();
}

void kvl_textbutton::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_button::pointer_callback(zs);
    if (zs.state == kvl_zs::hover)
        kvl_show_hover_help(button_text);
}

void kvl_textbutton::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    reply << button_text;
}

kvl_singlechar_textbutton::kvl_singlechar_textbutton()
{
    text_align = kvl_textalign_center;
    font_size = unsigned(kvl_textcache::get_ui_large_font_size());
}

kvl_singlechar_textbutton::~kvl_singlechar_textbutton() = default;

void kvl_singlechar_textbutton::render()
{
    // With medium at 24, a shorter side under 12 picks the normal size, any other the medium one.
    // A box without size keeps the earlier font size.
    const float s = std::min(std::fabs(extents.x2 - extents.x1), std::fabs(extents.y2 - extents.y1));
    if (std::fabs(s) > FLT_EPSILON) {
        const float medium = kvl_textcache::get_ui_medium_font_size();
        font_size = s < medium * 0.5f ? unsigned(kvl_textcache::get_ui_normal_font_size()) : unsigned(medium);
    }
    kvl_textbutton::render();
}

kvl_internalindexforwarding_textbutton::~kvl_internalindexforwarding_textbutton() = default;

void kvl_internalindexforwarding_textbutton::setValue(const t_event& e)
{
    // The qualified call goes straight to kvl_widget, so it cannot end in the empty float overload
    // below.
    kvl_widget::setValue(e.value);
    tell_target(e.raw, kvl_cb::value_changed);
}

void kvl_internalindexforwarding_textbutton::setValue(float) {}
