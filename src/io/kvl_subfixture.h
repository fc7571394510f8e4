#pragma once
// The channels one pixel of a DMX fixture drives, in channel order. A plain
// value, owned by its kvl_dmxfixture. Main thread only.
#include <vector>

#include <wx/string.h>

#include "io/kvl_fixturechannel.h"

class TiXmlElement;

class kvl_subfixture {
public:
    static constexpr const char* tag = "KVL_DMX_SubFixture";

    // Reads "Name" and the "KVL_DMX_FixtureChannel" children in order.
    void load(TiXmlElement& e);
    void save(TiXmlElement& parent) const;
    // Channel k gets index first + k; every channel counts, also one that
    // sends nothing. Indexes past the universe go to the handler (which
    // refuses them with its message) only while *overflow_reported is false,
    // which the first of them sets; without the flag every one goes.
    void set_rgb(colorRgbw c, unsigned long first, bool* overflow_reported = nullptr) const;

    wxString name;
    std::vector<kvl_fixturechannel> channels;

    bool operator==(const kvl_subfixture&) const = default;
};
