/*
 * Draws the layer strip in two stages and turns pointer, OSC and input events into layer changes.
 * render() opens the ImGui window, stores its geometry in the object and queues a draw callback;
 * when the draw data is rendered, that callback reads the stored geometry, sets the box and
 * transforms, and calls render_ui(). Event handlers change layers through the active track or tr,
 * and the next frame shows the result because nothing about layers is cached here. The slot count
 * is fixed by its first request, and the constructor makes one preview button for each slot, so
 * the count and the button list stay equal.
 */
#include "show/kvl_layermanager.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <wx/intl.h>

#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// One integer the driver reports; 0 when it reports nothing (no context).
int driver_limit(GLenum what)
{
    // The zero remains if the query fails, and limit_layer_count treats zero as an unknown limit.
    GLint v = 0;
    if (kvl_gl_context_current())
        glGetIntegerv(what, &v);
    return int(v);
}

} // namespace

kvl_layermanager::kvl_layermanager() : t_kvl_imgui_sizer_member(kvl_wptr<kvl_widget>(this), "")
{
    set_tooltip(_("Layermanager"));
    const kvl_wptr<kvl_widget> me(this);
    const int slots = getCurrentSessionLayerCount();
    for (int i = 0; i < slots; ++i) {
        auto button = std::make_unique<kvl_layerpreviewbutton>();
        button->set_tooltip(_("Layer Preview Button"));
        // Ids start at 1 because 0 is create_patch_id; callback() subtracts the 1 again.
        button->set_callback(me, i + 1);
        // The pointer is taken before the move below, which leaves button empty. Both vectors stay
        // in slot order.
        preview_buttons.emplace_back(button.get());
        owned_buttons.push_back(std::move(button));
    }
    create_patch_button.setText(_("Create Patch"));
    create_patch_button.set_callback(me, create_patch_id);
    // Made once: the tracks that exist now.
    const int tracks = tr ? tr->getMaxTrackCount() : 0;
    // Entry 0 reads "1 Track", entry 1 "2 Tracks", so a selection index is one less than its track
    // count.
    for (int i = 1; i <= tracks; ++i)
        track_choice_entries.Add(wxString::Format("%u ", unsigned(i)) + _("Track") + (i > 1 ? "s" : ""));
    track_choice.set_w(track_choice_width);
    track_choice.setItemArray(&track_choice_entries);
    track_choice.setPositions(int(track_choice_entries.GetCount()));
    track_choice.opens_upwards = 1;
    scrollbar.setValue(0.0f);
}

kvl_layermanager::~kvl_layermanager()
{
    preview_buttons.clear();
    // Popping from the back fixes the order of destruction, which a vector's own clean-up does not
    // promise.
    while (!owned_buttons.empty())
        owned_buttons.pop_back();
    // The choice reads the entries: it goes first.
    track_choice.setItemArray(nullptr);
    // Cleared only if it still points here, so destroying one instance does not disconnect
    // another.
    if (lm == this)
        lm = nullptr;
}

kvl_track& kvl_layermanager::active_track() const
{
    kvl_track* t = tr ? tr->getActiveTrack().get() : nullptr;
    if (!t)
        throw std::runtime_error("Null pointer");
    return *t;
}

float kvl_layermanager::getValue() const
{
    // Index 2 of 8 slots gives 0.25, which osccallback turns back into index 2. The count is at
    // least 1, so the division is defined.
    return float(active_track().getActiveLayerIndex()) / float(getCurrentSessionLayerCount());
}

void kvl_layermanager::setValue(const t_event& e)
{
    const float raw = e.raw;
    // Converting a float outside the int range is undefined. 2147483520 is the largest float below
    // 2^31, and the comparison keeps the value under it.
    if (std::isfinite(raw) && std::fabs(raw) < 2147483520.0f && tr) {
        const int index = int(std::trunc(raw));
        kvl_singleton_ref<kvl_config> cfg;
        if (cfg->getBool("/io/", "translate_active_to_fixture_mode", false))
            tr->setActiveLayerByIndexAllTracks(index);
        else
            tr->setActiveLayerByIndex(index);
    }
    // Runs even when the value above was rejected and no layer was selected.
    kvl_widget::setValue(e);
}

