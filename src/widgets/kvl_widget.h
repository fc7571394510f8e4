#pragma once
// Base of every GL-drawn object: its box, value, names, children, callbacks,
// routes, pointer handling and drawing, plus the engine's single objects and the
// frame clock that all code reads without holding a widget. The engine start-up
// fills the service pointers and the main canvas drives the clock; until then
// every pointer is null, the clock reads 0 and the counter 100.
//
// Widgets live on the main thread only. The registry (mr) holds the one strong
// reference of each; everybody else keeps kvl_wptr handles, which read empty
// once the widget is gone.
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_frameclock.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_ptr.h"

class kvl_globalmediacache;
class kvl_audiomanager;
class kvl_effectmanager;
class kvl_widgetresolver;
class kvl_widgetregistry;
class kvl_osc;
class kvl_iokeyboard;
class kvl_iotimer;
class kvl_iotuio;
class kvl_iomidi;
class kvl_iodmx;
class kvl_trackmanager;
class kvl_layermanager;
class kvl_render;
class kvl_editor;
class kvl_set;
class kvl_linksunten;
class kvl_filebrowser;
class kvl_skin;
class kvl_textcache;
class kvl_heapmanager;
class kvl_config;

class kvl_routebase;
class kvl_valuegenerator;
class ostreampacket_ready_for_reply;
class wxRegEx;
class TiXmlElement;
struct t_event;
namespace osc {
class ReceivedMessage;
}
namespace mu {
class Parser;
}

// Widget type code returned by getType; a class that does not override getType
// inherits its parent's code. Each is named after its class; codes no class
// uses are left out.
using kvl_wtype = int32_t;
namespace kvl_wt {
constexpr kvl_wtype button = 1;
constexpr kvl_wtype slider = 2;
constexpr kvl_wtype linksunten = 3;
constexpr kvl_wtype layermanager = 4;
constexpr kvl_wtype layer = 5;
constexpr kvl_wtype render = 6;
constexpr kvl_wtype patch = 7;
constexpr kvl_wtype set = 8;
constexpr kvl_wtype editor = 9;
constexpr kvl_wtype track = 10;
constexpr kvl_wtype choice = 11; // also the toggleable text button
constexpr kvl_wtype trackmanager = 12;
constexpr kvl_wtype preloadclip = 13;
constexpr kvl_wtype preloadbutton = 14;
constexpr kvl_wtype layerpreviewbutton = 15;
constexpr kvl_wtype programmablemap = 16;
constexpr kvl_wtype mapfacet = 18;
constexpr kvl_wtype spinctrl = 19;
constexpr kvl_wtype combo = 20;
constexpr kvl_wtype scrollbar = 21;
constexpr kvl_wtype panel = 22;
constexpr kvl_wtype playlist = 23;
constexpr kvl_wtype playlistcontainer = 25;
constexpr kvl_wtype playlistitem = 26;
constexpr kvl_wtype intcontrol = 27;
constexpr kvl_wtype compressionprogress = 28;
constexpr kvl_wtype keystone2 = 29;
constexpr kvl_wtype keystone2pivot = 30;
constexpr kvl_wtype keystone2pivotcontrol = 31;
constexpr kvl_wtype keystone2element = 32;
constexpr kvl_wtype keystone2elementcontrol = 33;
constexpr kvl_wtype colorpicker = 34;
constexpr kvl_wtype colormatrix_control = 35;
constexpr kvl_wtype bitmask = 36;
constexpr kvl_wtype ioreceiver_widget = 37;
constexpr kvl_wtype navigator = 38;
constexpr kvl_wtype animationcontroller = 39;
constexpr kvl_wtype splinecontrol = 40;
constexpr kvl_wtype preloadbank = 41;
constexpr kvl_wtype preloadspacebase = 42;
constexpr kvl_wtype zoompanctrl = 43;
constexpr kvl_wtype sequencer = 44;
constexpr kvl_wtype timeline = 45;
constexpr kvl_wtype timelinesection = 46;
constexpr kvl_wtype timeline_navigator = 47;
constexpr kvl_wtype patchreceiving_textbutton = 48;
constexpr kvl_wtype sequence_container = 49;
constexpr kvl_wtype sequence = 50;
constexpr kvl_wtype beatcircle = 51;
constexpr kvl_wtype filebrowser = 52;
constexpr kvl_wtype draggeablearea = 55;
constexpr kvl_wtype imgui_dummy = 56; // invisible stand-in of an ImGui window
constexpr kvl_wtype pivot = 58;
constexpr kvl_wtype route = 59;
constexpr kvl_wtype clip = 60;
} // namespace kvl_wt

