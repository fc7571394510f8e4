/*
 * Builds the surroundings tests borrow and gives them back: process settings, private folders, a
 * wx application, a GL context and loopback sockets. Classes take a resource in the constructor
 * and return it in the destructor; gl_context needs the toolkit started first, and have_gui()
 * guards both it and pump_events(). The texture helpers act on whichever context is current:
 * solid_texture() fills bytes for rgba_texture(), while read_texture() and texture_pixel() go
 * through read_texture_rect() to read_pixels(). Failure to make a folder or socket throws; most
 * other helpers answer with a flag or an empty result.
 */
#include "kvl_test_support.h"

#include <GL/glew.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace kvl_test {

namespace {
fs::path make_private_dir(const char* stem)
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return fs::path(buf.data());
}
} // namespace

temp_home::temp_home() : m_path(make_private_dir("kvl-home"))
{
    // An unset HOME leaves m_oldhome empty, which the destructor tells apart from a HOME set to
    // "": the first is unset again, the second restored.
    if (const char* h = std::getenv("HOME"))
        m_oldhome = h;
    // The environment belongs to the whole process, so overlapping objects must end in reverse
    // order; otherwise the last one restores a folder that is already removed.
    setenv("HOME", m_path.c_str(), 1);
}

temp_home::~temp_home()
{
    if (m_oldhome)
        setenv("HOME", m_oldhome->c_str(), 1);
    else
        unsetenv("HOME");
    // The error_code overload reports failure in ec instead of throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

temp_dir::temp_dir() : m_path(make_private_dir("kvl-tmp")) {}

temp_dir::~temp_dir()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

working_directory::working_directory(const fs::path& dir)
{
    // If the current folder cannot be read there is nothing to return to, so the change is not
    // attempted and m_ok stays false.
    std::error_code ec;
    m_previous = fs::current_path(ec);
    if (ec)
        return;
    fs::current_path(dir, ec);
    m_ok = !ec;
}

working_directory::~working_directory()
{
    std::error_code ec;
    if (m_ok)
        fs::current_path(m_previous, ec);
}

bool require_all()
{
    const char* v = std::getenv("KVL_TEST_REQUIRE_ALL");
    return v && std::string(v) == "1";
}

bool have_gui()
{
    return wxTheApp && wxTheApp->IsGUI();
}

bool start_gui_toolkit()
{
    // An application that exists already is kept, so repeated calls only report its kind.
    if (wxTheApp)
        return wxTheApp->IsGUI();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    // Static storage keeps the arguments valid after this function returns, as the toolkit may go
    // on referring to them.
    static int argc = 1;
    static char arg0[] = "kvl_bench";
    static char* argv[] = {arg0, nullptr};
    wxApp::SetInstance(new wxApp());
    return wxEntryStart(argc, argv) && wxTheApp->IsGUI();
}

void pump_events(std::chrono::milliseconds duration)
{
    if (!have_gui())
        return;
    auto end = std::chrono::steady_clock::now() + duration;
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> own;
    std::unique_ptr<wxEventLoopActivator> activate;
    // Outside a running loop a temporary one is made active. The activator is declared after the
    // loop's owner, so it is destroyed first, while the loop still exists.
    if (!active) {
        own.reset(wxTheApp->GetTraits()->CreateEventLoop());
        activate = std::make_unique<wxEventLoopActivator>(own.get());
        active = own.get();
    }
    // The body runs before the clock is checked, so a duration of zero still makes one full pass.
    do {
        while (active->Pending())
            active->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        if (std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// Each early return leaves m_ok false and the pointers not yet reached null, which the destructor
// and make_current() accept.
gl_context::gl_context(int width, int height) : m_width(width), m_height(height)
{
    if (!have_gui())
        return;
    m_frame = new wxFrame(nullptr, wxID_ANY, "kvl test GL", wxPoint(0, 0), wxSize(width, height));
    wxGLAttributes attrs;
    attrs.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 8).DoubleBuffer().Depth(24).EndList();
    m_canvas = new wxGLCanvas(m_frame, attrs, wxID_ANY, wxPoint(0, 0), wxSize(width, height));
    // The size given to the frame includes its decorations; this makes the inner area width x
    // height.
    m_frame->SetClientSize(width, height);
    // Realise the native windows without mapping them, so GL has a drawable.
    gtk_widget_realize(static_cast<GtkWidget*>(m_frame->GetHandle()));
    gtk_widget_realize(static_cast<GtkWidget*>(m_canvas->GetHandle()));
    pump_events();
    // A legacy context: Mesa answers it with its full compatibility profile.
    m_context = new wxGLContext(m_canvas);
    if (!m_context->IsOK())
        return;
    // glewInit looks up entry points through the current context, so this has to come before it.
    if (!m_context->SetCurrent(*m_canvas))
        return;
    glewExperimental = GL_TRUE;
    GLenum err = glewInit();
    // GLEW 2.2 reports "no GLX display" on some set-ups though GL works; check GL itself.
    m_ok = (err == GLEW_OK || glGetString(GL_VERSION) != nullptr);
    // Errors left over from the set-up are drained here, so that a test's first glGetError speaks
    // of its own calls.
    while (glGetError() != GL_NO_ERROR) {
    }
}

gl_context::~gl_context()
{
    // The context goes first, while its canvas still exists. The canvas is a child of the frame
    // and is deleted with it.
    delete m_context;
    if (m_frame) {
        m_frame->Destroy();
        // Destroy() only schedules the deletion of a frame; pumping lets the toolkit carry it out
        // now.
        pump_events();
    }
}

void gl_context::make_current()
{
    if (m_context && m_canvas)
        m_context->SetCurrent(*m_canvas);
}

void set_frame_clock(double ms)
{
    kvl_frameclock::millis_double = ms;
    // The cast drops the fraction: 16.7 is stored as 16.7 above and as 16 here.
    kvl_frameclock::millis.store(static_cast<int64_t>(ms));
}

void reset_gl_state_for_passes()
{
    kvl_glslproxy::shadercache.clear();
    kvl_glstate_forget_all();
    FramebufferObject::Disable();
    glEnableClientState(GL_VERTEX_ARRAY);
}

std::vector<uint8_t> read_pixels(int x, int y, int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

rgba read_pixel(int x, int y)
{
    auto p = read_pixels(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h)
{
    // The signs are checked first because a negative size cast to size_t would become huge.
    // Surplus bytes are accepted and ignored.
    if (w <= 0 || h <= 0 || rgba.size() < size_t(w) * size_t(h) * 4)
        return false;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // wxImage counts rows from the top, the input from the bottom: with h = 3, row 0 lands
            // in row 2. Alpha is dropped.
            image.SetRGB(x, h - 1 - y, p[0], p[1], p[2]);
        }
    return image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

unsigned solid_texture(int w, int h, const float rgb[3])
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        // Values are clamped, then rounded: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
        for (size_t c = 0; c < 3; ++c)
            px[i + c] = uint8_t(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * 255));
        px[i + 3] = 255;
    }
    return rgba_texture(w, h, px);
}

unsigned rgba_texture(int w, int h, const std::vector<uint8_t>& rgba)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // GL's default minifying filter wants mipmaps, and with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL reads w * h * 4 bytes from the pointer, so the vector must hold at least that many.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void upload_rgba(unsigned texture, int w, int h, const std::vector<uint8_t>& rgba)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // This rewrites existing storage and allocates none, so w x h must fit the texture's level 0.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

// A rectangle of level 0 of a texture through a framebuffer of its own.
std::vector<uint8_t> read_texture_rect(unsigned texture, int x, int y, int w, int h)
{
    GLint before = 0, read_before = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    glGetIntegerv(GL_READ_BUFFER, &read_before);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Attached to a framebuffer, the texture can be read by rectangle, so texture_pixel() need not
    // fetch the whole level.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    std::vector<uint8_t> px = read_pixels(x, y, w, h);
    // The read buffer is a setting of the bound framebuffer, so the old one is bound again before
    // its value is put back.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(before));
    glReadBuffer(GLenum(read_before));
    glDeleteFramebuffers(1, &fbo);
    return px;
}

} // namespace

std::vector<uint8_t> read_texture(unsigned texture, int w, int h)
{
    return read_texture_rect(texture, 0, 0, w, h);
}

rgba texture_pixel(unsigned texture, int x, int y)
{
    const auto p = read_texture_rect(texture, x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

std::optional<uint64_t> udp_drops(uint16_t port)
{
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line); // the column names
    // Stays empty until a socket matches, so "no socket" differs from "no drops". Several sockets
    // on the port are summed.
    std::optional<uint64_t> total;
    while (std::getline(in, line)) {
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt
        //  uid timeout inode ref pointer drops", addresses as hex "ADDR:PORT".
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string t; fields >> t;)
            f.push_back(t);
        // A shorter line lacks the drops column, and f.back() would then be some other field.
        if (f.size() < 13)
            continue;
        // The port is hexadecimal: "0100007F:1F90" matches port 8080.
        const size_t colon = f[1].find(':');
        if (colon == std::string::npos || std::stoul(f[1].substr(colon + 1), nullptr, 16) != port)
            continue;
        total = total.value_or(0) + std::stoull(f.back());
    }
    return total;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

udp_peer::udp_peer(uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("udp_peer: socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(m_fd);
        throw std::runtime_error("udp_peer: bind failed");
    }
    // With port 0 the kernel picks a free port at bind; reading the address back tells which.
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

udp_peer::~udp_peer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::vector<uint8_t>> udp_peer::receive(std::chrono::milliseconds timeout)
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) <= 0)
        return std::nullopt;
    // Larger than any IPv4 UDP payload, so no datagram is cut short. An empty datagram returns an
    // empty vector, not nullopt.
    std::vector<uint8_t> buf(65536);
    ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
    if (n < 0)
        return std::nullopt;
    buf.resize(size_t(n));
    return buf;
}

bool udp_peer::send_to(uint16_t port, const void* data, size_t size)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sent from the bound socket, so the receiver sees port() as the sender and its replies reach
    // receive(). True means the kernel took the datagram, not that it arrived.
    return ::sendto(m_fd, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == ssize_t(size);
}

std::string file_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // An empty search text would match without advancing, and the loop below would never end.
    if (what.empty())
        return n;
    // The search resumes behind each match: "aa" in "aaaa" is found at 0 and 2, giving 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

std::vector<std::string> folder_names(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

fs::path program_path()
{
    // The environment variable takes precedence over the path compiled in.
    if (const char* p = std::getenv("KVL_TEST_PROGRAM"))
        return fs::path(p);
    return fs::path(KVL_TEST_PROGRAM_PATH);
}

} // namespace kvl_test