bool kvl_layermanager::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    auto arg = m.ArgumentsBegin();
    // When an id string is given, the first argument is stepped over and the command or number is
    // looked for in the next one.
    if (!idstring.empty() && arg != m.ArgumentsEnd())
        ++arg;
    if (arg == m.ArgumentsEnd())
        return kvl_widget::osccallback(m, idstring);
    if (kvl_oscreply::is_arg_numeric(arg)) {
        const float v = float(kvl_oscreply::get_arg_as_double(arg));
        // NaN and the infinities select nothing, like a number at or below 0.
        if (!std::isfinite(v) || v <= 0.0f)
            return true;
        // With 8 slots, 0.5 gives index 4 as a share, while 3 gives index 2 as a one-based slot
        // number. The value 1 belongs to the second form and selects index 0.
        const float slot =
            v < 1.0f ? std::trunc(v * float(getCurrentSessionLayerCount())) : std::trunc(v - 1.0f);
        if (slot < 2147483520.0f)
            active_track().setActiveLayerByIndex(int(slot));
        // A number too large for an int also counts as handled, so the base handler does not see
        // it.
        return true;
    }
    if (!arg->IsString())
        return kvl_widget::osccallback(m, idstring);
    const wxString command = wxString::FromUTF8(arg->AsStringUnchecked());
    if (command.CmpNoCase("clear") == 0) {
        active_track().clear_layers();
        return true;
    }
    if (command.CmpNoCase("select") != 0)
        return kvl_widget::osccallback(m, idstring);
    ++arg;
    if (arg == m.ArgumentsEnd() || !arg->IsString())
        return kvl_widget::osccallback(m, idstring);
    const wxString name = wxString::FromUTF8(arg->AsStringUnchecked());
    wxString rest;
    // "layer3" gives n = 3 and index 2. The lower bound is strict so that n - 1 still fits an int.
    long n = 0;
    // Exact case: "Layer3" names nothing, and is still handled.
    if (name.StartsWith("layer", &rest) && rest.ToLong(&n, 10) && n > INT32_MIN && n <= INT32_MAX)
        active_track().setActiveLayerByIndex(int(n - 1));
    return true;
}

void kvl_layermanager::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    kvl_track& track = active_track();
    const int active = track.getActiveLayerIndex();
    const int slots = getCurrentSessionLayerCount();
    wxString names;
    for (int i = 1; i <= slots; ++i)
        names += wxString::Format("layer%d,", i);
    reply << osc::int32(active) << wxString::Format("layer%d", active + 1) << osc::int32(slots) << names;
    reply << osc::BeginArray;
    for (int i = 0; i < slots; ++i) {
        // A slot without a layer reports false instead of being left out, which keeps the array as
        // long as the slot count sent before it.
        const kvl_layer* layer = track.getLayer(unsigned(i)).get();
        reply << bool(layer && layer->is_part_of_transformset());
    }
    reply << osc::EndArray;
}

bool kvl_layermanager::on_drop_files(const std::set<wxString>& files)
{
    return active_track().on_drop_files(files);
}

int kvl_layermanager::myButton(kvl_layerpreviewbutton* button) const
{
    for (size_t i = 0; i < preview_buttons.size(); ++i)
        if (preview_buttons[i].get() == button)
            return int(i);
    return not_in_list;
}

void kvl_layermanager::callback(KVL_CALLBACK cb)
{
    if (cb.kind_number() != kvl_zs::release)
        return;
    const int c = cb.id_number();
    if (c == create_patch_id) {
        // Selection index 0 stands for one track, hence the + 1. The hook is tested first because
        // calling an empty std::function throws.
        if (create_patch)
            create_patch(track_choice.getSelectionInt() + 1);
        return;
    }
    // Rejecting ids below 1 here keeps the unsigned subtraction below from wrapping to a huge slot
    // number.
    if (c < 1 || c > int(preview_buttons.size()) || !tr)
        return;
    const unsigned slot = unsigned(c - 1);
    // An empty slot can be neither selected nor dragged: without a clip the press ends here.
    const kvl_layer* layer = tr->getActiveTrackLayer(slot).get();
    if (!layer || !layer->getClip())
        return;
    // Selection comes before the drop target is examined, so a release over nothing of interest
    // still selects the slot.
    tr->setActiveLayerByIndex(int(slot));
    kvl_widget* under = mr ? mr->drop_target.get() : nullptr;
    if (!under)
        return;
    if (under->getType() == kvl_wt::linksunten) {
        tr->removeLayerByIndex(slot);
        return;
    }
    if (under->getType() != kvl_wt::layerpreviewbutton)
        return;
    // If the target is the pressed button itself, k equals slot and the order change gets the same
    // index twice. A preview button outside this list gives not_in_list and ends the drag.
    const int k = myButton(dynamic_cast<kvl_layerpreviewbutton*>(under));
    if (k == not_in_list)
        return;
    tr->changeLayerOrder(slot, unsigned(k));
    // The selection made above refers to the old position; setting it to k makes it follow the
    // dragged layer.
    tr->setActiveLayerByIndex(k);
}

