#pragma once
// The stage texts of one GLSL program, and the shader source cache on disk: one
// file per linked program in "kvl_shadercache" of the user local data folder, so
// the texts of every program that ever linked come back in the next run. The
// cache holds sources, never driver binaries. Nothing here makes a GL call.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

// Texts of one program, indexed like `opengl_shader_types`: vertex, fragment,
// tessellation control, tessellation evaluation, geometry. Texts are UTF-8; an
// empty text means the stage is absent.
struct glsl_shader_sources {
    static constexpr size_t stage_count = 5;
    // The GL shader kinds in stage order (GLenum values).
    static const std::array<unsigned int, stage_count> opengl_shader_types;

    std::array<std::string, stage_count> text;
    // File masks of the stage files, by which effect packs find their stages.
    std::array<std::string, stage_count> mask;
    // GL shader object of each stage while a program is being built, else 0.
    std::array<unsigned int, stage_count> shader;

    glsl_shader_sources();

    // Same five texts; masks and shader objects do not count.
    bool same_texts(const glsl_shader_sources& other) const { return text == other.text; }
};

class kvl_shadercache {
public:
    static constexpr uint32_t format_number = 4010;
    // Larger files are not cache files of ours; nothing that big is read into memory.
    static constexpr size_t max_file_bytes = 16u << 20;

    // The cache key of a set of texts. Each present stage's MurmurHash2 is seeded
    // with its stage index, so swapped stages or equal vertex and fragment texts
    // do not cancel out; five empty texts give 4010.
    static uint32_t key_of(const glsl_shader_sources& sources);

    // The cache folder: user local data folder + "/kvl_shadercache", no trailing separator.
    static wxString folder();
    // "<key>.kvl_shadercache".
    static wxString file_name(uint32_t key);

    // File bytes: format number, key, then five length-prefixed texts, all
    // integers unsigned 32-bit little-endian.
    static std::string encode(uint32_t key, const glsl_shader_sources& sources);
    // Reads file bytes back into `key` and the texts of `out` (standard masks).
    // False unless the format number is ours, every length fits the bytes left,
    // nothing follows the fifth text and the key is that of the texts read.
    static bool decode(const std::string& bytes, uint32_t& key, glsl_shader_sources& out);

    // Creates the folder (0700) and writes one entry as a 0600 file, whole or
    // not at all (a private temporary file renamed over the old one).
    static bool write_entry(const wxString& dir, uint32_t key, const glsl_shader_sources& sources);

    struct entry {
        uint32_t key = 0;
        glsl_shader_sources sources;
    };
    // Creates the folder, then reads every regular, non-hidden "*.kvl_shadercache"
    // file directly in it, in name order. A file is used only when it decodes and
    // its name is its key; others are skipped and left where they are.
    static std::vector<entry> read_folder(const wxString& dir);

    // Creates the folder with missing parents, 0700. True when it exists afterwards.
    static bool make_folder(const wxString& dir);
};
