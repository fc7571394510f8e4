/*
 * Draws the glyph buttons by rendering the plain button first and then laying flat triangles and
 * rectangles over it, placed mostly as fractions of the box. Two scope guards keep a glyph visible
 * on top of its box: one shifts it slightly along z, the other turns the depth test off, and both
 * undo their change when the render ends. Play, pause and play/pause pick their glyph from the
 * toggled state, which a release or a value of 0 flips before the base button runs. The textured
 * button skips the plain button's drawing and fills an inset rectangle instead.
 */
#include "widgets/kvl_glyphbutton.h"

#include <cfloat>
#include <cmath>

#include "utils/kvl_geometry.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"

namespace {

const glcolor glyph_colour(0.05f, 0.05f, 0.05f, 1);
// The pause bars are red while not toggled; once toggled they take glyph_colour.
const glcolor pause_off_colour(0.6f, 0, 0, 1);
const glcolor maximize_colour(1, 1, 1, 1);

// xy holds count pairs of floats in client memory, which glDrawArrays reads, so it must stay valid
// until that call returns. The vertex array has to be enabled and no array buffer bound, or GL
// would take the pointer as an offset.
void fan(const float* xy, int count, GLenum mode = GL_TRIANGLE_FAN)
{
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(mode, 0, count);
}

void triangle(float ax, float ay, float bx, float by, float cx, float cy)
{
    const float v[6] = {ax, ay, bx, by, cx, cy};
    fan(v, 3);
}

void bar(float x1, float y1, float x2, float y2)
{
    BBOX(x1, y1, x2, y2).do_gl_rect();
}

// Lifts the glyph towards the viewer for its scope.
class zlift {
public:
    zlift()
    {
        kvl_glPushMatrix();
        kvl_glTranslated(0, 0, 0.0001f);
    }
    ~zlift() { kvl_glPopMatrix(); }
    // Not copyable: a copy's destructor would pop a matrix that nobody pushed.
    zlift(const zlift&) = delete;
    zlift& operator=(const zlift&) = delete;
};

// Glyphs drawn over the box regardless of depth; the state comes back after.
class no_depth {
public:
    no_depth() : was(check_and_set_gl_state(GL_DEPTH_TEST, 0)) {}
    ~no_depth() { check_and_set_gl_state(GL_DEPTH_TEST, was); }
    no_depth(const no_depth&) = delete;
    no_depth& operator=(const no_depth&) = delete;

private:
    // The depth test state found on entry, so nested or already disabled depth testing is left as
    // it was.
    uchar was;
};

// In a box from 0 to 1 the corners are (0.29, 0.8), (0.79, 0.5) and (0.29, 0.2), so the tip points
// towards growing x.
void play_triangle(const BBOX& b)
{
    const float w = b.x2 - b.x1, h = b.y2 - b.y1;
    zlift z;
    glyph_colour.set_color();
    triangle(b.x1 + 0.29f * w, b.y1 + 0.8f * h, b.x1 + 0.79f * w, b.y1 + 0.5f * h, b.x1 + 0.29f * w,
             b.y1 + 0.2f * h);
}

void pause_bars(const BBOX& b, bool toggled)
{
    const float w = b.x2 - b.x1, h = b.y2 - b.y1;
    no_depth d;
    (toggled ? glyph_colour : pause_off_colour).set_color();
    bar(b.x1 + 0.2f * w, b.y1 + 0.2f * h, b.x1 + 0.4f * w, b.y1 + 0.8f * h);
    bar(b.x1 + 0.6f * w, b.y1 + 0.2f * h, b.x1 + 0.8f * w, b.y1 + 0.8f * h);
}

// Sets neither colour nor depth state; the caller does both first. The tip lies at 0.2 of the
// width.
void step_back_triangle(const BBOX& b)
{
    const float w = b.x2 - b.x1, h = b.y2 - b.y1;
    triangle(b.x1 + 0.75f * w, b.y1 + 0.8f * h, b.x1 + 0.2f * w, b.y1 + 0.5f * h, b.x1 + 0.75f * w,
             b.y1 + 0.2f * h);
}

} // namespace

