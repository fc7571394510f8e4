/*
 * Moves a set of animateables between their stored states along a curve. Dragging the slider or
 * the curve, or calling setValue, changes only the position; before_render_frame then compares it
 * with last_x and, when it differs, sends the curve's y to the members. Membership has two sides,
 * the set here and the controller pointer in each member, and joining or destruction has to keep
 * them in step. The saved element holds the title, the curve and references to members, but none
 * of their stored states.
 */
#include "mapping/kvl_animationcontroller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

const glcolor control_grey{0.45f, 0.45f, 0.45f, 1};
const glcolor curve_outline{0.15f, 0.15f, 0.15f, 1};
constexpr long question_style = wxYES_NO | wxCANCEL | wxICON_WARNING;
constexpr float row_gap = 0.1f;

} // namespace

kvl_animationcontroller::kvl_animationcontroller()
{
    const float base_w = float(kvl_keystone2::keystone_ui_control_base_size().x);
    box.x2 = box_right;
    box.y2 = box_top;
    const kvl_wptr<kvl_widget> me(this);

    panel_toggle.set_callback(me, panel_toggle_id);
    title.setText(wxGetTranslation("(title)"));
    // The title takes what the toggle leaves of base_w, so the two together fill one row.
    title.set_w(base_w - panel_toggle.get_w());
    title.set_callback(me, title_id);
    struct {
        kvl_textbutton* button;
        wxString text;
        int id;
    } const buttons[] = {
        {&set_selection_button, wxGetTranslation("Set Selection"), set_selection_id},
        {&show_button, wxGetTranslation("Show"), show_id},
        {&state1_button, wxGetTranslation("State 1"), state1_id},
        {&state2_button, wxGetTranslation("State 2"), state2_id},
    };
    for (const auto& b : buttons) {
        b.button->setText(b.text);
        // Half the width, because render draws these buttons two to a row.
        b.button->set_w(base_w / 2);
        b.button->set_callback(me, b.id);
    }

    position_slider.set_box(BBOX(0, 0, base_w, 1));
    position_slider.setStatic(position_address);
    position_slider.set_callback(me, position_id);
    position_entry.set_assigned_widget(kvl_wptr<kvl_widget>(&position_slider), kvl_spinctrl::spin_float,
                                       1.0f);
    position_entry.set_w(position_slider.get_w());
    curve.setCurveType(curve_catmull);
    curve.set_callback(me, curve_id);

    if (mr)
        mr->insert_into_call_before_render_frame(me);
    position_slider.setValue(0);
}

kvl_animationcontroller::~kvl_animationcontroller()
{
    // Members can outlive the controller. Their destructor calls remove_from_set through this
    // pointer, so it has to be null before the controller is gone.
    for (kvl_animateablebase* a : animateables)
        if (a->controller == this)
            a->controller = nullptr;
    animateables.clear();
}

// ---------------------------------------------------------------- the set

void kvl_animationcontroller::insert_to_animateables(kvl_animateablebase* a)
{
    if (!a)
        return;
    // The old controller is left before the pointer is overwritten; afterwards nothing would lead
    // back to its set, and it would keep moving this object. Joining the same controller twice
    // changes nothing, since a set holds no duplicates.
    if (a->controller && a->controller != this)
        a->controller->remove_from_set(a);
    a->controller = this;
    animateables.insert(a);
}

void kvl_animationcontroller::remove_from_set(kvl_animateablebase* a)
{
    // Leaves the member's controller pointer as it is: insert_to_animateables overwrites it right
    // after, and the base destructor has no further use for it.
    animateables.erase(a);
}

bool kvl_animationcontroller::contains(const kvl_animateablebase* a) const
{
    // The pointer is only compared, never followed, so before_render_frame may ask about a member
    // that has already been destroyed.
    return animateables.count(const_cast<kvl_animateablebase*>(a)) != 0;
}

void kvl_animationcontroller::clear_animateables()
{
    for (kvl_animateablebase* a : animateables)
        a->animateable_clear_states();
}

void kvl_animationcontroller::store_state(int i)
{
    // Pressing State 2 first is fine for kvl_animateable: storing index 1 into an empty list also
    // fills index 0 with the same state, so both ends match until State 1 is stored.
    for (kvl_animateablebase* a : animateables)
        a->animateable_store_state(i);
}

