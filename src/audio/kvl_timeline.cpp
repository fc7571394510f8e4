/*
 * Turns the times of the sections into one position and lays the timeline out from top to bottom.
 * In a frame update_times has to run first, as it moves the sections; do_animation then divides
 * their summed time by their summed length and passes the result to the containers. The play
 * button's toggled state is the play flag itself, while was_playing remembers the last update so
 * that a stop is noticed once. The navigator's position and scale change what the ruler and the
 * sections show, but not the time.
 */
#include "audio/kvl_timeline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <wx/datetime.h>
#include <wx/translation.h>

#include "utils/kvl_glstate.h"
#include "widgets/kvl_textcache.h"

namespace {

constexpr float box_size = 32;
constexpr float navigator_room = 30;
constexpr float go_time_width = 8;
constexpr float patch_field_height = 4;
constexpr float ruler_top = 2.2f;
constexpr float sections_gap = 3;
constexpr float container_gap = 0.2f;
constexpr float patch_field_gap = 5 + 0.5f;
constexpr float inner_scale = 0.98f;
constexpr float margin_share = 0.01f;
constexpr float z_step = 0.0001f;
constexpr double minute_ms = 60000, hour_ms = 3600000;
// Every fourth tick is long and labelled.
constexpr int labelled_every = 4;
// The play button blinks every 10 frames while playing.
constexpr double blink_rate = 0.1;

const glcolor dark{0.2f, 0.2f, 0.2f, 1};
const glcolor light{0.8f, 0.8f, 0.8f, 1};
const glcolor bright{0.9f, 0.9f, 0.9f, 1};

// A box without width or height draws as its line.
void line(float x1, float y1, float x2, float y2)
{
    BBOX(x1, y1, x2, y2).do_gl_outline();
}

} // namespace

kvl_timeline::kvl_timeline()
{
    box = BBOX(0, 0, box_size, box_size);
    navigator.set_w(navigator_room - go_time_width);
    // A new timeline starts out playing.
    play_button.toggled = 1;
    play_button.setAlwaysArrow(0);
    go_time_button.setText(wxGetTranslation("Go Time .."));
    go_time_button.set_w(go_time_width);
    go_to_start_button.set_callback(kvl_wptr<kvl_widget>(this), go_to_start_callback_id);
    patch_field.setText(wxGetTranslation("Drag snapshot (patch) here to create sequence"));
    patch_field.box = BBOX(0, 0, box_size, patch_field_height);
    patch_field.set_callback(kvl_wptr<kvl_widget>(this), patch_field_callback_id);

    sections.push_back(std::make_unique<kvl_timelinesection>());
    reset_times();
    // The newest timeline takes over as the active one.
    active_member = this;
}

kvl_timeline::~kvl_timeline()
{
    // Withdraws only this timeline's own claim: if another one has become active since, it stays
    // active.
    if (active_member == this)
        active_member = nullptr;
    sections.clear();
    containers.clear();
}

// Only the change from playing to stopped pauses the sections. Pausing makes them take a new start
// time at their next update; without it the first step after a break would contain the whole
// break.
void kvl_timeline::update_times(double now)
{
    if (!is_playing()) {
        if (was_playing)
            for (auto& s : sections)
                s->pause_times();
        was_playing = false;
        return;
    }
    was_playing = true;
    for (auto& s : sections)
        s->update_times(now);
}

void kvl_timeline::reset_times()
{
    for (auto& s : sections)
        s->reset_times();
}

// One section at 120 BPM is 8000 ms long, so a time of 2000 ms gives 0.25. A section's time keeps
// the sign of its movement, so playing backwards from the start gives a negative position. A total
// length of zero gives 0 instead of a division by zero.
double kvl_timeline::get_position()
{
    double times = 0;
    for (auto& s : sections)
        times += s->get_time();
    const double length = getTimelineLengthInMillis();
    return length > 0 ? times / length : 0.0;
}

void kvl_timeline::do_animation()
{
    const double x = get_position();
    for (auto& c : containers)
        c->do_animation(x);
}

double kvl_timeline::getTimelineLengthInMillis()
{
    double sum = 0;
    for (auto& s : sections)
        sum += s->getSectionLengthInMillis();
    return sum;
}

double kvl_timeline::getTimelineWidthInGLUnits(wxRealPoint pos_scale)
{
    double sum = 0;
    for (auto& s : sections)
        sum += s->getSectionWidthInGLUnits(pos_scale);
    return sum;
}

// The tallest section decides, whereas the heights of the containers are added up.
float kvl_timeline::get_all_sections_height()
{
    double h = 0;
    for (auto& s : sections)
        h = std::max(h, s->get_section_render_height());
    return float(h);
}

float kvl_timeline::get_all_sequence_height()
{
    float h = 0;
    for (auto& c : containers)
        h += c->get_h();
    return h;
}