// Pointer state codes (ZEIGERSTATUS::state). Controls that pass pointer input
// on send the state itself as the callback kind, so these are kinds too.
namespace kvl_zs {
constexpr int32_t hover = -2;            // moved with no button held
constexpr int32_t drag = -1;             // moved with a button held
constexpr int32_t press = 0;             // left or middle button
constexpr int32_t release = 1;           // left or middle button
constexpr int32_t double_click = 2;      // no drag and no release follow until the next press
constexpr int32_t leave = 3;             // moved on to another widget; position (0, 0)
constexpr int32_t pressed_elsewhere = 5; // another widget got a press
constexpr int32_t right_press = 6;       // the right button
constexpr int32_t right_release = 7;     // the right button
constexpr int32_t wheel_end = 10;        // end of a mouse-wheel burst
constexpr int32_t drag_outside = 14;     // a drag that left the canvas, in place of drag
} // namespace kvl_zs

// Callback kinds (KVL_CALLBACK::kind) besides the forwarded pointer states.
// A kind means what its sender says; senders of different classes may share a
// number with different meanings.
namespace kvl_cb {
constexpr int32_t condition_holds = 0;      // a conditional callback fired
constexpr int32_t chosen = 1;               // a combo row or a curve editor's curve type was chosen
constexpr int32_t value_changed = 4;        // the sender's value was set
constexpr int32_t curve_menu = 7;           // the curve editor's menu opened from a key point
constexpr int32_t dropped_on = 9;           // released over the sender while it was the drop target
constexpr int32_t resize_can_start = 11;    // hovering on an enabled resize edge
constexpr int32_t resize_moved = 12;        // an interactive resize moved the box
constexpr int32_t resize_ended = 13;        // an interactive resize ended
constexpr int32_t text_edit_opened = 16;    // the text entry dialog of an editable text button opened
constexpr int32_t text_replaced = 17;       // an editable text button's text was replaced
constexpr int32_t color_changing = 18;      // a press or drag on the colour picker's wheel
constexpr int32_t color_changed = 19;       // a colour change is finished
constexpr int32_t number_dragging = 22;     // a number field changes during a drag
constexpr int32_t number_set = 23;          // a number field's value was set
constexpr int32_t spin_changed = 24;        // a spin control's text or bound value changed
constexpr int32_t rich_text_closed = 31;    // the rich-text editor asks to be closed
constexpr int32_t rich_text_applied = 32;   // the rich-text editor's content was applied
constexpr int32_t zoom_changed = 45;        // the zoom/pan control's zoom changed
constexpr int32_t translation_changed = 46; // the zoom/pan control's translation changed
constexpr int32_t pivot_moving = 47;        // a pivot is being moved
constexpr int32_t pivot_moved = 48;         // a pivot's move is finished
constexpr int32_t curve_dragging = 50;      // a curve key point is being dragged
constexpr int32_t curve_changed = 51;       // the curve changed
constexpr int32_t curve_type_chosen = 53;   // the curve type was chosen in the menu
constexpr int32_t now_next_refresh = 1013;  // a cue list asks for fresh now/next texts
} // namespace kvl_cb

