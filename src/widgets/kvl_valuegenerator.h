#pragma once
// A timed animation of one widget value, evaluated once per frame in the owning
// widget's before_render_frame. Shared by the input mapping and the script
// `animate` call; layers, sliders, fades and the track manager use "go to".
#include <cstdint>

#include <wx/string.h>

// What a charged generator does; 0 means idle. The numbers are stored in IO
// mappings and passed by scripts, so they never change.
enum behaviour : int32_t {
    vg_do_nothing = 0,
    vg_pass_value = 1,
    vg_pass_opposite_value = 2,
    vg_go_to = 3,
    vg_reserved_4 = 4,
    vg_reserved_5 = 5,
    vg_go_for_and_stop = 6,
    vg_go_for_and_loop = 7,
    vg_go_for_and_bounce = 8,
    vg_go_to_jittering = 9,
    vg_randomly_move = 10,
    vg_pass_double_precision = 11,
    vg_trigger_button_on_press = 12,
    vg_trigger_button_on_release = 13,
};

// Display names of the behaviours 0 to 13, in order (offered by the IO mapping).
inline constexpr int kvl_behaviour_count = 14;
extern const wxString behaviournames[kvl_behaviour_count];

class kvl_valuegenerator {
public:
    // (Re)starts the animation. Callers pass the frame clock as start time.
    void charge(double start_time, double start_value, double pass_value, double duration, double amount,
                ::behaviour b);
    // The value for the current frame; at or past end_time it returns the final
    // value and the generator goes idle.
    double evaluate();
    // The next evaluation applies the final value and ends.
    void stop_and_jump_to_targetvalue();
    // The next evaluation holds the value the animation has now and ends.
    void stop_and_stay_at_currentvalue();

    double start_value = 0;
    double start_time = 0;
    double pass_value = 0;
    double amount = 0; // target of the go-to kinds, distance per duration of the go-for kinds
    double duration = 0;
    ::behaviour behaviour = vg_do_nothing;
    // Charges in a row with the same duration and amount, and where that series
    // started: "go for and bounce" goes on from where the last charge stopped.
    uint32_t repeat_count = 0;
    double phase_base = 0;
    double last_amount = 0, last_duration = 0;
    double end_time = 0;
    double final_value = 0;
};
