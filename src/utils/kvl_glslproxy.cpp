/*
 * Builds GLSL programs from stage texts and shares them between proxies through one static cache.
 * A request passes from paths to file texts to compileProgram, which looks for the texts in the
 * cache and runs compile_internal on a miss; a failed link is reported with the logs and the
 * source lines they name. The instance hooks write the cached texts to disk and compile them again
 * at the next start, or later in compileProgram when no GL context is current yet. The enabler
 * makes a proxy's program current for a scope and sets uniforms through the proxy's location map.
 */
#include "utils/kvl_glslproxy.h"

#include <GL/glew.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include "utils/kvl_convert.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"

namespace {

constexpr size_t info_log_bytes = 1024;
constexpr size_t source_fetch_bytes = 1048576;

// The length is passed on explicitly, so a NUL inside the text does not cut the result short.
std::string utf8_bytes(const wxString& s)
{
    const wxScopedCharBuffer utf8 = s.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// Text of a shader file: byte-order mark, else UTF-8, else Latin-1; every line
// (LF, CR LF or CR) followed by "\n". Empty when the file cannot be read.
std::string read_shader_file(const wxString& path)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return std::string();
    // Silences wxWidgets' own messages until the function returns; the empty result is the
    // caller's only sign of a failed open.
    wxLogNull quiet;
    wxTextFile file;
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    if (!file.Open(path, conv))
        return std::string();
    wxString text;
    for (size_t i = 0; i < file.GetLineCount(); ++i) {
        text += file.GetLine(i);
        text += "\n";
    }
    return utf8_bytes(text);
}

// Empty pieces are kept, because callers pick fields and lines by position: "a::b" split at ':'
// gives "a", "" and "b". An empty string gives one empty piece, so the result is never empty.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// A whole field read as a decimal integer, as the C library reads one.
bool whole_decimal(const std::string& field, long& n)
{
    if (field.empty())
        return false;
    // strtol sets errno only on failure, so it has to be cleared first or an older error would
    // reject a good number. "12" passes, "12a" fails on the leftover byte, and a number too large
    // for long fails through errno. The output n is written even when the answer is false.
    char* end = nullptr;
    errno = 0;
    n = std::strtol(field.c_str(), &end, 10);
    return errno == 0 && end != field.c_str() && *end == '\0';
}

std::string program_info_log(GLuint program)
{
    // GL gets one byte less than the buffer holds and counts its terminator in that, so at most
    // 1022 characters arrive. The zero fill ends the string even when GL writes nothing or the
    // entry point is not loaded.
    std::vector<char> buf(info_log_bytes, '\0');
    if (glGetProgramInfoLog) {
        GLsizei len = 0;
        glGetProgramInfoLog(program, GLsizei(buf.size() - 1), &len, buf.data());
    }
    return std::string(buf.data());
}

std::string shader_info_log(GLuint shader)
{
    std::vector<char> buf(info_log_bytes, '\0');
    if (glGetShaderInfoLog) {
        GLsizei len = 0;
        glGetShaderInfoLog(shader, GLsizei(buf.size() - 1), &len, buf.data());
    }
    return std::string(buf.data());
}

} // namespace

wxString kvl_glslproxy_detail::shader_load_error_message(const wxString& label,
                                                         const std::string& program_log,
                                                         const std::string& shader_log,
                                                         const std::string& source)
{
    wxString msg = "Shader Load Error:\n\n";
    msg += kvl_from_utf8(program_log.data(), program_log.size());
    msg += "\n----\n";
    msg += kvl_from_utf8(shader_log.data(), shader_log.size());
    msg += "\n\nin shader\n";
    msg += label;
    msg += ".fxpack\n\n---------------------\n\n";
    if (program_log.find("ERROR") == std::string::npos)
        return msg;

    std::set<long> marked;
    for (const std::string& line : split(program_log, '\n')) {
        if (line.empty())
            continue;
        const std::vector<std::string> fields = split(line, ':');
        long n = 0;
        if (fields.size() > 2 && whole_decimal(fields[2], n))
            marked.insert(n);
    }
    if (source.empty())
        return msg;
    const std::vector<std::string> lines = split(source, '\n');
    for (long n : marked) {
        // Log numbers count from 1 and the vector from 0, so 12 reads lines[11]. Testing n < 1
        // first keeps a negative number from turning into a huge size_t in the second test.
        if (n < 1 || size_t(n) > lines.size())
            continue;
        const std::string& text = lines[size_t(n) - 1];
        msg += wxString::Format("(%ld)\t\t", n);
        msg += kvl_from_utf8(text.data(), text.size());
        msg += "\n";
    }
    return msg;
}

