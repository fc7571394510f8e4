/*
 * Keeps the time of a sixteen-beat section and paints the audio levels into a strip that is
 * written round and round. update_times turns the frame clock into a step scaled by pitch and
 * leaves it in last_step. render uses that step to move the write column, fills the columns passed
 * over, uploads those marked dirty and only then draws the strip. Each render call consumes
 * last_step again, so the display keeps pace with the time only with one render per update. The
 * BPM slider sets the section length, and beat detection may move that slider.
 */
#include "audio/kvl_timelinesection.h"

#include <algorithm>
#include <cmath>

#include <wx/translation.h>

#include "audio/kvl_linksunten.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"

namespace {

constexpr double bpm_min = 30, bpm_max = 240, bpm_start = 120;
// A fraction of the slider's range: 30 + 0.429 * 210 is 120.09.
constexpr float bpm_reset = 0.429f; // about 120 BPM
constexpr double pitch_min = -2, pitch_max = 2, pitch_start = 1;
// Again a fraction of the range: -2 + 0.75 * 4 is 1.
constexpr float pitch_reset = 0.75f; // 1.0
constexpr float slider_width = 12;
constexpr float break_width = 8;
// Beat detection drives the tempo only within this range.
constexpr double detected_bpm_min = 60, detected_bpm_max = 180;
constexpr float z_step = 0.0001f;
// The low level is a red band this many rows either side.
constexpr float low_band_rows = 4;

const glcolor controls_colour{0.6f, 0.6f, 0.6f, 1};
const glcolor dark{0.2f, 0.2f, 0.2f, 1};

constexpr uint8_t red[3] = {255, 0, 0};
constexpr uint8_t mid_colour[3] = {105, 105, 140};
constexpr uint8_t high_colour[3] = {165, 165, 200};
constexpr uint8_t background[3] = {51, 51, 51};
constexpr uint8_t white[3] = {255, 255, 255};
constexpr uint8_t black[3] = {0, 0, 0};

// The remainder of a negative number is negative in C++, so -1 has to be lifted to the last
// column.
int wrap_column(int c)
{
    c %= kvl_timelinesection::display_width;
    return c < 0 ? c + kvl_timelinesection::display_width : c;
}

} // namespace

kvl_timelinesection::kvl_timelinesection()
{
    texture = kvl_texturepool::give(display_width, display_height, kvl_texturepool::texlifetime_release,
                                    kvl_texturepool::compression_raw, GL_RGBA8);
    display.assign(display_width, column_pixels{});

    strip_button.box = BBOX(0, 0, 32, 2);
    strip_button.set_callback(kvl_wptr<kvl_widget>(this), strip_callback_id);

    break_button.setText(wxGetTranslation("Break"));
    break_button.set_tooltip(wxGetTranslation("Break"));
    break_button.set_w(break_width);
    break_button.set_callback(kvl_wptr<kvl_widget>(this), break_callback_id);

    bpm_slider.setLimit(wxRealPoint(bpm_min, bpm_max));
    bpm_slider.setRealValue(bpm_start, 1);
    bpm_slider.setResetValue(bpm_reset);
    bpm_slider.set_tooltip(wxGetTranslation("BPM"));
    bpm_slider.setName(wxGetTranslation("BPM"));
    bpm_slider.set_w(slider_width);

    pitch_slider.setLimit(wxRealPoint(pitch_min, pitch_max));
    pitch_slider.setRealValue(pitch_start, 1);
    pitch_slider.setResetValue(pitch_reset);
    pitch_slider.set_tooltip(wxGetTranslation("Pitch"));
    pitch_slider.setName(wxGetTranslation("Pitch"));
    pitch_slider.set_w(slider_width);

    reset_times();
}

kvl_timelinesection::~kvl_timelinesection()
{
    kvl_texturepool::release(&texture);
}

// Sixteen beats: 120 BPM is 2 beats per second and gives 8000 ms, 240 BPM gives 4000 ms.
double kvl_timelinesection::getSectionLengthInMillis()
{
    const float beats_per_second = bpm_slider.getRealValue() / 60.0f;
    return 16000.0 / double(beats_per_second);
}

// The scale must not be zero; the navigator's min_scale keeps it above that. A strip 32 wide at
// scale 0.5 measures 64.
double kvl_timelinesection::getSectionWidthInGLUnits(wxRealPoint pos_scale)
{
    return double(strip_button.get_w()) / pos_scale.y;
}

double kvl_timelinesection::get_section_render_height()
{
    return double(bpm_slider.get_h()) + double(strip_button.get_h());
}

// The first update after a reset or pause only sets the start, so its step is zero. If the next
// one comes 16 ms later at pitch 0.5, time moves by 8 ms. At 120 BPM, 7995 plus a step of 16 wraps
// to 11. fmod keeps the sign, so a negative pitch can run time below zero, down to minus one
// length.
void kvl_timelinesection::update_times(double now)
{
    if (first_update) {
        start_time = now;
        first_update = false;
    }
    const double e = now - start_time;
    delta = e - elapsed;
    elapsed = e;
    last_step = delta * get_pitch();
    time = std::fmod(time + last_step, getSectionLengthInMillis());
}

