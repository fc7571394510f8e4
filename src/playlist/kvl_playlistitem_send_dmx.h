#pragma once
// The DMX command cell (kind 9): when its row fires it sets one channel of
// the first DMX output universe to one byte, through the DMX handler, which
// refuses a value or a channel out of range with its own message. The byte
// stays in the output until another writer changes that channel. Owned like
// every cell by the core's set; main thread only.
#include <cstdint>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_send_dmx_data {
    int64_t DMXChannel = 1; // from 1; the editor keeps 1..512
    int64_t DMXValue = 0;   // the byte; the editor keeps 0..255
};

using t_playlistitem_send_dmx_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_send_dmx_data>;

class kvl_playlistitem_send_dmx : public kvl_playlistitem_shaped<t_playlistitem_send_dmx_data> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_send_dmx element. Possibly corrupted file.";
    static constexpr int64_t max_channel = 512;
    static constexpr int64_t max_value = 255;
    // The double nearest to 1/255: every byte comes back as itself.
    static constexpr double byte_step = 0.00392156862745098;
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_send_dmx(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_send_dmx() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
