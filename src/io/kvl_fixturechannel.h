#pragma once
// One DMX channel of a fixture pixel: what it carries of the pixel's colour
// (red, green, blue, a white or a grey level, or nothing) and the fields a
// fixture file stores with it. A plain value, copied freely; owned by its
// kvl_subfixture. Main thread only (it sends through the DMX handler).
#include <cstdint>

#include <wx/string.h>

#include "io/kvl_rgbw.h"

class TiXmlElement;

enum t_fixture_value_type : int32_t {
    fixture_value_none = 0,
    fixture_value_red = 1,
    fixture_value_green = 2,
    fixture_value_blue = 3,
    fixture_value_white = 4,
    fixture_value_grey = 5,
};

class kvl_fixturechannel {
public:
    static constexpr const char* tag = "KVL_DMX_FixtureChannel";
    // The only name whose channels send a white level (and never a grey one).
    static constexpr const char* rgbw_name = "rgbw";
    // Zero-based channel indexes a universe holds.
    static constexpr unsigned long last_channel_index = 511;

    // Reads the channel from a "KVL_DMX_FixtureChannel" element; what it
    // lacks keeps its default.
    void load(TiXmlElement& e);
    // Appends a "KVL_DMX_FixtureChannel" element to parent.
    void save(TiXmlElement& parent) const;
    // The channel's value for the colour, or -1 when it sends nothing.
    int value_for(colorRgbw c) const;
    // Sends the value for the colour on that zero-based channel index of the
    // first universe, or nothing.
    void set_rgb(colorRgbw c, unsigned long index) const;

    wxString name;
    int32_t default_value = 0;
    int32_t hilite_value = 0;
    int32_t deflection_value = 0;
    bool is_16bit = false;
    int32_t low_byte = 0;
    int32_t fixture_type = 0;
    t_fixture_value_type value_type = fixture_value_none;
    wxString range_name;
    int32_t start = 0;
    int32_t end = 0;
    bool use_for_auto_menus = false;
    bool centre = false;

    bool operator==(const kvl_fixturechannel&) const = default;
};
