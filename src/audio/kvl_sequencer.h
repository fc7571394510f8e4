#pragma once
// The widget that holds the beat timelines and drives them: once per frame, in
// the registry's before-render step, it advances every timeline with the frame
// clock and then lets every timeline animate its sequences. It stacks the
// timelines when drawn. Nothing in the program makes one; whoever makes it
// puts it on a render list. Main thread only.
#include <memory>
#include <vector>

#include "audio/kvl_timeline.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_sequencer : public kvl_widget {
public:
    static constexpr int create_timeline_callback_id = 0;
    // The gap between stacked timelines.
    static constexpr float timeline_gap = 0.1f;

    // One timeline, and a place in the registry's before-render step.
    kvl_sequencer();
    ~kvl_sequencer() override;

    kvl_wtype getType() override { return kvl_wt::sequencer; }
    void render() override;
    // All timelines advance, then all animate.
    void before_render_frame() override;
    // The "Create Timeline" button's release makes a timeline.
    void callback(KVL_CALLBACK cb) override;

    void createTimeline();

    kvl_textbutton create_timeline_button;
    std::vector<std::unique_ptr<kvl_timeline>> timelines;
};
