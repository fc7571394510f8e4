#pragma once
// A cell kind without settings of its own (clip stop, reset counter): its
// panel is the explanation line, its element holds the common attributes
// only, and a failing read is reported with the kind's load message while the
// cell is kept. Owned like every cell by the core's set; main thread only.
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_described.h"
#include "playlist/kvl_playlistitem_shape.h"

class kvl_playlistitem_plain : public kvl_playlistitem_described<kvl_playlistitem> {
public:
    kvl_playlistitem_plain(const kvl_playlistitem_shape& shape, kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_plain() override;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
};
