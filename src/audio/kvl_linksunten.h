#pragma once
// The bottom-left panel of the main canvas (kvl_widget::lu): the info line
// (frame rate and time-sync master while the pointer rests in the canvas's
// bottom-left corner, other status texts and the hover help otherwise), and the
// audio analyser: a damping slider and one slider per frequency band whose
// values follow the first input channel's spectrum, and the beat controls (tap
// button, beat slider, beat circle), all with static addresses.
//
// Main thread, except processaudio, which PortAudio's callback thread runs
// through analyse_input: it reads the damping and band values the main thread
// left in atomics and leaves the new band values there, which the panel's
// before-render step sets on the sliders (and so on their linked targets).
// The MIDI input thread appends to midi_clock_ticks under tick_mutex
// (add_midi_clock_tick).
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "widgets/kvl_beatcircle.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_linksunten : public kvl_widget {
public:
    // The band tables hold this many entries: at most one less bands.
    static constexpr unsigned band_table_size = 512;
    static constexpr unsigned most_bands = band_table_size - 1;
    // The longest block the analysis takes.
    static constexpr unsigned long analysis_samples = 1024;
    // MIDI timing clocks kept: one quarter note.
    static constexpr size_t most_midi_clock_ticks = 24;
    // The tap button's callback id.
    static constexpr int tap_callback_id = 1;
    // The info line's corner, in canvas pixels from the bottom left.
    static constexpr float corner_x = 49;
    static constexpr float corner_y = 30;

    kvl_linksunten();
    ~kvl_linksunten() override;

    kvl_wtype getType() override { return kvl_wt::linksunten; }
    void pointer_callback(ZEIGERSTATUS& zs) override { kvl_widget::pointer_callback(zs); }
    void render() override;
    // Sets the band values the analysis left since the last frame.
    void before_render_frame() override;
    // Counts taps: presses of the tap button.
    void callback(KVL_CALLBACK cb) override;

    // Writes a hover-help line into the info line of the panel in
    // kvl_widget::lu, if there is one: the writer the application installs
    // as kvl_hoverhelp_hook.
    static void show_hover_help(const wxString& line);

    // The height of its box, which is also the editor's tab row height.
    float get_h() override { return box.y2 - box.y1; }
    // Makes the panel's colour current.
    void set_color() const { panel_colour.set_color(); }
    // The analyser and the beat controls as one row, drawn by the editor in
    // its tool bar; editor_width is the editor box's width.
    void render_audiocontrols(float editor_width);

    // The spectrum analysis of one block of the first input channel.
    void processaudio(const short* samples, unsigned long count);
    // The stream callback's entry: hands the block to the live panel, if any.
    // A panel going away waits until no block is inside its analysis.
    static void analyse_input(const short* samples, unsigned long count);
    // A MIDI clock tick (timestamp in ms) into the live panel's list, which
    // keeps the newest most_midi_clock_ticks; nothing while there is no
    // panel. Any thread.
    static void add_midi_clock_tick(float ms);
    // No tempo is derived.
    static double getBPM() { return 0.0; }

    // The address of the time-sync master ("" when none), installed by the
    // application (the OSC server sits above this layer).
    static inline std::function<wxString()> master_address_hook;

    // The number of bins of band k of the last analysis (k from 1).
    static int band_size(unsigned k);
    // The automatic gain of band k.
    static float correction_factor(unsigned k);

    static inline const glcolor panel_colour{0.2f, 0.2f, 0.2f, 1};

    // Element 0 the damping slider, then the band sliders.
    std::vector<std::unique_ptr<kvl_slider>> analyser_sliders;
    kvl_textbutton info_button;
    kvl_slider beat_slider;
    kvl_textbutton beat_button;
    kvl_beatcircle beat_circle;
    std::recursive_mutex tick_mutex;
    std::vector<float> tap_times;
    std::deque<float> midi_clock_ticks;

private:
    void render_info_text();

    // Main -> analysis: the damping value and each slider's value (band k at
    // k); analysis -> main: the new band values and whether there are any.
    std::unique_ptr<std::atomic<float>[]> slider_values;
    std::unique_ptr<std::atomic<float>[]> new_values;
    std::atomic<bool> new_values_ready{false};

    static inline std::atomic<kvl_linksunten*> analysis_panel{nullptr};
    static inline std::atomic<int> analyses_running{0};
};
