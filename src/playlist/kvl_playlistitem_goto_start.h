#pragma once
// The Go to Start cell (kind 20): its action asks the playlist for a go to
// start at its next per-frame step (every list back to cue 0, their pending
// waits and conditions dropped, every list prepared, a time warp stopped)
// and, with IssuePlayCommand on, for a Go right after it. It keeps nothing
// running. Main thread only.
#include <cstdint>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_goto_start_data {
    uint8_t IssuePlayCommand = 0; // also fire Go after going to the start
};

class kvl_playlistitem_goto_start : public kvl_playlistitem_shaped<t_playlistitem_goto_start_data> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_goto_start element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_goto_start(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_goto_start() override;

    void action() override;

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    // A loaded cell's history starts at what was read.
    void after_load() override;
    void render_fields(imgui_panel_scope& scope) override;
};
