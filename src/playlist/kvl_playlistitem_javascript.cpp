/*
 * Keeps a cell's four scripts compiled in Duktape contexts and runs the one that fits the moment.
 * The slot number ties everything together: it picks the text, the context and the table row with
 * the file and panel names. Loading, editing and construction end in compile_scriptsource, while
 * every run first passes contexts_ready, which rebuilds the contexts if the script heap has been
 * replaced. A context pointer is only good for the heap generation it was made in, so that check
 * has to come before any use.
 */
#include "playlist/kvl_playlistitem_javascript.h"

#include <exception>
#include <set>
#include <string>

#include <imgui.h>
#include <wx/intl.h>

#include "dialogs/kvl_IOdialog.h"
#include "io/kvl_iobase.h"
#include "io/kvl_jsengine.h"
#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_imgui_helpers.h"

namespace {

// Rows are indexed by t_slot and must follow the enum's order. The attribute strings are part of
// the file form: renaming one would leave the scripts in existing files unread.
struct slot_row {
    const char* attribute;
    const char* title;
    const char* box_id;
};

// In slot order.
constexpr slot_row slot_rows[kvl_playlistitem_javascript::slot_count] = {
    {"JavaScriptSource", "Source - on action", "##JavascriptSource"},
    {"JavaScriptSourceDuringAction", "Source - during action", "##JavaScriptSourceDuringAction"},
    {"JavaScriptSourcePostaction", "Source - post action", "##JavaScriptSourcePostaction"},
    {"JavaScriptSourceOnStart", "Source - on go to start", "##JavascriptSourceOnStart"},
};

// The order in which scripts are compiled, saved, loaded and shown. A new slot needs an entry
// here, a row in slot_rows and a case in source(), or it would fall back to the on-action text.
constexpr kvl_playlistitem_javascript::t_slot all_slots[] = {
    kvl_playlistitem_javascript::on_action, kvl_playlistitem_javascript::during_action,
    kvl_playlistitem_javascript::after_action, kvl_playlistitem_javascript::on_start};

} // namespace

const kvl_playlistitem_shape kvl_playlistitem_javascript::shape_row{
    kvl_plitem_javascript, "Javascript Command", "Javascript Item", false, load_error_text, false, true};

kvl_playlistitem_javascript::kvl_playlistitem_javascript(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem(c, cell)
{
    item_type = kvl_plitem_javascript;
    kvl_playlistitem_shape_join_per_frame(*this);
    check_item_color();
    // The texts are still empty here; the call makes the contexts when a heap exists. Without one,
    // that is left to a later compile or run.
    compile_scriptsource();
}

kvl_playlistitem_javascript::~kvl_playlistitem_javascript()
{
    // Contexts of the present heap are let go; older ones went with their heap.
    if (kvl_iobase::kvl_js_duk_context && made_in_generation == kvl_iobase::js_heap_generation())
        for (duk_context* c : contexts)
            kvl_js_engine::release_context(kvl_iobase::kvl_js_duk_context, c);
}

// Gives a reference that loading and commit_edit write through. Changing the text does not compile
// it, so the caller has to do that afterwards.
wxString& kvl_playlistitem_javascript::source(t_slot slot)
{
    switch (slot) {
    case during_action:
        return JavaScriptSourceDuringAction;
    case after_action:
        return JavaScriptSourcePostaction;
    case on_start:
        return JavaScriptSourceOnStart;
    default:
        return JavaScriptSource;
    }
}

// ---------------------------------------------------------------- scripts

bool kvl_playlistitem_javascript::contexts_ready()
{
    duk_context* const heap = kvl_iobase::kvl_js_duk_context;
    if (!heap)
        return false;
    // Looking at the first context is enough, as the four are made together. If they date from
    // generation 3 and the heap is now at 4, all four are replaced and compiled again.
    if (contexts[0] && made_in_generation == kvl_iobase::js_heap_generation())
        return true;
    // The old contexts went with their heap: nothing of them is touched.
    for (duk_context*& c : contexts)
        c = kvl_iobase::duk_create_scriptcontext();
    made_in_generation = kvl_iobase::js_heap_generation();
    compile_all();
    return true;
}

void kvl_playlistitem_javascript::compile_scriptsource()
{
    // Has to be worked out before contexts_ready, which updates the generation. If that call makes
    // new contexts it also compiles, and a second compile here would print each error twice.
    const bool fresh = !contexts[0] || made_in_generation != kvl_iobase::js_heap_generation();
    if (!contexts_ready())
        return;
    if (!fresh)
        compile_all();
}

void kvl_playlistitem_javascript::compile_all()
{
    // A newly compiled script gets another chance to run each frame, even if the last one was
    // stopped.
    during_stopped = false;
    for (t_slot slot : all_slots)
        compile(slot);
}

void kvl_playlistitem_javascript::compile(t_slot slot)
{
    duk_context* const ctx = contexts[slot];
    const wxString& text = source(slot);
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // A failed conversion to UTF-8 gives an empty buffer, so length 0 for a text that is not empty
    // is the sign of failure. An empty script is no error and goes on to the compile.
    if (!text.empty() && utf8.length() == 0) {
        // Compiling nothing in its place would look like success.
        kvl_js_engine::put_error(ctx, not_unicode_text);
        kvl_IOdialog::js_addconsole(wxString(compile_error_text) + not_unicode_text + "\n");
        return;
    }
    // The length is passed along so that a zero character inside the script does not cut it short.
    const kvl_js_result r = kvl_js_engine::compile(ctx, std::string(utf8.data(), utf8.length()));
    if (!r.ok)
        kvl_IOdialog::js_addconsole(wxString(compile_error_text) + r.error + "\n");
}

void kvl_playlistitem_javascript::run(t_slot slot)
{
    // This may rebuild the contexts and compile again, so a run after a heap change uses the
    // current texts.
    if (!contexts_ready())
        return;
    // What the script gives, thrown errors too, is dropped.
    const kvl_js_result r = kvl_js_engine::call_top(contexts[slot]);
    if (!r.overran)
        return;
    // Only the per-frame script is blocked after an overrun; otherwise it would use up its time
    // budget and log the same error on every frame. The other three run once per event and may be
    // tried again.
    if (slot == during_action)
        during_stopped = true;
    KVL_ERROR((wxString(overran_text) + slot_rows[slot].title +
               wxString::Format(", column %d, row %d", shown_column(), shown_cue()))
                  .utf8_str()
                  .data());
}

bool kvl_playlistitem_javascript::row_is_current() const
{
    return container && container->current_row() == pos.y;
}

void kvl_playlistitem_javascript::action()
{
    during_stopped = false;
    run(on_action);
}

void kvl_playlistitem_javascript::post_action()
{
    run(after_action);
}

void kvl_playlistitem_javascript::prepare_play_func()
{
    // A document being read runs none of its scripts: only a go to start,
    // a step back or a skip by the operator does.
    if (kvl_widget::shuttingdown || (container && container->playlist.preparing_for_load))
        return;
    run(on_start);
}

void kvl_playlistitem_javascript::before_render_frame()
{
    // The flag and the empty text are tested first, so a cell without a per-frame script costs
    // almost nothing here.
    if (!during_stopped && !JavaScriptSourceDuringAction.empty() && row_is_current())
        run(during_action);
}

bool kvl_playlistitem_javascript::shall_render_in_grid_blinking()
{
    // Does not look at during_stopped: the cell goes on blinking while its row is current, even
    // after its script was stopped.
    return !JavaScriptSourceDuringAction.empty() && row_is_current();
}

// ---------------------------------------------------------------- file form

void kvl_playlistitem_javascript::save(TiXmlElement& parent)
{
    TiXmlElement e(kvl_playlistitem_shape_row(kvl_plitem_javascript).element);
    for (t_slot slot : all_slots)
        write_text_attribute(e, slot_rows[slot].attribute, source(slot));
    kvl_playlistitem::save(e);
    // TinyXML inserts a copy of e, so everything, the base class's part included, must be written
    // to it before this call.
    parent.InsertEndChild(e);
}

void kvl_playlistitem_javascript::load(TiXmlElement& e, long load_offset)
{
    // An error is logged and goes no further, so one bad cell does not end the loading of the
    // document. Texts read before the error are kept.
    try {
        for (t_slot slot : all_slots)
            read_text_attribute(e, slot_rows[slot].attribute, source(slot));
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error_text);
    }
    // Stands after the try block so that the scripts in the contexts match the texts even when
    // loading failed halfway.
    compile_scriptsource();
}