void kvl_animationcontroller::set_selection()
{
    if (!animateables.empty()) {
        const int answer = kvl_ask_question_modal(wxGetTranslation(change_question),
                                                  wxGetTranslation(change_caption), question_style);
        // No and Cancel both end here, with the members and their states untouched.
        if (answer != wxID_YES)
            return;
        clear_animateables();
    }
    std::vector<kvl_keystone2pivot*> selected;
    for (const auto& h : kvl_selectablepivot<kvl_keystone2pivot>::get_selected_vector())
        if (kvl_keystone2pivot* p = h.get())
            selected.push_back(p);
    if (selected.empty()) {
        kvl_ask_question_modal(wxGetTranslation(empty_notice), wxGetTranslation(empty_caption),
                               question_style);
        return;
    }
    for (kvl_keystone2pivot* p : selected)
        insert_to_animateables(p);
}

void kvl_animationcontroller::show_selection()
{
    // Members that are not pivots are left out, and with no pivot at all an empty set is passed
    // on.
    std::set<kvl_pivot*> pivots;
    for (kvl_animateablebase* a : animateables)
        if (auto* p = dynamic_cast<kvl_pivot*>(a))
            pivots.insert(p);
    kvl_pivot::set_moveset(pivots);
}

// ---------------------------------------------------------------- position

void kvl_animationcontroller::setValue(float v)
{
    // This test has to come before the clamp, which would let NaN through to the slider and the
    // curve. Infinity is dropped as well, while a finite 1.3 becomes 1.
    if (!std::isfinite(v))
        return;
    v = std::clamp(v, 0.0f, 1.0f);
    // The qualified name reaches the base version; a plain call would recurse without end.
    kvl_widget::setValue(v);
    position_slider.setValue(v);
    curve.setCurveCurrentXPosition(v);
}

void kvl_animationcontroller::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    switch (cb.kind_number()) {
    // Both drag sources go through setValue, which is what keeps the slider and the curve's
    // play-head at the same x.
    case kvl_zs::drag:
        if (id == position_id)
            setValue(position_slider.getValue());
        else if (id == curve_id)
            setValue(curve.current_x);
        return;
    // Buttons act on release, so a press stores a state or opens a question once. The toggle and
    // title ids need nothing here and fall to the default.
    case kvl_zs::release:
        switch (id) {
        case state1_id:
            store_state(0);
            return;
        case state2_id:
            store_state(1);
            return;
        case set_selection_id:
            set_selection();
            return;
        case show_id:
            show_selection();
            return;
        default:
            return;
        }
    default:
        return;
    }
}

void kvl_animationcontroller::before_render_frame()
{
    const float x = position_slider.getValue();
    // State i lies at t = i, so y = 0 means State 1, y = 1 means State 2 and y = 0.25 a position
    // between them.
    const double y = curve.getCurveValue(x).y;
    // last_x starts at -1, so a slider at 0 still moves the members in the first frame. After that
    // an unchanged x sends nothing, which leaves pivots free to be moved by hand before a state is
    // stored.
    if (std::fabs(double(x) - last_x) >= DBL_EPSILON) {
        last_x = x;
        // A member may go while the others move (a change report that ends a
        // pivot); the gone ones are skipped.
        const std::vector<kvl_animateablebase*> walk(animateables.begin(), animateables.end());
        for (kvl_animateablebase* a : walk)
            if (contains(a))
                a->animateable_go(float(y));
    }
    kvl_widget::before_render_frame();
}

// ---------------------------------------------------------------- XML

void kvl_animationcontroller::save(TiXmlElement& parent)
{
    TiXmlElement e(xml_element);
    e.SetAttribute(xml_title, title.getText().utf8_str().data());
    curve.save(e);
    for (kvl_animateablebase* a : animateables) {
        const auto* w = dynamic_cast<const kvl_widget*>(a);
        // A reference needs a widget's serializable name, so members that are no widgets are not
        // written.
        if (!w)
            continue;
        TiXmlElement ref(xml_reference);
        ref.SetAttribute(xml_reference_id, w->getSerializableName().utf8_str().data());
        e.InsertEndChild(ref);
    }
    // InsertEndChild adds a copy, so the element must be complete by now; the same holds for each
    // reference above.
    parent.InsertEndChild(e);
}

