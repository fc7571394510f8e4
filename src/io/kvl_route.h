#pragma once
// Expression route from one widget's value to another's: every frame the
// source's before_render_frame evaluates the formula over x (the source's
// stored value), millis (the frame clock) and delta (the sum of x's rises) and
// sets the target's value, held to 0..1. A route is a button on the render
// list; in the live editor it draws a small ImGui window between its ends,
// from which the formula is edited, the route paused or deleted. The formula
// parser lives in the widget base's condition_parser. The widget base reaches
// routes through kvl_routebase and makes them through the maker() that the
// application installs. The registry owns routes; a route never deletes
// itself directly. Main thread only.
#include <cstdint>

#include "widgets/kvl_button.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class alignas(64) kvl_route final : public kvl_button, public kvl_routebase {
public:
    static constexpr const char* default_formula = "1.0 * x";
    static constexpr const char* tooltip_text = "expression route - doubleclick to edit formula";
    static constexpr const char* window_name = "Expression Route##Routewindow";
    // Callback ids of the member buttons.
    static constexpr int cb_delete = 0;
    static constexpr int cb_close = 1;
    static constexpr int cb_edit = 2;

    kvl_route(kvl_wptr<kvl_widget> source, kvl_wptr<kvl_widget> target);
    // The target is the widget loaded under a saved id and offset; it is looked
    // up (and told about the route) when the route evaluates.
    kvl_route(kvl_wptr<kvl_widget> source, unsigned int saved_id, long load_offset);
    kvl_route(const kvl_route&) = delete;
    kvl_route& operator=(const kvl_route&) = delete;
    ~kvl_route() override;

    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The route window, in the live editor only.
    void render() override;
    kvl_wtype getType() override { return kvl_wt::route; }
    // A "Route" child with "Function", "from_id" and "to_id" (each id only when
    // that end exists), texts in UTF-8.
    void save(TiXmlElement& parent) override;
    // Kind 1 only: id 0 deletes the route, 1 closes its window, 2 edits it.
    void callback(KVL_CALLBACK cb) override;
    void render_outline() override {}

    // The user deletes the route: both ends let go, then the registry takes it.
    void deleteFromself();
    // The source is being destroyed: the target lets go of the route, which
    // then goes to the registry for deletion at the next frame.
    void deleteFromsender() override;
    // The target is being destroyed: the same with the source.
    void deleteFromreceiver() override;
    // Hands the route to the registry for deletion.
    void finally_die();

    void evaluate() override;
    // Prepares the parser with the formula (comments cut) over this route's
    // variables and evaluates it once; throws kvl_formula_error with the
    // parser's message. Also checks formulas on a parser of the editor's own.
    bool setFormulaBase(const wxString& formula, mu::Parser& parser);
    // A formula with an error becomes the default one, with a message.
    void setFormula(wxString f) override;
    wxString getFormula() const { return formula; }
    // The formula editor; on OK its position is kept and its formula set.
    void show_dialog();

    // Finds a target given by saved id; true when the route has its target.
    bool resolve_target() override;
    bool target_pending() const override { return !target && pending; }
    bool is_pending_for(unsigned int saved_id, long offset) const override
    {
        return target_pending() && target_id == saved_id && load_offset_of_target == offset;
    }
    kvl_widget* route_source() const override { return source.get(); }
    kvl_widget* route_target() const override { return target.get(); }

    // 1 runs, 0 pauses (the pause button's state).
    bool running() const { return pausebutton.toggled == 1; }
    void set_running(bool on) { pausebutton.toggled = on ? 1 : 0; }
    double get_delta() const { return delta; }

    // The maker of kvl_route objects for kvl_routebase::maker.
    static kvl_route_maker maker();
    // A parser with the route functions, for the route and its editor.
    static mu::Parser* new_parser();

    kvl_wptr<kvl_widget> source;
    kvl_wptr<kvl_widget> target;

private:
    void init();
    // Clears the route-display flag of both ends, which closes the window.
    void close_window();

    uint32_t target_id = 0;
    int64_t load_offset_of_target = 0;
    bool pending = false;
    // What every frame's evaluation reads, kept together.
    double x = 0;
    double millis = 0;
    double delta = 0;
    double last_x = 0;
    kvl_pausebutton pausebutton;
    wxString formula;
    kvl_deletebutton deletebutton;
    kvl_minimizebutton minimizebutton;
    kvl_maximizebutton maximizebutton;
};
