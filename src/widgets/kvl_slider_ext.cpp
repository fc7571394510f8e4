/*
 * Builds three sliders on the plain one by drawing more around it and adjusting its layout, while
 * input and storage stay with the base class. The named slider moves the matrix along its row,
 * drawing label, slider and number field in that order, and its field is bound to the slider
 * itself. The audio slider draws its meter twice, dim in full and opaque up to the level. The zoom
 * slider places its reset button from the extents its own drawing has just recorded, and the
 * button's release comes back through the callback.
 */
#include "widgets/kvl_slider_ext.h"

#include <GL/glew.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_textcache.h"

namespace {

float width_of(const BBOX& b)
{
    return b.x2 - b.x1;
}

} // namespace

// ---------------------------------------------------------------- named slider

kvl_slider_ext::kvl_slider_ext()
{
    horizontal = 1;
    edge_flags = 2;
    // Equal normal and active boxes make the slider active from the start, so the first click
    // already sets the value.
    box = normal_box = active_box = BBOX(0, 0, 7.5f, 1);
    spinctrl.box.x2 = 5;
    // The field accepts only widgets whose type is button or slider; this one already answers
    // slider during construction.
    spinctrl.set_assigned_widget(kvl_wptr<kvl_widget>(this), kvl_spinctrl::spin_float, 1.0f);
}

kvl_slider_ext::~kvl_slider_ext() = default;

void kvl_slider_ext::set_w(float w)
{
    // For w = 16 the parts are 6, 6 and 4.
    set_columns(0.375f * w, 0.375f * w, 0.25f * w);
}

void kvl_slider_ext::set_columns(float label_w, float slider_w, float field_w)
{
    box.y2 = 1;
    label_box.x2 = label_w;
    box.x2 = slider_w;
    // Copied after both edges are written, so that activating or leaving the slider cannot bring
    // back an older size.
    normal_box = active_box = box;
    spinctrl.box.x2 = field_w;
}

void kvl_slider_ext::set_h(float h)
{
    box.y2 = normal_box.y2 = active_box.y2 = h;
    spinctrl.box.y2 = h;
}

float kvl_slider_ext::get_w()
{
    return width_of(label_box) + width_of(box) + width_of(spinctrl.box);
}

void kvl_slider_ext::set_sibling_slider(kvl_wptr<kvl_slider_ext> sibling)
{
    kvl_slider_ext* s = sibling.get();
    if (!s)
        return;
    // Links both directions in one call and leaves the sibling's own next link alone. Calling it
    // on A with B and then on B with C gives the chain A, B, C, where Tab in C returns to A.
    spinctrl.next_spinctrl = kvl_wptr<kvl_spinctrl>(&s->spinctrl);
    s->spinctrl.previous_spinctrl = kvl_wptr<kvl_spinctrl>(&spinctrl);
}

void kvl_slider_ext::load(TiXmlElement& e, long offset)
{
    // Puts the row's layout in normal_box before the file's box can replace box; leave_active_bbox
    // then copies it back.
    go_active_bbox();
    kvl_slider::load(e, offset);
    leave_active_bbox();
}

void kvl_slider_ext::render()
{
    glmodelmatrixpusher matrix;
    zorderhelper z;

    // The widget box, widened to the label's, lies over the label here: these
    // extents are the label's, and the label is cut to them.
    slider_track_colour.set_color();
    label_box.do_gl_rect();
    {
        // The slider's own box is borrowed for the label and must be restored before the slider is
        // drawn, or the bar would take the label's width.
        const BBOX slider_part = box;
        box.x1 = label_box.x1;
        box.x2 = label_box.x2;
        kvl_widget::render();
        box = slider_part;
    }
    {
        glscissorrestorer scissor;
        scissor_stack_extents();
        z.lift();
        slider_text_colour.set_color();
        if (tc) {
            const BBOX e = extents.ordered();
            tc->render(name, kvl_spinctrl::ui_font_size_for_height(e.y2 - e.y1), e, kvl_textalign_left);
        }
    }

    // The two moves add up: the field starts at label width plus slider width. The matrix pushed
    // at the top undoes both.
    kvl_glTranslated(width_of(label_box), 0, 0);
    kvl_slider::render(); // records the slider part's extents for picking

    kvl_glTranslated(width_of(box), 0, 0);
    spinctrl.render();
}

// ----------------------------------------------------------------- audio level

kvl_audioslider::kvl_audioslider() = default;

kvl_audioslider::~kvl_audioslider() = default;