void kvl_timelinesection::reset_times()
{
    first_update = true;
    start_time = elapsed = delta = time = last_step = 0;
}

// Unlike reset_times this keeps time, so playing goes on from the same place. last_step has to be
// cleared because render still runs while paused and would otherwise keep moving the display.
void kvl_timelinesection::pause_times()
{
    first_update = true;
    start_time = elapsed = delta = last_step = 0;
}

// Moves the write column along with the time: a quarter of the length divides the display width by
// 4. For t = 0 the inner quotient is infinite and the column becomes 0.
void kvl_timelinesection::force_time(double t)
{
    time = t;
    write_column = int(display_width / (getSectionLengthInMillis() / t));
}

void kvl_timelinesection::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    // Holding the button sets pitch to 0, which makes each step zero while the clock keeps being
    // read, so no jump follows. Releasing sets pitch to 1, whatever it was before the press.
    if (id == break_callback_id && kind == kvl_zs::press)
        pitch_slider.setRealValue(0, 1);
    else if (id == break_callback_id && kind == kvl_zs::release)
        pitch_slider.setRealValue(1.0, 1);
    else if (id == strip_callback_id && kind == kvl_zs::release)
        force_time(0.25 * getSectionLengthInMillis());
}

// Takes the loudest slider of each third and scales it to display rows. Slider 0 is left out,
// though it counts towards n: with 10 sliders, 1 to 3 are low, 4 to 6 mid and 7 to 9 high. Without
// a panel, or with fewer than two sliders, the default levels are returned.
kvl_timelinesection::levels kvl_timelinesection::band_levels()
{
    levels l;
    const kvl_linksunten* panel = lu;
    if (!panel)
        return l;
    const size_t n = panel->analyser_sliders.size();
    if (n <= 1)
        return l;
    const double third = double(n) / 3.0;
    for (size_t i = 1; i < n; ++i) {
        const float v = panel->analyser_sliders[i]->getValue();
        if (double(i) < third)
            l.low = std::max(l.low, v);
        else if (double(i) < 2 * third)
            l.mid = std::max(l.mid, v);
        else
            l.high = std::max(l.high, v);
    }
    l.low *= display_height;
    l.mid *= display_height;
    l.high *= display_height;
    return l;
}

// The order of the tests is the order of priority: a bar line covers a beat line, and both cover
// the levels. A low level of 20 paints rows 17 to 23 red, and a low level of 0 still paints rows 0
// to 3. The high colour shows only above the mid level.
void kvl_timelinesection::pixel_colour(int column, int row, const levels& l, uint8_t rgb[3])
{
    const uint8_t* c = background;
    if (column % bar_columns == 0)
        c = white;
    else if (column % beat_columns == 0)
        c = black;
    else if (std::fabs(l.low - float(row)) < low_band_rows)
        c = red;
    else if (float(row) <= l.mid)
        c = mid_colour;
    else if (float(row) <= l.high)
        c = high_colour;
    rgb[0] = c[0];
    rgb[1] = c[1];
    rgb[2] = c[2];
}

namespace {

kvl_timelinesection::column_pixels solid_column(const uint8_t rgb[3])
{
    kvl_timelinesection::column_pixels c;
    for (size_t i = 0; i < c.size(); i += 3) {
        c[i] = rgb[0];
        c[i + 1] = rgb[1];
        c[i + 2] = rgb[2];
    }
    return c;
}

const kvl_timelinesection::column_pixels white_column = solid_column(white);
const kvl_timelinesection::column_pixels black_column = solid_column(black);
// The pattern of the cursor, starting with the column next to the write position. Its neighbours
// alternate so that it stands out on light and dark levels alike.
const kvl_timelinesection::column_pixels* const cursor_columns[4] = {&black_column, &white_column,
                                                                     &black_column, &white_column};

} // namespace

// Writes one column and paints a four-column cursor ahead of it in the direction of travel; later
// columns overwrite the cursor as the write position moves on. The column must already be wrapped
// into the display.
void kvl_timelinesection::write_display_column(int column, int dir, const column_pixels& plain)
{
    if (column % bar_columns == 0)
        display[size_t(column)] = white_column;
    else if (column % beat_columns == 0)
        display[size_t(column)] = black_column;
    else
        display[size_t(column)] = plain;
    dirty.set(size_t(column));
    // Moving right, column + 4 is used as an index unchecked, so last_cursor_column must stay at
    // least four below the last column.
    if (column > last_cursor_column)
        return;
    for (int k = 1; k <= 4; ++k) {
        const int c = column + k * dir;
        // The cursor is cut off at the left border, not wrapped: from column 2 going left, only
        // columns 1 and 0 are painted.
        if (c < 0)
            continue;
        display[size_t(c)] = *cursor_columns[k - 1];
        dirty.set(size_t(c));
    }
}

