#pragma once
// The pixel grabbers (DMX kind 4, Art-Net kind 5): elements that read the
// output under them back and send it as light data. In this form they draw
// nothing and send nothing; they cannot be duplicated. Owned like every
// element; main thread only.
#include <stdexcept>

#include "mapping/kvl_keystone2element.h"

class kvl_keystone2grabber : public kvl_keystone2element {
public:
    explicit kvl_keystone2grabber(t_keystoneelement kind)
        : kvl_keystone2element(BBOX(-0.05f, -0.05f, 0.05f, 0.05f), BBOX(0, 0, 1, 1), 2, 2, kind)
    {
    }
    void draw() override {}
    bool can_duplicate() override { return false; }
    kvl_wptr<kvl_keystone2element> duplicate() override
    {
        throw std::runtime_error("M011: Cannot duplicate this type of keystone2 element");
    }
};

class kvl_keystone2grabber_dmx : public kvl_keystone2grabber {
public:
    kvl_keystone2grabber_dmx() : kvl_keystone2grabber(kind_grabber_dmx)
    {
        keystone_element_name = getElementTypeString();
    }
    wxString getElementTypeString() const override { return "Grabber DMX"; }
    const char* xml_tag() const override { return "Keystone2Grabber_DMX"; }
};

class kvl_keystone2grabber_artnet : public kvl_keystone2grabber {
public:
    kvl_keystone2grabber_artnet() : kvl_keystone2grabber(kind_grabber_artnet)
    {
        keystone_element_name = getElementTypeString();
    }
    wxString getElementTypeString() const override { return "Grabber Art-Net"; }
    const char* xml_tag() const override { return "Keystone2Grabber_ARTNET"; }
    // DMX offset and output type 0, a 16 x 16 grab and a generated name.
    bool init()
    {
        dmx_offset = 0;
        output_type = 0;
        grab_size = wxSize(16, 16);
        keystone_element_name = wxString::Format("%s %u", getElementTypeString(), ++names_made);
        return true;
    }
    int dmx_offset = 0;
    int output_type = 0;
    wxSize grab_size{16, 16};
    static inline unsigned names_made = 0;
};
