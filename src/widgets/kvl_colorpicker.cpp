/*
 * Lets the operator choose a colour with sliders, on a colour wheel or in a colour dialog, and
 * keeps the result in `colour`. The routes meet in setColor, which also moves the RGBA and HSV
 * sliders to match, and on_change tells the owner. While a slider change is being recomputed, the
 * static in_callback mark makes callback ignore the notices this causes. The wheel's vertex array
 * is built by on_first_instance, or by render if GL was not ready then, and on_last_instance frees
 * it.
 */
#include "widgets/kvl_colorpicker.h"

#include <tinyxml.h>
#include <wx/colordlg.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"

namespace {

// A colour component as it may come from a file: finite and within 0..1.
double component(double v)
{
    // A NaN would pass through std::clamp unchanged, so non-finite numbers become 0 first.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

unsigned char to_byte(float v)
{
    // The fraction is cut off: 0.5 gives 127, and only a full 1 gives 255.
    return static_cast<unsigned char>(int(component(v) * 255));
}

// Holds off the pickers' notice handling while one recomputes its colour; the
// mark comes off whichever way the block is left.
struct in_callback_mark {
    in_callback_mark() { kvl_colorpicker::in_callback = 1; }
    ~in_callback_mark() { kvl_colorpicker::in_callback = 0; }
    // A copy would take the mark off when it is destroyed, while the original block is still
    // running.
    in_callback_mark(const in_callback_mark&) = delete;
    in_callback_mark& operator=(const in_callback_mark&) = delete;
};

} // namespace

// Returns a reference to one shared function object, so assigning to the result replaces the
// dialog for all pickers; handle_doubleclick calls whatever is stored.
kvl_colorpicker::t_colour_dialog& kvl_colorpicker::colour_dialog()
{
    static t_colour_dialog dialog = [](wxWindow* parent, const wxColour& start, const wxString& caption) {
        return wxGetColourFromUser(parent, start, caption);
    };
    return dialog;
}

// Builds 120 triangles around the origin with radius 1. A vertex is five floats, x, y, r, g, b,
// the layout that build_wheel's stride and offsets rely on.
std::vector<float> kvl_colorpicker::wheel_vertex_data()
{
    std::vector<float> v;
    v.reserve(wheel_vertices * 5);
    const double step = 2 * M_PI / 120;
    for (int i = 0; i < 120; ++i) {
        double r = 1, g = 1, b = 1;
        // Each segment covers 3 degrees of hue, so segment 40 has hue 120, pure green. Both its
        // rim points get this one colour.
        hsv2rgb(3.0 * i, 1, 1, &r, &g, &b);
        const double a0 = i * step, a1 = (i + 1) * step;
        // Sine gives x and cosine y, so hue 0 lies at the top and hues run clockwise with y
        // pointing up.
        const float rim[2][2] = {{float(std::sin(a0)), float(std::cos(a0))},
                                 {float(std::sin(a1)), float(std::cos(a1))}};
        // The centre is white, so blending toward the rim shows rising saturation.
        v.insert(v.end(), {0, 0, 1, 1, 1});
        for (const auto& p : rim)
            v.insert(v.end(), {p[0], p[1], float(r), float(g), float(b)});
    }
    return v;
}

void kvl_colorpicker::build_wheel()
{
    // Without a GL context yet, the first drawing builds it.
    if (vaoID != 0 || glGenVertexArrays == nullptr)
        return;
    const std::vector<float> data = wheel_vertex_data();
    glGenVertexArrays(1, &vaoID);
    // vaoID is still 0 here, so a later call tries again.
    if (vaoID == 0)
        return;
    glGenBuffers(1, &vboID);
    glBindVertexArray(vaoID);
    glBindBuffer(GL_ARRAY_BUFFER, vboID);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    // The array states and pointers are recorded in the bound vertex array; render only has to
    // bind it.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), nullptr);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, 5 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
    glBindVertexArray(0);
    // The pointers above already refer to vboID, so unbinding the buffer does not detach the
    // wheel's data.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void kvl_colorpicker::on_first_instance()
{
    build_wheel();
}

void kvl_colorpicker::on_last_instance()
{
    // The buffer goes with the array: nothing else draws from it.
    if (vaoID != 0 && glDeleteVertexArrays != nullptr)
        glDeleteVertexArrays(1, &vaoID);
    if (vboID != 0 && glDeleteBuffers != nullptr)
        glDeleteBuffers(1, &vboID);
    // The zeros let build_wheel start afresh; with a stale name it would return early and render
    // would draw from a deleted array.
    vaoID = 0;
    vboID = 0;
}

kvl_colorpicker::kvl_colorpicker() : panelchoice()
{
    box.x2 = 13.0f;
    box.y2 = 5.0f;
    set_tooltip(_("Colorpicker"));
    swatch.set_callback(kvl_wptr<kvl_widget>(this), 7);
    label.set_callback(kvl_wptr<kvl_widget>(this), 7);

    // The numbers are the callback ids: callback treats 0..3 as RGBA and 4..6 as HSV, while 7
    // belongs to the swatch and the label. The order is also that of the rows in the expanded
    // panel, top to bottom.
    sliders = {{&red_slider, "Red", 0},    {&green_slider, "Green", 1},
               {&blue_slider, "Blue", 2},  {&alpha_slider, "Alpha", 3},
               {&hue_slider, "Hue", 4},    {&saturation_slider, "Saturation", 5},
               {&value_slider, "Value", 6}};
    kvl_slider_ext* previous = nullptr;
    for (const ta& t : sliders) {
        const wxString name = wxString::FromUTF8(t.name.c_str());
        t.slider->setName(name);
        // storeState builds its keys from this tooltip, so a changed tooltip changes the key as
        // well.
        t.slider->set_tooltip(name);
        t.slider->set_callback(kvl_wptr<kvl_widget>(this), t.id);
        t.slider->set_w(12.5f);
        if (previous)
            t.slider->set_sibling_slider(kvl_wptr<kvl_slider_ext>(previous));
        addChild(name, *t.slider);
        previous = t.slider;
    }
    hue_slider.setLimit(wxRealPoint(0, 360));
    // Value 0 is black, from which rgb2hsv cannot recover hue and saturation; the lower limit
    // keeps the slider just off that point.
    value_slider.setLimit(wxRealPoint(0.001, 1.0));
    value_slider.setResetValue(1.0f);

    if (glGenBuffers != nullptr)
        pixelreader.init(wxSize(1, 1), GL_BGRA);
}

kvl_colorpicker::~kvl_colorpicker() = default;

void kvl_colorpicker::set_tooltip(wxString text)
{
    label.setText(text);
    kvl_widget::set_tooltip(text);
}

void kvl_colorpicker::setColor(glcolor c)
{
    colour = c;
    // Naming kvl_slider explicitly bypasses any override in kvl_slider_ext.
    red_slider.kvl_slider::setValue(c.r);
    green_slider.kvl_slider::setValue(c.g);
    blue_slider.kvl_slider::setValue(c.b);
    alpha_slider.kvl_slider::setValue(c.a);
    double h = 0, s = 0, v = 0;
    // Only the input of the conversion is limited to 0..1; `colour` and the RGBA sliders receive
    // the numbers as given.
    rgb2hsv(&h, &s, &v, component(c.r), component(c.g), component(c.b));
    hue_slider.setRealValue(h, true);
    saturation_slider.setRealValue(s, true);
    value_slider.setRealValue(v, true);
}

glcolor kvl_colorpicker::getColor() const
{
    // The owner gets an opaque colour whatever the alpha slider says; the real alpha stays in
    // `colour`.
    return glcolor(colour.r, colour.g, colour.b, 1.0f);
}

void kvl_colorpicker::on_change(t_colorpickercb kind)
{
    tell_target(0, float(kind));
}

// `rgba` tells which group of sliders the operator moved. That group is the source, and setColor
// brings the other one into line.
void kvl_colorpicker::recompute(bool rgba)
{
    in_callback_mark mark;
    if (rgba) {
        setColor(glcolor(red_slider.getValue(), green_slider.getValue(), blue_slider.getValue(),
                         alpha_slider.getValue()));
        return;
    }
    double r = 0, g = 0, b = 0;
    // Hue and value have their own limits, so their real values are read: hue 120, saturation 1
    // and value 1 give pure green.
    hsv2rgb(hue_slider.getRealValue(), saturation_slider.getValue(), value_slider.getRealValue(), &r, &g, &b);
    setColor(glcolor(float(r), float(g), float(b), alpha_slider.getValue()));
}

void kvl_colorpicker::callback(KVL_CALLBACK cb)
{
    // setColor moves all seven sliders; a notice coming back from one of them must not start
    // another recompute.
    if (in_callback)
        return;
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    const bool recomputes = kind == kvl_zs::drag || kind == kvl_zs::release || kind == kvl_cb::value_changed;
    if (id == 7) {
        if (kind == kvl_zs::double_click)
            handle_doubleclick();
        else if (kind == kvl_zs::release)
            on_change(colorpicker_cb_changed);
        return;
    }
    if (recomputes)
        recompute(id >= 0 && id <= 3);
    // A slider being dragged updates the colour above, but the owner hears of it only at the
    // release.
    if (kind == kvl_zs::release)
        on_change(colorpicker_cb_changed);
}

void kvl_colorpicker::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    switch (zs.state) {
    case kvl_zs::press:
    case kvl_zs::drag:
        handle_motion(zs);
        on_change(colorpicker_cb_changing);
        break;
    case kvl_zs::release:
        on_change(colorpicker_cb_changed);
        break;
    case kvl_zs::double_click:
        handle_doubleclick();
        break;
    default:
        break;
    }
}

void kvl_colorpicker::handle_motion(ZEIGERSTATUS& zs)
{
    BBOX square = getExtents();
    // Only the square at the left end, as wide as the picker is high, reacts. The 5 pixels match
    // what render takes off the wheel's radius.
    square.x2 = square.x1 + (square.y2 - square.y1);
    square.shrink(5);
    if (!square.has_inside(getMousePositionInGLPixels()))
        return;
    double R = 0, G = 0, B = 0;
    {
        // The colour is read back from the drawn pixel instead of being computed from the angle,
        // so the wheel must already be on screen. Both restoring objects end with this block,
        // before setColor runs.
        glstatesaver matrices;
        glreadbufferrestorer readbuffer(pick_read_buffer);
        const unsigned char* p = pixelreader.bind_read_map(wxPoint(zs.x, zs.y));
        if (!p) {
            // unmap_unbind is not reached on this path, so the pack buffer is unbound here; left
            // bound, it would redirect later pixel reads.
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            return;
        }
        // The reader was set up with GL_BGRA, so byte 0 is blue and byte 2 is red.
        R = double(p[2]) / 255.0;
        G = double(p[1]) / 255.0;
        B = double(p[0]) / 255.0;
        pixelreader.unmap_unbind();
    }
    // A pixel with the background's red counts as background, whatever else.
    if (std::fabs(float(R) - panelcolour.r) >= 0.00390625f)
        setColor(glcolor(float(R), float(G), float(B), 1.0f));
}

void kvl_colorpicker::handle_doubleclick()
{
    const wxColour start(to_byte(colour.r), to_byte(colour.g), to_byte(colour.b), 255);
    const wxColour chosen = colour_dialog()(kvl_get_main_frame_as_window_ptr(), start, _("New colour"));
    // Cancelling the dialog gives an invalid wxColour, and the old colour stays. A chosen colour
    // sets alpha to 1.
    if (chosen.IsOk())
        setColor(glcolor(chosen.Red() / 255.0f, chosen.Green() / 255.0f, chosen.Blue() / 255.0f, 1.0f));
}

void kvl_colorpicker::storeState(const wxString& prefix, std::map<std::string, float>& state)
{
    for (const ta& t : sliders) {
        const wxString key = prefix + "/" + t.slider->get_tooltip().Lower();
        // getValue is stored for every slider, so hue is not written as the degrees that
        // getRealValue returns.
        state[std::string(key.utf8_str().data())] = t.slider->getValue();
    }
}

void kvl_colorpicker::save(TiXmlElement& parent)
{
    TiXmlElement e("ColorPicker");
    e.SetDoubleAttribute("Red", double(colour.r));
    e.SetDoubleAttribute("Green", double(colour.g));
    e.SetDoubleAttribute("Blue", double(colour.b));
    e.SetDoubleAttribute("Alpha", double(colour.a));
    // Adds a "Button" child that holds the "InnerWidget" data; load unwraps the same two levels.
    kvl_button::save(e);
    parent.InsertEndChild(e);
}

void kvl_colorpicker::load(TiXmlElement& e, long offset)
{
    double c[4] = {0, 0, 0, 0};
    const char* names[4] = {"Red", "Green", "Blue", "Alpha"};
    for (int i = 0; i < 4; ++i) {
        // A missing or unreadable component counts as 0, also when the query has touched c[i].
        if (e.QueryDoubleAttribute(names[i], &c[i]) != TIXML_SUCCESS)
            c[i] = 0;
        c[i] = component(c[i]);
    }
    colour = glcolor(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
    // Goes straight to the inner data and past kvl_button::load, so the saved button value is not
    // applied and sends no notice of its own.
    if (TiXmlElement* button = e.FirstChildElement("Button"))
        if (TiXmlElement* inner = button->FirstChildElement("InnerWidget"))
            kvl_widget::load(*inner, offset);
    // Brings the sliders into line with the loaded colour before the owner is told.
    setColor(colour);
    on_change(colorpicker_cb_changed);
}

void kvl_colorpicker::render()
{
    glmodelmatrixpusher matrix;
    zorderhelper z;
    panelcolour.set_color();
    kvl_widget::render();
    z.lift();
    kvl_button::render();
    z.lift();

    const bool expanded = panelchoice.getValue() > 0.5f;
    const float W = get_w();
    const float cw = panelchoice.get_w(), ch = panelchoice.get_h();
    const float tw = label.get_w();
    const float sw = swatch.get_w();
    const glcolor opaque(colour.r, colour.g, colour.b, 1.0f);

    // The header row from the right: open-panel choice, label, and while
    // expanded the swatch of the colour.
    auto render_header = [&](float H, bool with_swatch) {
        glmodelmatrixpusher header;
        // The shifts add up: each item is placed to the left of the one before it.
        kvl_glTranslated(W - cw - 0.1f, H - ch - 0.1f, 0);
        panelchoice.render();
        kvl_glTranslated(-(tw + 0.1f), 0, 0);
        panelcolour.set_color();
        label.render();
        if (!with_swatch)
            return;
        kvl_glTranslated(-(sw + 0.1f), 0, 0);
        opaque.set_color();
        // Takes what the choice, the label and the gaps leave: W = 13, cw = 1 and tw = 6.5 give
        // 5.1.
        swatch.box.x2 = W - 0.1f - cw - 0.1f - tw - 0.1f - 0.1f;
        swatch.render();
    };

    if (expanded) {
        set_h(9.0f);
        const float H = 9.0f;
        label.box.x2 = W * 0.5f;
        render_header(H, true);
        {
            glmodelmatrixpusher column;
            kvl_glTranslated(0.1f, H - 0.1f - ch - 0.1f, 0);
            for (const ta& t : sliders) {
                kvl_slider_ext* s = t.slider;
                // Moves down by the slider's own height before drawing, because the origin is the
                // slider's lower edge.
                kvl_glTranslated(0, -(s->get_h() + 0.1f), 0);
                if (s == &value_slider)
                    value_slider.set_w(saturation_slider.get_w());
                panelcolour.set_color();
                s->render();
            }
        }
        return;
    }

    set_h(4.0f);
    const float H = 4.0f;
    const BBOX px = getExtents();
    const float pw = std::fabs(px.x2 - px.x1), ph = std::fabs(px.y2 - px.y1);
    const float R = ph * 0.5f - 5; // wheel radius in pixels
    // The label gets the share of the row that the wheel's square leaves: pw = 400 and ph = 100
    // give 285 / 400 = 0.7125. With a pixel width of 0 it keeps its old width instead of dividing
    // by 0.
    if (pw > 0)
        label.box.x2 = (W - cw - 0.2f) * (pw - ph - 15) / pw;
    render_header(H, false);
    {
        glmodelmatrixpusher swatchrow;
        kvl_glTranslated(W - sw - 0.1f, H - 2 * ch - 0.2f, 0);
        opaque.set_color();
        swatch.box.x2 = cw + 0.1f + tw;
        swatch.render();
    }
    {
        glmodelmatrixpusher valuerow;
        kvl_glTranslated(W - sw - 0.1f, H - 3 * ch - 0.3f, 0);
        panelcolour.set_color();
        // The slider borrows the swatch's width for this one drawing; the three widths are put
        // back so that the expanded panel's layout is not disturbed.
        const float kept[3] = {value_slider.box.x2, value_slider.normal_box.x2, value_slider.active_box.x2};
        value_slider.box.x2 = value_slider.normal_box.x2 = value_slider.active_box.x2 = sw;
        value_slider.kvl_slider::render();
        value_slider.box.x2 = kept[0];
        value_slider.normal_box.x2 = kept[1];
        value_slider.active_box.x2 = kept[2];
    }
    // A panel 10 pixels high or less leaves no radius, so no wheel is drawn.
    if (R > 0) {
        build_wheel();
        if (vaoID == 0)
            return;
        glmodelmatrixpusher wheel;
        kvl_glTranslated(0.1f, 0.1f, 0.0001f);
        // Puts the centre R + 2 pixels in from the corner, then scales the unit circle to R, which
        // leaves 2 pixels free: R = 45 centres it at 47.
        wheelscale.translate_pixelsize(wxRealPoint(R + 2, R + 2));
        wheelscale.scale_to_pixelsize(wxRealPoint(R, R));
        glBindVertexArray(vaoID);
        glDrawArrays(GL_TRIANGLES, 0, wheel_vertices);
        glBindVertexArray(0);
        // The colour array leaves GL's current colour undefined.
        glcolor::invalidate_lastcolor();
    }
}