void kvl_timelinesection::upload_dirty_columns()
{
    if (dirty.none())
        return;
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        // The unpack settings are shared by the whole GL context, so they are read here and put
        // back after the uploads.
        GLint alignment = 4, row_length = 0, skip_pixels = 0, skip_rows = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_pixels);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
        // Rows are packed without padding: a run of 5 columns has 15 bytes per row, where an
        // alignment of 4 would expect 16.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        int c = 0;
        while (c < display_width) {
            if (!dirty.test(size_t(c))) {
                ++c;
                continue;
            }
            // Neighbouring dirty columns go up in one call: if 3, 4, 5 and 9 are dirty, there are
            // two uploads, 3 and 1 columns wide.
            int end = c;
            while (end < display_width && dirty.test(size_t(end)))
                ++end;
            const size_t w = size_t(end - c);
            staging.resize(w * display_height * 3);
            uint8_t* out = staging.data();
            // The display is stored column by column, but GL reads row by row, so the run is
            // transposed into the staging buffer.
            for (size_t row = 0; row < size_t(display_height); ++row)
                for (size_t k = 0; k < w; ++k) {
                    const uint8_t* p = &display[size_t(c) + k][row * 3];
                    *out++ = p[0];
                    *out++ = p[1];
                    *out++ = p[2];
                }
            glTexSubImage2D(GL_TEXTURE_2D, 0, c, 0, GLsizei(w), display_height, GL_RGB, GL_UNSIGNED_BYTE,
                            staging.data());
            c = end;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    }
    // The marks are cleared even without a texture, so the changes of that time are not uploaded
    // later.
    dirty.reset();
}

void kvl_timelinesection::tempo_from_beat_detection()
{
    bool connect = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        connect = conf->getBool("/generators/", "beatdetection_connect_to_sequencer", true);
    }
    if (!connect)
        return;
    // Without a panel the tempo counts as 0, which is outside the accepted range, so the slider
    // stays where it is.
    const double bpm = lu ? kvl_linksunten::getBPM() : 0.0;
    if (bpm >= detected_bpm_min && bpm <= detected_bpm_max)
        bpm_slider.setRealValue(bpm, 1);
}

// Turns the last step into whole columns and carries the remainder to the next call, so slow
// movement is not lost. A step of 2.75 columns with 0.5 carried gives 3.25: three columns are
// written and 0.25 is kept. Truncation keeps the sign, so this also holds going backwards. fmod
// drops full rounds, which bounds the number of columns after a long frame.
void kvl_timelinesection::advance_beat_display()
{
    const levels l = band_levels();
    const float per_ms = float(display_width / getSectionLengthInMillis());
    const double step = double(per_ms) * last_step;
    const double a = std::fmod(step, double(display_width)) + double(column_carry);
    const double whole = std::trunc(a);
    column_carry = float(a - whole);
    const int columns = int(std::fabs(whole));
    const int dir = last_step > 0 ? 1 : -1;
    if (columns > 0) {
        // Every column without a line shows the same levels this frame.
        column_pixels plain;
        // Column 1 stands for any column without a line, which requires beats and bars to be more
        // than one column apart.
        for (int row = 0; row < display_height; ++row)
            pixel_colour(1, row, l, &plain[size_t(row) * 3]);
        for (int i = 0; i < columns; ++i) {
            write_column = wrap_column(write_column + dir);
            write_display_column(write_column, dir, plain);
        }
    }
    upload_dirty_columns();
    // Comes last, so the columns above are still measured with the tempo from before this
    // adjustment.
    tempo_from_beat_detection();
}

void kvl_timelinesection::render(wxRealPoint pos_scale)
{
    controls_colour.set_color();
    // Has to come before the strip is drawn, since it brings the texture up to date.
    advance_beat_display();

    glmodelmatrixpusher keep;
    float z = 0;
    auto nearer = [&z] {
        kvl_glTranslated(0, 0, z_step);
        z += z_step;
    };
    nearer();
    controls_colour.set_color();
    bpm_slider.render();
    kvl_glTranslated(bpm_slider.get_w(), 0, 0);
    nearer();
    controls_colour.set_color();
    pitch_slider.render();
    kvl_glTranslated(pitch_slider.get_w(), 0, 0);
    nearer();
    dark.set_color();
    break_button.render();
    // Goes back over the two sliders to the left border; the break button did not move the origin.
    kvl_glTranslated(-bpm_slider.get_w() - pitch_slider.get_w(), 0, 0);

    nearer();
    kvl_glTranslated(0, -strip_button.get_h(), 0);
    // Stretches the strip by the same factor as getSectionWidthInGLUnits, on which the timeline's
    // scrolling relies. The sliders and the button are drawn before this and keep their size.
    kvl_glScaled(float(1.0 / pos_scale.y), 1, 1);
    dark.set_color();
    strip_button.render(texture, wxRealPoint(1, 1));
    nearer();
    strip_button.render_outline();
    kvl_glTranslated(0, 0, -z);
}
