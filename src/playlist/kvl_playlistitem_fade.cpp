/*
 * Fades the layers started from the cell's own column and, if asked, removes them afterwards.
 * action collects the layers, charges their opacity generators and, for a removal, notes each
 * layer under a number and puts a timed condition on its clip. That condition comes back through
 * callback, which recovers the number from the id and has trigger_clear_clip look the layer up.
 * time_action_issued marks the running fade for the duration and the progress bar, until
 * post_action sets it to 0.
 */
#include "playlist/kvl_playlistitem_fade.h"

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include <wx/intl.h>

#include "io/kvl_iotimer.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_valuegenerator.h"

namespace {
int64_t now_ms()
{
    return int64_t(kvl_frameclock::millis.load());
}

// A negative time from a file ramps at once, like 0.
int64_t fade_time(int64_t ms)
{
    return std::max<int64_t>(ms, 0);
}

// ImGui shows only the text before "##". The number behind it keeps the ids of controls with equal
// text apart, as in "Clear##87".
std::string label_with_id(const char* text, int id)
{
    return (wxGetTranslation(text) + "##" + wxString::Format("%d", id)).utf8_string();
}
} // namespace

const kvl_playlistitem_shape kvl_playlistitem_fade::shape_row{
    kvl_plitem_fade, "Clip Fade", "This Item will fade an already Running Clip", true, load_error_text, true, false};

kvl_playlistitem_fade::kvl_playlistitem_fade(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_fade::~kvl_playlistitem_fade() = default;

// ---------------------------------------------------------------- file form

void kvl_playlistitem_fade::write_attributes(TiXmlElement& e)
{
    // The attribute is written as an int. A longer time is cut to the int range instead of
    // wrapping: 3,000,000,000 becomes 2,147,483,647.
    int fade = int(std::clamp<int64_t>(FadeTargetTime, INT_MIN, INT_MAX));
    txml(e) << tf("FadeTargetTime", fade) << tf("FadeTargetValue", FadeTargetValue)
            << tf("ClearAfterFade", ClearAfterFade);
}

void kvl_playlistitem_fade::read_attributes(const TiXmlElement& e)
{
    kvl_playlistitem_shape_read(e, "FadeTargetTime", FadeTargetTime);
    // Not a finite number counts as missing.
    if (const std::optional<double> v = tixml_finite_double(e, "FadeTargetValue"))
        FadeTargetValue = *v;
    kvl_playlistitem_shape_read(e, "ClearAfterFade", ClearAfterFade);
}

// ---------------------------------------------------------------- the fade

std::set<kvl_wptr<kvl_layer>> kvl_playlistitem_fade::get_triggered_layers_in_this_column() const
{
    // A set, because several triggers of the column may hold the same layer, which must be charged
    // once and get one removal.
    std::set<kvl_wptr<kvl_layer>> layers;
    if (!container)
        return layers;
    for (const kvl_wptr<kvl_playlistitem>& h : container->get_items_with_layers_triggered_on_column(pos.x)) {
        // The list can hold other kinds of cell. These fail the cast and are skipped, as is a null
        // pointer.
        const auto* t = dynamic_cast<const kvl_playlistitem_trigger*>(h.get());
        if (!t)
            continue;
        // Empty handles stay out, so action can use each layer without a test of its own.
        if (kvl_wptr<kvl_layer> layer = t->get_triggered_layer())
            layers.insert(layer);
    }
    return layers;
}

void kvl_playlistitem_fade::action()
{
    // Read once, so that the ramps, the progress bar and the removal conditions all count from the
    // same millisecond.
    const int64_t now = now_ms();
    time_action_issued = now;
    // Drops entries whose layer has gone. Those with a living layer stay, since an earlier firing
    // may still be waiting for its callback.
    for (auto it = pending_removals.begin(); it != pending_removals.end();)
        it = it->second ? std::next(it) : pending_removals.erase(it);
    const int64_t ms = fade_time(FadeTargetTime);
    for (const kvl_wptr<kvl_layer>& layer : get_triggered_layers_in_this_column()) {
        // The ramp begins at the present opacity, so firing again in mid-fade goes on from there
        // without a jump.
        const double from = layer->getOpacity();
        layer->slider_opacity.getValueGenerator()->charge(double(now), from, from, double(ms), FadeTargetValue,
                                                          vg_go_to);
        if (!ClearAfterFade)
            continue;
        // A layer without a clip can carry no condition: it is faded only.
        const kvl_wptr<kvl_clip> clip = layer->getClip();
        if (!clip)
            continue;
        // Numbers run from 1 to 100000 and then start again at 1; 0 is never given out. The
        // largest id is thus 10,000,000, which a float still holds exactly.
        removal_number = removal_number % removal_number_wrap + 1;
        // Entered before the condition is set, so the callback finds its layer however soon it
        // comes.
        pending_removals[removal_number] = layer;
        // A fade of 1000 ms issued at 5000 gives the condition "millis > 6000". Removal number 3
        // travels as id 300.
        clip->set_conditional_callback("millis > " + wxString::Format("%lld", static_cast<long long>(now + ms)),
                                       kvl_wptr<kvl_widget>(this), clear_id + removal_id_step * int(removal_number),
                                       1);
    }
}

void kvl_playlistitem_fade::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    // Accepts just the ids that action builds: 300 leaves remainder 0 and yields removal 3, while
    // 350 is ignored. Negative ids must go first, as the cast to unsigned would turn them into
    // large numbers.
    if (id < 0 || id % removal_id_step != clear_id)
        return;
    trigger_clear_clip(uint32_t(id / removal_id_step));
}