kvl_glslproxy::kvl_glslproxy() = default;

kvl_glslproxy::~kvl_glslproxy()
{
    release_own_program();
    uniform_locations.clear();
    compiled = false;
}

// Only a program outside the cache is deleted, since other proxies may be using a cached one. A
// cached program's number stays in the member until compileProgram overwrites it.
void kvl_glslproxy::release_own_program()
{
    // Without a current context the program goes with its context.
    if (m_owns_program && program != 0 && kvl_gl_context_current())
        glDeleteProgram(program);
    if (m_owns_program)
        program = 0;
    m_owns_program = false;
}

uint32_t kvl_glslproxy::hash_shaders(const glsl_shader_sources& sources)
{
    return kvl_shadercache::key_of(sources);
}

bool kvl_glslproxy::compileProgram(const wxString& name, const glsl_shader_sources& sources)
{
    // Uniform locations hold for one linked program only, so the old ones go before another
    // program is taken on.
    uniform_locations.clear();
    compiled = false;
    release_own_program();
    // The stored programs join the cache before the lookup below, so a request for stored texts
    // becomes a hit instead of a second build. Clearing the flag first makes this a single
    // attempt, whatever the restore finds.
    if (restore_pending && kvl_gl_context_current()) {
        restore_pending = false;
        restore_cache_from_tempdir();
    }

    const uint32_t key = hash_shaders(sources);
    // An equal key is not enough for a hit: different texts can hash alike, so the texts
    // themselves are compared too.
    auto hit = shadercache.find(key);
    if (hit != shadercache.end() && hit->second.sources.same_texts(sources)) {
        compiled = true;
        program = hit->second.program;
        return true;
    }
    wxLogDebug("kvl_glslproxy::compileProgram: NO cache hit");

    program = compile_internal(name, sources);
    compiled = program != 0;
    if (program == 0)
        return false;
    // The iterator from the lookup is still valid here, because compile_internal does not touch
    // the cache.
    if (hit == shadercache.end()) {
        t_shadercacheitem item;
        item.hash = key;
        item.program = program;
        item.sources = sources;
        // An entry keeps texts, not shader objects; handles copied from the caller's set would
        // name objects that the cache does not manage.
        for (unsigned int& s : item.sources.shader)
            s = 0;
        shadercache.emplace(key, std::move(item));
    } else {
        // Other texts already hold this key: a program of our own, outside the
        // cache, rather than the other texts' program.
        m_owns_program = true;
    }
    return compiled;
}

bool kvl_glslproxy::compileProgramFromFile(const wxString& name, const wxString& vertex_file,
                                           const wxString& fragment_file)
{
    glsl_shader_sources sources;
    // The slot decides the stage: text[i] is compiled as opengl_shader_types[i]. An unreadable
    // file leaves its slot empty, and compile_internal skips empty slots.
    sources.text[0] = read_shader_file(vertex_file);
    sources.text[1] = read_shader_file(fragment_file);
    return compileProgram(name, sources);
}

bool kvl_glslproxy::compile_once_from_resource_path(bool& tried, const wxString& name,
                                                    const wxString& vertex_path, const wxString& fragment_path)
{
    if (!compiled && !tried) {
        tried = true;
        compileProgramFromResourcePath(name, vertex_path, fragment_path);
    }
    return compiled;
}

