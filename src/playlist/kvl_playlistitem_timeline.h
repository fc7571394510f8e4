#pragma once
// The timeline cell (kind 11): animates values of other widgets from the cue
// grid. Each receiver names a widget by its remote-control address and keeps a
// curve of its own; while the cell runs, every frame reads each curve at the
// position reached and sets the receiver widget's value from it. A later row
// of its column acts on it by its stop behaviour, a cue jump sets its start or
// end values, and a timeline-stop cell below it makes it end.
//
// The curves are registered widgets that the registry owns; the receivers and
// every copy of them (undo states, other selected cells) share one hold per
// curve, and the last hold to go queues its curve for deletion.
//
// Owned like every cell by the core's set; main thread only (Go, the frame's
// before-render step, the ImGui pass).
#include <cstdint>
#include <memory>
#include <vector>

#include <imgui.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"
#include "utils/kvl_instancecounted.h"
#include "widgets/kvl_splinecontrol.h"

// What a later row of the column does to a running timeline, as stored.
enum t_stop_behavior : int32_t {
    stop_behavior_stop_at_last_value = 0,
    stop_behavior_jump_to_end = 1,
    stop_behavior_continue_to_end = 2,
    stop_behavior_go_fast_to_end = 3,
};

// Keeps one curve alive for every receiver copy that refers to it; the last
// one to go hands the curve to the registry's deletion queue.
class kvl_timeline_curve_hold {
public:
    explicit kvl_timeline_curve_hold(kvl_wptr<kvl_splinecontrol> curve) : curve(curve) {}
    ~kvl_timeline_curve_hold();
    kvl_timeline_curve_hold(const kvl_timeline_curve_hold&) = delete;
    kvl_timeline_curve_hold& operator=(const kvl_timeline_curve_hold&) = delete;

    kvl_wptr<kvl_splinecontrol> curve;
};

struct t_receiver_element {
    kvl_wptr<kvl_splinecontrol> spline;
    kvl_wptr<kvl_widget> resolved_widget; // empty until looked up; emptied to look up again
    wxString receiver_path;
    unsigned char auto_keyframe = 0;
    unsigned char keyframe_now = 0;
    unsigned char changed_outside = 0;
    float last_x = 0;
    float last_value = 0;
    float last_widget_value = 0;
    // Shared by every copy of this receiver: the curve lives while one does.
    std::shared_ptr<kvl_timeline_curve_hold> curve_hold;

    // Appends a "TimelineReceiverElement" to parent.
    void save(TiXmlElement& parent) const;
    // The path from e's "TimelineReceiver" (kept when missing).
    void load(const TiXmlElement& e, long load_offset);
    // The curve from the "SplineCurve" inside e, then its restore point.
    void timeline_spline_load_from_xml(TiXmlElement& e, long load_offset);
};

struct t_playlistitem_timeline_data {
    int64_t TimelineDuration = 30000; // ms
    unsigned char TimelineLoop = 0;
    std::vector<t_receiver_element> receivers;
    kvl_repetitiontype TimelineCurveType = repetition_keep;
    t_stop_behavior TimelineStopBehavior = stop_behavior_continue_to_end;
};

using t_playlistitem_timeline_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_timeline_data>;

class kvl_playlistitem_timeline : public kvl_playlistitem_shaped<t_playlistitem_timeline_data>,
                                  public kvl_instancecounted<kvl_playlistitem_timeline> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_timeline element. Possibly corrupted file.";
    // A duration from a file outside 100 .. max_timeline_time.
    static constexpr const char* duration_range_text = "LS009: Timeline duration out of range in the playlist file";
    static constexpr const char* default_receiver_path = "/kvl/track/1";
    static constexpr int64_t min_duration = 100;
    static constexpr int64_t default_max_duration = 7200000;
    static constexpr int64_t not_started = -33;
    static constexpr double hidden_play_head = -33;
    // "Go fast to end" runs one whole curve per this many ms (at warp 1).
    static constexpr double fast_end_curve_ms = 1000;
    static const kvl_playlistitem_shape shape_row;

    // Filled when the first timeline cell of the run is made; index = stored value.
    static inline wxArrayString timeline_stop_behaviors;
    static inline wxArrayString timeline_curve_behaviors;
    static void on_first_instance();
    static void on_last_instance() {}

    kvl_playlistitem_timeline(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_timeline() override;

    // ------------------------------------------------------- own slots
    virtual bool get_timeline_running() const { return timeline_running != 0; }
    virtual void set_time_action_issued(long t);

    // ------------------------------------------------------- the run
    void action() override;
    void before_render_frame() override;
    void post_action() override;
    void pause(unsigned char paused) override { (void)paused; }
    void on_navigate(int cue, std::set<wxString>& shared) override;
    void set_timeline_pause_ignore() override { timeline_pause_ignore = 1; }
    long get_item_action_duration() override { return long(TimelineDuration); }
    void render_progressbar(double const& height) override;
    void render_in_panel() override;

    // ------------------------------------------------------- receivers
    static kvl_wptr<kvl_splinecontrol> timeline_create_spline(float level);
    static t_receiver_element timeline_create_receiver(const wxString& path);
    // The widget at a receiver address; null for an empty address or one that
    // names nothing (below a missing object, say).
    static kvl_wptr<kvl_widget> widget_at(const wxString& path);
    // The active receiver's curve; empty while the cell has no receiver.
    kvl_wptr<kvl_splinecontrol> get_timeline_active_spline();
    // The curve the editor shows: the active one, or a flat stand-in that is
    // no receiver while there is none (never saved, drives nothing).
    kvl_wptr<kvl_splinecontrol> editor_spline();
    kvl_wptr<kvl_widget> timeline_get_resolved_widget(int i);
    void timeline_reset_resolved_widget(int i);
    // Makes every running timeline of the container end at its end, looping or not.
    void stop_running_timelines();
    std::vector<std::vector<float>> get_unselected_splines_vertex_values();
    // The Graph Editor's draw callback; user data is the cell's runtime id.
    static void render_curve(const ImDrawList* list, const ImDrawCmd* cmd);

    // The longest duration the editor allows, read once per run.
    static int64_t max_timeline_time();
    // Field width of the two number fields for a duration.
    static float number_field_width(int64_t duration);
    // The curve position of a frame: elapsed ms at warp factor f; finite always.
    double position_at(double elapsed, double f) const;

    // ------------------------------------------------------- run-time fields
    int32_t timeline_position = 0;
    int32_t active_receiver = 0;
    int64_t fast_end_start = not_started;
    wxString navigate_key;
    unsigned char timeline_pause_ignore = 0;
    unsigned char timeline_running = 0;
    unsigned char show_graph_editor = 0;
    // Graph Editor size limits and first size (within them).
    static inline const ImVec2 graph_min_size{400, 200};
    static inline const ImVec2 graph_max_size{800, 400};
    static inline const ImVec2 graph_first_size{400, 300};
    static inline const glcolor progress_colour{1, 1, 0, 1};
    static inline const glcolor curve_colour{0.45f, 0.45f, 0.45f, 1};

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;

private:
    bool playlist_paused() const;
    double duration_ms() const;
    // The list of this cell's receivers to every selected timeline cell.
    void share_receivers(imgui_panel_scope& scope);
    void render_receivers(imgui_panel_scope& scope);
    void render_graph_editor(imgui_panel_scope& scope);
    // The widget dropped on the last item, while one is offered.
    kvl_wptr<kvl_widget> drop_target_widget(bool offered);
    void end_drag();
    t_receiver_element placeholder;
};
