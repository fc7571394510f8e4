#pragma once
// The jump model shared by the flow cells of the cue grid (Auto Step and the
// date and time conditions): a direction word, a jump amount, an optional
// number pool the amount is redrawn from, and a cue name for absolute jumps.
// It computes the cue a jump leads to, arms a delay in warped frame time as a
// conditional callback on the cell itself, and when it runs out makes the
// target the list's active cue and schedules a Go. Abstract; the concrete
// cells own their settings through this base. Main thread only.
#include <cstdint>
#include <functional>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "playlist/kvl_playlistitem.h"

class imgui_panel_scope;

// The jump settings, by their attribute names.
struct t_playlistitem_advance_base_data {
    int64_t CondJumpAmount = 1;     // cues to jump, from the cell's own cue
    wxString CondJumpName;          // "Go to": the first cue whose comment begins with it
    wxString CondJumpAmountString;  // number pool; redrawn after every load and jump
    wxString CondBackforthToken;    // display text of "Go back", "Go forward" or "Go to"

    t_playlistitem_advance_base_data();
};

class kvl_playlistitem_advance_base : public kvl_playlistitem, public t_playlistitem_advance_base_data {
public:
    // Direction keys as stored in files.
    static constexpr const char* key_go_back = "Go back";
    static constexpr const char* key_go_forward = "Go forward";
    static constexpr const char* key_go_to = "Go to";
    static constexpr int advance_callback_id = 0;
    // "PL008: ..." followed by the place.
    static constexpr const char* token_error_text =
        "PL008: Playlist load error. Playlist was stored with translation active and loaded with translation "
        "inactive. Set CondBackforthToken to default: Go forward";
    static constexpr const char* load_error_text =
        "PL002: Cannot load kvl_playlistitem_advance_base element. Possibly corrupted file.";
    // A "Go to" whose name begins no cue comment makes no jump.
    static constexpr const char* no_cue_error_text = "PL010: Go to names no cue, no jump made:";

    // The direction combo's items: the display texts of the three keys.
    static inline wxArrayString sCondBackForthModes;

    kvl_playlistitem_advance_base(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_advance_base() override;

    // The absolute cue a jump leads to; may lie outside the list, and is -33
    // for a "Go to" name that begins no cue comment (and only then).
    int calculate_conditional_jump_target() const;
    // Arms a jump that fires ms of warped time from now.
    void request_advance_in_ms(int ms);
    // Callback id 0 fires the jump; other ids do nothing.
    void callback(KVL_CALLBACK cb) override;
    // The jump at once, leaving the action-issued time alone.
    void do_advance_action();
    // A new amount from the pool, when there is one.
    void update_jump_amount();

    void save(TiXmlElement& e) override;
    void load(TiXmlElement& e, long load_offset) override;
    // After the row: a pending jump is dropped.
    void post_action() override;

    // A decimal integer attribute within lo..hi into v; false (v unchanged)
    // when it is missing, not a whole number or out of range.
    static bool read_whole_int(const TiXmlElement& e, const char* name, int64_t& v, int64_t lo, int64_t hi);
    // The warp speed as a divisor: anything not finite and above 0 counts as 1.
    static double warp_factor();
    // " (Row/Col:) row/col", both counted from 1.
    wxString place_text() const;
    // The due time of the last request, in frame-clock milliseconds.
    double advance_due_ms = 0;

protected:
    // The editor's jump controls (direction, then cue list or amount),
    // each followed on the same line; w is the field width.
    void render_jump_direction_control(imgui_panel_scope& scope, float w);
    void render_jump_target_control(imgui_panel_scope& scope, float w);
    // Both, each after the field before it on the same line.
    void render_jump_controls_in_line(imgui_panel_scope& scope, float w);
    // After the panel's fields: a finished edit becomes one undo step, the
    // cell's own checkpoint (post_edit_base_item) in a group of its own.
    void store_panel_edit(imgui_panel_scope& scope);
    // Runs a cell's read of its element; a failure is reported with its own
    // text (else `load_error`) and the cell keeps what was read before it.
    static void read_reporting(const char* load_error, const std::function<void()>& read);
};

// Display text of a key at the moment of use.
wxString kvl_flow_display(const char* key);
