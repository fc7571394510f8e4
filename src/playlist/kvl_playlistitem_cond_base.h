#pragma once
// The switch ("Before" or "After") of the condition cells, added to the jump
// model. A condition cell tests its value once, when its row fires, against
// the timer clock (the simulated one during a time warp) and jumps through a
// 0 ms advance when the test holds. Abstract. Main thread only.
#include <cstdint>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "playlist/kvl_playlistitem_advance_base.h"

struct t_playlistitem_cond_base_data {
    wxString CondSwitchToken; // display text of "Before" or "After"

    t_playlistitem_cond_base_data();
};

class kvl_playlistitem_cond_base : public kvl_playlistitem_advance_base, public t_playlistitem_cond_base_data {
public:
    static constexpr const char* key_before = "Before";
    static constexpr const char* key_after = "After";
    static constexpr const char* switch_error_text =
        "PL009: Playlist load error. Playlist was stored with translation active and loaded with translation "
        "inactive. Set CondSwitchToken to default: Before";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_cond_base element. Possibly corrupted file.";

    // The switch combo's items: the display texts of "Before" and "After".
    static inline wxArrayString sCondSwitchModes;

    kvl_playlistitem_cond_base(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_cond_base() override;

    void save(TiXmlElement& e) override;
    void load(TiXmlElement& e, long load_offset) override;
    // When the row fires: a jump on the next frame if the test holds at the timer clock.
    void action() override;
    // A jump on the next frame.
    virtual void do_cond_timer_action();
    // Whether the test holds at the clock (ms since 1970 UTC).
    virtual bool holds_at(int64_t clock_ms) const = 0;

    bool is_before() const;
    bool is_after() const;
    // The timer clock in ms since 1970 UTC: the simulated clock during a
    // warp, else the wall clock the timer saw at the end of the last frame
    // (before its first frame, the wall clock now), in whole seconds.
    static int64_t timer_clock_ms();

protected:
    void render_switch_control(imgui_panel_scope& scope, float w);
};