// One callback record, passed by value to kvl_widget::callback.
struct KVL_CALLBACK {
    float id = 0;    // the sender's callback_id (or a conditional callback's id)
    float value = 0; // the sender's value where the kind carries one
    float spare = 0;
    float kind = 0; // a kvl_cb kind or a forwarded kvl_zs pointer state

    // The id and the kind as the integers their senders meant. A field that is
    // no such integer (NaN, infinite, beyond int) gives INT_MIN, which no
    // receiver uses, instead of an undefined conversion.
    int id_number() const { return as_number(id); }
    int kind_number() const { return as_number(kind); }
    static int as_number(float f)
    {
        return std::isfinite(f) && f > -2147483648.0f && f < 2147483648.0f ? int(f) : INT_MIN;
    }
};

// Pointer state in main-canvas pixels, y counted from the bottom.
struct ZEIGERSTATUS {
    int32_t x = 0;
    int32_t y = 0;
    int32_t state = 0;  // a kvl_zs code
    int32_t button = 0; // wx button number - 1; -1 for motion
};

// One pick-list entry: a widget's box as drawn this frame, in window pixels.
struct t_widget_extents_in_inwcoord {
    BBOX extents;     // cut to the scissor box in force while it was drawn
    double depth = 0; // window depth 0..1 of the first corner
    uint32_t id = 0;  // runtime id
};

// Edges that can be dragged; each value is a bit index into resize_flags
// (enable bits 0-3, grabbed bits 4-7 in the same order).
enum kvl_resizing_enabled : int {
    kvl_resize_left = 0,   // x1
    kvl_resize_right = 1,  // x2
    kvl_resize_top = 2,    // y2
    kvl_resize_bottom = 3, // y1
};

// Owning pointer for lazily made parts whose type is complete only where they
// are made (the muParser parser lives in a file that may not see wx headers):
// the maker hands over its deleter along with the object.
template <class T> using kvl_lazy_ptr = std::unique_ptr<T, void (*)(T*)>;

class kvl_widget : public kvl_ptrbase, public kvl_frameclock {
public:
    // Engine objects. resolv, hc, conf and aud each keep one singleton
    // reference for the engine's lifetime; the others own nothing.
    static inline kvl_globalmediacache* mc = nullptr;
    static inline kvl_audiomanager* aud = nullptr;
    static inline kvl_effectmanager* fx = nullptr;
    static inline kvl_widgetresolver* resolv = nullptr;
    static inline kvl_widgetregistry* mr = nullptr; // must exist before the first widget
    // Atomic: the OSC receive thread and input-handler threads read it while
    // the engine publishes and clears it on the main thread.
    static inline std::atomic<kvl_osc*> osc{nullptr};
    static inline kvl_iokeyboard* io_key = nullptr;
    static inline kvl_iotimer* io_timer = nullptr;
    static inline kvl_iotuio* io_tuio = nullptr;
    static inline kvl_iomidi* io_mid = nullptr;
    // Atomic for the same reason: the Art-Net receiver and the Enttec poller
    // read it on their threads.
    static inline std::atomic<kvl_iodmx*> io_dmx{nullptr};
    static inline kvl_trackmanager* tr = nullptr;
    static inline kvl_layermanager* lm = nullptr;
    static inline kvl_render* rm = nullptr;
    static inline kvl_editor* ed = nullptr;
    static inline kvl_set* st = nullptr; // the editor sets and clears it with the current set
    static inline kvl_linksunten* lu = nullptr;
    static inline kvl_filebrowser* fb = nullptr;
    static inline kvl_skin* sk = nullptr;
    static inline kvl_textcache* tc = nullptr;
    static inline kvl_heapmanager* hc = nullptr;
    static inline kvl_config* conf = nullptr;

    // The frame clock, canvas size and run-state flags (millis, millis_double,
    // framecounter, breite, hoehe, startingup, shuttingdown, runlock) come from
    // kvl_frameclock, which the foundation reads without knowing widgets.