// If the container's constructor throws, the list is left as it was, because the container is
// built before it is added.
void kvl_timeline::createSequence(kvl_track_patchinterface* patch, const wxString& patch_name)
{
    containers.push_back(std::make_unique<kvl_sequence_container>(patch, patch_name));
}

void kvl_timeline::callback(KVL_CALLBACK cb)
{
    if (cb.id_number() != go_to_start_callback_id || cb.kind_number() != kvl_zs::release)
        return;
    reset_times();
    play_button.toggled = 0;
    // The sections are already at zero, so the next update has no pause to carry out.
    was_playing = false;
}

// The visible span picks the format, not t, so the labels of one ruler all look alike. With a span
// of 8000 ms, t = 500 reads "00s:500ms"; from one minute on milliseconds are dropped, and from one
// hour on hours appear.
wxString kvl_timeline::ruler_label(double span, double t)
{
    const char* format = "%H:%M:%Ss";
    if (span < minute_ms)
        format = "%Ss:%lms";
    else if (span < hour_ms)
        format = "%M:%Ss";
    // Whole milliseconds, and nothing a time span cannot hold.
    const double ms = std::isfinite(t) ? std::trunc(t) : 0.0;
    return wxTimeSpan::Milliseconds(wxLongLong(static_cast<wxLongLong_t>(ms))).Format(format);
}

void kvl_timeline::render_ruler(float margin, wxRealPoint pos_scale)
{
    const float w = get_w();
    const double total = getTimelineLengthInMillis();
    const double start = pos_scale.x * total;
    const double span = pos_scale.y * total;
    const float left = box.x1 + margin;
    const float spacing = (w - 2 * margin) / ruler_ticks;
    light.set_color();
    for (int i = 0; i <= ruler_ticks; ++i) {
        const float x = left + float(i) * spacing;
        if (i % labelled_every != 0) {
            line(x, 0, x, 0.25f);
            continue;
        }
        line(x, 0, x, 1);
        line(x + 1, 1, x, 1);
        if (!tc)
            continue;
        glmodelmatrixpusher label;
        kvl_glTranslated(float(i) * spacing + box.x1 + 1.5f, 0.5f, 0);
        tc->render(ruler_label(span, span * 0.0625 * i + start),
                   unsigned(kvl_textcache::get_ui_normal_font_size()));
    }
}

void kvl_timeline::render_toolbar()
{
    light.set_color();
    go_to_start_button.render();
    kvl_glTranslated(go_to_start_button.get_w(), 0, 0);
    // Frames 0 to 9 give an even number and the normal colour, frames 10 to 19 an odd one and the
    // bright colour.
    const bool blink = is_playing() && (int64_t(std::floor(double(framecounter) * blink_rate)) % 2) != 0;
    (blink ? bright : light).set_color();
    play_button.render();
    kvl_glTranslated(play_button.get_w(), 0, 0);
    light.set_color();
    go_time_button.render();
    kvl_glTranslated(go_time_button.get_w(), 0, 0);
    navigator.render();
}

void kvl_timeline::render()
{
    glmodelmatrixpusher keep;
    const float w = get_w();
    const float margin = margin_share * w;
    const wxRealPoint pos_scale = navigator.getPosAndScale();

    // The box is drawn from its lower edge; after clipping, the origin returns to the top, from
    // where the rows below are measured downwards.
    kvl_glTranslated(0, -get_h(), z_step);
    dark.set_color();
    kvl_widget::render();
    kvl_glTranslated(0, 0, z_step);
    light.set_color();
    render_outline();
    glscissorrestorer clip;
    scissor_to_extents();
    kvl_glTranslated(0, get_h(), 0);

    {
        glmodelmatrixpusher ruler;
        kvl_glTranslated(0, -ruler_top, z_step);
        render_ruler(margin, pos_scale);
    }
    kvl_glTranslated(0, -go_to_start_button.get_h(), z_step);
    {
        glmodelmatrixpusher toolbar;
        render_toolbar();
    }

    kvl_glTranslated(0, -go_to_start_button.get_h() - sections_gap, z_step);
    {
        // Scroll and stretch end with this block, so the patch field further down neither moves
        // nor scales with the navigator.
        glmodelmatrixpusher frame;
        // The width is already divided by the scale. A section 32 wide at scale 0.5 measures 64,
        // and position 0.25 shifts it left by 16, which leaves 16 to 48 in view.
        kvl_glTranslated(float(-getTimelineWidthInGLUnits(pos_scale) * pos_scale.x) + margin, 0, 0);
        kvl_glScaled(inner_scale, 1, 1);
        for (auto& s : sections)
            s->render(pos_scale);
        kvl_glTranslated(0, -get_all_sections_height(), z_step);
        for (auto& c : containers) {
            bright.set_color();
            kvl_glTranslated(0, -(c->get_h() + container_gap), z_step);
            c->render(pos_scale);
        }
    }
    kvl_glTranslated(0, -get_all_sequence_height() - (patch_field.get_h() + patch_field_gap), z_step);
    dark.set_color();
    patch_field.render();
}