void kvl_layermanager::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (zs.state != kvl_zs::release || !create_patch_for_keys)
        return;
    kvl_widget* under = mr ? mr->drop_target.get() : nullptr;
    if (under && under != this && (under->getType() == kvl_wt::patch || under->getType() == kvl_wt::set))
        create_patch_for_keys();
}

void kvl_layermanager::render()
{
    // ImGui windows may only be begun between NewFrame and the end of the frame, so a call at any
    // other time returns without touching ImGui.
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->WithinFrameScope)
        return;
    const BBOX area = kvl_trackmanager::area_box_hook
                          ? kvl_trackmanager::area_box_hook(kvl_wptr<kvl_widget>(this))
                          : BBOX();
    // GL's y grows upwards, ImGui's downwards.
    ImGui::SetNextWindowSize(ImVec2(area.x2 - area.x1, area.y2 - area.y1), ImGuiCond_Always);
    // The box's upper edge y2 becomes ImGui's top edge: with hoehe 1080 and y2 1000 the window
    // starts at y = 80.
    ImGui::SetNextWindowPos(ImVec2(area.x1, float(hoehe) - area.y2), ImGuiCond_Always);
    window_shown = ImGui::Begin(panel_window, nullptr, window_flags) ? 1 : 0;
    window_open = window_shown != 0;
    // Position and sizes are copied now because the draw callback runs after End(), when this
    // window is no longer ImGui's current one.
    window_pos = ImGui::GetWindowPos();
    window_size = ImGui::GetWindowSize();
    const ImRect inner = ImGui::GetCurrentWindow()->InnerRect;
    window_inner = ImVec2(inner.GetWidth(), inner.GetHeight());
    // The draw list keeps the bare pointer, so this object has to live until the frame's draw data
    // has been rendered.
    ImGui::GetWindowDrawList()->AddCallback(render_layermanager_cb, this);
    // ImGui requires End() for each Begin(), even when Begin() returned false, so it must not
    // depend on window_shown.
    ImGui::End();
}

void render_layermanager_cb(const ImDrawList*, const ImDrawCmd* cmd)
{
    auto* manager = static_cast<kvl_layermanager*>(cmd->UserCallbackData);
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    const ImVec2 inner = manager->window_inner;
    // The box height below divides by inner.x. An inner rectangle of 340x600 gives a box of 17x30,
    // so a unit is 20 pixels in both directions.
    if (inner.x <= 0 || inner.y <= 0)
        return;
    // The window's proxy lies at the same depth and is drawn first: without
    // the lift it, not the manager, is nearest under the pointer, and files
    // dropped on the manager's panel reach ImGui instead.
    kvl_glTranslated(0, 0, kvl_layermanager::above_window_proxy_z);
    // As high as the window's proportions make the strip.
    manager->set_box(BBOX(0, 0, kvl_layermanager::strip_w, kvl_layermanager::strip_w * inner.y / inner.x));
    // Converts the window's lower edge to GL's upward y: with hoehe 1080, top 80 and height 600 it
    // lies at 400.
    manager->translate_pixelsize(wxRealPoint(
        manager->window_pos.x, double(kvl_widget::hoehe) - manager->window_pos.y - manager->window_size.y));
    manager->scale_to_pixelsize(wxRealPoint(inner.x, inner.y));
    manager->render_ui();
}

// With 12 slots, a configured 20 gives 12 rows and a configured 3 gives 8. With only 4 slots the
// result is still 8, so rows can exceed slots; it is never zero, which the row height in render_ui
// divides by.
int kvl_layermanager::visible_rows(int64_t configured, int slots)
{
    return int(std::max<int64_t>(std::min<int64_t>(configured, slots), min_visible_rows));
}

