#pragma once
// The two mode tables that tracks build their programs from: the blend modes
// (one GLSL statement per mode, with the placeholders BUFCOL, LAYCOL and
// OPACITY) and the wipe modes (a GLSL library with one coord_<name> and one
// color_<name> function per mode). The track manager reads both once at its
// construction and owns them; tracks, layers and the output renderer read them.
// Main thread only.
#include <string>

#include <wx/arrstr.h>
#include <wx/string.h>

class kvl_track_modetables {
public:
    static constexpr const char* blend_file = "layer-wipe-track/layermodes.txt";
    static constexpr const char* wipe_file = "layer-wipe-track/wipemodes.txt";
    static constexpr const char* blend_missing_message = "Layer modes file corrupt, please re-install";
    static constexpr const char* wipe_missing_message = "Wipe modes file corrupt, please re-install";

    kvl_track_modetables() = default;
    kvl_track_modetables(const kvl_track_modetables&) = delete;
    kvl_track_modetables& operator=(const kvl_track_modetables&) = delete;

    // Both files from the resource folder, wipe modes first. A file that cannot
    // be opened is reported with its message and leaves its lists empty.
    void read_resource_files();
    // The same from two given files.
    void read_files(const wxString& wipe_path, const wxString& blend_path);

    // The parsers, on a file's whole bytes (UTF-8, or UTF-16 with a byte-order
    // mark). Each replaces what the lists held. The first line never yields an
    // entry.
    void parse_wipe_table(const std::string& bytes);
    void parse_blend_table(const std::string& bytes);

    // The file's text split into lines, without line ends.
    static wxArrayString split_lines(const std::string& bytes);

    wxString wipemode_library;     // every wipe mode's functions, one line each with "\n"
    wxArrayString blendmode_codes; // parallel to blendmode_names
    wxArrayString blendmode_names;
    wxArrayString wipemode_names;
};
