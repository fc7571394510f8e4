#include "widgets/kvl_intcontrol.h"

#include <algorithm>

#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_textcache.h"

namespace {
const glcolor text_enabled(1, 1, 1, 1);
const glcolor text_disabled(0.35f, 0.35f, 0.35f, 1);
} // namespace

kvl_intcontrol::kvl_intcontrol(t_intctrltype k) : kind(k)
{
    box = BBOX(0, 0, 6, 1);
}

kvl_intcontrol::~kvl_intcontrol() = default;

float kvl_intcontrol::get_w()
{
    float w = box.x2 - box.x1;
    if (plusminus_visible)
        w += (minus_button_box.x2 - minus_button_box.x1) + (plus_button_box.x2 - plus_button_box.x1);
    return w;
}

void kvl_intcontrol::clamp_value()
{
    if (int_value > int_max)
        int_value = int_max;
    else if (int_value < int_min)
        int_value = int_min;
}

void kvl_intcontrol::setRange(int min, int max, int step)
{
    int_min = min;
    int_max = max;
    int_step = step;
    const int32_t before = int_value;
    clamp_value();
    if (int_value != before)
        updateCommand(intctrl_cb_set);
}

void kvl_intcontrol::setText(wxString text)
{
    caption_text = std::move(text);
}

void kvl_intcontrol::setIntValue(int v)
{
    int_value = v;
    clamp_value();
    updateCommand(intctrl_cb_set);
}

wxString kvl_intcontrol::get_caption() const
{
    if (!enabled)
        return wxString::FromUTF8("---");
    return caption_text + wxString::FromUTF8(" ") + wxString::Format("%d", int(int_value));
}

void kvl_intcontrol::updateCommand(t_intctrlcallback k)
{
    if (!enabled)
        return;
    kvl_wptr<kvl_widget> t = callback_target;
    if (t)
        t->callback(KVL_CALLBACK{float(callback_id), 0, 0, float(k)});
}

void kvl_intcontrol::render()
{
    glcolor c;
    c.read_current();
    kvl_widget::render();

    if (tc) {
        // The text cache works in pixels at the drawing origin: the box's
        // lower-left corner, clipped to where the field landed on screen.
        glmodelmatrixpusher push;
        kvl_glTranslated(box.x1, box.y1, 0);
        const BBOX e(std::min(extents.x1, extents.x2), std::min(extents.y1, extents.y2),
                     std::max(extents.x1, extents.x2), std::max(extents.y1, extents.y2));
        glscissorrestorer scissor(e);
        (enabled ? text_enabled : text_disabled).set_color();
        const BBOX pixels(0, 0, e.x2 - e.x1, e.y2 - e.y1);
        tc->render(get_caption(), unsigned(kvl_textcache::get_ui_normal_font_size()), pixels,
                   kvl_textalign_left);
    }

    if (plusminus_visible) {
        glmodelmatrixpusher push;
        c.set_color();
        kvl_glTranslated(box.x2 - box.x1, 0, 0);
        minus_button_box.do_gl_rect();
        kvl_glTranslated(minus_button_box.x2 - minus_button_box.x1, 0, 0);
        plus_button_box.do_gl_rect();
    }
    c.set_color();
}
