#pragma once
// The DMX pixel grabber (kind 4): drives the channels of its DMX fixture from
// the corrected pixels of its grab area, pixel k into sub-fixture k, on the
// DMX handler's first universe from its start channel on. The grab size
// follows the fixture's matrix, which the user defines in the fixture dialog.
// Owned like every element; main thread only.
#include "io/kvl_dmxfixture.h"
#include "mapping/kvl_keystone2grabber.h"
#include "widgets/kvl_colormatrix_control.h"

class TiXmlElement;

class kvl_keystone2grabber_dmx : public kvl_keystone2grabber {
public:
    static constexpr const char* tag = "Keystone2Grabber_DMX";
    static constexpr const char* old_file_notice =
        "M013: Warning: keystone file was stored with a lower software version(V5 and lower), import DMX grabber";
    static constexpr const char* load_fault = "LS003: Cannot load keystone dmx grabber.Possibly corrupted file.";
    static constexpr int max_start = 511;
    static constexpr int max_matrix = 100;

    kvl_keystone2grabber_dmx();
    ~kvl_keystone2grabber_dmx() override;

    void before_draw_and_render() override;
    void save(TiXmlElement& parent) override;
    void load_node(TiXmlElement& node, long offset) override;
    wxString getElementTypeString() const override { return "Grabber DMX"; }
    const char* xml_tag() const override { return tag; }
    void element_menu_worker() override;
    bool bind_texture() override { return bind_preview_texture(); }
    bool init() override { return true; }
    void init_with_size(wxSize size) override;
    kvl_colormatrix_control& colormatrix() override { return colormatrix_control; }

    // The fixture dialog, run modally; OK takes its start channel and fixture
    // and resizes the grab area to the fixture's matrix.
    void show_fixture_dialog();

    kvl_colormatrix_control colormatrix_control;
    bool show_colormatrix = false;
    kvl_dmxfixture fixture;
};