int kvl_layermanager::first_shown_slot(float scroll, int rows, int slots)
{
    // Also ignores the scrollbar's last value once all slots fit.
    if (rows >= slots || !std::isfinite(scroll))
        return 0;
    // With 8 rows and 12 slots there are 4 steps: a scroll of 0.5 starts at slot 2, and 1.0 at
    // slot 4, which ends the view on slot 11.
    return int(std::lround(std::clamp(scroll, 0.0f, 1.0f) * float(slots - rows)));
}

namespace {

// Draws at (x, y) of the current units with the model-view matrix kept.
template <class F> void at(float x, float y, F draw)
{
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    kvl_glTranslated(x, y, 0);
    draw();
}

void outline(const BBOX& b, const glcolor& c)
{
    c.set_color();
    b.do_gl_outline();
}

} // namespace

void kvl_layermanager::render_ui()
{
    background.set_color();
    kvl_widget::render();
    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    kvl_track* track = tr ? tr->getActiveTrack().get() : nullptr;
    const int active = track ? track->getActiveLayerIndex() : not_in_list;
    // The sign test comes before the cast, since a negative index such as -33 would become a huge
    // unsigned slot.
    kvl_layer* active_layer = track && active >= 0 ? track->getLayer(unsigned(active)).get() : nullptr;

    glmodelmatrixpusher strip(t_matrixpushertype::keep);
    // Lifts the contents slightly above the background just drawn, so the two do not share a
    // depth.
    kvl_glTranslated(box.x1, box.y1, z_step);

    // Top row: the track choice, "Create Patch" and the delete button's frame.
    const float top_y = h - pad - top_row_h;
    button_colour.set_color();
    at(pad, top_y, [&] { track_choice.render(); });
    const float frame_x = w - pad - top_row_h;
    const float patch_x = pad + track_choice_width + pad;
    // The button takes what the fixed parts leave: the frame starts at 15.75 and the button at
    // 5.5, so it is 10 units wide.
    create_patch_button.set_box(BBOX(0, 0, std::max(frame_x - pad - patch_x, 0.0f), top_row_h));
    button_colour.set_color();
    at(patch_x, top_y, [&] { create_patch_button.render(); });
    outline(BBOX(frame_x, top_y, frame_x + top_row_h, top_y + top_row_h), button_colour);
    if (active_layer)
        at(frame_x, top_y, [&] {
            button_colour.set_color();
            active_layer->render_deletebutton();
        });

    // The slot column, slot 0 at the bottom.
    const float column_h = top_y - 2 * pad;
    // In a very flat window the top row is still drawn, but a column without height would give
    // negative row sizes.
    if (column_h <= 0)
        return;
    const int slots = int(preview_buttons.size());
    kvl_singleton_ref<kvl_config> cfg;
    const int rows =
        visible_rows(cfg->getLong("/windows/misc/", "layer_visible_count", min_visible_rows), slots);
    const bool scrolling = rows < slots;
    const float pitch = column_h / float(rows);
    const wxRealPoint px = get_current_pixel_per_openglunit();
    // The gap stays 4 pixels at any window size: at 20 pixels per unit it is 0.2 units.
    const float gap = px.y > 0 ? float(slot_gap_px / px.y) : 0.0f;
    const float chain_k = scrolling ? chain_scale_scrolling : chain_scale;
    // Leaves room to the right for the chain control and, when scrolling, the bar: 4.25 units wide
    // without scrolling, 3.7 with it.
    const float button_w = slot_column_w - chain_k - pad - (scrolling ? scrollbar_w + pad : 0.0f);
    const float button_h = std::max(pitch - gap, 0.0f);
    if (scrolling) {
        scrollbar.set_percentage_of_visible_area(rows, slots);
        scrollbar.set_box(BBOX(0, 0, scrollbar_w, column_h));
        button_colour.set_color();
        at(pad + slot_column_w - scrollbar_w, pad, [&] { scrollbar.render(); });
    }
    const int first = first_shown_slot(scrollbar.getValue(), rows, slots);
    {
        // Slots scrolled half out are cut at the strip.
        glscissorrestorer cut(getExtents().ordered());
        // The second bound matters when there are more rows than slots; the upper rows then stay
        // blank.
        for (int i = first; i < std::min(first + rows, slots); ++i) {
            kvl_layerpreviewbutton& button = *preview_buttons[size_t(i)];
            button.set_box(BBOX(0, 0, button_w, button_h));
            kvl_layer* layer = track ? track->getLayer(unsigned(i)).get() : nullptr;
            at(pad, pad + float(i - first) * pitch, [&] {
                if (layer && layer->getClip()) {
                    (i == active ? active_slot_colour : button_colour).set_color();
                    // The layer's transform goes into the texture matrix, so that matrix is pushed
                    // first and popped after the button is drawn; otherwise it would distort later
                    // textures. Each switch back to the model-view matrix is needed because the
                    // following drawing and translation act on the selected matrix.
                    set_texture_matrix();
                    kvl_glPushMatrix();
                    set_modelview_matrix();
                    const GLuint texture = layer->bind_texture();
                    layer->apply_texture_transform_matrix(1);
                    button.render_textured(wxRealPoint(1, 1), texture);
                    set_texture_matrix();
                    kvl_glPopMatrix();
                    set_modelview_matrix();
                    // Places the chain control just right of the button. The enclosing at() keeps
                    // this shift and scale from reaching the next slot.
                    kvl_glTranslated(button_w + pad, 0, 0);
                    kvl_glScaled(chain_k, chain_k, 1);
                    button_colour.set_color();
                    layer->renderpartofset();
                } else {
                    // An empty slot does not get the active colour, so the active one is marked
                    // with an outline instead.
                    button.render_inactive();
                    if (i == active)
                        outline(button.box, active_empty_outline);
                }
            });
        }
    }

    // The active layer's picture and controls, side by side in a frame.
    const BBOX frame(pad + slot_column_w + pad, pad, w - pad, top_y - pad);
    outline(frame, button_colour);
    if (!active_layer || frame.x2 <= frame.x1)
        return;
    const float lw = active_layer->get_w(), lh = active_layer->get_h();
    if (lw <= 0 || lh <= 0)
        return;
    // Picture and controls are each given the width lw, hence 2 * lw. A frame of 11.25 by 28.25
    // with lw = lh = 1 gives k = 5.625, limited by the width.
    const float k = std::min((frame.x2 - frame.x1) / (2 * lw), (frame.y2 - frame.y1) / lh);
    // Anchors the pair at the frame's upper left corner; spare height stays below it.
    at(frame.x1, frame.y2 - lh * k, [&] {
        kvl_glScaled(k, k, 1);
        active_layer->render();
        kvl_glTranslated(lw, 0, 0);
        active_layer->render_widgets();
    });
}