    // ---------------------------------------------------------------- records
    // One side of a condition as split when it was set: a plain number or one
    // of the names "millis" and "value" is read without the parser (conditions
    // are tested on every frame), anything else is parsed at each test.
    struct t_cond_side {
        enum t_kind : uint8_t { kind_expression, kind_number, kind_millis, kind_value };
        t_kind kind = kind_expression;
        double number = 0;
        std::string text; // what the parser reads, for an expression
    };
    struct t_cond_cb {
        int32_t id = -33; // sent as the callback id
        kvl_wptr<kvl_widget> target;
        wxString condition;
        uint8_t once = 0; // remove the entry after it fired
        // The condition split at its operator; a text without one never holds.
        bool split = false;
        std::string op;
        t_cond_side left, right;
    };

    // --------------------------------------------------- scene-wide statics
    // 1 while the registry's render pass runs inside render_scene.
    static inline uint8_t renderering_kvl_gui_scope = 0;
    // Pointer now and at the last press, canvas pixels, y from the bottom.
    static inline float mouse_now[2] = {0, 0};
    static inline float mouse_down[2] = {0, 0};
    // Projection and viewport captured by update_matrices (from the shadows).
    static inline float proj_f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static inline int32_t view_i[4] = {0, 0, 0, 0};
    // The pick list of the last frame, in drawing order.
    static inline std::vector<t_widget_extents_in_inwcoord> w_extents;
    // Active-widget set: runtime id -> frame time of the last go_active_bbox.
    // Keyed by id, not by handle: a handle that empties would change its place
    // in the order under the map. A widget's entry goes with its destructor,
    // so a reused id never inherits an old entry.
    static inline std::map<uint32_t, int64_t> pushedwidgets;
    // Frame times (millis_double) of about the last two seconds.
    static inline std::deque<double> frameperformance;
    static inline std::recursive_mutex frameperformance_lock;

    // ------------------------------------------------------- life cycle
    // Registers with mr as its last step; mr must exist.
    kvl_widget();
    kvl_widget(const kvl_widget&) = delete;
    kvl_widget& operator=(const kvl_widget&) = delete;

