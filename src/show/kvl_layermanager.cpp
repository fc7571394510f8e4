#include "show/kvl_layermanager.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <wx/intl.h>

#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// One integer the driver reports; 0 when it reports nothing (no context).
int driver_limit(GLenum what)
{
    GLint v = 0;
    if (kvl_gl_context_current())
        glGetIntegerv(what, &v);
    return int(v);
}

} // namespace

kvl_layermanager::kvl_layermanager()
{
    set_tooltip(_("Layermanager"));
    const kvl_wptr<kvl_widget> me(this);
    const int slots = getCurrentSessionLayerCount();
    for (int i = 0; i < slots; ++i) {
        auto button = std::make_unique<kvl_layerpreviewbutton>();
        button->set_tooltip(_("Layer Preview Button"));
        button->set_callback(me, i + 1);
        preview_buttons.emplace_back(button.get());
        owned_buttons.push_back(std::move(button));
    }
    create_patch_button.setText(_("Create Patch"));
    create_patch_button.set_callback(me, create_patch_id);
    // Made once: the tracks that exist now.
    const int tracks = tr ? tr->getMaxTrackCount() : 0;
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
    while (!owned_buttons.empty())
        owned_buttons.pop_back();
    // The choice reads the entries: it goes first.
    track_choice.setItemArray(nullptr);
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
    return float(active_track().getActiveLayerIndex()) / float(getCurrentSessionLayerCount());
}

void kvl_layermanager::setValue(const t_event& e)
{
    const float raw = e.raw;
    if (std::isfinite(raw) && std::fabs(raw) < 2147483520.0f && tr) {
        const int index = int(std::trunc(raw));
        kvl_singleton_ref<kvl_config> cfg;
        if (cfg->getBool("/io/", "translate_active_to_fixture_mode", false))
            tr->setActiveLayerByIndexAllTracks(index);
        else
            tr->setActiveLayerByIndex(index);
    }
    kvl_widget::setValue(e);
}

bool kvl_layermanager::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    auto arg = m.ArgumentsBegin();
    if (!idstring.empty() && arg != m.ArgumentsEnd())
        ++arg;
    if (arg == m.ArgumentsEnd())
        return kvl_widget::osccallback(m, idstring);
    if (kvl_oscreply::is_arg_numeric(arg)) {
        const float v = float(kvl_oscreply::get_arg_as_double(arg));
        // NaN and the infinities select nothing, like a number at or below 0.
        if (!std::isfinite(v) || v <= 0.0f)
            return true;
        const float slot =
            v < 1.0f ? std::trunc(v * float(getCurrentSessionLayerCount())) : std::trunc(v - 1.0f);
        if (slot < 2147483520.0f)
            active_track().setActiveLayerByIndex(int(slot));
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
        if (create_patch)
            create_patch(track_choice.getSelectionInt() + 1);
        return;
    }
    if (c < 1 || c > int(preview_buttons.size()) || !tr)
        return;
    const unsigned slot = unsigned(c - 1);
    const kvl_layer* layer = tr->getActiveTrackLayer(slot).get();
    if (!layer || !layer->getClip())
        return;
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
    const int k = myButton(dynamic_cast<kvl_layerpreviewbutton*>(under));
    if (k == not_in_list)
        return;
    tr->changeLayerOrder(slot, unsigned(k));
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
    // The ImGui window comes with the editor's sizer; until then the strip is
    // drawn where the widget box lies.
    render_ui();
}

void kvl_layermanager::render_ui()
{
    glColor4f(0.15f, 0.15f, 0.15f, 1.0f);
    kvl_widget::render();
}

void render_layermanager_cb(const ImDrawList*, const ImDrawCmd*) {}

int kvl_layermanager::getDefaultLayerCount()
{
    return 8;
}

int kvl_layermanager::limit_layer_count(int64_t configured, int varying_floats, int texture_image_units)
{
    int64_t limit = max_unknown_limit_layer_count;
    if (varying_floats > 0 || texture_image_units > 0) {
        // One vec4 of varyings per slot, one texture unit per slot.
        limit = INT32_MAX;
        if (varying_floats > 0)
            limit = std::min<int64_t>(limit, varying_floats / 4);
        if (texture_image_units > 0)
            limit = std::min<int64_t>(limit, texture_image_units);
    }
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
    if (session_layer_count > -33)
        return session_layer_count;
    kvl_singleton_ref<kvl_config> cfg;
    const int64_t configured = cfg->getLong("/windows/misc/", "layer_count", getDefaultLayerCount());
    session_layer_count = limit_layer_count(configured, driver_limit(GL_MAX_VARYING_FLOATS),
                                            driver_limit(GL_MAX_TEXTURE_IMAGE_UNITS));
    return session_layer_count;
}
