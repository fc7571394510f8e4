#pragma once
// The GL-drawn colour chooser: a swatch with the current colour, edited with
// seven sliders (red, green, blue, alpha, hue, saturation, value), by taking
// the drawn screen pixel under the pointer on a colour wheel, or with the
// system colour dialog (double-click on the swatch, the name or the wheel).
// A fold choice switches between the compact layout (wheel, name, swatch and
// value slider) and the expanded one (name, swatch and all seven sliders).
// The owner hears kind 18 while the colour may be changing on the wheel and
// kind 19 when a change is finished. Main thread only.
#include <GL/glew.h>

#include <wx/colour.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "utils/kvl_fbo.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_instancecounted.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_textbutton.h"

class wxWindow;

// Kinds the picker sends to its owner.
enum t_colorpickercb : int32_t {
    colorpicker_cb_changing = kvl_cb::color_changing, // a press or drag on the picker's own area
    colorpicker_cb_changed = kvl_cb::color_changed,   // a change is finished
};

class kvl_colorpicker : public kvl_button, public kvl_instancecounted<kvl_colorpicker> {
public:
    // One channel slider with its name and callback id.
    struct ta {
        kvl_slider_ext* slider = nullptr; // not owned
        std::string name;
        int32_t id = 0;
    };

    kvl_colorpicker();
    ~kvl_colorpicker() override;

    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    kvl_wtype getType() override { return kvl_wt::colorpicker; }
    // A "ColorPicker" child with "Red", "Green", "Blue" and "Alpha" (alpha
    // included) and the button's "Button" element inside.
    void save(TiXmlElement& parent) override;
    // e is the "ColorPicker" element; a missing colour attribute reads as 0.
    void load(TiXmlElement& e, long load_offset) override;
    // Slider, swatch and label notices: recompute the colour, open the dialog,
    // tell the owner that a change is finished.
    void callback(KVL_CALLBACK cb) override;
    // The name shown on the label, which is also the tooltip.
    void set_tooltip(wxString text) override;

    // Sets the sliders from the colour. What remains is the colour that the
    // last slider notice recomputes from hue, saturation and value (black
    // thus ends as 0.001 grey, the value slider's lower limit).
    void setColor(glcolor c);
    // Red, green and blue with alpha 1.
    glcolor getColor() const;
    // The stored colour, alpha included.
    glcolor getStoredColor() const { return colour; }
    // Tells the owner {callback id, 0, 0, kind}.
    void on_change(t_colorpickercb kind);
    // Takes the screen pixel under the pointer when it lies on the wheel.
    void handle_motion(ZEIGERSTATUS& zs);
    // Opens the colour dialog with the current colour; OK sets its colour.
    void handle_doubleclick();
    // prefix + "/red" ... "/value" := each slider's normalised value (0..1,
    // hue and value too); existing keys are overwritten.
    void storeState(const wxString& prefix, std::map<std::string, float>& state);

    // The wheel's geometry, shared by all pickers while one lives.
    static void on_first_instance();
    static void on_last_instance();

    kvl_button swatch;
    kvl_button wheelscale; // never drawn: the unit box the wheel is scaled by
    kvl_textbutton label;
    kvl_slider_ext red_slider;
    kvl_slider_ext blue_slider;
    kvl_slider_ext green_slider;
    kvl_slider_ext hue_slider;
    kvl_slider_ext saturation_slider;
    kvl_slider_ext value_slider;
    kvl_slider_ext alpha_slider;
    std::vector<ta> sliders; // "Red" 0, "Green" 1, "Blue" 2, "Alpha" 3, "Hue" 4, "Saturation" 5, "Value" 6
    kvl_openpanelchoice panelchoice; // above 0.5: expanded
    glcolor colour;
    kvl_glpbograbber pixelreader; // one pixel, BGRA

    static inline GLuint vaoID = 0;
    static inline GLuint vboID = 0;
    static inline uint8_t in_callback = 0; // set while one picker recomputes its colour
    static inline const glcolor panelcolour{0.45f, 0.45f, 0.45f, 1.0f};
    // 120 triangles from the centre (white) to the rim (hue 3i degrees).
    static constexpr int wheel_vertices = 360;

    // The buffer the wheel pixel is read from: the front buffer holds what the
    // operator sees. Tests that draw without a swap read the back buffer.
    static inline GLenum pick_read_buffer = GL_FRONT;
    // The system colour dialog: parent, start colour, caption; an invalid
    // colour means cancelled. Tests put an answer of their own here.
    using t_colour_dialog = std::function<wxColour(wxWindow*, const wxColour&, const wxString&)>;
    static t_colour_dialog& colour_dialog();

    // The wheel's interleaved vertex data: x, y, r, g, b per vertex.
    static std::vector<float> wheel_vertex_data();

private:
    static void build_wheel();
    // Recomputes the colour from the RGBA sliders (rgba) or from hue,
    // saturation and value, with re-entry held off for every picker.
    void recompute(bool rgba);
};
