/*
 * Carries one widget's value to another through a formula, and draws the small window in which
 * that formula is handled. Each evaluation first resolves a target still known by saved id, then
 * writes the source's value and the clock into members that the parser reads through pointers, and
 * passes the finite result on, held to 0..1. The window's buttons and the member buttons'
 * callbacks lead to the same actions: edit, close and delete. Deletion takes the route off the
 * lists of its ends and then queues it with the registry, so the object outlives the call that
 * asked for it.
 */
#include "io/kvl_route.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <cmath>
#include <memory>
#include <string>

#include "dialogs/kvl_routedialog.h"
#include "io/kvl_iobase.h"
#include "io/kvl_route_formula.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

const glcolor line_yellow{1, 1, 0, 1};
const glcolor box_transparent{0, 0, 0, 0};

// The editor's stored place: "/dialog" + this + "/".
const char* const dialog_name = "route";
// Has to stay in step with dialog_name: show_dialog() writes the position under this path but
// reads it back by the short name.
const char* const dialog_section = "/dialogroute/";

// ImGui calls are only valid between NewFrame and Render of a live context.
bool imgui_frame_open()
{
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx && ctx->WithinFrameScope;
}

} // namespace

// With both ends given, pending stays false and resolve_target() never asks the registry. The
// constructor itself enters the route in neither end's list.
kvl_route::kvl_route(kvl_wptr<kvl_widget> s, kvl_wptr<kvl_widget> t) : source(s), target(t)
{
    init();
}

kvl_route::kvl_route(kvl_wptr<kvl_widget> s, unsigned int saved_id, long offset)
    : source(s), target_id(saved_id), load_offset_of_target(offset), pending(true)
{
    init();
}

// The caller owns the parser. The lookups go into one table shared by all parsers, so each call
// has to pass the same four; others would also change the parsers already made.
mu::Parser* kvl_route::new_parser()
{
    kvl_formula_inputs in;
    in.midi = &kvl_iobase::Midi;
    in.keyboard = &kvl_iobase::Keyboard;
    in.dmx = &kvl_iobase::DMX;
    in.wii = &kvl_iobase::Wii;
    return kvl_formula_parser_new(in);
}

void kvl_route::init()
{
    set_tooltip(wxGetTranslation(tooltip_text));
    condition_parser = kvl_lazy_ptr<mu::Parser>(new_parser(), &kvl_muparser_free);
    setFormula(default_formula);
    set_running(true);
    kvl_wptr<kvl_widget> self(this);
    deletebutton.set_callback(self, cb_delete);
    minimizebutton.set_callback(self, cb_close);
    maximizebutton.set_callback(self, cb_edit);
}