bool kvl_glslproxy::compileProgramFromResourcePath(const wxString& name, const wxString& vertex_path,
                                                   const wxString& fragment_path)
{
    return compileProgramFromFile(name, getResourceFilePath(vertex_path), getResourceFilePath(fragment_path));
}

bool kvl_glslproxy::bindProgram(unsigned char flag)
{
    glUseProgram(flag ? program : 0);
    return true;
}

int32_t kvl_glslproxy::getUniformLocation(const wxString& name)
{
    auto it = uniform_locations.find(name);
    if (it != uniform_locations.end())
        return it->second;
    // Without a program GL has no answer but an error; -1 is what it would mean.
    const int32_t loc = program != 0 ? glGetUniformLocation(program, name.utf8_str().data()) : -1;
    // A -1 given while there is no program is stored as well; it lasts until compileProgram or
    // clearProgram empties the map.
    uniform_locations.emplace(name, loc);
    return loc;
}

void kvl_glslproxy::clearProgram()
{
    uniform_locations.clear();
    compiled = false;
}

// The sources come by value because the stage handles are written into them during the build.
// Compile status is not queried: a stage that does not compile makes the link fail, and the link
// status is what gets checked.
uint32_t kvl_glslproxy::compile_internal(wxString name, glsl_shader_sources sources)
{
    const GLuint prog = glCreateProgram();
    if (prog == 0)
        return 0;
    for (size_t i = 0; i < glsl_shader_sources::stage_count; ++i) {
        sources.shader[i] = 0;
        if (sources.text[i].empty())
            continue;
        const GLuint sh = glCreateShader(glsl_shader_sources::opengl_shader_types[i]);
        sources.shader[i] = sh;
        if (sh == 0)
            continue;
        // GL copies the text during glShaderSource, so the pointer need not live longer. The null
        // length array makes GL read up to the first NUL.
        const char* text = sources.text[i].c_str();
        glShaderSource(sh, 1, &text, nullptr);
        glCompileShader(sh);
        glAttachShader(prog, sh);
    }
    glLinkProgram(prog);

    bool failed = false;
    for (size_t i = 0; i < glsl_shader_sources::stage_count; ++i) {
        const GLuint sh = sources.shader[i];
        if (sh == 0)
            continue;
        // After the first failure the other stages are not examined, only freed.
        if (!failed) {
            // For the name "blur" and stage 1 the label is "blur/Shader type/1".
            const wxString label =
                name + "/Shader type/" + wxString::Format("%lu", static_cast<unsigned long>(i));
            failed = !check_shader_compilation(label, prog, sh);
        }
        // This has to follow the check, which reads the shader's log and source. A shader still
        // attached is only marked for deletion, so the linked program keeps working and GL frees
        // the shader together with it.
        glDeleteShader(sh);
        sources.shader[i] = 0;
    }
    if (failed) {
        glDeleteProgram(prog);
        return 0;
    }
    return prog;
}

// The link status belongs to the program, so it is the same for whichever stage is passed in. On
// failure the shader argument only selects whose log and source go into the report.
bool kvl_glslproxy::check_shader_compilation(const wxString& label, uint32_t program, uint32_t shader)
{
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != 0)
        return true;

    const std::string program_log = program_info_log(program);
    const std::string shader_log = shader_info_log(shader);
    std::string source;
    if (program_log.find("ERROR") != std::string::npos) {
        // The text is read back from GL, so the shader must still exist. The megabyte buffer is
        // allocated only when the log holds "ERROR", the one case in which the report quotes
        // source lines.
        std::vector<char> buf(source_fetch_bytes, '\0');
        GLsizei len = 0;
        glGetShaderSource(shader, GLsizei(buf.size()), &len, buf.data());
        source.assign(buf.data(), size_t(len > 0 ? len : 0));
    }
    const wxString msg =
        kvl_glslproxy_detail::shader_load_error_message(label, program_log, shader_log, source);
    KVL_ERROR(msg.utf8_str().data());
    return false;
}