    // ------------------------------------- virtual operations, in slot order
    virtual ~kvl_widget();
    virtual kvl_wtype getType() = 0;
    virtual void set_w(float w); // stores the right edge x2, not a width
    virtual void set_h(float h); // stores the top edge y2, not a height
    virtual float get_w();
    virtual float get_h();
    virtual void set_box(BBOX b);
    virtual void move_your_w(float f, float o);
    virtual void move_your_h(float f, float o); // moves up by the width, as callers expect
    virtual void go_active_bbox();
    virtual void leave_active_bbox();
    virtual bool is_active_bbox();
    virtual bool has_focus();
    virtual void set_enabled(unsigned char e);
    virtual uint32_t pointer_inside();
    virtual bool pointer_near();
    virtual bool on_drop_files(const std::set<wxString>& files);
    virtual void set_drop_handler(kvl_wptr<kvl_widget> h);
    virtual void pointer_callback(ZEIGERSTATUS& zs);
    virtual bool is_copy_action_ok();
    virtual bool on_paste();
    virtual bool on_copy();
    virtual bool on_cut();
    virtual void render();
    virtual void render_outline();
    virtual void render_during_drag();
    virtual void before_render_frame();
    virtual void render_edge(float w);
    virtual void signal_do_render_during_drag(unsigned char d);
    virtual void scissor_to_extents();
    virtual void scissor_stack_extents();
    virtual void scale_to_pixelsize(wxRealPoint s) const;
    virtual void scale_bbox_to_pixelsize(wxRealPoint s);
    virtual void translate_pixelsize(wxRealPoint t) const;
    virtual void callback(KVL_CALLBACK cb);
    virtual void set_callback(kvl_wptr<kvl_widget> target, int id);
    // Sends {callback_id, value, 0, kind} to the callback target, if any.
    void tell_target(float value, float kind);
    virtual void set_conditional_callback(wxString condition, kvl_wptr<kvl_widget> target, int id,
                                          unsigned char once);
    virtual bool has_conditional_callbacks();
    virtual kvl_wptr<kvl_widget> getChild(const wxString& name) const;
    virtual void setParent(kvl_wptr<kvl_widget> p);
    virtual kvl_wptr<kvl_widget> getParent();
    virtual void set_tooltip(wxString text);
    virtual wxString get_tooltip() const;
    virtual void osc_handle_query_info(ostreampacket_ready_for_reply& reply);
    virtual bool osccallback(const osc::ReceivedMessage& m, wxString idstring);
    // Whether the command's numeric value (after the id string) is NaN or
    // infinite: controls that refuse such values check before the base would
    // take an infinity as the largest float.
    static bool osc_value_is_nonfinite(const osc::ReceivedMessage& m, const wxString& idstring);
    virtual void save(TiXmlElement& parent);
    virtual void load(TiXmlElement& e, long load_offset);
    virtual float getValue() const;
    virtual wxString getStringValue() const;
    virtual float getResetValue() const;
    virtual void setValue(float v);
    virtual void setValue(const t_event& e);
    virtual void setResetValue(float v);
    virtual void resetToBaseValue();
    virtual void setStringValue(wxString s);
    virtual void widget_undo();
    virtual void widget_redo();
    virtual bool confirm_under_cursor(ZEIGERSTATUS& zs);
    virtual void resize_update_bbox(BBOX& b);
    // A control was dropped onto this widget: an IO map facet maps its input
    // to the control and answers true; any other widget answers false.
    virtual bool map_input_to(kvl_wptr<kvl_widget> control);

    // ------------------------------------------- children, value, range
    // Names the child (through set_tooltip) and makes this its parent; the
    // registry, not the parent, owns the child.
    void addChild(wxString name, kvl_widget& child);
    kvl_wptr<kvl_widget> getChild(unsigned int n) const;
    void setLimit(wxRealPoint limits); // either order
    void getLimit(wxRealPoint& out) const;
    wxRealPoint getLimit() const;
    float getLimitRange() const;
    float getRealValue();
    void setRealValue(double r, unsigned char through_virtual);

    // The OSC server's entry for a message whose address resolved to this widget.
    bool osc_handler(const osc::ReceivedMessage& m, wxString idstring);

    BBOX getExtents() const { return extents; }
    bool is_rendered_in_kvl_base_ui() { return rendered_in_base_ui != 0; }

    // ------------------------------------------- routes and conditions
    // List bookkeeping only; the route itself does the evaluating.
    void appendRoute(kvl_wptr<kvl_routebase> r, bool incoming);
    void release_w(kvl_wptr<kvl_routebase> r); // first equal entry of each list
    kvl_wptr<kvl_routebase> getRouteIn(unsigned int n);
    kvl_wptr<kvl_routebase> getRouteOut(unsigned int n);
    bool has_routes() const;
    // Deletes the list, the parser and the pattern together; stays in the
    // before-render set.
    void clear_conditional_callbacks();
    // Whether one condition holds now; calls nothing.
    bool conditional_callback_holds(const t_cond_cb& cb);
    // Calls the condition's target; true when the entry is marked once.
    static bool fire_conditional_callback(const t_cond_cb& cb);
    // The widget's generator, made idle on the first call (which also puts the
    // widget into the before-render set); valid for the widget's life.
    kvl_valuegenerator* getValueGenerator();
    // A route from here to the target, unless one already leads there. Routes
    // come from kvl_routebase's maker: without one, nothing is made.
    void store_w(kvl_wptr<kvl_widget> target);
    // During the release of a drag: the other widget it ended over, or null.
    kvl_widget* dropped_on() const;
    // When `w` is an IO map facet, maps the facet's input to this widget
    // (through its map_input_to).
    bool map_facet_input_to_this(kvl_widget* w);
    // A route to the widget loaded under a saved id and offset, found when the
    // route first evaluates; no duplicate test.
    void store_w(unsigned int saved_id, long load_offset);

