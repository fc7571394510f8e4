#pragma once
// One face of the IO map: the picture of a device (a keyboard, a MIDI
// controller, a DMX desk) and its facets, one per key, knob, fader or channel,
// read from skin/io/<handler>/<face>.png and .xml of the resource folder. The
// face owns its facets and its picture texture (from the texture pool); the
// handler is not owned. Built by the IO map panel; main thread only, with the
// GL context current for the picture.
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "io/kvl_mapfacet.h"

class kvl_iobase;

class kvl_programmablemapface {
public:
    static constexpr const char* texture_error_text = "cannot load skin texture";
    static constexpr const char* no_keymap_text = "no keymap file";
    static constexpr const char* no_type_text = "please specify type of map";
    static constexpr const char* default_tooltip = "Drag patch/slider/button here to connect";
    // A configured face name that the skin does not offer as a plain name.
    static constexpr const char* refused_name_text = "IO089: IO map face not offered, using the default: ";
    // A picture this high fills the face area.
    static constexpr double unit_height_px = 512;

    // Loads the picture and the face file of the handler's face `name`.
    kvl_programmablemapface(const wxString& name, kvl_iobase* handler);
    ~kvl_programmablemapface();
    kvl_programmablemapface(const kvl_programmablemapface&) = delete;
    kvl_programmablemapface& operator=(const kvl_programmablemapface&) = delete;

    // height / 512 - 1: 0 for a 512-pixel picture, above 0 for a taller one.
    float get_scrollfactor() const;
    // The picture over the unit square (stretched for a taller picture).
    void render_base();
    // Every facet, each a layer above the one before, in the same square.
    void render_facets();
    // Only handlers that resync to their last values (DMX).
    bool can_resync_io_to_lastval() const;
    void resync_io_to_lastval();

    // The control a face element stands for, by the face's input and the
    // element's size in picture pixels.
    static kvl_mapfacet::fc_controltype control_type_for(kvl_mapfacet::iotype io, int w, int h,
                                                         const char* claviature);
    // The handler's face from `/io/<handler>/` `io_map`: the default when
    // unset (written back), and the default with IO089 when the skin does not
    // list the name or it is no plain file name.
    static wxString face_name_for(kvl_iobase& handler);

    std::vector<std::unique_ptr<kvl_mapfacet>> facets;
    uint32_t texture = 0;
    double width = 0;
    double height = 0;
    kvl_iobase* handler;

private:
    void initialize_pic(const wxString& path);
    void initialize_map(const wxString& path);
};
