/*
 * Runs GLSL programs through a proxy on a real GL context and checks what is compiled, cached,
 * drawn and reported. A typical case compiles two small texts, draws a full-viewport quad and
 * compares the middle pixel with the colour the fragment text writes. Whether a program came from
 * the cache is told by counting one debug message in the captured log. The in-memory cache is a
 * static map shared by the proxies, so the fixture empties it on start and stop. The cache files
 * are written when the last living proxy ends and read when the first one is made, so the inner
 * blocks around proxies are part of the tests.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glx.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <wx/log.h>

#include "support/kvl_test_log.h"
#include "support/kvl_test_process.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_singleton.h"

// POSIX leaves this declaration to the program. The cross-process test copies the array to build
// the child's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The vertex is passed on without a matrix, so a quad from -1 to 1 fills the viewport whatever the
// matrix stacks hold.
const char* const vertex_plain = "#version 120\nvoid main()\n{\n    gl_Position = gl_Vertex;\n}\n";
const char* const fragment_red =
    "#version 120\nvoid main()\n{\n    gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
const char* const fragment_green =
    "#version 120\nvoid main()\n{\n    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}\n";
// Each value lands in a channel of its own: f in red, i in green, s.x in blue and s.y in alpha.
// Dividing by 255 makes an integer from 0 to 255 come back as the same byte, so i = 7 reads as
// green 7.
const char* const fragment_uniforms = "#version 120\n"
                                      "uniform float f;\n"
                                      "uniform int i;\n"
                                      "uniform ivec2 s;\n"
                                      "void main()\n"
                                      "{\n"
                                      "    gl_FragColor = vec4(f, float(i) / 255.0, float(s.x) / 255.0, "
                                      "float(s.y) / 255.0);\n"
                                      "}\n";
// The undeclared name makes the fragment stage fail while the vertex stage still compiles.
const char* const fragment_broken = "#version 120\nvoid main()\n{\n    gl_FragColor = no_such_thing;\n}\n";
// The tests tell a real compile from a cache hit by counting this message, so the text has to stay
// in step with what the proxy logs.
const char* const no_cache_hit = "kvl_glslproxy::compileProgram: NO cache hit";
const char* const child_switch = "KVL_SHADERCACHE_CHILD";

const kvl_test::rgba red{255, 0, 0, 255};
const kvl_test::rgba green{0, 255, 0, 255};

// Slot 0 takes the vertex text and slot 1 the fragment text. A null argument becomes an empty
// text, and the other slots keep their defaults.
glsl_shader_sources sources_of(const char* vertex, const char* fragment)
{
    glsl_shader_sources s;
    s.text[0] = vertex ? vertex : "";
    s.text[1] = fragment ? fragment : "";
    return s;
}

// Reads the whole file unchanged, zero bytes and line ends included. A file that can't be opened
// gives an empty string, so a missing file shows up as a failed comparison.
std::string file_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's whole content. The folder has to exist already: the stream doesn't throw
// when the open fails, it just writes nothing.
void write_bytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// HOME is read on each call, so the path follows the value in force at that moment. It must be
// set, since a path can't be built from a null pointer.
fs::path cache_dir()
{
    return fs::path(std::getenv("HOME")) / ".korvalith" / "kvl_shadercache";
}

// The file name is the key in decimal: key 4010 gives "4010.kvl_shadercache".
fs::path cache_file(uint32_t key)
{
    return cache_dir() / (std::to_string(key) + ".kvl_shadercache");
}

// A GL context, our own log target at debug level and an empty in-memory cache
// (programs of an earlier test's context mean nothing in this one).
class gl_fixture_base {
public:
    // Covers tests that never reach their own stop(), such as a plain TEST left early by a failed
    // ASSERT. After a TearDown it runs a second time, which does no harm because the optionals and
    // the map are then already empty.
    ~gl_fixture_base() { stop(); }

    // Returns false without a display or a working context; what was built until then stays until
    // stop(). The log capture is opened last, so messages from setting up the context don't enter
    // the counts.
    bool start()
    {
        if (!kvl_test::have_gui())
            return false;
        conf.emplace();
        gl.emplace(64, 64);
        if (!gl->ok())
            return false;
        kvl_glslproxy::shadercache.clear();
        logging.emplace(target, wxLOG_Max);
        return true;
    }
    // Takes things down in the reverse order of start(). The cached programs belong to the
    // context, so the map is emptied while the context still exists.
    void stop()
    {
        logging.reset();
        kvl_glslproxy::shadercache.clear();
        gl.reset();
        conf.reset();
    }

    // Draws the whole viewport with the proxy's program and reads the middle.
    kvl_test::rgba draw_with(kvl_glslproxy& p, const std::function<void(kvl_glslproxy_enabler&)>& set = {})
    {
        glViewport(0, 0, 64, 64);
        // With depth test and blending off, the fragment's colour reaches the buffer unchanged,
        // alpha included.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // All zeros, alpha too, matches none of the colours the tests expect, so a quad that
        // wasn't drawn can't pass for a good result.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        {
            // The program is current only inside this block. The uniforms are set before glBegin
            // because GL refuses glUniform calls between glBegin and glEnd.
            kvl_glslproxy_enabler en(p);
            if (set)
                set(en);
            glBegin(GL_QUADS);
            glVertex2f(-1, -1);
            glVertex2f(1, -1);
            glVertex2f(1, 1);
            glVertex2f(-1, 1);
            glEnd();
        }
        glFinish();
        return kvl_test::read_pixel(32, 32);
    }

    // Starts at -1 so that a failed query can't be mistaken for 0, which means no program is
    // bound.
    GLint current_program()
    {
        GLint p = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &p);
        return p;
    }

    // Members are destroyed from the bottom up, so the log scope goes before the target it was
    // given, and the context before the config.
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    std::optional<kvl_test::gl_context> gl;
    kvl_test::log_capture target;
    std::optional<kvl_test::log_capture::scope> logging;
};

class GlslProxyTest : public ::testing::Test, public gl_fixture_base {
protected:
    void SetUp() override
    {
        if (!start())
            KVL_SKIP_OR_FAIL("needs a display with GL");
    }
    void TearDown() override { stop(); }

    // Made before SetUp and destroyed after TearDown, so it surrounds the whole life of the
    // proxies in a test body.
    kvl_test::temp_home home;
};

} // namespace

TEST_F(GlslProxyTest, IdenticalTextsShareOneProgramAndCompileOnce)
{
    const glsl_shader_sources s = sources_of(vertex_plain, fragment_red);
    kvl_glslproxy a, b;
    EXPECT_FALSE(a.compiled);
    EXPECT_EQ(a.program, 0u);
    ASSERT_TRUE(a.compileProgram("first", s));
    EXPECT_EQ(target.count(wxLOG_Debug, no_cache_hit), 1u);
    // The label differs but the texts are the same. The count staying at 1 shows that the label
    // plays no part in the lookup.
    ASSERT_TRUE(b.compileProgram("second", s));
    EXPECT_EQ(target.count(wxLOG_Debug, no_cache_hit), 1u);
    EXPECT_NE(a.program, 0u);
    EXPECT_EQ(a.program, b.program);
    // This must be an ASSERT: the next line dereferences begin(), which isn't allowed on an empty
    // map.
    ASSERT_EQ(kvl_glslproxy::shadercache.size(), 1u);
    const auto& item = kvl_glslproxy::shadercache.begin()->second;
    EXPECT_EQ(item.hash, kvl_glslproxy::hash_shaders(s));
    EXPECT_EQ(item.program, a.program);
    EXPECT_TRUE(item.sources.same_texts(s));
    // Draws with b, which compiled nothing itself, to show that the shared program works through
    // it.
    EXPECT_EQ(draw_with(b), red);
}

TEST_F(GlslProxyTest, UniformsReachTheProgramByName)
{
    kvl_glslproxy p;
    ASSERT_TRUE(p.compileProgram("uniforms", sources_of(vertex_plain, fragment_uniforms)));
    EXPECT_EQ(draw_with(p,
                        [](kvl_glslproxy_enabler& en) {
                            // i = 7 becomes 7/255 in green and reads back as 7; the size (20, 30)
                            // fills blue and alpha the same way.
                            en << uf<float>{"f", 1.0f} << uf<int>{"i", 7} << uf<wxSize>{"s", wxSize(20, 30)};
                        }),
              (kvl_test::rgba{255, 7, 20, 30}));
    // A long arrives as its low 32 bits.
    EXPECT_EQ(
        draw_with(
            p,
            [](kvl_glslproxy_enabler& en) {
                // With a 64-bit long the value is 4294967305; its low 32 bits are 9, which is the
                // green expected below.
                en << uf<float>{"f", 0.0f} << uf<long>{"i", (1L << 32) + 9} << uf<wxSize>{"s", wxSize(1, 2)};
            }),
        (kvl_test::rgba{0, 9, 1, 2}));
    // Empties GL's error queue, so the check after the next draw speaks for that draw alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    // A uniform the program lacks: nothing happens, nothing is reported.
    draw_with(p, [](kvl_glslproxy_enabler& en) { en << uf<float>{"missing", 2.0f} << uf<int>{"gone", 1}; });
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // GL answers -1 for a name it doesn't know and ignores uniform calls on location -1. The -1 is
    // stored like a real location.
    EXPECT_EQ(p.uniform_locations.at("missing"), -1);
    EXPECT_EQ(p.getUniformLocation("missing"), -1);
    EXPECT_TRUE(target.errors().empty());
    // Asked once per name.
    EXPECT_EQ(p.uniform_locations.size(), 5u);

    // A new compile forgets the locations; clearing keeps the program.
    const uint32_t program = p.program;
    p.clearProgram();
    EXPECT_FALSE(p.compiled);
    EXPECT_TRUE(p.uniform_locations.empty());
    EXPECT_EQ(p.program, program);
}

TEST_F(GlslProxyTest, ABrokenStageGivesTheLoadErrorReport)
{
    const glsl_shader_sources s = sources_of(vertex_plain, fragment_broken);

    // What GL itself says about these texts, to build the expected report.
    std::string program_log, vertex_log;
    {
        // Builds the same two texts with plain GL calls. The wording of the logs depends on the
        // driver, so the expected report can't be a fixed string.
        GLuint prog = glCreateProgram();
        GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
        const char* v = vertex_plain;
        const char* f = fragment_broken;
        glShaderSource(vs, 1, &v, nullptr);
        glShaderSource(fs, 1, &f, nullptr);
        glCompileShader(vs);
        glCompileShader(fs);
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        glLinkProgram(prog);
        char buf[1024] = {};
        // The buffer is zeroed and one byte is held back, so the text is terminated even if GL
        // writes nothing.
        glGetProgramInfoLog(prog, sizeof buf - 1, nullptr, buf);
        program_log = buf;
        char vbuf[1024] = {};
        glGetShaderInfoLog(vs, sizeof vbuf - 1, nullptr, vbuf);
        vertex_log = vbuf;
        glDeleteShader(vs);
        glDeleteShader(fs);
        glDeleteProgram(prog);
    }
    const wxString expected =
        wxString::FromUTF8("Shader Load Error:\n\n" + program_log + "\n----\n" + vertex_log +
                           "\n\nin shader\nbroken/Shader type/0.fxpack\n\n"
                           "---------------------\n\n");

    kvl_glslproxy p;
    EXPECT_FALSE(p.compileProgram("broken", s));
    EXPECT_FALSE(p.compiled);
    EXPECT_EQ(p.program, 0u);
    EXPECT_TRUE(kvl_glslproxy::shadercache.empty());
    std::vector<wxString> errors = target.errors();
    ASSERT_EQ(errors.size(), 1u);
    // When the program log holds "ERROR", source lines may follow the report, so only its
    // beginning can be compared.
    if (program_log.find("ERROR") == std::string::npos)
        EXPECT_EQ(errors[0], expected);
    else
        EXPECT_TRUE(errors[0].StartsWith(expected));

    // Nothing was cached, so the next attempt builds and reports again.
    EXPECT_FALSE(p.compileProgram("broken", s));
    EXPECT_EQ(target.errors().size(), 2u);
    EXPECT_EQ(target.count(wxLOG_Debug, no_cache_hit), 2u);
    // A failed proxy binds no program.
    p.bindProgram(1);
    EXPECT_EQ(current_program(), 0);
}

// Calls the message builder directly with made-up logs, so no GL context is needed.
TEST(GlslProxyErrorText, ProgramLogLinesNameSourceLines)
{
    const std::string source = "line one\nline two\nline three\n\nline five";
    // LOG is a placeholder that each row replaces with its own log text. SHADER stays as it is,
    // because the same word is passed as the shader log.
    const wxString head =
        "Shader Load Error:\n\nLOG\n----\nSHADER\n\nin shader\nlbl.fxpack\n\n---------------------\n\n";
    struct row {
        const char* log;
        const char* appended;
    };
    const std::vector<row> rows = {
        {"ERROR: 0:3: 'x' : undeclared identifier", "(3)\t\tline three\n"},
        {"ERROR: 0:5: a\nERROR: 0:2: b\n\nERROR: 0:5: again", "(2)\t\tline two\n(5)\t\tline five\n"},
        {"ERROR: 0:4: empty line", "(4)\t\t\n"},
        {"ERROR: 0:12(5): column in the field", ""},
        {"ERROR: 0:99: beyond the source", ""},
        {"ERROR:0", ""},
        {"error: 0:3: lower case names nothing", ""},
        {"WARNING: 0:3: no error word", ""},
    };
    for (const row& r : rows) {
        wxString log_head = head;
        log_head.Replace("LOG", r.log);
        EXPECT_EQ(kvl_glslproxy_detail::shader_load_error_message("lbl", r.log, "SHADER", source),
                  log_head + r.appended)
            << r.log;
    }
}

TEST_F(GlslProxyTest, FiveEmptyTextsMakeTheEmptyProgram)
{
    {
        // The block ends the only proxy, which makes it write the cache file that is read below.
        kvl_glslproxy p;
        // Pins the hash to a fixed number. The key is also the file name, so a changed hash would
        // no longer find files stored under the old keys.
        EXPECT_EQ(kvl_glslproxy::hash_shaders(glsl_shader_sources()), 4010u);
        EXPECT_TRUE(p.compileProgram("empty", glsl_shader_sources()));
        EXPECT_NE(p.program, 0u);
        EXPECT_EQ(kvl_glslproxy::shadercache.count(4010u), 1u);
    }
    // The length 28 is passed explicitly because the text holds zero bytes; without it the string
    // would stop at the first one.
    const std::string expect("\xaa\x0f\0\0\xaa\x0f\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 28);
    EXPECT_EQ(file_bytes(cache_file(4010)), expect);
}

TEST_F(GlslProxyTest, TheLastProxyWritesTheCacheAndTheFirstReadsIt)
{
    const glsl_shader_sources s = sources_of(vertex_plain, fragment_red);
    const uint32_t key = kvl_glslproxy::hash_shaders(s);
    {
        kvl_glslproxy p;
        ASSERT_TRUE(p.compileProgram("red", s));
        // No file exists while the proxy lives, though the compile has succeeded; it appears once
        // the block has ended.
        EXPECT_FALSE(fs::exists(cache_file(key)));
    }
    ASSERT_TRUE(fs::exists(cache_file(key)));
    struct stat st {};
    ASSERT_EQ(::stat(cache_file(key).c_str(), &st), 0);
    // Masking with 0777 drops the file type bits and leaves the permissions: owner only, for the
    // file here and for the folder below.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(cache_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Empties the map so that whatever the new proxy finds can only have come from disk.
    kvl_glslproxy::shadercache.clear();
    kvl_glslproxy p;
    // Nothing has been compiled through p yet, so the entry was put there by making the proxy.
    ASSERT_EQ(kvl_glslproxy::shadercache.count(key), 1u);
    EXPECT_TRUE(kvl_glslproxy::shadercache.at(key).sources.same_texts(s));
    EXPECT_EQ(kvl_glslproxy::shadercache.at(key).sources.mask[1], "*.kvf");
    ASSERT_TRUE(p.compileProgram("red again", s));
    // The 1 is from the first block. Building the stored program again doesn't log the message,
    // and the compile just above found it ready.
    EXPECT_EQ(target.count(wxLOG_Debug, no_cache_hit), 1u);
    EXPECT_EQ(draw_with(p), red);

    // A second proxy while one lives reads nothing: the program stays the same.
    const uint32_t program = p.program;
    kvl_glslproxy q;
    EXPECT_EQ(kvl_glslproxy::shadercache.at(key).program, program);
}

// Shows are loaded and fuzzed without a current context: the first proxy made
// there must not compile the stored programs; the first compile with a context
// does, and takes its program from them.
TEST_F(GlslProxyTest, AFirstProxyWithoutContextLeavesTheStoredProgramsForLater)
{
    const glsl_shader_sources s = sources_of(vertex_plain, fragment_red);
    const uint32_t key = kvl_glslproxy::hash_shaders(s);
    {
        kvl_glslproxy p;
        ASSERT_TRUE(p.compileProgram("red", s));
    }
    ASSERT_TRUE(fs::exists(cache_file(key)));
    kvl_glslproxy::shadercache.clear();

    Display* dpy = glXGetCurrentDisplay();
    ASSERT_NE(dpy, nullptr);
    // Releases the context from this thread without destroying it, so the programs' context can be
    // made current again later.
    ASSERT_TRUE(glXMakeCurrent(dpy, None, nullptr));
    ASSERT_FALSE(kvl_gl_context_current());
    // The earlier proxy has ended, so this is a first proxy again and would normally read the
    // files.
    kvl_glslproxy p;
    EXPECT_TRUE(kvl_glslproxy::shadercache.empty());

    gl->make_current();
    ASSERT_TRUE(kvl_gl_context_current());
    // Taken as a baseline: only messages logged by the next compile count.
    const size_t compiled_before = target.count(wxLOG_Debug, no_cache_hit);
    ASSERT_TRUE(p.compileProgram("red after the context", s));
    EXPECT_EQ(target.count(wxLOG_Debug, no_cache_hit), compiled_before);
    ASSERT_EQ(kvl_glslproxy::shadercache.count(key), 1u);
    EXPECT_EQ(p.program, kvl_glslproxy::shadercache.at(key).program);
    EXPECT_EQ(draw_with(p), red);
}

TEST_F(GlslProxyTest, AFileThatLiesAboutItsKeyIsNotUsed)
{
    const glsl_shader_sources want = sources_of(vertex_plain, fragment_red);
    const glsl_shader_sources planted = sources_of(vertex_plain, fragment_green);
    const uint32_t key = kvl_glslproxy::hash_shaders(want);
    fs::create_directories(cache_dir());
    // The file name and the stored key both belong to the red texts, but the content is green. A
    // loader that went by the key alone would make the proxy draw green.
    write_bytes(cache_file(key), kvl_shadercache::encode(key, planted));

    kvl_glslproxy p;
    EXPECT_TRUE(kvl_glslproxy::shadercache.empty());
    ASSERT_TRUE(p.compileProgram("red", want));
    EXPECT_EQ(target.count(wxLOG_Debug, no_cache_hit), 1u);
    EXPECT_EQ(draw_with(p), red);
}

TEST_F(GlslProxyTest, UnusableCacheFilesAreSkippedAndKept)
{
    const glsl_shader_sources broken = sources_of(vertex_plain, fragment_broken);
    const uint32_t broken_key = kvl_glslproxy::hash_shaders(broken);
    fs::create_directories(cache_dir());
    // This file is well formed, but its fragment text can't compile. The second file below holds
    // good texts and has its first byte changed.
    write_bytes(cache_file(broken_key), kvl_shadercache::encode(broken_key, broken));
    const glsl_shader_sources good = sources_of(vertex_plain, fragment_green);
    const uint32_t good_key = kvl_glslproxy::hash_shaders(good);
    std::string other_format = kvl_shadercache::encode(good_key, good);
    other_format[0] = 1;
    write_bytes(cache_file(good_key), other_format);

    {
        kvl_glslproxy p;
        EXPECT_TRUE(kvl_glslproxy::shadercache.empty());
        const std::vector<wxString> errors = target.errors();
        // Just one error: the broken texts are reported, while the file with the changed byte is
        // passed over without a report.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].Contains("\n\nin shader\nrestored from cache/Shader type/0.fxpack"))
            << errors[0];
    }
    // Checked after the proxy has ended, since that is when the cache is written: neither file was
    // replaced or removed.
    EXPECT_EQ(file_bytes(cache_file(good_key)), other_format);
    EXPECT_TRUE(fs::exists(cache_file(broken_key)));
}

// Texts whose key is already held by other texts get a program of their own.
TEST_F(GlslProxyTest, AKeyHeldByOtherTextsIsNotShared)
{
    const glsl_shader_sources a = sources_of(vertex_plain, fragment_red);
    const glsl_shader_sources b = sources_of(vertex_plain, fragment_green);
    const uint32_t key_a = kvl_glslproxy::hash_shaders(a);
    kvl_glslproxy pb;
    ASSERT_TRUE(pb.compileProgram("green", b));
    // Files the green entry under the red texts' key. That stages a hash collision without having
    // to find two texts that really collide.
    kvl_glslproxy::t_shadercacheitem fake = kvl_glslproxy::shadercache.begin()->second;
    fake.hash = key_a;
    kvl_glslproxy::shadercache[key_a] = fake;

    // Kept outside the block so the program can still be asked about after its proxy is gone.
    uint32_t own = 0;
    {
        kvl_glslproxy pa;
        ASSERT_TRUE(pa.compileProgram("red", a));
        own = pa.program;
        EXPECT_NE(own, pb.program);
        EXPECT_EQ(draw_with(pa), red);
        // The entry under the contested key still belongs to the green texts; the red program
        // didn't take it over.
        EXPECT_EQ(kvl_glslproxy::shadercache.at(key_a).program, pb.program);
    }
    // No cache entry refers to this program, so it goes with its proxy. The cached one lives on
    // and can still draw.
    EXPECT_FALSE(glIsProgram(own));
    EXPECT_TRUE(glIsProgram(pb.program));
    EXPECT_EQ(draw_with(pb), green);
}

TEST_F(GlslProxyTest, EnablersAndBindingLeaveNoProgramCurrent)
{
    kvl_glslproxy a, b;
    ASSERT_TRUE(a.compileProgram("red", sources_of(vertex_plain, fragment_red)));
    ASSERT_TRUE(b.compileProgram("green", sources_of(vertex_plain, fragment_green)));
    {
        kvl_glslproxy_enabler outer(a);
        EXPECT_EQ(current_program(), GLint(a.program));
        {
            kvl_glslproxy_enabler inner(b);
            EXPECT_EQ(current_program(), GLint(b.program));
        }
        // The end of the inner scope binds 0 and doesn't bring back the outer program, so drawing
        // after a nested enabler wouldn't use the outer one.
        EXPECT_EQ(current_program(), 0);
    }
    EXPECT_TRUE(a.bindProgram(1));
    EXPECT_EQ(current_program(), GLint(a.program));
    EXPECT_TRUE(a.bindProgram(0));
    EXPECT_EQ(current_program(), 0);
}

TEST_F(GlslProxyTest, ShaderFilesAreReadAsLinesInTheirEncoding)
{
    kvl_test::temp_dir dir;
    const fs::path vert = dir.path() / "a.vert", frag = dir.path() / "a.frag";
    // CR LF line ends and a Latin-1 byte; a UTF-8 byte-order mark and CR line ends.
    write_bytes(vert, "#version 120\r\n// caf\xe9\r\nvoid main()\r\n{\r\n    gl_Position = gl_Vertex;\r\n}");
    write_bytes(frag,
                "\xef\xbb\xbf#version 120\r// \xc3\xbc\rvoid main() { gl_FragColor = vec4(0, 1, 0, 1); }\r");

    kvl_glslproxy p;
    ASSERT_TRUE(p.compileProgramFromFile("files", wxString::FromUTF8(vert.string()),
                                         wxString::FromUTF8(frag.string())));
    // The Latin-1 byte e9 has become the UTF-8 pair c3 a9, the byte-order mark is gone, CR LF and
    // CR are both LF, and the vertex text has gained the final line end its file lacks.
    glsl_shader_sources expect;
    expect.text[0] = "#version 120\n// caf\xc3\xa9\nvoid main()\n{\n    gl_Position = gl_Vertex;\n}\n";
    expect.text[1] = "#version 120\n// \xc3\xbc\nvoid main() { gl_FragColor = vec4(0, 1, 0, 1); }\n";
    // The key is computed from the expected texts, so an entry under it already means the files
    // were converted as expected.
    ASSERT_EQ(kvl_glslproxy::shadercache.count(kvl_glslproxy::hash_shaders(expect)), 1u);
    EXPECT_TRUE(kvl_glslproxy::shadercache.at(p.hash_shaders(expect)).sources.same_texts(expect));
    EXPECT_EQ(draw_with(p), green);

    // A file that is not there leaves its stage empty: a fragment-only program.
    kvl_glslproxy q;
    ASSERT_TRUE(q.compileProgramFromFile("no vertex", wxString::FromUTF8((dir.path() / "none").string()),
                                         wxString::FromUTF8(frag.string())));
    glsl_shader_sources only_fragment;
    only_fragment.text[1] = expect.text[1];
    EXPECT_EQ(kvl_glslproxy::shadercache.count(kvl_glslproxy::hash_shaders(only_fragment)), 1u);
    EXPECT_TRUE(target.errors().empty());
}

// The second half of the cross-process test: run by the first half as a child
// process sharing its home folder; skipped when run on its own.
TEST(ShaderCacheProcess, ChildReusesTheCache)
{
    if (!std::getenv(child_switch))
        GTEST_SKIP() << "run by ShaderCacheProcess.SecondProcessCompilesNothingAgain";
    // Uses the base directly because GlslProxyTest would make a home folder of its own, and this
    // process has to read the one named by the inherited HOME.
    gl_fixture_base f;
    ASSERT_TRUE(f.start());
    {
        kvl_glslproxy p;
        const glsl_shader_sources s = sources_of(vertex_plain, fragment_uniforms);
        // Present before any compile in this process, so it was read from the parent's file.
        ASSERT_EQ(kvl_glslproxy::shadercache.count(kvl_glslproxy::hash_shaders(s)), 1u);
        ASSERT_TRUE(p.compileProgram("uniforms", s));
        EXPECT_EQ(f.target.count(wxLOG_Debug, no_cache_hit), 0u);
        EXPECT_EQ(
            f.draw_with(p,
                        [](kvl_glslproxy_enabler& en) {
                            en << uf<float>{"f", 0.0f} << uf<int>{"i", 3} << uf<wxSize>{"s", wxSize(4, 5)};
                        }),
            (kvl_test::rgba{0, 3, 4, 5}));
    }
    // Comes after the block, so the proxy ends while its context still exists.
    f.stop();
}

TEST(ShaderCacheProcess, SecondProcessCompilesNothingAgain)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    // Has to outlive the child, which reads the cache from this folder and writes its output
    // there.
    kvl_test::temp_home home;
    {
        gl_fixture_base f;
        ASSERT_TRUE(f.start());
        {
            // This block ends the proxy and so writes the cache file before the child is started.
            kvl_glslproxy p;
            ASSERT_TRUE(p.compileProgram("uniforms", sources_of(vertex_plain, fragment_uniforms)));
        }
        f.stop();
    }

    const fs::path out = home.path() / "child.txt";
    // The strings are collected completely before pointers into them are taken. A later push_back
    // could move them and leave dangling pointers in envp.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(child_switch) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    // posix_spawn finds the end of the environment by this null pointer.
    envp.push_back(nullptr);
    // On Linux this link names the running binary, so the child is the same test program whatever
    // folder it was started from.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ShaderCacheProcess.ChildReusesTheCache";
    char* argv[] = {exe.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in the order they were added. Standard output must already point to the file
    // here, or standard error would be joined to the parent's output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawn returns an error number directly, so 0 is the only success.
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string log = file_bytes(out);
    // WEXITSTATUS means something only after WIFEXITED has said yes; a child ended by a signal has
    // no exit status.
    const bool exited_clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exited_clean)
        kvl_test::pass_on_tracer_crash(out);
    EXPECT_TRUE(exited_clean) << log;
    // A clean exit isn't enough, because a skipped test also ends with status 0. The OK line
    // proves that the child's test really ran.
    EXPECT_NE(log.find("[       OK ] ShaderCacheProcess.ChildReusesTheCache"), std::string::npos) << log;
}