    // ------------------------------------------------- names in files
    // The static name, or the runtime id as "%.6d".
    wxString getSerializableName() const;
    // Stores the name and registers the widget under it.
    void setStatic(wxString name);
    wxString getStaticname() const;
    bool isStatic() const;

    // --------------------------------------------- scene pass, drawing
    static void render_scene();
    static void invalidate_widget_glu_pickList();
    static void update_matrices();
    static float getFPS();
    static float getLastFrameMillis();
    void render_trav_last();
    void translate_scale_pixelsize(wxRealPoint t, wxRealPoint s, BBOX b);
    void do_route_colorchange();

    // --------------------------------------------------- pointer input
    static void mouse(int button, int state);
    static std::deque<uint32_t> get_widgetids_under_cursor(ZEIGERSTATUS zs); // nearest first
    static std::vector<kvl_wptr<kvl_widget>> get_widgetptrs_under_cursor(ZEIGERSTATUS zs);
    static void mouse_update_last_active(kvl_wptr<kvl_widget> w);
    static float mouse_dragging_distance_in_pixels();
    bool is_top_widget();

    void resizing_enable(kvl_resizing_enabled edge);
    void resizing_disable(kvl_resizing_enabled edge);
    bool resizing_is_enabled();
    bool resizing_inaction();
    void resizing_set_minmax_box(const BBOX& min_box, const BBOX& max_box);
    void resizing_init(ZEIGERSTATUS& zs);
    void resizing_drag(ZEIGERSTATUS& zs);
    void resizing_finish();

    // ------------------------------------------------------ members
    BBOX box{0, 0, 1, 1};
    uint32_t runtime_id = 0;
    uint8_t show_routes = 0;
    int64_t load_offset = 0;
    int32_t callback_id = -33; // -33: not set
    kvl_wptr<kvl_widget> callback_target;
    kvl_wptr<kvl_widget> drop_handler;
    std::unique_ptr<foreach_vector<t_cond_cb>> conditional_callbacks;
    kvl_lazy_ptr<mu::Parser> condition_parser{nullptr, nullptr}; // a route keeps its formula here
    wxString tooltip; // the part before the first ':' is the child name
    uint8_t enabled = 1;
    uint32_t edge_flags = 0; // render_edge: 1 right, 2 bottom, 4 left, 8 top
    BBOX extents;            // window pixels at the last render
    uint32_t inside_since = 0;
    uint64_t resize_flags = 0;
    double resize_offset_x = 0, resize_offset_y = 0;
    double resize_scale_x = 0, resize_scale_y = 0;
    BBOX resize_min_box, resize_max_box;
    uint8_t focus = 0;
    uint8_t do_render_during_drag = 1;
    uint8_t rendered_in_base_ui = 0;
    kvl_lazy_ptr<kvl_valuegenerator> value_generator{nullptr, nullptr};
    std::unique_ptr<foreach_vector<kvl_wptr<kvl_routebase>>> routes_out, routes_in;
    std::unique_ptr<wxRegEx> condition_regex;
    kvl_wptr<kvl_widget> parent;
    std::unique_ptr<foreach_vector<kvl_wptr<kvl_widget>>> children;
    double value = 0; // normalised, 0..1
    double value_at_press = 0;
    float reset_value = 0;
    double limit_min = 0, limit_max = 1;
    wxString static_name;

private:
    // The command's numeric argument (the one after the id string, if any) read
    // as a double; nothing when there is none or it is not a number.
    static std::optional<double> osc_value_argument(const osc::ReceivedMessage& m, const wxString& idstring);
};