// May run after one of the deleteFrom methods, so release_w() can be called for a route that has
// already been released. Exceptions stop here because one leaving a destructor would end the
// program.
kvl_route::~kvl_route()
{
    // Whichever end is still there drops its entry, so no list keeps a handle
    // that only reads empty.
    try {
        kvl_wptr<kvl_route> self(this);
        if (kvl_widget* t = target.get())
            t->release_w(self);
        if (kvl_widget* s = source.get())
            s->release_w(self);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- deletion

void kvl_route::deleteFromself()
{
    kvl_wptr<kvl_route> self(this);
    if (kvl_widget* t = target.get())
        t->release_w(self);
    if (kvl_widget* s = source.get())
        s->release_w(self);
    finally_die();
}

void kvl_route::deleteFromsender()
{
    kvl_wptr<kvl_route> self(this);
    if (kvl_widget* t = target.get())
        t->release_w(self);
    finally_die();
}

void kvl_route::deleteFromreceiver()
{
    kvl_wptr<kvl_route> self(this);
    if (kvl_widget* s = source.get())
        s->release_w(self);
    finally_die();
}

void kvl_route::finally_die()
{
    // Only queues: deleteFromself() is also reached from a member button's callback and from
    // render(), which still use the object when this returns.
    if (mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(this));
}

// -------------------------------------------------------------- formulas

bool kvl_route::setFormulaBase(const wxString& f, mu::Parser& parser)
{
    // The parser keeps these addresses, so evaluate() only has to write the members before it runs
    // the expression. Errors come as exceptions; the return value is always true.
    kvl_formula_vars vars;
    vars.x = &x;
    vars.millis = &millis;
    vars.delta = &delta;
    kvl_formula_prepare(parser, f.utf8_string(), vars);
    return true;
}

void kvl_route::setFormula(wxString f)
{
    if (!condition_parser)
        condition_parser = kvl_lazy_ptr<mu::Parser>(new_parser(), &kvl_muparser_free);
    try {
        // The formula is stored only after it has compiled and run once, so getFormula() does not
        // return a text the parser refused.
        setFormulaBase(wxString(f), *condition_parser);
        formula = f;
    } catch (const kvl_formula_error& e) {
        formula = default_formula;
        const wxString message = wxString("Expression incorrect ") + "(" + wxString::FromUTF8(e.what()) +
                                 ")" + " - reset to default " + "[" + formula + "]";
        kvl_ask_question_modal(message, wxEmptyString, wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP);
        // The parser may already hold the faulty text, so storing the default is not enough: it
        // has to be prepared too. The default compiles, which ends the recursion after one step.
        setFormula(default_formula);
    } catch (...) {
    }
}

// ------------------------------------------------------------- evaluation

bool kvl_route::resolve_target()
{
    if (target)
        return true;
    if (!pending || !mr)
        return false;
    kvl_wptr<kvl_widget> t = mr->getWidget(target_id, load_offset_of_target);
    if (!t)
        return false; // not loaded (yet); asked again next frame
    // pending stays true, but target_pending() also asks for an empty target, so the route stops
    // counting as pending here.
    target = t;
    t->appendRoute(kvl_wptr<kvl_route>(this), true);
    return true;
}

void kvl_route::evaluate()
{
    if (!resolve_target())
        return;
    kvl_widget* s = source.get();
    kvl_widget* t = target.get();
    if (!s || !t || !condition_parser)
        return;
    x = s->value;
    millis = kvl_widget::millis_double;
    double r = 0;
    std::string error;
    // The formula sees delta as the last successful evaluation left it, since this frame's rise is
    // added further down.
    if (!kvl_muparser_eval(*condition_parser, r, error)) {
        KVL_DEBUG("kvl_route", "expression error: %s", error.c_str());
        return;
    }
    // Nothing that is not a number reaches the target: it keeps its value.
    if (!std::isfinite(r)) {
        KVL_DEBUG("kvl_route", "expression error: %s", "the result is not a finite number");
        return;
    }
    // Only rises count: x going 0, 0.2, 0.7, 0.4, 0.6 adds 0.2 + 0.5 + 0.2 = 0.9. A failed
    // evaluation returns earlier and leaves last_x alone, so the next good one counts the net rise
    // since then.
    if (x > last_x)
        delta += x - last_x;
    last_x = x;
    // The pause is tested this late so that delta goes on counting while the target is left alone.
    if (!running())
        return;
    // Relies on the finite test above: NaN fails both comparisons and would go through unchanged.
    // 1.7 becomes 1 and -0.2 becomes 0.
    const float held = r > 1 ? 1.0f : (r < 0 ? 0.0f : static_cast<float>(r));
    t->setValue(held);
}

// ------------------------------------------------------------- persistence

void kvl_route::save(TiXmlElement& parent)
{
    // A target still given by saved id is named by what it is now, if it is
    // there; the old document's id would mean nothing in the new one.
    resolve_target();
    TiXmlElement e("Route");
    // The text is saved with its "//" comment, which is cut only for the parser.
    e.SetAttribute("Function", formula.utf8_string().c_str());
    if (kvl_widget* s = source.get())
        e.SetAttribute("from_id", s->getSerializableName().utf8_string().c_str());
    if (kvl_widget* t = target.get())
        e.SetAttribute("to_id", t->getSerializableName().utf8_string().c_str());
    // TinyXML inserts a copy of the element, so the attributes have to be set before this.
    parent.InsertEndChild(e);
}

// ------------------------------------------------------------ user actions

void kvl_route::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
}

void kvl_route::callback(KVL_CALLBACK cb)
{
    if (cb.kind_number() != kvl_zs::release)
        return;
    switch (cb.id_number()) {
    case cb_delete:
        deleteFromself();
        break;
    case cb_close:
        close_window();
        break;
    case cb_edit:
        show_dialog();
        break;
    default:
        break;
    }
}

void kvl_route::close_window()
{
    // render() shows the window while either end has its flag set, so both are cleared. The flags
    // belong to the widgets, so other routes sharing an end lose that flag too.
    if (kvl_widget* s = source.get())
        s->show_routes = 0;
    if (kvl_widget* t = target.get())
        t->show_routes = 0;
}

void kvl_route::show_dialog()
{
    const kvl_wptr<kvl_route> self(this);
    // The editor checks on a parser and variables of its own, so a text that
    // does not compile never reaches the parser the route evaluates.
    struct scratch_check {
        std::unique_ptr<mu::Parser, void (*)(mu::Parser*)> parser{new_parser(), &kvl_muparser_free};
        double x = 0, millis = 0, delta = 0;
    };
    // Shared, because the check is a copyable function and the parser points at the variables
    // beside it: every copy has to use the same block at the same address.
    auto scratch = std::make_shared<scratch_check>();
    kvl_routedialog::hooks h;
    h.formula = formula;
    h.check = [self, scratch](const wxString& f) -> wxString {
        if (!self || !scratch->parser)
            return wxEmptyString;
        kvl_formula_vars vars;
        vars.x = &scratch->x;
        vars.millis = &scratch->millis;
        vars.delta = &scratch->delta;
        try {
            kvl_formula_prepare(*scratch->parser, f.utf8_string(), vars);
            return kvl_routedialog::syntax_ok_text;
        } catch (const kvl_formula_error& e) {
            return wxString::FromUTF8(e.what());
        } catch (...) {
            return wxEmptyString;
        }
    };
    h.apply = [self](const wxString& f) {
        if (kvl_route* r = self.get())
            r->setFormula(f);
    };
    h.route = kvl_wptr<kvl_widget>(this);

    // Frames and input go on while the editor is open: from here on only the
    // handle may reach the route.
    kvl_routedialog dialog(kvl_get_main_frame_as_window_ptr(), wxID_ANY,
                           wxGetTranslation("Expression Editor"), std::move(h));
    // The editor centres itself; its stored place wins.
    dialog.Move(kvl_get_wxdialog_position(dialog_name));
    if (kvl_routedialog::run(dialog) != wxID_OK || !self)
        return;
    const wxPoint place = dialog.GetPosition();
    {
        // The block lets go of the configuration before setFormula(), which can open a modal
        // message.
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong(dialog_section, "posx", place.x);
        conf->setLong(dialog_section, "posy", place.y);
    }
    if (kvl_route* r = self.get())
        r->setFormula(dialog.get_formula());
}

// ------------------------------------------------------------- the window

void kvl_route::render()
{
    const auto& live = kvl_iobase::services.liveeditor_active;
    if (!live || !live() || !imgui_frame_open())
        return;
    kvl_widget* s = source.get();
    kvl_widget* t = target.get();
    if (!s || !t || (!s->show_routes && !t->show_routes))
        return;
    const BBOX se = s->getExtents();
    const BBOX te = t->getExtents();
    // An end with no width has not been laid out to a usable box, so there is nothing to draw
    // between.
    if (se.x2 - se.x1 == 0 || te.x2 - te.x1 == 0)
        return;
    const float W = static_cast<float>(kvl_widget::breite);
    const float H = static_cast<float>(kvl_widget::hoehe);
    if (W <= 0)
        return;
    const ImVec2 m((se.x1 + te.x1) / 2, (se.y1 + te.y1) / 2);

    kvl_glPushMatrix();
    kvl_glTranslated(0, 0, 0.503f);
    box_transparent.set_color();
    kvl_widget::render();
    // Both axes are divided by the width, 17 units across, which keeps the units square: with W =
    // 1700, m.x = 850 gives 8.5.
    box.x1 = m.x * 17 / W;
    box.y1 = m.y * 17 / W;
    box.x2 = box.x1 + 2;
    box.y2 = box.y1 + 1;

    bool edit = false, close = false, remove = false;
    // ImGui shows only the text before "##" but identifies the window by the whole name, so the id
    // keeps the windows of several routes apart.
    const std::string name = std::string(window_name) + std::to_string(runtime_id);
    ImGui::SetNextWindowSize(ImVec2(3 * W / 17, 1.5f * W / 17), ImGuiCond_Always);
    // Placed only when it appears, so the user can drag it afterwards; the pivot puts its bottom
    // centre on the point.
    ImGui::SetNextWindowPos(m, ImGuiCond_Appearing, ImVec2(0.5f, 1.0f));
    const bool expanded = ImGui::Begin(name.c_str(), nullptr,
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoSavedSettings);
    if (expanded) {
        // The suffix is not shown; it keeps the button's id apart from "Edit" should the formula
        // begin with that word.
        const std::string label = formula.Left(12).utf8_string() + "##formula";
        edit |= ImGui::Button(label.c_str(), ImVec2(100, 0));
        ImGui::SameLine();
        edit |= ImGui::Button("Edit");
        close = ImGui::Button("Close", ImVec2(45, 0));
        ImGui::SameLine();
        remove = ImGui::Button("Delete", ImVec2(45, 0));
        ImGui::SameLine();
        bool paused = !running();
        if (ImGui::Checkbox("Pause", &paused))
            set_running(!paused);
    }
    if (expanded || ImGui::IsWindowFocused()) {
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const ImU32 yellow =
            ImGui::GetColorU32(ImVec4(line_yellow.r, line_yellow.g, line_yellow.b, line_yellow.a));
        const wxRealPoint sc = se.get_center();
        const wxRealPoint tc = te.get_center();
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        // The ends' y is flipped for ImGui, whose y runs downwards: with H = 1000, 300 becomes
        // 700.
        dl->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(float(sc.x), H - float(sc.y)), yellow, 1.0f);
        dl->AddLine(ImVec2(pos.x + size.x, pos.y + size.y), ImVec2(float(tc.x), H - float(tc.y)), yellow,
                    1.0f);
    }
    // Needed for every Begin(), also when it returned false for a collapsed window.
    ImGui::End();
    kvl_glPopMatrix();

    // After the window is closed: the editor is modal, deleting only queues.
    if (close)
        close_window();
    if (remove)
        deleteFromself();
    else if (edit)
        show_dialog();
}

kvl_route_maker kvl_route::maker()
{
    kvl_route_maker m;
    m.between = [](kvl_wptr<kvl_widget> s, kvl_wptr<kvl_widget> t) -> kvl_routebase* {
        return new kvl_route(s, t);
    };
    m.to_saved_id = [](kvl_wptr<kvl_widget> s, unsigned int saved_id, long load_offset) -> kvl_routebase* {
        return new kvl_route(s, saved_id, load_offset);
    };
    return m;
}
