#pragma once
// One section of a beat timeline: 16 beats at its own tempo (the BPM slider)
// and speed (the pitch slider). Every frame the timeline advances its time
// from the frame clock; the section also keeps a scrolling beat display, a
// 512 x 128 texture of the band levels of the bottom-left panel with bar and
// beat lines and a cursor, that moves one pass per section length of played
// time. Owned by its timeline. Main thread only, the GL context current while
// it is made, drawn and destroyed.
#include <GL/glew.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include <wx/gdicmn.h>

#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_timelinesection : public kvl_widget {
public:
    static constexpr int strip_callback_id = 0;
    static constexpr int break_callback_id = 1;
    static constexpr int display_width = 512;
    static constexpr int display_height = 128;
    static constexpr int beats = 16;
    static constexpr int bar_columns = display_width / 4;      // a white line every bar
    static constexpr int beat_columns = display_width / beats; // a black line every beat
    // The cursor is drawn only while it fits before the right edge.
    static constexpr int last_cursor_column = display_width - 5;

    kvl_timelinesection();
    ~kvl_timelinesection() override;

    kvl_wtype getType() override { return kvl_wt::timelinesection; }
    // The timeline draws the section through render(pos, scale).
    void render() override {}
    // Break (id 1) held and released, the strip (id 0) released.
    void callback(KVL_CALLBACK cb) override;

    // 16 beats at the BPM slider's tempo, in ms.
    double getSectionLengthInMillis();
    // The strip's width over the scale (the point's y).
    double getSectionWidthInGLUnits(wxRealPoint pos_scale);
    double get_section_render_height();
    double get_time() const { return time; }
    double get_pitch() { return pitch_slider.getRealValue(); }

    // Advances the time to the frame clock `now` (ms).
    void update_times(double now);
    // Back to the start; the next update counts from its own clock.
    void reset_times();
    // Stops counting without moving: the display stands still, and the next
    // update starts afresh from its own clock, so the pause is not counted.
    void pause_times();
    void force_time(double t);

    // Advances the beat display and draws the section's controls and strip.
    void render(wxRealPoint pos_scale);
    // The first half of render: band levels, the display's advance and its
    // upload, the tempo from beat detection. Needs the GL context.
    void advance_beat_display();

    // The band levels in texture rows (0..128) of the bottom-left panel's
    // band sliders, in thirds; all 0 without a panel or bands.
    struct levels {
        float low = 0, mid = 0, high = 0;
    };
    static levels band_levels();
    // The colour of one display pixel.
    static void pixel_colour(int column, int row, const levels& l, uint8_t rgb[3]);
    // A column's 128 pixels, bottom row first (RGB).
    using column_pixels = std::array<uint8_t, size_t(display_height) * 3>;

    bool first_update = true;
    double start_time = 0;
    double elapsed = 0;
    double delta = 0;
    double time = 0;
    double last_step = 0;
    GLuint texture = 0;
    kvl_texturedbutton strip_button;
    kvl_textbutton break_button;
    kvl_slider_ext bpm_slider;
    kvl_slider_ext pitch_slider;
    int write_column = 0;
    float column_carry = 0;

private:
    // Writes one display column (and the cursor after it) into the copy;
    // `plain` is a column of the band levels without a bar or beat line.
    void write_display_column(int column, int dir, const column_pixels& plain);
    void upload_dirty_columns();
    void tempo_from_beat_detection();

    // What the texture holds where it was written, column by column, so that
    // a frame's columns go up in one upload per run of neighbouring columns
    // instead of one per pixel.
    std::vector<column_pixels> display;
    std::vector<uint8_t> staging; // one run, in rows as GL takes it
    std::bitset<display_width> dirty;
};
