#pragma once
// Shared helpers of the test programs: a fresh home folder, the toolkit's event
// pump, a real GL context on the test display, a loopback UDP peer and the one
// way a test skips for want of a piece of its environment. Main thread of the
// test program; see README.md here for the rules these helpers carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxFrame;
class wxGLCanvas;
class wxGLContext;

namespace kvl_test {

// Points HOME at a new private folder for the object's lifetime, so per-user
// files of the code under test land there; the folder is removed afterwards.
class temp_home {
public:
    temp_home();
    ~temp_home();
    temp_home(const temp_home&) = delete;
    temp_home& operator=(const temp_home&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_oldhome;
};

// A private temporary folder, removed with the object.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Makes `dir` the process's working directory while it lives and puts the
// previous one back (files the code under test opens by relative name).
class working_directory {
public:
    explicit working_directory(const std::filesystem::path& dir);
    ~working_directory();
    working_directory(const working_directory&) = delete;
    working_directory& operator=(const working_directory&) = delete;
    bool ok() const { return m_ok; }

private:
    std::filesystem::path m_previous;
    bool m_ok = false;
};

// True when the test command asks for every test to run (KVL_TEST_REQUIRE_ALL=1,
// which scripts/test sets): a piece of the environment that is missing there is
// a fault of the machine, not a reason to pass quietly.
bool require_all();

// The one way a test steps aside when its environment lacks something (a
// display, a GL context, a locale, a tool): a skip normally, a fatal failure
// naming what is missing under require_all(). Like GTEST_SKIP it returns from
// the calling void function, and from SetUp() it keeps the test body from running.
#define KVL_SKIP_OR_FAIL(reason)                                                                             \
    do {                                                                                                     \
        if (::kvl_test::require_all())                                                                       \
            GTEST_FAIL() << "missing from the test environment: " << (reason)                                \
                         << " (the test command runs every test)";                                           \
        GTEST_SKIP() << (reason);                                                                            \
    } while (false)

// True when the test main started the toolkit as a GUI application.
bool have_gui();

// Starts the toolkit as a GUI application once, for programs whose main() is
// not ours (benchmarks); true when a GUI toolkit runs.
bool start_gui_toolkit();

// Dispatches pending toolkit events for about the given time.
void pump_events(std::chrono::milliseconds duration = std::chrono::milliseconds(0));

// A real OpenGL compatibility context on a wx canvas of the test display,
// current from construction on. The frame is not shown to the operator's eye
// on the virtual screen, but it is realised so that GL can draw into it.
class gl_context {
public:
    explicit gl_context(int width = 256, int height = 256);
    ~gl_context();
    gl_context(const gl_context&) = delete;
    gl_context& operator=(const gl_context&) = delete;

    bool ok() const { return m_ok; }
    void make_current();
    int width() const { return m_width; }
    int height() const { return m_height; }
    wxGLCanvas* canvas() const { return m_canvas; }
    wxGLContext* context() const { return m_context; }

private:
    wxFrame* m_frame = nullptr;
    wxGLCanvas* m_canvas = nullptr;
    wxGLContext* m_context = nullptr;
    int m_width, m_height;
    bool m_ok = false;
};

// In a fixture's SetUp: a GL context of w x h into the std::unique_ptr `gl`;
// without a display the test skips (fails under the test command).
#define KVL_GL_CONTEXT_OR_SKIP(gl, w, h)                                                                     \
    do {                                                                                                     \
        if (!::kvl_test::have_gui())                                                                         \
            KVL_SKIP_OR_FAIL("needs a display with GL");                                                     \
        (gl) = std::make_unique<::kvl_test::gl_context>((w), (h));                                           \
        ASSERT_TRUE((gl)->ok());                                                                             \
    } while (false)

// For a context just made current, as the render passes expect it: the
// programs and the remembered GL state of an earlier context forgotten, the
// window framebuffer bound, vertex arrays on.
void reset_gl_state_for_passes();

// Sets the frame clock (fractional and whole milliseconds) to ms.
void set_frame_clock(double ms);

// RGBA bytes of a rectangle of the current read framebuffer, rows bottom-up.
std::vector<uint8_t> read_pixels(int x, int y, int w, int h);

// One RGBA pixel of the current read framebuffer.
struct rgba {
    uint8_t r, g, b, a;
    bool operator==(const rgba&) const = default;
};
rgba read_pixel(int x, int y);

// Writes w x h RGBA bytes (rows bottom-up, as read_pixels gives them) as an
// opaque PNG file; false when it cannot be written.
bool write_png(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h);

// A new w x h texture of one opaque colour (components 0..1), nearest filtering;
// the caller deletes it.
unsigned solid_texture(int w, int h, const float rgb[3]);
// A new w x h texture of the given RGBA bytes (rows bottom-up), nearest
// filtering; the caller deletes it.
unsigned rgba_texture(int w, int h, const std::vector<uint8_t>& rgba);
// Replaces level 0 of an existing w x h texture with the given RGBA bytes.
void upload_rgba(unsigned texture, int w, int h, const std::vector<uint8_t>& rgba);
// The RGBA bytes of level 0 of a w x h texture, rows bottom-up, read through a
// framebuffer of its own; the framebuffer bound before is bound again.
std::vector<uint8_t> read_texture(unsigned texture, int w, int h);
// One pixel of level 0 of a texture, read the same way.
rgba texture_pixel(unsigned texture, int x, int y);

// A UDP socket bound to 127.0.0.1, for talking to the code under test.
class udp_peer {
public:
    explicit udp_peer(uint16_t port = 0);
    ~udp_peer();
    udp_peer(const udp_peer&) = delete;
    udp_peer& operator=(const udp_peer&) = delete;

    uint16_t port() const { return m_port; }
    // Waits for one datagram; nothing when none came in time.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout);
    bool send_to(uint16_t port, const void* data, size_t size);

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// The datagrams the kernel dropped for the IPv4 UDP sockets bound to the port
// (their receive buffers were full), from /proc/net/udp of this network
// namespace; nothing when no such socket is open.
std::optional<uint64_t> udp_drops(uint16_t port);

// Polls `done` every couple of milliseconds, without dispatching events, until
// it holds (true) or `limit` passes (false). For work of other threads.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The bytes of a file; empty when it cannot be read.
std::string file_bytes(const std::filesystem::path& p);

// How often `what` stands in `text`, counted without overlaps.
size_t occurrences(const std::string& text, const std::string& what);

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> folder_names(const std::filesystem::path& dir);

// Path of the built program and of its resource folder (the program's folder).
std::filesystem::path program_path();

} // namespace kvl_test