// ---------------------------------------------------------------- texts

wxString kvl_playlistitem_javascript::get_playlist_item_tooltip()
{
    return shape_row.tooltip;
}

wxString kvl_playlistitem_javascript::get_playlist_item_explain()
{
    return wxGetTranslation(shape_row.explain);
}

int kvl_playlistitem_javascript::check_item_color()
{
    cell_color = kvl_playlistitem_configured_colour(kvl_plitem_javascript);
    return item_type;
}

void kvl_playlistitem_javascript::set_playlist_item_text()
{
    setText(cell_text.empty() ? wxGetTranslation(kvl_playlistitem_shape_row(kvl_plitem_javascript).label)
                              : cell_text);
}

// ---------------------------------------------------------------- editor

void kvl_playlistitem_javascript::commit_edit(t_slot slot, const wxString& text)
{
    source(slot) = text;
    bool self_selected = false;
    // The loop walks a copy of the selection, so a change to the set during the updates cannot
    // invalidate the iterator.
    const std::set<kvl_wptr<kvl_playlistitem>> cells =
        container ? container->selected_items : std::set<kvl_wptr<kvl_playlistitem>>();
    for (const kvl_wptr<kvl_playlistitem>& h : cells) {
        kvl_playlistitem* cell = h.get();
        if (!cell)
            continue;
        self_selected |= cell == this;
        // Selected cells of other kinds keep their data, yet still get the update call below.
        if (auto* js = dynamic_cast<kvl_playlistitem_javascript*>(cell))
            js->source(slot) = text;
        cell->on_update_member_variables();
    }
    // A selected cell has already compiled through its own on_update_member_variables in the loop.
    // Only a cell outside the selection still has to do it here.
    if (!self_selected)
        compile_scriptsource();
    imgui_panel_scope::set_some_edit_flag();
}

void kvl_playlistitem_javascript::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
    ImGui::PushItemWidth(scope.one_column_width() * 2);
    constexpr ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue |
                                          ImGuiInputTextFlags_AllowTabInput |
                                          ImGuiInputTextFlags_CtrlEnterForNewLine;
    for (t_slot slot : all_slots) {
        const std::string title = wxGetTranslation(slot_rows[slot].title).utf8_string() + "##59";
        // TreePop belongs only to a node that is open, so a closed one skips it along with the
        // box.
        if (!ImGui::TreeNode(title.c_str()))
            continue;
        // The box grows with the script, so that Enter never stores a cut one.
        wxString text = source(slot);
        if (ImGui::InputTextMultilineResizable(slot_rows[slot].box_id, text, ImVec2(0, 0), flags))
            commit_edit(slot, text);
        ImGui::TreePop();
    }
    ImGui::PopItemWidth();
}