void kvl_audioslider::setValue(float v)
{
    kvl_slider::setValue(v);
    // Taken from the stored value, so a request of 1.3 is remembered as 1. The target has already
    // been told by then, and after a refused value this simply repeats the current one.
    requested_value = getValue();
}

void kvl_audioslider::render()
{
    if (horizontal) {
        kvl_slider::render();
        return;
    }
    zorderhelper z;
    // With this colour the base fill shows nothing, but the call is still needed because it
    // records the extents used for the scissor below.
    slider_none_colour.set_color();
    kvl_widget::render();
    z.lift();

    const float x1 = box.x1, x2 = box.x2, y1 = box.y1, y2 = box.y2;
    const float h = y2 - y1;
    const float ya = y1 + 0.33f * h, yb = y1 + 0.66f * h;
    // Three stacked quads: green to yellow, yellow, yellow to red.
    const float pos[12][2] = {{x1, y1}, {x2, y1}, {x2, ya}, {x1, ya}, {x1, ya}, {x2, ya},
                              {x2, yb}, {x1, yb}, {x1, yb}, {x2, yb}, {x2, y2}, {x1, y2}};
    float col[12][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0},
                        {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    // Writes the alpha of the pass into all twelve corners, then draws them. Only the colour array
    // is switched on and off here; the vertex array is expected to be enabled already.
    auto draw_meter = [&](float alpha) {
        for (auto& c : col)
            c[3] = alpha;
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, pos);
        glColorPointer(4, GL_FLOAT, 0, col);
        glDrawArrays(GL_QUADS, 0, 12);
        glDisableClientState(GL_COLOR_ARRAY);
        // The colour array leaves GL's current colour undefined.
        glcolor::invalidate_lastcolor();
    };
    draw_meter(0.4f);

    z.lift();
    {
        // The owner writes the level directly; keep what reaches the scissor sane.
        const double lv = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
        const BBOX e = extents.ordered();
        // Cuts the opaque pass to the level: with 200 pixels of height and a level of 0.25 the
        // lowest 50 are drawn.
        glscissorrestorer scissor(BBOX(e.x1, e.y1, e.x2, e.y1 + float((e.y2 - e.y1) * lv)));
        draw_meter(1.0f);
    }

    z.lift();
    glcolor(1, 1, 1, 0.3f).set_color();
    BBOX(x1, y1, x1 + 0.5f * (x2 - x1), y1 + h * getValue()).do_gl_rect();
}

// ---------------------------------------------------------- interface zoom

kvl_slider_ui_zoom::kvl_slider_ui_zoom() : reset_button(443, 512, 64, 119, 0)
{
    setResetValue(0.5f);
    horizontal = 1;
    edge_flags = 2;
    box = normal_box = active_box = BBOX(0, 0, 1, 0.75f);
    const wxString tip = _("User Interface Zoom Slider");
    set_tooltip(tip);
    reset_button.set_tooltip(tip);
    reset_button.set_callback(kvl_wptr<kvl_widget>(this), 0);
}

kvl_slider_ui_zoom::~kvl_slider_ui_zoom() = default;

float kvl_slider_ui_zoom::get_w()
{
    const BBOX e = extents.ordered();
    const float ew = e.x2 - e.x1, eh = e.y2 - e.y1;
    if (ew <= 0)
        return width_of(box);
    // Converts the button and gap from pixels to the owner's units: a box 1 wide drawn as 200 by
    // 20 pixels gives (20 + 200 + 2) / 200 = 1.11.
    return width_of(box) * (eh + ew + 2) / ew;
}

void kvl_slider_ui_zoom::callback(KVL_CALLBACK cb)
{
    // Id 0 is the one given to the button in the constructor. Going through setValue means the
    // slider's target hears of the reset as well.
    if (cb.id_number() == 0 && cb.kind_number() == kvl_zs::release)
        setValue(getResetValue());
}

void kvl_slider_ui_zoom::render()
{
    glmodelmatrixpusher matrix;
    // Drawn first, since the button's place and size come from these extents: next to a slider of
    // 200 by 20 pixels it starts at 202 and is 20 square.
    kvl_slider::render();
    const BBOX e = extents.ordered();
    const float s = std::max(e.y2 - e.y1, 2.0f);
    translate_scale_pixelsize(wxRealPoint(e.x2 - e.x1 + 2, 0), wxRealPoint(s, s), BBOX(0, 0, 1, 1));
    glcolor(0.45f, 0.45f, 0.45f, 1).set_color();
    reset_button.render();
}