// ------------------------------------------------------------ toggle state

kvl_toggleable_playbutton_base::kvl_toggleable_playbutton_base() = default;
kvl_toggleable_playbutton_base::~kvl_toggleable_playbutton_base() = default;

void kvl_toggleable_playbutton_base::setValue(float v)
{
    // Written as a negated comparison so that a NaN is ignored as well.
    if (!(std::fabs(v) < FLT_EPSILON))
        return;
    // Flipped before the base call, so whoever that call notifies already reads the new state.
    toggled = toggled ? 0 : 1;
    kvl_button::setValue(0.0f);
}

void kvl_toggleable_playbutton_base::pointer_callback(ZEIGERSTATUS& zs)
{
    if (zs.state == kvl_zs::release)
        toggled = toggled ? 0 : 1;
    kvl_button::pointer_callback(zs);
}

// ------------------------------------------------------------ play, pause

kvl_playbutton::kvl_playbutton() = default;
kvl_playbutton::~kvl_playbutton() = default;

// toggled starts at 1, so a new button shows the stop square until it is flipped or arrow_only is
// set.
void kvl_playbutton::render()
{
    if (!toggled || arrow_only)
        render_triangle();
    else
        render_square();
}

void kvl_playbutton::render_triangle()
{
    // The qualified call draws the plain button without virtual dispatch; a bare render() would
    // come back here through kvl_playbutton::render and never end.
    kvl_button::render();
    play_triangle(box);
}

void kvl_playbutton::render_square()
{
    kvl_button::render();
    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    zlift z;
    glyph_colour.set_color();
    bar(box.x1 + 0.25f * w, box.y1 + 0.2f * h, box.x1 + 0.75f * w, box.y1 + 0.8f * h);
}

kvl_pausebutton::kvl_pausebutton() = default;
kvl_pausebutton::~kvl_pausebutton() = default;

void kvl_pausebutton::render()
{
    kvl_button::render();
    pause_bars(box, toggled != 0);
}

kvl_playpausebutton::kvl_playpausebutton() = default;
kvl_playpausebutton::~kvl_playpausebutton() = default;

// Reads the state the other way round from kvl_playbutton: toggled gives the triangle here. Both
// branches draw the plain button themselves, so it must not be drawn here too.
void kvl_playpausebutton::render()
{
    if (toggled)
        render_triangle();
    else
        kvl_pausebutton::render();
}

// ------------------------------------------------------------ other glyphs

kvl_stepfirstbutton::~kvl_stepfirstbutton() = default;

void kvl_stepfirstbutton::render()
{
    kvl_button::render();
    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    no_depth d;
    glyph_colour.set_color();
    step_back_triangle(box);
    // This bar runs from 0.16 to 0.25 and covers the triangle's tip at 0.2; the next one ends at
    // 0.14, leaving a gap of 0.02 widths.
    bar(box.x1 + 0.16f * w, box.y1 + 0.2f * h, box.x1 + 0.25f * w, box.y1 + 0.8f * h);
    bar(box.x1 + 0.05f * w, box.y1 + 0.2f * h, box.x1 + 0.14f * w, box.y1 + 0.8f * h);
}

kvl_stepprevbutton::~kvl_stepprevbutton() = default;

void kvl_stepprevbutton::render()
{
    kvl_button::render();
    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    no_depth d;
    glyph_colour.set_color();
    step_back_triangle(box);
    bar(box.x1 + 0.1f * w, box.y1 + 0.2f * h, box.x1 + 0.2f * w, box.y1 + 0.8f * h);
}

kvl_stepnextbutton::~kvl_stepnextbutton() = default;