int kvl_layermanager::getDefaultLayerCount()
{
    return 8;
}

int kvl_layermanager::limit_layer_count(int64_t configured, int varying_floats, int texture_image_units)
{
    // Applies only if both limits are unknown. If one is known, that one alone sets the bound.
    int64_t limit = max_unknown_limit_layer_count;
    if (varying_floats > 0 || texture_image_units > 0) {
        // One vec4 of varyings per slot, one texture unit per slot.
        limit = INT32_MAX;
        // 60 varying floats allow 15 slots, so a configured 20 becomes 15 even with 32 texture
        // units.
        if (varying_floats > 0)
            limit = std::min<int64_t>(limit, varying_floats / 4);
        if (texture_image_units > 0)
            limit = std::min<int64_t>(limit, texture_image_units);
    }
    // Fewer than 4 varying floats would make the limit 0, and std::clamp is undefined when its
    // upper bound is below its lower one.
    limit = std::max<int64_t>(limit, 1);
    const int64_t count = std::clamp<int64_t>(configured, 1, limit);
    if (count < configured)
        KVL_INFO("P002: Hardware limits the configured amount of layers, reduced number of layers to %d",
                 int(count));
    else if (count > configured)
        KVL_INFO("P002: Configured amount of layers below 1, number of layers set to %d", int(count));
    return int(count);
}

int kvl_layermanager::getCurrentSessionLayerCount()
{
    // A stored count is at least 1, so it cannot be mistaken for the -33 that marks "not asked
    // yet".
    if (session_layer_count > -33)
        return session_layer_count;
    kvl_singleton_ref<kvl_config> cfg;
    const int64_t configured = cfg->getLong("/windows/misc/", "layer_count", getDefaultLayerCount());
    // The result is kept for the whole run, even if no context was current and the limit for
    // unknown drivers was used. Changing it later would break the match with the preview buttons
    // already made.
    session_layer_count = limit_layer_count(configured, driver_limit(GL_MAX_VARYING_FLOATS),
                                            driver_limit(GL_MAX_TEXTURE_IMAGE_UNITS));
    return session_layer_count;
}
