#pragma once
// One GLSL program for its owner: built from up to five stage texts, with the
// program's uniform locations kept by name. All proxies share one source cache,
// so proxies built from the same texts share one program and texts that linked
// once are not compiled again; the cache goes to disk when the last proxy goes
// and comes back (compiled again) when the first one is made.
//
// Main thread only, with the main GL context current.
#include <cstdint>
#include <map>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_instancecounted.h"
#include "utils/kvl_shadercache.h"

// A uniform assignment by name, for `kvl_glslproxy_enabler::operator<<`.
template <class T> struct uf {
    const char* name; // NUL-terminated UTF-8
    T value;
};

class kvl_glslproxy : public kvl_instancecounted<kvl_glslproxy> {
public:
    struct t_shadercacheitem {
        uint32_t hash = 0;
        uint32_t program = 0; // never 0 for an entry
        glsl_shader_sources sources;
    };
    // Programs that entered the cache are never deleted while the process runs.
    static inline std::map<uint32_t, t_shadercacheitem> shadercache;

    kvl_glslproxy();
    ~kvl_glslproxy();
    kvl_glslproxy(const kvl_glslproxy&) = delete;
    kvl_glslproxy& operator=(const kvl_glslproxy&) = delete;

    // Finds the program for these texts in the cache or builds it. Returns `compiled`.
    bool compileProgram(const wxString& name, const glsl_shader_sources& sources);
    // Vertex and fragment stages from two text files; a file that cannot be read
    // gives an empty stage.
    bool compileProgramFromFile(const wxString& name, const wxString& vertex_file,
                                const wxString& fragment_file);
    // As above, with both paths relative to the resource folder.
    bool compileProgramFromResourcePath(const wxString& name, const wxString& vertex_path,
                                        const wxString& fragment_path);
    // The resource program compiled at most once: the first call that finds it
    // not compiled and `tried` false sets `tried` and compiles. A program that
    // failed is not tried again each frame. Whether the program is compiled.
    bool compile_once_from_resource_path(bool& tried, const wxString& name, const wxString& vertex_path,
                                         const wxString& fragment_path);
    // Non-zero: makes the program current; zero: makes no program current. Always true.
    bool bindProgram(unsigned char flag);
    // Asks GL once per name; -1 (no such active uniform) is kept like any other answer.
    int32_t getUniformLocation(const wxString& name);
    // Forgets the locations and the compiled state; the program and the cache stay.
    void clearProgram();

    static uint32_t hash_shaders(const glsl_shader_sources& sources);
    // Builds and links a program; 0 (reported) when a stage fails or linking fails.
    static uint32_t compile_internal(wxString name, glsl_shader_sources sources);
    // True when the program linked; otherwise reports the logs and returns false.
    static bool check_shader_compilation(const wxString& label, uint32_t program, uint32_t shader);
    static wxString get_shadercache_dir();
    static void store_cache_to_tempdir();
    static void restore_cache_from_tempdir();
    static void on_first_instance();
    static void on_last_instance();

    bool compiled = false;
    std::map<wxString, int32_t> uniform_locations;
    uint32_t program = 0;

private:
    void release_own_program();

    // Set when texts collided with another set's key: that program is outside the
    // cache, so this proxy deletes it.
    bool m_owns_program = false;
    // The stored programs still wait for a GL context to be compiled in.
    static inline bool restore_pending = false;
};

// Uses a proxy's program for the lifetime of the scope and sets its uniforms by
// name. The end makes no program current (it does not restore an outer one).
class kvl_glslproxy_enabler {
public:
    explicit kvl_glslproxy_enabler(kvl_glslproxy& p);
    ~kvl_glslproxy_enabler();
    kvl_glslproxy_enabler(const kvl_glslproxy_enabler&) = delete;
    kvl_glslproxy_enabler& operator=(const kvl_glslproxy_enabler&) = delete;

    kvl_glslproxy_enabler& operator<<(uf<float> u);
    // The value arrives as its low 32 bits.
    kvl_glslproxy_enabler& operator<<(uf<long> u);
    kvl_glslproxy_enabler& operator<<(uf<int> u);
    // Width, then height.
    kvl_glslproxy_enabler& operator<<(uf<wxSize> u);

    kvl_glslproxy& proxy;
};

namespace kvl_glslproxy_detail {
// The text of a failed build's report: both logs and the label, and when the
// program log names source lines ("ERROR:<n>:<line>:"), those lines of `source`.
wxString shader_load_error_message(const wxString& label, const std::string& program_log,
                                   const std::string& shader_log, const std::string& source);
} // namespace kvl_glslproxy_detail
