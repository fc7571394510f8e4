/*
 * Evaluates a curve at the timeline's position and sets the widget whose address is built from the
 * chosen receiver entry. The entry's text is therefore data as well as a label: its last word ends
 * the address. The callback keeps the curve's repetition type and the remembered receiver in step
 * with the two lists. The first sequence fills the static lists, and custom receivers are added to
 * them while the program runs.
 */
#include "audio/kvl_sequence.h"

#include <algorithm>
#include <stdexcept>

#include <wx/textdlg.h>
#include <wx/translation.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

constexpr float box_width = 32, box_height = 8;
constexpr float list_width = 12;
constexpr float z_step = 0.0001f;
constexpr float head_margin = 0.01f;
constexpr const char* custom_entry = "Custom ...";

const glcolor dark{0.2f, 0.2f, 0.2f, 1};
const glcolor light{0.8f, 0.8f, 0.8f, 1};
const glcolor bright{0.9f, 0.9f, 0.9f, 1};
const glcolor play_head_colour{0.6f, 0, 0, 1};

void fill_shared_lists()
{
    // Later sequences find the lists filled and leave them alone, which also keeps the custom
    // receivers added so far.
    if (!kvl_sequence::receiver_choices.IsEmpty() || !kvl_sequence::looptype_choices.IsEmpty())
        return;
    for (const char* e :
         {"Layer 1 - Scale", "Layer 1 - Opacity", "Layer 1 - Rotation", "Layer 1 - TranslationX",
          "Layer 1 - TranslationY", "Clip 1 - Speed", "Clip 1 - Position", custom_entry})
        kvl_sequence::receiver_choices.Add(wxGetTranslation(e));
    // The order has to match kvl_repetitiontype, because the callback casts the selected index to
    // it.
    for (const char* e : {"Keep value", "Repeat", "Bounce"})
        kvl_sequence::looptype_choices.Add(wxGetTranslation(e));
}

int rows_shown(const wxArrayString& list)
{
    return std::min(kvl_sequence::most_rows_shown, int(list.GetCount()));
}

wxString last_word(const wxString& entry)
{
    // Searches from the end: "Clip 1 - Speed" gives "Speed", and a text ending in a blank gives an
    // empty word.
    const int blank = entry.Find(' ', true);
    return blank == wxNOT_FOUND ? entry : entry.Mid(size_t(blank) + 1);
}

} // namespace

std::optional<wxString> kvl_sequence::ask_receiver_modal(const wxString& message, const wxString& caption,
                                                         const wxString& text)
{
    wxTextEntryDialog dialog(kvl_get_main_frame_as_window_ptr(), message, caption, text,
                             wxOK | wxCANCEL | wxCENTRE, wxPoint(0, 0));
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetValue();
}

kvl_sequence::kvl_sequence()
{
    fill_shared_lists();
    box = BBOX(0, 0, box_width, box_height);

    looptype_list.set_w(list_width);
    looptype_list.setPositions(rows_shown(looptype_choices));
    looptype_list.setItemArray(&looptype_choices);
    looptype_list.setSelection(int(repetition_repeat));
    looptype_list.set_callback(kvl_wptr<kvl_widget>(this), looptype_callback_id);

    receiver_list.set_w(list_width);
    receiver_list.setPositions(rows_shown(receiver_choices));
    receiver_list.setItemArray(&receiver_choices);
    receiver_list.setSelection(0);
    receiver_list.set_callback(kvl_wptr<kvl_widget>(this), receiver_callback_id);
    // Remembered from the start, so that a cancelled first custom entry has a receiver to return
    // to.
    previous_receiver = receiver_list.getStringSelection();

    curve.box = BBOX(0, 0, box_width, box_height);
    // The curve's first shape rises almost evenly from 0 at a quarter of the width to 1 at half of
    // it.
    foreach_vector<wxRealPoint> points;
    points.push_back(wxRealPoint(0.25, 0));
    points.push_back(wxRealPoint(0.333, 0.33));
    points.push_back(wxRealPoint(0.416, 0.66));
    points.push_back(wxRealPoint(0.5, 1.0));
    // The same repetition type as the one selected in the loop-type list above; the two have to
    // start out equal.
    curve.init_curve(points, repetition_repeat);

    active_member = this;
}

kvl_sequence::~kvl_sequence()
{
    if (active_member == this)
        active_member = nullptr;
}

