#pragma once
// The pixel grabbers (DMX kind 4, Art-Net kind 5): elements that read the
// output under them back and send it as light data. In this stand-in they
// draw nothing, read nothing back and send nothing: get_data copies the
// pixels held in `last_readback` (none until something puts them there); they
// cannot be duplicated. Owned like every element; main thread only.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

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
    wxSize get_grabsize() const override { return grab_size; }
    // The last read-back when it holds the whole grab: four bytes a pixel,
    // or three at the buffer's start in RGB mode.
    void get_data(unsigned char* buffer) override
    {
        const size_t pixels = size_t(std::max(grab_size.x, 0)) * size_t(std::max(grab_size.y, 0));
        const size_t bytes = pixels * (readback_rgb ? 3 : 4);
        if (buffer && bytes != 0 && last_readback.size() == bytes)
            std::memcpy(buffer, last_readback.data(), bytes);
    }

    wxSize grab_size{16, 16};
    std::vector<unsigned char> last_readback;
    bool readback_rgb = false;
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
    static inline unsigned names_made = 0;
};
