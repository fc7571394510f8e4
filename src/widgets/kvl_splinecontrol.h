#pragma once
// The curve editor: an animation curve y = f(x) over the unit square, shaped by
// draggable key points (pivots), an interpolation type and a repetition type.
// Owners ask it for the value at a normalised x, let the operator edit the
// curve with the pointer and a right-click menu, and keep it in their own XML.
// The axis limits only turn unit positions into the numbers shown in labels and
// in the value dialog; x labels are times in milliseconds. Main thread only.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_button.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_ptr.h"
#include "widgets/kvl_realvaluepair.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_zoompanctrl.h"

// Curve coordinates live in 0..1 on both axes; NaN stays NaN for the caller to refuse.
inline double kvl_clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

class kvl_pivot;
class kvl_splineinterpolator;
class wxMenu;

enum kvl_curvetype : int32_t {
    curve_akima = 0,   // Akima interpolation of y over the key points' x
    curve_bezier = 1,  // one Bezier curve over all key points
    curve_catmull = 2, // Catmull-Rom through the key points (linear below three)
    curve_linear = 3,  // straight segments
    curve_point = 4,   // steps: each y holds until the next key point
};

// How x outside the key points' span is folded before evaluation.
enum kvl_repetitiontype : int32_t {
    repetition_keep = 0,   // the end key points' y
    repetition_repeat = 1, // the span again
    repetition_bounce = 2, // the span, mirrored every second time
};

// Kinds of the notices the editor sends its owner; any other kind is a key
// point's or a child's notice passed on unchanged.
enum t_splinecontrol_cb : int32_t {
    splinecontrol_cb_choice = kvl_cb::chosen,              // a curve type chosen, a zoom/pan change
    splinecontrol_cb_menu = kvl_cb::curve_menu,            // the menu was opened from a key point
    splinecontrol_cb_dragging = kvl_cb::curve_dragging,    // a key point is being dragged
    splinecontrol_cb_changed = kvl_cb::curve_changed,      // the curve changed
    splinecontrol_cb_curvetype = kvl_cb::curve_type_chosen // the curve type was chosen in the menu
};

class alignas(64) kvl_splinecontrol : public wxEvtHandler, public virtual kvl_widget {
public:
    // Menu identifiers.
    enum : int {
        id_remove_pivots = 20000,
        id_reset_curve = 20001,
        id_set_pivot_values = 20002,
        id_set_akima = 20003,
        id_set_bezier = 20004,
        id_set_catmull = 20005,
        id_set_linear = 20006,
        id_set_point = 20007,
        id_insert_pivot = 20008,
    };
    // Callback ids the editor gives its children.
    static constexpr int key_point_id = 49;
    static constexpr int zoompan_id = 52;
    static constexpr int chooser_id = 20008;
    static constexpr int catmull_button_id = 20009;
    static constexpr int linear_button_id = 20010;
    static constexpr int flat_button_id = 20011;
    // Evaluated points kept at most; above it the cache starts again empty.
    static constexpr size_t value_cache_limit = 4096;

    // The diagonal through five evenly spaced key points.
    kvl_splinecontrol();
    explicit kvl_splinecontrol(foreach_vector<wxRealPoint>& points);
    // Hands the key points to the registry for deletion.
    ~kvl_splinecontrol() override;

    kvl_wtype getType() override { return kvl_wt::splinecontrol; }
    // render_full with the controls and no extra lines.
    void render() override;
    void callback(KVL_CALLBACK cb) override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Appends a "SplineCurve" element with "Curvetype" and one "Pivot" per key
    // point. The repetition type, limits and restore point are not written.
    void save(TiXmlElement& parent) override;
    // Reads the "SplineCurve" child of e. A curve that cannot be read leaves
    // the current one as it was.
    void load(TiXmlElement& e, long load_offset) override;