void kvl_stepnextbutton::render()
{
    kvl_button::render();
    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    no_depth d;
    glyph_colour.set_color();
    triangle(box.x1 + 0.2f * w, box.y1 + 0.8f * h, box.x1 + 0.75f * w, box.y1 + 0.5f * h, box.x1 + 0.2f * w,
             box.y1 + 0.2f * h);
    bar(box.x1 + 0.75f * w, box.y1 + 0.2f * h, box.x1 + 0.85f * w, box.y1 + 0.8f * h);
}

kvl_skiptonextbutton::~kvl_skiptonextbutton() = default;

void kvl_skiptonextbutton::render()
{
    kvl_button::render();
    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    no_depth d;
    glyph_colour.set_color();
    // One triangle spans 0.15 to 0.5 of the width. The second is moved by 0.35, exactly its own
    // width, so it starts at the first one's tip and ends at 0.85.
    auto one = [&] {
        triangle(box.x1 + 0.15f * w, box.y1 + 0.8f * h, box.x1 + 0.5f * w, box.y1 + 0.5f * h,
                 box.x1 + 0.15f * w, box.y1 + 0.2f * h);
    };
    one();
    kvl_glPushMatrix();
    kvl_glTranslated(0.35f * w, 0, 0);
    one();
    kvl_glPopMatrix();
}

kvl_maximizebutton::~kvl_maximizebutton() = default;

void kvl_maximizebutton::render()
{
    kvl_button::render();
    // An inset in box units, not a share of the size: a box from 0 to 3 gets an outline from about
    // 0.17 to 2.83.
    const float in = 1.0f / 6.0f;
    no_depth d;
    maximize_colour.set_color();
    BBOX(box.x1 + in, box.y1 + in, box.x2 - in, box.y2 - in).do_gl_outline();
}

kvl_arrowbutton::kvl_arrowbutton(int32_t d) : direction(d) {}
kvl_arrowbutton::~kvl_arrowbutton() = default;

void kvl_arrowbutton::render()
{
    kvl_button::render();
    // Only the heights scale with the box. The x offsets are plain units, so in a box 3 wide the
    // arrow stays within the first unit from the left edge.
    const float x = box.x1, y = box.y1, h = box.y2 - box.y1;
    no_depth d;
    glyph_colour.set_color();
    switch (direction) {
    case 0:
        triangle(x + 0.25f, y + 0.2f * h, x + 0.5f, y + 0.7f * h, x + 0.75f, y + 0.2f * h);
        break;
    case 1:
        triangle(x + 0.25f, y + 0.7f * h, x + 0.5f, y + 0.2f * h, x + 0.75f, y + 0.7f * h);
        break;
    case 2:
        triangle(x + 0.25f, y + 0.2f * h, x + 0.25f, y + 0.7f * h, x + 0.75f, y + 0.5f * h);
        break;
    case 3:
        triangle(x + 0.75f, y + 0.2f * h, x + 0.75f, y + 0.7f * h, x + 0.25f, y + 0.5f * h);
        break;
    default:
        // Three equal corners enclose no area, so an unknown direction shows just the plain
        // button.
        triangle(x, y, x, y, x, y);
        break;
    }
}

// ------------------------------------------------------------ textured

kvl_texturedbutton::~kvl_texturedbutton() = default;

void kvl_texturedbutton::render(wxRealPoint extent)
{
    render(0u, extent);
}

void kvl_texturedbutton::render(unsigned int texture, wxRealPoint extent)
{
    kvl_widget::render();
    zlift z;
    // A box from 0 to 1 is textured from 0.1 to 0.9, leaving a border of the widget's own drawing.
    const BBOX inner(box.x1 + 0.1f, box.y1 + 0.1f, box.x2 - 0.1f, box.y2 - 0.1f);
    // 0 draws with what the caller bound; another texture is unbound afterwards.
    draw_textured_rect(inner, extent, GLuint(texture));
}