wxString kvl_sequence::receiver_address(const wxString& entry)
{
    // "Clip 1 - Speed" becomes /kvl/track/active/layer/active/clip/Speed and "Layer 1 - Opacity"
    // ends in active/Opacity. The number in the entry plays no part, so "Layer 3 - ScaleXY" also
    // addresses the active layer.
    wxString address = receiver_root;
    if (entry.Contains("Clip"))
        address += "clip/";
    return address + last_word(entry);
}

wxString kvl_sequence::current_address() const
{
    const wxString entry = receiver_list.getStringSelection();
    if (entry == wxGetTranslation(custom_entry))
        return wxString();
    return receiver_address(entry);
}

void kvl_sequence::do_animation(double x)
{
    // Stored before the address is checked, so the drawn play head keeps moving while no receiver
    // is found.
    play_head = float(x);
    const float value = float(curve.getCurveValue(double(float(x))).y);
    const wxString address = current_address();
    if (address.empty())
        return;
    kvl_wptr<kvl_widget> target;
    try {
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        // Looked up again on each call, since the address speaks of the active track and layer,
        // and those can change between frames.
        target = resolver->lookup(address);
    } catch (const std::exception&) {
        // Below a missing track or layer: nothing to set this frame.
        return;
    }
    if (target)
        target->setValue(value);
}

void kvl_sequence::callback(KVL_CALLBACK cb)
{
    if (cb.kind_number() != kvl_cb::chosen)
        return;
    switch (cb.id_number()) {
    case receiver_callback_id:
        if (receiver_list.getStringSelection() == wxGetTranslation(custom_entry))
            add_custom_receiver();
        else
            previous_receiver = receiver_list.getStringSelection();
        break;
    case looptype_callback_id: {
        const int i = looptype_list.getSelectionInt();
        // The index is checked before the cast, so a selection outside the three types leaves the
        // curve as it is.
        if (i >= int(repetition_keep) && i <= int(repetition_bounce))
            curve.setRepetitionType(kvl_repetitiontype(i));
        break;
    }
    default:
        break;
    }
}

void kvl_sequence::add_custom_receiver()
{
    std::optional<wxString> text;
    if (ask_receiver)
        text = ask_receiver(wxGetTranslation("New receiver"), wxGetTranslation("Enter new receiver"),
                            "Layer 3 - ScaleXY ");
    wxString entry = text ? *text : wxString();
    // Without the trim, the blank that ends the suggested text would leave an empty last word and
    // the entry would be refused.
    entry.Trim(true).Trim(false);
    // A cancel, an empty text or one without a last word names no receiver.
    if (entry.empty() || last_word(entry).empty() || entry == wxGetTranslation(custom_entry)) {
        receiver_list.setSelection(previous_receiver);
        return;
    }
    // The comparison is case-sensitive; an entry already in the list is selected again rather than
    // added twice.
    if (receiver_choices.Index(entry, true) == wxNOT_FOUND)
        receiver_choices.Add(entry);
    // The enlarged array is handed over before the selection, which names the new entry by its
    // text.
    receiver_list.setItemArray(&receiver_choices);
    receiver_list.setPositions(rows_shown(receiver_choices));
    receiver_list.setSelection(entry);
    previous_receiver = entry;
}

void kvl_sequence::render(wxRealPoint pos_scale)
{
    glmodelmatrixpusher keep;
    const float w = get_w();
    const float scale = float(pos_scale.y);
    {
        glmodelmatrixpusher lists;
        kvl_glTranslated(0, 0, z_step);
        // Undoes the container's horizontal scaling by 1 / pos_scale.y, so the lists keep their
        // width: at 4 the factors are 0.25 and 4. The inner pusher keeps this away from the curve.
        kvl_glScaled(scale, 1, 1);
        kvl_glTranslated(float(1.02 * w * pos_scale.x / pos_scale.y), get_h() - receiver_list.get_h(), 0);
        receiver_list.render();
        kvl_glTranslated(receiver_list.get_w(), 0, 0);
        looptype_list.render();
    }
    kvl_glTranslated(0, -receiver_list.get_h(), z_step);
    light.set_color();
    kvl_widget::render();
    kvl_glTranslated(0, 0, z_step);
    bright.set_color();
    render_outline();
    kvl_glTranslated(0, -0.5f * receiver_list.get_h(), z_step);
    dark.set_color();
    curve.render();
    kvl_glTranslated(0, 0, z_step);
    play_head_colour.set_color();
    // The position is a fraction of the width: 0.25 on a box 32 wide draws the line at 8.
    const float x = w * play_head;
    // A box without width draws as its line.
    BBOX(x, box.y1 + head_margin, x, box.y2 - head_margin).do_gl_outline();
}
