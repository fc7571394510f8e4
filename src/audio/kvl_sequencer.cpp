/*
 * Keeps a stack of timelines running in step. One is built at construction and more on request.
 * Each frame reads the millisecond clock once and hands that value to all of them, first to move
 * time on and then, in a second pass, to animate. Drawing walks down the stack from a fixed
 * corner.
 */
#include "audio/kvl_sequencer.h"

#include <wx/translation.h>

#include "utils/kvl_glstate.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr float button_width = 14;
constexpr float origin_x = 1, origin_top = 34;
constexpr float z_step = 0.0001f;

} // namespace

kvl_sequencer::kvl_sequencer()
{
    create_timeline_button.setText(wxGetTranslation("Create Timeline"));
    create_timeline_button.set_w(button_width);
    create_timeline_button.set_callback(kvl_wptr<kvl_widget>(this), create_timeline_callback_id);
    createTimeline();
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
}

kvl_sequencer::~kvl_sequencer()
{
    timelines.clear();
}

void kvl_sequencer::createTimeline()
{
    timelines.push_back(std::make_unique<kvl_timeline>());
}

void kvl_sequencer::callback(KVL_CALLBACK cb)
{
    if (cb.id_number() == create_timeline_callback_id && cb.kind_number() == kvl_zs::release)
        createTimeline();
}

void kvl_sequencer::before_render_frame()
{
    // A single reading serves all timelines, so none runs ahead of another within a frame.
    const double now = double(millis.load());
    for (auto& t : timelines)
        t->update_times(now);
    for (auto& t : timelines)
        t->do_animation();
}

void kvl_sequencer::render()
{
    glmodelmatrixpusher keep;
    kvl_glTranslated(origin_x, origin_top - create_timeline_button.get_h() - timeline_gap, z_step);
    for (auto& t : timelines) {
        t->render();
        // The shift adds up over the loop, so each timeline hangs below all those before it.
        kvl_glTranslated(0, -(t->get_h() + timeline_gap), 0);
    }
}
