#pragma once
// The keystone manager's panel for one selected DMX grabber: a "Define
// Fixture" button (callback id 4) that opens the grabber's fixture dialog
// and a patch-file button (id 5) that gives one selected Art-Net grabber a
// patch file. It draws nothing. One, owned by the keystone manager; main
// thread only.
#include "mapping/kvl_keystone2elementcontrol.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_textbutton.h"

class kvl_keystone2grabber_dmx;
class kvl_keystone2grabber_artnet;

class kvl_keystone2grabbercontrol_dmx : public kvl_keystone2elementcontrol {
public:
    static constexpr int define_fixture_id = 4;
    static constexpr int patch_file_id = 5;

    kvl_keystone2grabbercontrol_dmx();
    ~kvl_keystone2grabbercontrol_dmx() override;

    void render() override {}
    void callback(KVL_CALLBACK cb) override;

    // The panel's one element when it is of that kind, else null.
    kvl_keystone2grabber_dmx* one_single_selected_dmx_grabber() const;
    kvl_keystone2grabber_artnet* one_single_selected_artnet_grabber() const;

    kvl_textbutton define_fixture_button;
    kvl_filenamebutton patch_file_button;
};
