#pragma once
// One effect: a GLSL program whose engine-bound uniforms are read from the
// declarations in its stage texts (never asked of the compiled program), the
// lists the parser fills (samplers by texture unit, parameters, built-ins,
// draw buffers), the binding of those lists for one pass, and per widget that
// runs the effect its parameter widgets and accumulation textures. The effect
// manager owns every effect; packs are the only kind.
//
// Main (GL) thread only. The parser makes no GL call; binding, the
// accumulation textures and the destructor need the GL context current.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_glslproxy.h"
#include "widgets/kvl_ptr.h"

class TiXmlElement;
class kvl_cached_media;
class kvl_widget;

class kvl_effectbase : public kvl_glslproxy {
public:
    // Parameter kinds: the widget type numbers of the controls made for them.
    static constexpr int kind_slider = 2;
    static constexpr int kind_color = 34;

    // Built-in float words and their codes.
    enum t_builtin : int {
        builtin_millis = 1,
        builtin_maxU = 2,
        builtin_maxV = 3,
        builtin_reciprocalU = 4,
        builtin_reciprocalV = 5,
        builtin_framenumber = 6,
        builtin_footagesizeX = 7,
        builtin_footagesizeY = 8,
        builtin_footageframelength = 9,
        builtin_viewportsizeX = 10,
        builtin_viewportsizeY = 11,
        builtin_outputLuminance1x1 = 12,
        builtin_framecounter_environment = 13,
    };

    // One engine-bound sampler; its position in `samplers` is its texture unit.
    struct sampler {
        wxString name;
        // Frame or history offset (+N/-N), accumulation number N, 0 for a pack texture.
        int offset = 0;
        // The opened pack texture (owned by the media cache); null for the other kinds.
        kvl_cached_media* media = nullptr;
        // Accumulation textures per widget, indexed by the accumulation number; 0: not made yet.
        std::map<const kvl_widget*, std::vector<uint32_t>> widget_textures;
    };
    struct t_fxparam {
        wxString name;
        wxString label;
        int kind = kind_slider;
        // Slider: minimum, maximum, start position, 0. Colour: red, green, blue, alpha.
        double values[4] = {0, 0, 0, 0};
    };
    struct t_fxbuiltin {
        wxString name;
        int kind = 0;
    };
    using t_widget_table = std::map<const kvl_widget*, std::vector<kvl_wptr<kvl_widget>>>;

    kvl_effectbase();
    // Gives the accumulation textures back to the pool; the parameter widgets
    // and the pack texture media stay (the widgets are their widgets' children).
    virtual ~kvl_effectbase();
    kvl_effectbase(const kvl_effectbase&) = delete;
    kvl_effectbase& operator=(const kvl_effectbase&) = delete;

    // Loads and compiles the effect; whether it is compiled.
    virtual bool init() = 0;

    // ---- parsing (no GL)
    // Appends the engine-bound uniforms of one stage text to the lists. On a
    // fault appends one message ending with the effect's name to `errors` and
    // answers false; what was recorded before stays.
    bool setSource(const wxString& source, wxString& errors);
    // Empties every list the parser fills and both flags, for a new load.
    void clear_parsed();
    bool use_patch_drawing() const { return patch_drawing != 0; }
    bool use_timed_textures() const { return timed_textures != 0; }

    // ---- binding for one pass (the effect manager's framebuffer bound)
    // Program, textures, parameters and built-ins for one pass of `widget`;
    // false (program unbound, black texture bound) when it cannot be drawn.
    virtual bool bind(kvl_cached_media* media, int texture, kvl_wptr<kvl_widget> widget, wxRealPoint size);
    // Texture units reset, program unbound.
    void unbind();

    // ---- parameters per widget
    void checkparameters(kvl_wptr<kvl_widget> widget);
    kvl_wptr<kvl_widget> getWidgetFromHash(kvl_wptr<kvl_widget> widget, t_widget_table& table, unsigned n);
    kvl_wptr<kvl_widget> getWidget(kvl_wptr<kvl_widget> widget, unsigned n);
    kvl_wptr<kvl_widget> getFxParam(kvl_wptr<kvl_widget> widget, int n);
    kvl_wptr<kvl_widget> getColor(kvl_wptr<kvl_widget> widget, unsigned n);
    kvl_wptr<kvl_widget> getFxColor(kvl_wptr<kvl_widget> widget, int n);
    kvl_wptr<kvl_widget> getSlider(kvl_wptr<kvl_widget> widget, unsigned n);
    // One child element per parameter, in parameter order.
    void save_parameter_slider(const kvl_wptr<kvl_widget>& widget, TiXmlElement& element);
    // Parameter widget n loads itself from element; nothing for a number it lacks.
    void load_parameter_slider(kvl_wptr<kvl_widget> widget, int n, TiXmlElement& element, long load_offset);
    // path + "/param/" + (n + 1): a slider's position, a colour picker's channels.
    void storeFxState(const wxString& path, std::map<std::string, float>& state, kvl_wptr<kvl_widget> widget);
    // The widget's parameter widgets side by side, 1.1 units apart.
    void renderParamSliders(kvl_wptr<kvl_widget> widget);
    // Forgets everything kept for the widget, deleting its parameter widgets.
    virtual void widget_remove(const kvl_wptr<kvl_widget>& widget);
    // The widget's accumulation buffers start again.
    virtual void widget_media_change(const kvl_wptr<kvl_widget>& widget);
    void clear_accumulation_textures(const kvl_wptr<kvl_widget>& widget);
    // widget_remove for every widget that holds parameter widgets (a reload).
    void remove_all_widgets();
    // The widgets that hold parameter widgets of this effect.
    std::vector<const kvl_widget*> widgets_with_parameters() const;

    // The draw-buffer limit (GL_MAX_DRAW_BUFFERS), asked of GL once a context
    // is current; until then the least any GL implementation offers (8).
    static int draw_buffer_limit();
    // The private folder of extracted pack textures, with a trailing "/":
    // made once per run (0700), removed with its files at exit.
    static const wxString& temp_folder();

    std::vector<int> texture_sizes;
    std::vector<sampler> samplers;
    std::vector<t_fxparam> parameters;
    std::vector<t_fxbuiltin> builtins;
    uint8_t patch_drawing = 0;
    uint8_t timed_textures = 0;
    wxString name;
    std::vector<uint32_t> draw_buffers;
    std::vector<sampler> framelookup_samplers;
    t_widget_table parameter_widgets;
    t_widget_table color_widgets;
    t_widget_table slider_widgets;

    static inline wxString systempdir;

private:
    // One statement's declaration; false with a message on a fault.
    bool parse_declaration(const wxString& type, const wxString& uniform, wxString& errors);
    bool parse_sampler(const wxString& uniform, wxString& errors);
    bool parse_float(const wxString& uniform, wxString& errors);
    bool parse_vec4(const wxString& uniform, wxString& errors);
    // A slider or colour control: the widget word, the label, then `numbers` numbers.
    bool parse_parameter(const wxString& uniform, const char* widget_word, int kind, size_t numbers,
                         wxString& errors);
};
