#include "widgets/kvl_skinnedbutton.h"

#include <GL/glew.h>

#include <tinyxml.h>

#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_skin.h"

namespace {

const glcolor triangle_fill(0.05f, 0.05f, 0.05f, 1);
const glcolor triangle_outline(0.75f, 0.75f, 0.75f, 1);
// The cell the system's choices use; the open-panel choice and the toggleable
// text button do not show it.
const wxRect default_choice_cell = kvl_choice::default_cell;

} // namespace

// ------------------------------------------------------------ skinned button

kvl_skinnedbutton::kvl_skinnedbutton(int x1, int x2, int y1, int y2, unsigned char fade)
    : atlas_cell{x1, x2, y1, y2}, fade_out(fade)
{
}

kvl_skinnedbutton::kvl_skinnedbutton(wxRect cell, unsigned char fade)
    : kvl_skinnedbutton(cell.x, cell.y, cell.width, cell.height, fade)
{
}

kvl_skinnedbutton::~kvl_skinnedbutton() = default;

void kvl_skinnedbutton::fade_bookkeeping(const ZEIGERSTATUS& zs)
{
    if (fade_out && zs.state == kvl_zs::hover)
        last_hover_ms = millis_double;
}

void kvl_skinnedbutton::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_button::pointer_callback(zs);
    fade_bookkeeping(zs);
}

float kvl_skinnedbutton::cell_alpha() const
{
    if (!fade_out)
        return 1.0f;
    const double a = (last_hover_ms - (millis_double - 1000.0)) * 0.001;
    // Opaque at the last hover, gone a second later; a hover is never in the
    // future, so this stays at most 1.
    return a > 0 ? float(a) : 0.0f;
}

void kvl_skinnedbutton::render()
{
    kvl_button::render();
    zorderhelper z;
    z.lift();
    const float alpha = cell_alpha();
    if (sk && alpha > 0)
        sk->do_quad(unsigned(atlas_cell[0]), unsigned(atlas_cell[1]), unsigned(atlas_cell[2]),
                    unsigned(atlas_cell[3]), glcolor(1, 1, 1, alpha), box);
}

// ------------------------------------------------------------------ choice

kvl_choice::kvl_choice(wxRect cell) : kvl_skinnedbutton(cell, 0) {}

kvl_choice::~kvl_choice() = default;

void kvl_choice::pointer_callback(ZEIGERSTATUS& zs)
{
    if (zs.state == kvl_zs::release)
        setValue(flipped());
    kvl_skinnedbutton::pointer_callback(zs);
}

void kvl_choice::setValue(float v)
{
    kvl_widget::setValue(v);
    tell_target(getValue(), kvl_zs::release);
}

void kvl_choice::render()
{
    if (getValue() > 0.5f)
        kvl_skinnedbutton::render();
    else
        kvl_button::render();
}

void kvl_choice::save(TiXmlElement& parent)
{
    save_as(parent, "Choice");
}

// ------------------------------------------------------- open-panel choice

kvl_openpanelchoice::kvl_openpanelchoice() : kvl_choice(default_choice_cell) {}

kvl_openpanelchoice::~kvl_openpanelchoice() = default;

void kvl_openpanelchoice::render()
{
    kvl_widget::render();
    glautorestorer depth(GL_DEPTH_TEST, 0);
    box.do_gl_rect();

    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    glmodelmatrixpusher push;
    // The triangle is placed from the drawing origin, where owners put the box.
    if (getValue() > 0.5f) {
        kvl_glTranslated(0, w, 0);
        kvl_glRotated(-90, 0, 0, 1);
    }
    const float v[6] = {0.2f * w, 0.2f * h, 0.2f * w, 0.8f * h, 0.8f * w, 0.5f * h};
    triangle_fill.set_color();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i)
        glVertex2f(v[2 * i], v[2 * i + 1]);
    glEnd();
    triangle_outline.set_color();
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 3; ++i)
        glVertex2f(v[2 * i], v[2 * i + 1]);
    glEnd();
}

// -------------------------------------------------- toggleable text button

kvl_toggleabletextbutton::kvl_toggleabletextbutton() : kvl_choice(default_choice_cell) {}

kvl_toggleabletextbutton::~kvl_toggleabletextbutton() = default;

void kvl_toggleabletextbutton::render()
{
    if (getValue() > 0.5f) {
        glcolor c;
        c.read_current();
        c.g = 0;
        c.b = 0;
        c.set_color();
    }
    kvl_textbutton::render();
}

void kvl_toggleabletextbutton::pointer_callback(ZEIGERSTATUS& zs)
{
    // The flip goes straight to the widget: the release notice below carries
    // the new value, so no separate value notice is sent.
    if (zs.state == kvl_zs::release)
        kvl_widget::setValue(flipped());
    // The choice's button part only keeps its flags; the text side runs the
    // widget's own handling and forwards the state, once.
    kvl_choice::update_flags(zs);
    fade_bookkeeping(zs);
    kvl_textbutton::pointer_callback(zs);
}
