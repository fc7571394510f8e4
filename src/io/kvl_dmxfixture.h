#pragma once
// How a rectangle of pixels drives DMX channels: one sub-fixture per pixel,
// each a list of channels taking the pixel's colour. The DMX pixel grabber
// owns one by value and hands it its read-back pixels every frame; values go
// to the first universe of the DMX handler (kvl_widget::io_dmx). Fixtures are
// stored inside the grabber's keystone node and in fixture files
// "*.kvl_dmx_fixture" (no XML declaration, texts UTF-8). Copies are deep.
// Main thread only.
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "io/kvl_subfixture.h"

class TiXmlElement;
class TiXmlNode;

class kvl_dmxfixture {
public:
    static constexpr const char* tag = "KVL_DMX_Fixture";
    static constexpr const char* no_memory_line = "IO013: No memory left to create osc packet";
    // Fixture files larger than this are not read.
    static constexpr size_t max_file_bytes = size_t(64) << 20;

    kvl_dmxfixture() = default;

    // Reads a "KVL_DMX_Fixture" element; the offset is not used.
    void load(TiXmlElement& e, long offset);
    // Reads a fixture file; false (the fixture unchanged) when it cannot be
    // read, does not parse or holds no "KVL_DMX_Fixture" at its top level.
    bool load(const wxString& path);
    // Appends a "KVL_DMX_Fixture" element to node.
    void save(TiXmlNode& node) const;
    // Writes a fixture file whole or not at all; false on failure.
    bool save(const wxString& path) const;
    // The file's text as save(path) writes it.
    std::string file_text() const;
    // Reads a fixture file's text as load(path) does.
    bool load_text(const std::string& text);

    // Drives the channels from RGBA (do_rgba) or RGB (do_rgb) pixels, pixel k
    // into sub-fixture k, channels numbered on from `first` (zero-based).
    void do_rgba(const unsigned char* pixels, unsigned long length, unsigned long first);
    void do_rgb(const unsigned char* pixels, unsigned long length, unsigned long first);

    // The sub-fixtures or channels changed: a channel past the universe is
    // reported again, once.
    void changed() { overflow_reported = false; }

    wxString manufacturer;
    int32_t id_code = 0;
    wxString homepage;
    wxString shortname;
    wxString name;
    int32_t weight = 0;
    int32_t power = 0;
    wxString comment;
    int32_t matrix_x = 0;
    int32_t matrix_y = 0;
    int32_t matrix_dmx_start = 0;
    std::vector<kvl_subfixture> sub_fixtures;

    // Not stored: a channel past the universe was reported since the last change.
    bool overflow_reported = false;
};
