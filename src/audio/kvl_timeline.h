#pragma once
// A beat timeline: its sections measure musical time, and every frame its
// position (the sections' times over their lengths) drives every sequence of
// its containers. It draws a time ruler, a toolbar (go to start, play, the
// navigator of the visible window), its sections and containers and the field
// that makes a container from a dropped patch. Owned by the sequencer; it owns
// its sections and containers. Main thread only.
#include <memory>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "audio/kvl_class_with_one_single_active_member.h"
#include "audio/kvl_patchreceiving_textbutton.h"
#include "audio/kvl_sequence_container.h"
#include "audio/kvl_timeline_navigator.h"
#include "audio/kvl_timelinesection.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_track_patchinterface;

class kvl_timeline : public kvl_widget, public kvl_class_with_one_single_active_member<kvl_timeline> {
public:
    static constexpr int go_to_start_callback_id = 1;
    static constexpr int patch_field_callback_id = 2;
    static constexpr int ruler_ticks = 16;

    kvl_timeline();
    ~kvl_timeline() override;

    kvl_wtype getType() override { return kvl_wt::timeline; }
    void render() override;
    // The go-to-start button's release resets and stops.
    void callback(KVL_CALLBACK cb) override;

    bool is_playing() const { return play_button.toggled != 0; }
    // Advances every section while playing. Switching play off stops the
    // sections where they are; switching it on again goes on from there,
    // without the paused time.
    void update_times(double now);
    void reset_times();
    // The position: the sections' times over their lengths, to every sequence.
    void do_animation();
    double get_position();
    double getTimelineLengthInMillis();
    double getTimelineWidthInGLUnits(wxRealPoint pos_scale);
    float get_all_sections_height();
    float get_all_sequence_height();
    // A container named after the patch; a null patch throws "Null pointer".
    void createSequence(kvl_track_patchinterface* patch, const wxString& patch_name);

    // The ruler's label of the time t (ms) on a ruler spanning span ms.
    static wxString ruler_label(double span, double t);

    kvl_timeline_navigator navigator;
    kvl_playbutton play_button;
    kvl_textbutton go_time_button;
    kvl_stepfirstbutton go_to_start_button;
    kvl_patchreceiving_textbutton patch_field{*this};
    std::vector<std::unique_ptr<kvl_timelinesection>> sections;
    std::vector<std::unique_ptr<kvl_sequence_container>> containers;

private:
    void render_ruler(float margin, wxRealPoint pos_scale);
    void render_toolbar();

    // Whether the sections counted at the last update.
    bool was_playing = true;
};