wxString kvl_glslproxy::get_shadercache_dir()
{
    return kvl_shadercache::folder();
}

void kvl_glslproxy::store_cache_to_tempdir()
{
    const wxString dir = get_shadercache_dir();
    if (!kvl_shadercache::make_folder(dir))
        return;
    // Only keys and texts are handed over, no linked binaries, which is why restoring has to
    // compile again.
    for (const auto& [key, item] : shadercache)
        kvl_shadercache::write_entry(dir, key, item.sources);
}

void kvl_glslproxy::restore_cache_from_tempdir()
{
    for (kvl_shadercache::entry& e : kvl_shadercache::read_folder(get_shadercache_dir())) {
        auto have = shadercache.find(e.key);
        // Already built from these very texts in this run: nothing to compile.
        if (have != shadercache.end() && have->second.sources.same_texts(e.sources))
            continue;
        // Texts that do not link on this driver are reported by compile_internal and left out of
        // the cache, and the loop goes on with the next entry.
        const uint32_t prog = compile_internal("restored from cache", e.sources);
        if (prog == 0)
            continue;
        t_shadercacheitem item;
        item.hash = e.key;
        item.program = prog;
        item.sources = std::move(e.sources);
        shadercache[e.key] = std::move(item);
    }
}

void kvl_glslproxy::on_first_instance()
{
    // Proxies are also made where no GL context is current (tracks and layers
    // of show loading in tests and fuzzing, preload templates): the stored
    // programs are compiled by the first compileProgram that has a context.
    restore_pending = true;
    if (kvl_gl_context_current()) {
        restore_pending = false;
        restore_cache_from_tempdir();
    }
}

void kvl_glslproxy::on_last_instance()
{
    store_cache_to_tempdir();
}

// The proxy is held by reference and must outlive the enabler. Uniform calls act on GL's current
// program, so set them before another enabler opens and closes inside this scope: its end leaves
// no program current.
kvl_glslproxy_enabler::kvl_glslproxy_enabler(kvl_glslproxy& p) : proxy(p)
{
    glUseProgram(proxy.program);
}

kvl_glslproxy_enabler::~kvl_glslproxy_enabler()
{
    glUseProgram(0);
}

kvl_glslproxy_enabler& kvl_glslproxy_enabler::operator<<(uf<float> u)
{
    const int32_t loc = proxy.getUniformLocation(wxString::FromUTF8(u.name));
    if (loc != -1)
        glUniform1f(loc, u.value);
    return *this;
}

kvl_glslproxy_enabler& kvl_glslproxy_enabler::operator<<(uf<long> u)
{
    const int32_t loc = proxy.getUniformLocation(wxString::FromUTF8(u.name));
    // Where long has 64 bits, 4294967301 arrives as 5, while -1 stays -1.
    if (loc != -1)
        glUniform1i(loc, GLint(uint32_t(u.value)));
    return *this;
}

// glUniform1i is also the call GL requires for sampler uniforms, whose value is the texture unit.
kvl_glslproxy_enabler& kvl_glslproxy_enabler::operator<<(uf<int> u)
{
    const int32_t loc = proxy.getUniformLocation(wxString::FromUTF8(u.name));
    if (loc != -1)
        glUniform1i(loc, u.value);
    return *this;
}

kvl_glslproxy_enabler& kvl_glslproxy_enabler::operator<<(uf<wxSize> u)
{
    const int32_t loc = proxy.getUniformLocation(wxString::FromUTF8(u.name));
    // GL accepts this call for an ivec2 uniform and rejects it for a vec2.
    if (loc != -1)
        glUniform2i(loc, u.value.GetWidth(), u.value.GetHeight());
    return *this;
}