void kvl_playlistitem_fade::trigger_clear_clip(uint32_t removal)
{
    const auto it = pending_removals.find(removal);
    if (it == pending_removals.end())
        return;
    // The handle is copied before the erase invalidates the iterator. Erasing before the removal
    // makes each number work once: a repeated callback finds no entry.
    const kvl_wptr<kvl_layer> layer = it->second;
    pending_removals.erase(it);
    if (!layer || !tr)
        return;
    try {
        tr->removeLayer(layer);
    } catch (const std::runtime_error&) {
        // No track holds it any more: nothing to remove.
    }
}

long kvl_playlistitem_fade::get_item_action_duration()
{
    if (time_action_issued <= 0)
        return long(FadeTargetTime);
    // Time left, which turns negative once the fade is over: 1200 ms into a fade of 1000 ms it is
    // -200. An idle cell reports the whole fade time.
    return long(FadeTargetTime - (now_ms() - time_action_issued));
}

double kvl_playlistitem_fade::progress_fraction() const
{
    if (time_action_issued <= 0)
        return 0;
    const double elapsed = double(now_ms() - time_action_issued);
    // A factor that is zero, negative or not finite counts as 1, which keeps the division below
    // meaningful.
    double warp = kvl_iotimer::get_warped_or_normal_factor();
    if (!std::isfinite(warp) || warp <= 0)
        warp = 1.0;
    // The bar runs on the warped time, the ramp on the plain clock.
    const double span = double(fade_time(FadeTargetTime)) / warp;
    // Without a span there is nothing to divide by: the bar is full as soon as any time has
    // passed. Otherwise 250 ms into a 1000 ms fade at factor 2 gives 250 / 500 = 0.5. The result
    // may exceed 1, and render_progressbar caps it.
    if (!(span > 0))
        return elapsed > 0 ? 1.0 : 0.0;
    return elapsed / span;
}

void kvl_playlistitem_fade::render_progressbar(double const& height)
{
    const float fraction = float(progress_fraction());
    if (!(fraction > 0))
        return;
    glColor4f(progress_colour.r, progress_colour.g, progress_colour.b, progress_colour.a);
    BBOX bar(0, 0, std::min(1.0f, fraction) * (box.x2 - box.x1), float(height));
    bar.do_gl_rect();
}

// ---------------------------------------------------------------- panel

void kvl_playlistitem_fade::render_fields(imgui_panel_scope& scope)
{
    long max_fade = 100000;
    {
        // The inner block ends the configuration reference before any control is drawn.
        kvl_singleton_ref<kvl_config> conf;
        max_fade = long(conf->getLong("/windows/misc/playlistgrid", "max_fade_time", 100000));
    }
    // The configured limit is forced into the range of an int, and a negative one becomes 0.
    const int max_int = int(std::clamp<long>(max_fade, 0, INT_MAX));
    ImGui::PushItemWidth(scope.four_column_width());
    ImGui::TextUnformatted(wxGetTranslation("In").utf8_string().c_str());
    ImGui::SameLine();
    long fade = long(std::clamp<int64_t>(FadeTargetTime, LONG_MIN, LONG_MAX));
    if (ImGui::DragInt(label_with_id("ms", 68).c_str(), &fade, 250, 0, max_int, "%d"))
        scope.update_values(&t_playlistitem_fade_data::FadeTargetTime, int64_t(fade));
    ImGui::SameLine();
    ImGui::TextUnformatted(wxGetTranslation("fade to").utf8_string().c_str());
    ImGui::SameLine();
    // The slider works on a copy; the cell's value is changed through the scope, and only when the
    // slider reports an edit. The other fields follow the same pattern.
    double target = FadeTargetValue;
    if (ImGui::SliderFloat("##xx", &target, 0, 1, "%.3f", 1.0f))
        scope.update_values(&t_playlistitem_fade_data::FadeTargetValue, target);
    ImGui::SameLine();
    unsigned char clear = ClearAfterFade;
    if (ImGui::Checkbox(label_with_id("Clear", 87).c_str(), &clear))
        scope.update_values(&t_playlistitem_fade_data::ClearAfterFade, clear);
    ImGui::SameLine();
    ImGui_ImplKVL_ShowHelpMarker(wxGetTranslation("Clear running clip after fade").utf8_string().c_str());
    ImGui::PopItemWidth();
}