    // ------------------------------------------------------- the curve
    void init_widget();
    // A new key point, not yet in the list: joins the move set when pressed,
    // clamped to the unit square, reporting to this editor with id 49.
    // Virtual so that an owner can give its curve key points of its own kind.
    virtual kvl_wptr<kvl_pivot> create_pivot();
    // Replaces the whole curve; the curve type becomes Catmull-Rom, the zoom 80 %.
    void init_curve(foreach_vector<wxRealPoint> points, kvl_repetitiontype r);
    // Hands every key point to the registry for deletion; invalidates nothing.
    void clear();
    // Moves this curve's key points within 0.01 of x to (x, y), or inserts one
    // there between the neighbours that enclose x. A NaN or infinite x or y
    // changes nothing and is not announced.
    void KeyFrame(float x, float y);
    void setCurveType(kvl_curvetype t);
    void setRepetitionType(kvl_repetitiontype r);
    kvl_curvetype getCurveType() const { return current_curvetype; }
    kvl_repetitiontype getRepetitionType() const { return current_repetition; }
    void create_line();
    // The current key points and repetition type become the restore point.
    void set_restore_point();
    // Keeps the ends of a stepped curve level for repetition.
    void updatePivotsForFlatCurves();
    // Empties the cache and marks the line and labels for a rebuild.
    void invalidate();

    // ------------------------------------------------------ evaluation
    // (x, y) with y the curve's value at x; (0, 0) without key points.
    wxRealPoint getCurveValue(double x);
    // x folded by the repetition type into the key points' span.
    double getRepetitiveValue(double x);
    // x of the nearest key point strictly right (left) of x within 1.1; x
    // itself when there is none.
    float GetTheNextKeyOf(float x);
    float GetThePreviousKeyOf(float x);
    void create_line_internal();
    // The line as the next drawing would show it (x, y, r, g, b per sample).
    std::vector<float> get_draw_vertices();

    // ------------------------------------------- notices and addressing
    void on_change_trigger_callback(t_splinecontrol_cb kind);
    // "<key point number from 1>/xposition" or ".../yposition".
    kvl_wptr<kvl_widget> resolve(wxStringTokenizer& tokens);

    // ------------------------------------------------ display settings
    void setLimitX(wxRealPoint l);
    void setLimitY(wxRealPoint l);
    void getLimitX(wxRealPoint& out) const { out = limit_x; }
    void getLimitY(wxRealPoint& out) const { out = limit_y; }
    void setCurveCurrentXPosition(double x) { current_x = float(x); }
    void setAxesVisibility(unsigned char x_labels, unsigned char y_labels);
    void setShowZoompan(unsigned char v) { zoompan_visible = v; }
    void setShowCurveType(unsigned char v) { chooser_visible = v; }
    void setCurveTypeAsButtons(unsigned char v) { chooser_as_buttons = v; }
    void setCurveTypePos(float x, float y);

    // ------------------------------------------------ drawing and input
    // Draws background, plot, the lines of other curves behind this one (each
    // laid out as get_draw_vertices returns them), the curve and, with
    // draw_controls, key points, play-head, zoom/pan, labels and chooser.
    void render_full(unsigned char draw_controls, const std::vector<std::vector<float>>& extra_lines);
    void show_popupmenu();
    // The selected key point in axis units, when exactly one of this curve's
    // key points is selected.
    void update_position();
    void calculate_labels();
    static wxString float2string(float v);
    static wxString time2string(float ms);
    // Where the y label of the selection sits between the y minimum and
    // maximum labels, 0.1 .. 0.9.
    double selected_label_fraction() const;

    // Menu handlers.
    void OnInsertCurvePivot(wxCommandEvent& event);
    void OnRemoveCurvePivot(wxCommandEvent& event);
    void OnSetPivotValues(wxCommandEvent& event);
    void OnResetCurve(wxCommandEvent& event);
    void OnSetAkimaCurveType(wxCommandEvent& event);
    void OnSetBezierCurveType(wxCommandEvent& event);
    void OnSetCatmullCurveType(wxCommandEvent& event);
    void OnSetLinearCurveType(wxCommandEvent& event);
    void OnSetPointCurveType(wxCommandEvent& event);

