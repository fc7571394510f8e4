#pragma once
// The dome correction maps. An outside calibration tool writes a warp, a
// blend and a black-level map per projector into a folder ("warpmap_0.png",
// "blending_0.png" or ".bmp", "blackLevelAdjust_0.png" or ".bmp", numbered
// from 0 without gaps); the import joins the tiles of each kind into one
// large map for the whole output, laid out as the operator numbered the
// projectors, and writes the three large maps whole into the vaultmapping
// folder, which the correction pass reads at its first frame.
//
// The tiles are outside input: each file is read under a size cap, its
// content must be the format its name says, its declared size is checked
// before any pixel memory is taken, and only integer pixel types are taken
// (converted to 32 bits). FreeImage only, no GL. Free functions without state
// of their own apart from the folder a test may point elsewhere; main thread
// (the import wizard), the readers on any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

struct FIBITMAP;

// Owns one FreeImage bitmap (unloaded with the object).
class kvl_fibitmap {
public:
    kvl_fibitmap() = default;
    explicit kvl_fibitmap(FIBITMAP* b) : bitmap(b) {}
    ~kvl_fibitmap() { reset(); }
    kvl_fibitmap(const kvl_fibitmap&) = delete;
    kvl_fibitmap& operator=(const kvl_fibitmap&) = delete;
    kvl_fibitmap(kvl_fibitmap&& other) noexcept : bitmap(other.release()) {}
    kvl_fibitmap& operator=(kvl_fibitmap&& other) noexcept;

    FIBITMAP* get() const { return bitmap; }
    explicit operator bool() const { return bitmap != nullptr; }
    FIBITMAP* release();
    void reset(FIBITMAP* b = nullptr);
    int width() const;
    int height() const;

private:
    FIBITMAP* bitmap = nullptr;
};

namespace kvl_vaultmap {

// More projectors than this are refused: the layout grid is N x N cells.
constexpr int max_projectors = 64;
// Neither a tile nor a joined map may be wider or higher than this (the
// largest rectangle texture the pass can count on).
constexpr int max_map_side = 16384;
// Larger files are no maps of a calibration tool; nothing that big is read.
constexpr size_t max_file_bytes = size_t(512) << 20;

// The resource folder the maps go to and the pass reads them from.
constexpr const char* folder_name = "vaultmapping";

// One kind of map: the tile name prefix in the tool's folder and the name of
// the joined map in the vaultmapping folder.
struct t_mapkind {
    const char* prefix;
    const char* output;
};
constexpr t_mapkind warp{"warpmap_", "warpmap.png"};
constexpr t_mapkind blend{"blending_", "blendmap.png"};
constexpr t_mapkind black{"blackLevelAdjust_", "blackadjustmap.png"};
// In the order the import builds them.
constexpr t_mapkind kinds[] = {warp, blend, black};

// The vaultmapping folder: getResourceFilePath("vaultmapping"), or the folder
// set with set_folder (tests), no trailing separator.
wxString folder();
// A folder in place of the resource folder's; empty goes back to it.
void set_folder(const wxString& dir);

// How many warp tiles "warpmap_<i>.png" exist in `dir`, counting i from 0 and
// stopping at the first missing one; at most max_projectors + 1 (one more
// than accepted, so that too many can be told).
int count_projectors(const wxString& dir);

// The tile of `index` of a prefix in `dir`: its ".png" file, or the ".bmp"
// one when that png does not exist.
wxString tile_path(const wxString& dir, const wxString& prefix, int index);

// Decodes picture bytes as the FreeImage format `format` (as named by the
// file), converted to 32 bits (BGRA, bottom row first). Null with the reason
// in `why` when the format is unknown, the bytes are not of it, the declared
// size is empty or beyond max_map_side, the pixels are not integers, or the
// decode fails.
kvl_fibitmap decode_image(const std::string& bytes, int format, wxString& why);
// The file read whole (at most max_file_bytes) and decoded as the format its
// name gives; null with the reason otherwise.
kvl_fibitmap read_image_file(const wxString& path, wxString& why);

// The numbered projector layout: the text of cell (row, column) of the used
// `columns` x `rows` block, and how many projectors there are.
struct t_layout {
    int columns = 0;
    int rows = 0;
    int projectors = 0;
    std::function<wxString(int row, int column)> cell;
};

// The large map of one kind: the tile of the projector numbered n in cell
// (row j, column i) pasted with its top-left corner at (i * tile.x, j *
// tile.y). `prefix` is the tool's folder with the name prefix as its name.
// Null with the reason when a cell is empty or not a number from 1 to the
// projector count, a tile cannot be read, is not of the tile size, or the
// joined map would pass max_map_side.
kvl_fibitmap create_large_map(const wxFileName& prefix, const t_layout& layout, wxPoint tile, wxString& why);

// Writes a map as PNG into `dir` under `name`, whole or not at all; the
// folder is made (with its parents) without group or other access when
// missing. False with the reason on any failure, which leaves a map of that
// name from an earlier import as it was.
bool place_map_in_folder(const wxString& dir, const wxString& name, FIBITMAP* map, wxString& why);

// Builds and writes the three maps from the tool's folder into `target_dir`,
// each on its own (a map that cannot be built or written leaves the others).
// One text per failed map: "<output name>: <reason>".
std::vector<wxString> write_maps(const wxString& source_dir, const t_layout& layout, wxPoint tile,
                                 const wxString& target_dir);

} // namespace kvl_vaultmap