void kvl_animationcontroller::load(TiXmlElement& parent, long offset)
{
    TiXmlElement* e = parent.FirstChildElement(xml_element);
    if (!e)
        return;
    clear_animateables();
    if (const char* t = e->Attribute(xml_title)) {
        // Text that is no UTF-8 converts to nothing: the title then stays.
        const wxString text = wxString::FromUTF8(t);
        if (!text.empty() || !*t)
            title.setText(text);
    }
    curve.load(*e, offset);
    for (TiXmlElement* r = e->FirstChildElement(xml_reference); r; r = r->NextSiblingElement(xml_reference)) {
        unsigned int id = 0;
        // A missing or unreadable id skips this reference only, and the loop goes on with the
        // next.
        if (!mr || !kvl_widgetregistry::parse_saved_id(r->Attribute(xml_reference_id), id))
            continue;
        // The cast gives null both for an id that finds no widget and for a widget that is no
        // animateable.
        if (auto* a = dynamic_cast<kvl_animateablebase*>(mr->getWidget(id, offset).get()))
            insert_to_animateables(a);
    }
}

// ---------------------------------------------------------------- drawing

void kvl_animationcontroller::render()
{
    const bool open = is_open();
    set_h(open ? open_height : closed_height);
    const float height = get_h() - box.y1;
    {
        // The frame is drawn one full height below the starting point, in its own matrix scope, so
        // the rows can start again from the top.
        glmodelmatrixpusher down;
        kvl_glTranslated(0, -height, 0);
        kvl_widget::render();
    }

    glmodelmatrixpusher matrix;
    zorderhelper z;
    kvl_glTranslated(0.2f, -0.2f, 0);
    z.lift();

    const float toggle_w = panel_toggle.get_w() - panel_toggle.box.x1;
    const float title_w = title.get_w() - title.box.x1;
    {
        glmodelmatrixpusher row0;
        // Each row first moves down by its own height and is then drawn from its lower edge.
        kvl_glTranslated(0, -(panel_toggle.get_h() - panel_toggle.box.y1), 0);
        control_grey.set_color();
        panel_toggle.render();
        kvl_glTranslated(toggle_w, 0, 0);
        control_grey.set_color();
        title.render();
    }

    if (open) {
        glmodelmatrixpusher rows;
        // Steps past the title row, whose own move was undone when row0 ended.
        kvl_glTranslated(0, -(title.get_h() - title.box.y1), 0);
        auto next_row = [](kvl_widget& w) { kvl_glTranslated(0, -(w.get_h() - w.box.y1) - row_gap, 0); };
        auto pair = [&](kvl_textbutton& left, kvl_textbutton& right) {
            // This move comes before the pusher, so it stays in force for the rows below, while
            // the sideways step to the right button is undone at the end of the pair.
            next_row(left);
            glmodelmatrixpusher row;
            control_grey.set_color();
            left.render();
            kvl_glTranslated(left.get_w() - left.box.x1, 0, 0);
            control_grey.set_color();
            right.render();
        };
        pair(set_selection_button, show_button);
        pair(state1_button, state2_button);
        next_row(position_slider);
        control_grey.set_color();
        position_slider.render();
        // Taken from the slider in each open frame, so the entry follows any change of its width.
        position_entry.set_w(position_slider.get_w());
        next_row(position_entry);
        control_grey.set_color();
        position_entry.render();
    }

    // The curve to the right of the rows, its top at the top of the first.
    const float cx = title_w + toggle_w + 0.1f;
    const float curve_h = curve.get_h() - curve.box.y1;
    // The curve gets the width left beside the rows, less a margin of 0.4. The floor of 0.1 keeps
    // the width positive when the panel is too narrow.
    curve.set_w(curve.box.x1 + std::max(0.1f, (get_w() - box.x1) - cx - 0.4f));
    curve.setCurveTypePos(0.1f, curve_h - 0.1f);
    {
        glmodelmatrixpusher at;
        kvl_glTranslated(cx, -curve_h, 0);
        curve.render_full(open ? 1 : 0, {});
        z.lift();
        curve_outline.set_color();
        curve.render_outline();
    }
    // Set after drawing, so everything in this frame used the one height read into curve_h; a
    // toggle changes the curve's height from the next frame on.
    curve.set_h(curve.box.y1 + (open ? curve_open_height : curve_closed_height));
}