    // Shows the built menu; the default pops it up at the pointer with the
    // editor as handler. Tests replace it to pick an entry.
    using t_popup_runner = std::function<void(kvl_splinecontrol& editor, wxMenu& menu)>;
    // Runs the value dialog on the pair: true on OK, the texts then as typed.
    // The application installs the real dialog at start-up; without one the
    // dialog counts as cancelled.
    using t_dialog_runner = std::function<bool(t_realvalue_pair& pair)>;
    static t_popup_runner& popup_runner();
    static t_dialog_runner& dialog_runner();

    // -------------------------------------------------------- members
    wxArrayString chooser_items;
    kvl_combo chooser_combo;
    uint8_t chooser_visible = 0;
    uint8_t zoompan_visible = 0;
    float chooser_x = 0.1f, chooser_y = 0.9f;
    uint8_t chooser_as_buttons = 0;
    kvl_button catmull_button;
    kvl_button linear_button;
    kvl_button flat_button;
    kvl_zoompanctrl zoompan;
    kvl_button plot_area;
    kvl_repetitiontype current_repetition = repetition_keep;
    kvl_curvetype current_curvetype = curve_catmull;
    uint8_t line_dirty = 1;
    foreach_vector<kvl_wptr<kvl_pivot>> key_points;
    std::vector<float> line_vertices;
    std::map<double, wxRealPoint> value_cache;
    foreach_vector<wxRealPoint> restore_points;
    kvl_repetitiontype restore_repetition = repetition_keep;
    float current_x = 0;
    wxRealPoint limit_x{0, 1};
    wxRealPoint limit_y{0, 1};
    double selected_y = 0, selected_x = 0;
    uint8_t single_selection = 0;
    uint8_t labels_dirty = 1;
    uint8_t show_x_labels = 0, show_y_labels = 0;
    wxString label_texts[6];
    wxRealPoint menu_position{0, 0};

    // Colours of the editor's parts.
    static inline const glcolor zoompan_colour{0.15f, 0.15f, 0.15f, 1};
    static inline const glcolor chooser_colour{0.45f, 0.45f, 0.45f, 1};
    static inline const glcolor marker_colour{1, 1, 0, 1};
    static inline const glcolor extra_line_colour{0.55f, 0.55f, 0.55f, 1};
    static inline const glcolor outline_colour{0, 0, 0, 1};
    static inline const glcolor label_colour{1, 1, 1, 1};
    static inline const glcolor transparent_colour{0, 0, 0, 0};
    static inline const glcolor label_strip_colour{0.5f, 0.5f, 0.5f, 0.75f};

private:
    void init_points(const foreach_vector<wxRealPoint>& points);
    // Inserts a new key point at (x, y) between the first neighbours whose x
    // enclose x; false when none do.
    bool insert_between_neighbours(float x, double px, double py);
    // This curve's key points in the move set.
    std::vector<kvl_pivot*> selected_points();
    void set_curvetype_from_menu(kvl_curvetype t);
    // Takes a key point out of the move set at once (until the registry
    // deletes it, a group move must not drag a key point that no longer
    // belongs to a curve) and hands it to the registry for deletion.
    static void release_key_point(const kvl_wptr<kvl_pivot>& h);
    // An interpolator over the current key points (x, y, 0 each).
    kvl_splineinterpolator make_interpolator();
    // getCurveValue with the interpolator to use where the curve is evaluated;
    // without one it is built from the key points when needed.
    wxRealPoint evaluate(double x, const kvl_splineinterpolator* shared);
    // The curve type's value of the spline at xf, clamped to 0..1; 0 for an
    // unknown type or a NaN.
    double spline_value(const kvl_splineinterpolator& spline, double xf) const;
    // x of the nearest key point on the side of x that sign (+1 right, -1
    // left) gives, within 1.1; x itself when there is none.
    float nearest_key(float x, float sign);

    wxDECLARE_EVENT_TABLE();
};
