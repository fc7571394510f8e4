#pragma once
// The JavaScript cell (kind 22): four scripts of the operator's, one run when
// the cell's row fires, one every frame while that row is current, one when a
// later row of its column fires and one when the playlist goes to its start,
// steps back or skips (not while a document is being read, not at shut-down).
// Each script has a context of its own in the input mapping's script heap, so
// its globals are its own and live from one run to the next. Scripts are
// compiled when the cell is made, loaded or edited, never per frame; every
// compile and run goes through the engine's budgeted call. Compile errors go
// to the script console; what a script does wrong at run time is dropped.
// When the heap has been made anew the cell makes its contexts again in the
// new one and compiles again before it runs anything. No undo history.
//
// Owned like every cell by the core's set; main thread only (Go, the frame's
// before-render step, the playlist's navigation, loading, the ImGui pass).
#include <array>
#include <cstdint>

#include <wx/string.h>

#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_shape.h"

struct duk_hthread;
typedef struct duk_hthread duk_context;

class kvl_playlistitem_javascript : public kvl_playlistitem {
public:
    enum t_slot { on_action, during_action, after_action, on_start, slot_count };

    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_javascript element. Possibly corrupted file.";
    static constexpr const char* compile_error_text = "javascript compile error: ";
    static constexpr const char* not_unicode_text = "the script is not valid Unicode text";
    static constexpr const char* overran_text =
        "PL012: Javascript cell stopped, a run took longer than its time budget: ";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_javascript(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_javascript() override;
    kvl_playlistitem_javascript(const kvl_playlistitem_javascript&) = delete;
    kvl_playlistitem_javascript& operator=(const kvl_playlistitem_javascript&) = delete;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    void action() override;
    void post_action() override;
    void prepare_play_func() override;
    void on_update_member_variables() override { compile_scriptsource(); }
    wxString get_playlist_item_tooltip() override;
    wxString get_playlist_item_explain() override;
    int check_item_color() override;
    void set_playlist_item_text() override;
    bool shall_render_in_grid_blinking() override;
    // Runs only the during-action script while the row is current; none of
    // the widget base's per-frame work.
    void before_render_frame() override;

    // Compiles the four scripts into their contexts, in slot order.
    void compile_scriptsource();

    // Enter in a script box: the text becomes that script of this cell and
    // of every selected JavaScript cell, and every selected cell is updated
    // (the JavaScript ones compile again).
    void commit_edit(t_slot slot, const wxString& text);

    wxString& source(t_slot slot);
    // Whether the cell's row is the current cue (also on the last row).
    bool row_is_current() const;
    // Whether the during-action script was stopped for running too long; it
    // runs again from the next firing or compile.
    bool during_action_stopped() const { return during_stopped; }

    wxString JavaScriptSource;
    wxString JavaScriptSourceDuringAction;
    wxString JavaScriptSourcePostaction;
    wxString JavaScriptSourceOnStart;

private:
    // Makes the contexts in the present heap when they were made in an older
    // one (or never), compiling the scripts there; false without a heap.
    bool contexts_ready();
    void compile_all();
    void compile(t_slot slot);
    void run(t_slot slot);

    std::array<duk_context*, slot_count> contexts{};
    uint64_t made_in_generation = 0;
    bool during_stopped = false;
};
