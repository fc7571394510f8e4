/*
 * Drives a separately running program from outside and judges it by what it shows and answers: it
 * spawns the process, finds its X11 windows by process id and title, feeds it pointer, key, drag
 * and OSC input, and reads back screen pixels, damage reports and UDP replies. A configuration and
 * show are written first, then a program_run starts the process, and wait_for_first_frame fills
 * the started_program whose windows, canvas and damage counter the input helpers need. Tests
 * running at the same time share one display, so the retry loops take a display_lock around
 * raising, pointing and grabbing, while the low-level senders leave that to their caller. Waiting
 * is done by polling against steady-clock deadlines, and running out of time comes back as false,
 * 0, -1 or an empty result.
 */
#include "program/program_fixture.h"

#include "support/kvl_test_process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "io/kvl_iobase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test process's own environment, a null-terminated array of NAME=value strings. POSIX leaves
// its declaration to the user.
extern char** environ;

namespace kvl_program_test {

using namespace std::chrono_literals;

// Moves the pointer to root coordinates and polls for up to 2 s until the server reports it
// exactly there with `expected` under it. False means that another window covers the spot or
// something else moved the pointer, so a click would land elsewhere. `expected` has to be a
// top-level window: a query on the root names the root's direct child, not a canvas nested inside
// it.
bool pointer_over(Display* d, Window expected, int rx, int ry)
{
    // Screen -1 stands for the screen the pointer is on at the moment.
    XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
    XSync(d, False);
    for (auto end = std::chrono::steady_clock::now() + 2s;; std::this_thread::sleep_for(10ms)) {
        Window root_ret = 0, under = 0;
        int qx = 0, qy = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root_ret, &under, &qx, &qy, &wx, &wy, &mask);
        if (under == expected && qx == rx && qy == ry)
            return true;
        // The deadline is tested after the look, so at least one look is taken even if this thread
        // was held up.
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

namespace {

// Clicks wherever the pointer is, so the caller places it first. The sync after the press puts it
// on the server before the hold begins, which makes `held` the real time between press and
// release.
void left_click(Display* d, std::chrono::milliseconds held)
{
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(held);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

} // namespace

// Gives the bytes of the WM_NAME property as stored, without converting their encoding. A window
// that has none gives an empty string, which matches no non-empty prefix in find_window.
std::string window_name(Display* d, Window w)
{
    std::string out;
    XTextProperty prop;
    if (XGetWMName(d, w, &prop) && prop.value) {
        out.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
        XFree(prop.value);
    }
    return out;
}

// Gives the process id the window's client has announced, or 0 when there is none; no real process
// has id 0, so such a window is never taken for the program's.
unsigned long window_pid(Display* d, Window w)
{
    // True only looks the atom up. None means that nobody has interned it on this server, so no
    // window can carry the property.
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        // A missing property, or one of another type, gives n = 0 and leaves the pid at 0. Xlib
        // hands format 32 items back as longs, 64 bits wide on a 64-bit system, so the value is
        // read as an unsigned long and not as a 32-bit integer.
        if (n == 1)
            pid = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return pid;
}

// Top-level mapped windows of the given process whose name begins with prefix.
std::vector<mapped_window> mapped_top_levels(Display* d)
{
    std::vector<mapped_window> out;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int n = 0;
    // The root's children are the top-level windows, listed from the bottom of the stack to the
    // top. The list belongs to Xlib and is given back with XFree below.
    if (!XQueryTree(d, root, &root, &parent, &children, &n))
        return out;
    for (unsigned int i = 0; i < n; ++i) {
        mapped_window m{children[i], {}};
        // IsViewable leaves out windows that exist but are not mapped, such as forms created early
        // and kept hidden.
        if (XGetWindowAttributes(d, children[i], &m.a) && m.a.map_state == IsViewable)
            out.push_back(m);
    }
    if (children)
        XFree(children);
    return out;
}

// Gives the lowest window in stacking order that is visible, belongs to the process and has a
// title beginning with `prefix`, or 0. The process id keeps apart programs started by tests that
// run side by side, whose titles are the same. An empty prefix matches every visible window of the
// process.
Window find_window(Display* d, pid_t pid, const std::string& prefix)
{
    for (const mapped_window& m : mapped_top_levels(d))
        if (window_pid(d, m.w) == static_cast<unsigned long>(pid) && window_name(d, m.w).rfind(prefix, 0) == 0)
            return m.w;
    return 0;
}

// What a window manager sends when the operator clicks the close box.
void close_window(Display* d, Window w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes the server carry the data as five longs: the first names the protocol asked
    // for, the second is the time.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it has selected.
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
}

// Spawns the program with the given environment entries laid over the inherited ones. `program`
// names another executable to start, while the working folder stays the one of the test program's
// path. With an empty log stderr is inherited. A failed spawn is kept as pid -1, which running()
// reports as not running and wait_for_first_frame asserts on.
program_run::program_run(const kvl_test::temp_home& home, const std::filesystem::path& log,
                         const std::filesystem::path& program, const std::vector<std::string>& environment)
    : m_log(log)
{
    // The name is what stands before the first '=': "LANG=C" gives "LANG". An entry without '='
    // counts as a name as a whole.
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // An inherited entry is left out when a given one has the same name, so the child does not
        // get two values for it: with LANG=C given, an inherited LANG=de_DE is dropped.
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& given) { return name_of(given) == name_of(entry); }))
            env.push_back(entry);
    }
    // These pointers lead into the strings of `env`, so `env` must not change between here and the
    // spawn.
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    auto prog = kvl_test::program_path();
    std::string arg0 = program.empty() ? prog.string() : program.string();
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Started from its own folder, where its resources are.
    std::string dir = prog.parent_path().string();
    // File actions run in the child in the order they were added, so a relative log path is opened
    // from this folder and not from the test's own. The test process keeps its working folder.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // Appending keeps what an earlier run wrote to the same log, so one test can start the program
    // several times.
    if (!log.empty())
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
    (void)home;
    int rc = posix_spawn(&m_pid, arg0.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns an error number and leaves the pid unspecified on failure, so the pid is
    // set to a value the other methods can test.
    if (rc != 0)
        m_pid = -1;
}

// Kills and reaps a child that has not been reaped yet, so it neither outlives the object nor
// stays as a zombie. Once m_done is set the pid is left alone, since the system may have given it
// to another process.
program_run::~program_run()
{
    if (m_pid > 0 && !m_done) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

// Polls every 20 ms and returns the exit status. -1 stands both for a timeout and for an end by a
// signal; running() tells them apart afterwards, as it is still true after a timeout. This has to
// be the call that reaps the child, because waitpid returns a pid only once.
int program_run::wait_exit(std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_done = true;
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code != 0)
                kvl_test::pass_on_tracer_crash(m_log);
            return code;
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// Checks without blocking and reaps the child if it has ended. How it ended is kept in m_ended,
// for example "exit status 1", so later calls can still report it. The m_pid > 0 test has to come
// first: waitpid(-1) would reap any child of the test process.
bool program_run::running(std::string* ended)
{
    int status = 0;
    if (m_pid > 0 && !m_done && waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_done = true;
        m_ended = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) + " (" +
                                            strsignal(WTERMSIG(status)) + ")"
                                      : "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (ended)
        *ended = m_ended;
    return m_pid > 0 && !m_done;
}

// Asks the program to end and waits up to a minute. A program that handles SIGTERM and exits gives
// its status; one that dies of the signal or takes longer gives -1.
int program_run::terminate()
{
    kill(m_pid, SIGTERM);
    return wait_exit(60s);
}

// Watches one window for drawing. Without the extension nothing is created and the counter has
// nothing to count, so callers ask ok() before they rely on it.
damage_counter::damage_counter(Display* d, Window w) : m_d(d)
{
    int error_base = 0;
    if (!XDamageQueryExtension(d, &m_event_base, &error_base))
        return;
    // At this level the server reports when the damage goes from empty to non-empty and is then
    // silent until it is cleared. Counting further frames therefore depends on take_reports
    // clearing it each time.
    m_damage = XDamageCreate(d, w, XDamageReportNonEmpty);
    // Sends the request now, so that watching starts here and not with the next request that
    // happens to flush the connection.
    XFlush(d);
}

damage_counter::~damage_counter()
{
    if (m_damage)
        XDamageDestroy(m_d, m_damage);
}

// Drains the connection's queue without blocking and returns the reports meant for this counter.
// Every other event on the connection is thrown away, so code that waits for events of its own
// needs a separate connection, as drop_files opens.
int damage_counter::take_reports()
{
    int n = 0;
    while (XPending(m_d)) {
        XEvent ev;
        XNextEvent(m_d, &ev);
        // The server assigns extension event numbers at run time, so the type is compared relative
        // to the base it gave.
        if (ev.type == m_event_base + XDamageNotify) {
            // Clears the damage, so the next frame reports again; another
            // counter's on this connection too, or it would never report again.
            const Damage damage = reinterpret_cast<const XDamageNotifyEvent&>(ev).damage;
            n += damage == m_damage ? 1 : 0;
            XDamageSubtract(m_d, damage, None, None);
        }
    }
    return n;
}

// Takes the full duration, unlike count_until. Frames drawn between two polls can fall into one
// report, because the damage is cleared only by the poll, so the result is a lower bound on the
// frames and not their exact number.
int damage_counter::count_for(std::chrono::milliseconds duration)
{
    int n = 0;
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        n += take_reports();
        std::this_thread::sleep_for(5ms);
    }
    return n;
}

// Returns as soon as `n` reports are in. The result can exceed `n`, as one drain may take several,
// and is smaller when the time ran out. Reports already queued before the call count too.
int damage_counter::count_until(int n, std::chrono::milliseconds timeout)
{
    int got = take_reports();
    for (auto end = std::chrono::steady_clock::now() + timeout;
         got < n && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
        got += take_reports();
    }
    return got;
}

// True once no report has come for `quiet`; each report starts that period again. With quiet = 100
// ms and a last report 40 ms after the call, it returns after about 140 ms. The call itself counts
// as the first mark, so it never returns true sooner than `quiet`. A window that keeps drawing
// gives false at the timeout.
bool damage_counter::quiet_for(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (auto last = std::chrono::steady_clock::now();; std::this_thread::sleep_for(5ms)) {
        const auto now = std::chrono::steady_clock::now();
        if (take_reports() > 0)
            last = now;
        else if (now - last >= quiet)
            return true;
        if (now >= end)
            return false;
    }
}

// Looks for both windows each round, so the two handles returned come from the same round. After a
// timeout the one not found is 0, and the caller has to check both.
program_windows wait_for_windows(Display* d, pid_t pid, std::chrono::milliseconds timeout)
{
    program_windows w;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && !(w.main && w.output)) {
        w.main = find_window(d, pid, "Korvalith Arbelline");
        w.output = find_window(d, pid, "Korvalith Output Window");
        std::this_thread::sleep_for(50ms);
    }
    return w;
}

// Gives the direct child with the largest area, which wait_for_first_frame takes as the drawing
// canvas. Deeper descendants are not looked at. Among equal areas the first one, lowest in the
// stack, wins; 0 means no child was found.
Window largest_child(Display* d, Window w)
{
    Window root, parent, *children = nullptr, best = 0;
    unsigned int n = 0;
    long best_area = -1;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && long(a.width) * a.height > best_area) {
            best_area = long(a.width) * a.height;
            best = children[i];
        }
    }
    if (children)
        XFree(children);
    return best;
}

// Writes the program's config.xml with the given elements; every destination
// the program could send to stays on this machine.
// Programs of tests that run at the same time would all open their main window
// at one place, and X reports no drawing on a window wholly covered: unless a
// test places it, each process's window is set off by a step of its own.
std::string with_own_main_place(const std::string& elements)
{
    // A test that places the main window itself keeps its own place. The space in the search text
    // keeps longer element names that begin with "main" from matching.
    if (elements.find("<main ") != std::string::npos)
        return elements;
    constexpr int slots = 8, step = 24;
    // Process ids 800 to 807 give k = 0 to 7 and so places from (60, 40) to (228, 208). Ids that
    // differ by a multiple of 8 share a place.
    const int k = int(getpid() % slots);
    const std::string main = "<main posX=\"" + std::to_string(60 + k * step) + "\" posY=\"" +
                             std::to_string(40 + k * step) + "\"/>";
    const std::string tag = "<windows>";
    // The place goes right behind the opening tag, or into a new element at the end when there is
    // none. The tag is matched exactly, so `elements` has to write it without attributes.
    const size_t windows = elements.find(tag);
    if (windows == std::string::npos)
        return elements + tag + main + "</windows>";
    std::string out = elements;
    out.insert(windows + tag.size(), main);
    return out;
}

// `osc` and `elements` are pasted in as text, so both have to be well-formed XML fragments. A
// failing ASSERT_TRUE returns from this function alone: the caller runs on unless it checks for
// the failure itself.
void write_configuration(const std::filesystem::path& home, const std::string& elements,
                         const std::string& osc)
{
    const auto dir = home / ".korvalith" / "config";
    std::filesystem::create_directories(dir);
    TiXmlDocument doc;
    doc.Parse(("<KorvalithConfiguration20><Configuration0>" + osc + with_own_main_place(elements) +
               "</Configuration0></KorvalithConfiguration20>")
                  .c_str());
    ASSERT_TRUE(doc.SaveFile((dir / "config.xml").string()));
}

// Builds one handler's mapping section as text that can go into write_configuration's `elements`.
// A handler "abc" gives an abcmappings element whose current table, config0, holds one iomapline
// per entry, in the order given.
std::string io_table(const std::string& handler, const std::vector<io_line>& lines)
{
    TiXmlElement section(handler + "mappings");
    section.SetAttribute("currentconfig", 0);
    TiXmlElement table("config0");
    for (const io_line& l : lines) {
        TiXmlElement e("iomapline");
        e.SetAttribute("keyA", l.keyA);
        e.SetAttribute("keyB", l.keyB);
        e.SetAttribute("receiver", l.receiver);
        e.SetDoubleAttribute("delta", l.delta);
        e.SetDoubleAttribute("time", l.time);
        e.SetAttribute("type", l.type);
        // A line without a script has no such attribute at all. A script goes through the
        // program's own encoder, so that it is stored in the form the program itself uses.
        if (!l.script.empty())
            e.SetAttribute("script", kvl_iobase::script2xmlentry(wxString::FromUTF8(l.script)).utf8_string());
        // InsertEndChild stores a copy, so the local element may go out of scope with the loop.
        table.InsertEndChild(e);
    }
    section.InsertEndChild(table);
    TiXmlPrinter printer;
    // Stream printing leaves out line breaks and indentation, so the section stays on one line.
    printer.SetStreamPrinting();
    section.Accept(&printer);
    return printer.CStr();
}

// Each string in `columns` holds the ready-made cell elements of one column, and the row comments
// follow after the last column. Everything is pasted in unchanged, so the caller escapes
// characters that are special in XML.
std::string playlist_file(const std::vector<std::string>& columns, const std::vector<std::string>& row_comments)
{
    std::string s = "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\">\n"
                    "<KorvalithPlaylistContainerVersion2>\n";
    for (const std::string& cells : columns)
        s += "<PlaylistContainerCol>\n" + cells + "</PlaylistContainerCol>\n";
    for (const std::string& c : row_comments)
        s += "<PlaylistContainerRowComment RowComment=\"" + c + "\"/>\n";
    return s + "</KorvalithPlaylistContainerVersion2>\n</korvalith_playlist_file>\n";
}

// Makes the preload list in which media[i] sits on place i. Nodes are created with new and linked:
// LinkEndChild takes ownership, and the document deletes the whole tree at the end.
std::string preload_places(const std::vector<std::string>& media)
{
    static const std::string text_prefix = "(kvl_text)";
    TiXmlDocument doc;
    auto* root = new TiXmlElement("korvalith_preload_file");
    doc.LinkEndChild(root);
    root->SetAttribute("version", 4010);
    for (size_t i = 0; i < media.size(); ++i) {
        auto* entry = new TiXmlElement("clipdescription");
        root->LinkEndChild(entry);
        entry->SetAttribute("place", int(i));
        auto* clip = new TiXmlElement("Clip");
        entry->LinkEndChild(clip);
        clip->SetAttribute("movie", media[i]);
        // A text clip needs its text a second time, without the prefix: "(kvl_text)Hello" stays
        // whole as the movie name and gives "Hello" as the Text attribute. Other media have no
        // media element.
        if (media[i].rfind(text_prefix, 0) == 0) {
            auto* m = new TiXmlElement("media");
            clip->LinkEndChild(m);
            auto* text = new TiXmlElement("MediaText");
            m->LinkEndChild(text);
            text->SetAttribute("Text", media[i].substr(text_prefix.size()));
        }
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.CStr();
}

// Packs a show file as a zip: the preload list first, then the `more` entries as name and bytes,
// and config.xml last. False as soon as one entry cannot be written.
bool write_show(const std::filesystem::path& show, const std::string& preloads, const std::string& config,
                const std::vector<std::pair<std::string, std::string>>& more)
{
    wxFFileOutputStream out(wxString::FromUTF8(show.string()));
    wxZipOutputStream zip(out);
    std::vector<std::pair<std::string, std::string>> entries{{"kvl_saved.kvlpreload", preloads}};
    entries.insert(entries.end(), more.begin(), more.end());
    entries.emplace_back("config.xml", config);
    for (const auto& [name, bytes] : entries) {
        if (!zip.PutNextEntry(name) || !zip.WriteAll(bytes.data(), bytes.size()))
            return false;
    }
    // The zip's directory is written when the zip stream closes, so it has to close before the
    // file under it.
    return zip.Close() && out.Close();
}

// Gives the bytes of one entry of a show file. An empty string can mean an unreadable file, a
// missing entry or an entry that is empty.
std::string show_entry(const std::filesystem::path& show, const std::string& name)
{
    wxFFileInputStream in(wxString::FromUTF8(show.string()));
    if (!in.IsOk())
        return {};
    wxZipInputStream zip(in);
    std::unique_ptr<wxZipEntry> e;
    // GetNextEntry hands over a new entry and returns null after the last one; the comma stores it
    // first and then tests it.
    while (e.reset(zip.GetNextEntry()), e) {
        // The internal name is the one stored in the archive, with forward slashes on every
        // platform, so `name` has to be written that way.
        if (e->GetInternalName().utf8_string() != name)
            continue;
        std::string bytes;
        char buf[4096];
        // Only LastRead() bytes of the buffer are fresh after a read; a read that gets none ends
        // the entry.
        while (zip.Read(buf, sizeof buf).LastRead() > 0)
            bytes.append(buf, zip.LastRead());
        return bytes;
    }
    return {};
}

// Has to succeed before any helper that takes the started_program is used. Each failed ASSERT
// returns at once and leaves `p` filled only up to that point, so the caller checks for a fatal
// failure before it goes on.
void wait_for_first_frame(Display* d, const program_run& run, started_program& p)
{
    ASSERT_GT(run.pid(), 0) << "the program did not start";
    p.windows = wait_for_windows(d, run.pid(), 60s);
    ASSERT_NE(p.windows.main, 0u) << "main window did not appear";
    ASSERT_NE(p.windows.output, 0u) << "output window did not appear";
    p.canvas = largest_child(d, p.windows.main);
    ASSERT_NE(p.canvas, 0u);
    // The counter stays in `p` after this function: the input helpers use it to wait for the
    // canvas's frames.
    p.frames = std::make_unique<damage_counter>(d, p.canvas);
    ASSERT_TRUE(p.frames->ok()) << "the test display has no damage extension";
    int drawn = 0;
    // Up to 60 looks of half a second, so 30 s at most, ending after the first look that saw a
    // frame.
    for (int i = 0; i < 60 && drawn == 0; ++i)
        drawn = p.frames->count_for(500ms);
    ASSERT_GE(drawn, 1) << "the main canvas drew no frame";
}

// Presses Ctrl and the key with the main window focused and returns the window that opens, or 0
// after three tries of 10 s. The display lock is held over all the tries, so another test that
// takes it cannot move the focus in between.
Window open_with_ctrl_key(Display* d, const program_run& run, const started_program& p, KeySym key,
                          const std::string& title)
{
    kvl_test::display_lock exclusive;
    Window shown = 0;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        press_keys(d, p.windows.main, {XK_Control_L, key});
        shown = wait_for_window(d, run.pid(), title, std::chrono::seconds(10));
    }
    return shown;
}

// True when no window with that title is left, which includes the case that none was open at the
// start. Each of the three tries sends Escape and then looks for up to 5 s, 100 times 50 ms,
// before the key is sent again.
bool close_with_escape(Display* d, const program_run& run, Window form, const std::string& title)
{
    kvl_test::display_lock exclusive;
    for (int attempt = 0; attempt < 3 && find_window(d, run.pid(), title); ++attempt) {
        press_keys(d, form, {XK_Escape});
        for (int i = 0; i < 100 && find_window(d, run.pid(), title); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return find_window(d, run.pid(), title) == 0;
}

// Gives `w` the focus, then presses the keys in list order and releases them in reverse, so
// {Control, key} becomes a proper chord with Control down around the key. `w` has to be viewable,
// since X refuses the focus to a window that is not. After 100 rounds, about 2 s, the keys are
// sent even if the focus never held.
void press_keys(Display* d, Window w, std::initializer_list<KeySym> keys)
{
    // Another window may take the focus: set it until it holds.
    for (int i = 0; i < 100; ++i) {
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(d, &focused, &revert);
        if (focused == w)
            break;
        std::this_thread::sleep_for(20ms);
    }
    for (const KeySym k : keys)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, CurrentTime);
    XSync(d, False);
}

// Types one character after the other, making sure of the focus before each. Letters and digits
// are keysym names themselves, while '-' and '.' go by other names. No Shift is pressed, so `text`
// has to consist of characters that need none.
void type_text(Display* d, Window w, const std::string& text)
{
    for (const char c : text)
        press_keys(d, w, {c == '-'   ? KeySym(XK_minus)
                          : c == '.' ? KeySym(XK_period)
                                     : XStringToKeysym(std::string(1, c).c_str())});
}

// Looks before it sleeps, so a window that is already up costs no waiting. 0 when none came in
// time.
Window wait_for_window(Display* d, pid_t pid, const std::string& prefix, std::chrono::milliseconds timeout)
{
    Window w = 0;
    for (auto end = std::chrono::steady_clock::now() + timeout;
         !w && std::chrono::steady_clock::now() < end;) {
        w = find_window(d, pid, prefix);
        if (!w)
            std::this_thread::sleep_for(50ms);
    }
    return w;
}

// Lets `fill` write one message or bundle and returns exactly the bytes written. The buffer holds
// 2048 bytes; a packet that needs more makes the stream throw.
std::vector<char> osc_packet(const std::function<void(osc::OutboundPacketStream&)>& fill)
{
    std::vector<char> buf(2048);
    osc::OutboundPacketStream p(buf.data(), buf.size());
    fill(p);
    return std::vector<char>(p.Data(), p.Data() + p.Size());
}

// A port free at the moment of the call, given back for the program to bind.
uint16_t free_udp_port()
{
    kvl_test::udp_peer probe;
    return probe.port();
}

// The OSC settings of a program that receives on 127.0.0.1:receive_port,
// answers to reply_port and, with a state_port other than 0, sends its state
// updates there.
std::string loopback_osc(uint16_t receive_port, uint16_t reply_port, uint16_t state_port)
{
    std::string osc = std::string("<osc receive=\"1\" sendingreply=\"1\" send=\"") +
                      (state_port ? "1" : "0") + "\"><receiving port=\"" + std::to_string(receive_port) +
                      "\" address=\"2130706433\"/><sendingreply address=\"127.0.0.1\" port=\"" +
                      std::to_string(reply_port) + "\" sendlivesign=\"0\"/>";
    if (state_port)
        osc += "<sending address=\"127.0.0.1\" port=\"" + std::to_string(state_port) + "\"/>";
    return osc + "<broadcast address=\"127.0.0.1\"/></osc>";
}

namespace {

// The first answer `take` finds in the bundles arriving within 30 s (each
// given whole and read); nothing when none came. Other packets and malformed
// ones are passed over.
template <class T, class F> std::optional<T> first_bundle_answer(kvl_test::udp_peer& peer, F take)
{
    // The deadline is tested between receives of up to 1 s each, so the call can run about a
    // second past the 30 s.
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        const auto d = peer.receive(1000ms);
        if (!d)
            continue;
        // Reading a packet throws osc::Exception on malformed data, also from inside `take`. The
        // catch drops that datagram and the loop goes on to the next.
        try {
            osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                                  osc::osc_bundle_element_size_t(d->size()));
            if (!p.IsBundle())
                continue;
            // The bundle is only a view into the datagram's bytes, so `take` has to return copies
            // and no pointers into it.
            if (std::optional<T> answer = take(*d, osc::ReceivedBundle(p)))
                return answer;
        } catch (const osc::Exception&) {
        }
    }
    return std::nullopt;
}

} // namespace

// The first "/kvl/reply" bundle that carries this reply id, whole; nothing
// when none came.
std::optional<std::vector<char>> receive_reply_data(kvl_test::udp_peer& peer, const char* id)
{
    return first_bundle_answer<std::vector<char>>(
        peer, [id](const auto& d, const osc::ReceivedBundle& b) -> std::optional<std::vector<char>> {
            // A reply is recognised by the bundle's first message alone; later elements are not
            // looked at.
            osc::ReceivedMessage m(*b.ElementsBegin());
            auto it = m.ArgumentsBegin();
            if (std::strcmp(m.AddressPattern(), "/kvl/reply") != 0 || it == m.ArgumentsEnd() ||
                !it->IsString() || std::strcmp(it->AsString(), id) != 0)
                return std::nullopt; // a live sign, or an earlier answer
            return std::vector<char>(d.begin(), d.end());
        });
}

// The first reply with this id decides: if it names another address the answer is false at once,
// without waiting for a further reply.
bool receive_reply(kvl_test::udp_peer& peer, const char* id, const char* address)
{
    const auto d = receive_reply_data(peer, id);
    if (!d)
        return false;
    // Parsed again from the returned bytes, because the views used to find the reply went away
    // with the datagram they pointed into.
    osc::ReceivedPacket p(d->data(), osc::osc_bundle_element_size_t(d->size()));
    osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
    auto it = m.ArgumentsBegin();
    // Skips the id, which is certain to be there since receive_reply_data matched on it.
    ++it;
    return it != m.ArgumentsEnd() && it->IsString() && std::strcmp(it->AsString(), address) == 0;
}

// The value a state update carries for `address`; nothing when none came.
std::optional<float> receive_state_value(kvl_test::udp_peer& peer, const char* address)
{
    return first_bundle_answer<float>(
        peer, [address](const auto&, const osc::ReceivedBundle& b) -> std::optional<float> {
            // A state update can carry many values in one bundle, so every element is looked at,
            // unlike with replies. The first one with the address and a float as its first
            // argument wins; an integer there does not count.
            for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
                osc::ReceivedMessage m(*e);
                auto it = m.ArgumentsBegin();
                if (std::strcmp(m.AddressPattern(), address) == 0 && it != m.ArgumentsEnd() && it->IsFloat())
                    return it->AsFloat();
            }
            return std::nullopt;
        });
}

// Passes the first message of each "/kvl/reply" bundle to `take` until it returns true or the time
// is up. `take` may rely on a first argument that is a string. `each` is the longest single wait,
// so the call can overrun `timeout` by that much. If `take` throws an osc::Exception, that reply
// is skipped.
bool read_replies(kvl_test::udp_peer& peer, std::chrono::milliseconds timeout,
                  const std::function<bool(const osc::ReceivedMessage&)>& take, std::chrono::milliseconds each)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        const auto d = peer.receive(each);
        if (!d)
            continue;
        try {
            const osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                                        osc::osc_bundle_element_size_t(d->size()));
            if (!p.IsBundle())
                continue;
            const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
            auto it = m.ArgumentsBegin();
            if (std::strcmp(m.AddressPattern(), "/kvl/reply") != 0 || it == m.ArgumentsEnd() || !it->IsString())
                continue;
            if (take(m))
                return true;
        } catch (const osc::Exception&) {
        }
    }
    return false;
}

namespace {

// Hands the widget's answer in the reply to the request `id` (within 5 s) to
// `take`, when the reply has one.
void take_answer(kvl_test::udp_peer& peer, const std::string& id,
                 const std::function<void(const osc::ReceivedMessageArgument&)>& take)
{
    read_replies(peer, 5s, [&](const osc::ReceivedMessage& m) {
        auto it = m.ArgumentsBegin();
        // The reply belongs to another request, such as an earlier one answered late, so reading
        // goes on.
        if (it->AsString() != id)
            return false;
        // id, address, frame clock, then the widget's answer.
        for (int skip = 0; skip < 3 && it != m.ArgumentsEnd(); ++skip)
            ++it;
        // Three steps lead from the id to the fourth argument. A reply with only three arguments
        // ends at ArgumentsEnd, and `take` is not called.
        if (it != m.ArgumentsEnd())
            take(*it);
        // The request counts as answered even when the reply held no answer, so the wait ends here
        // and not after the full 5 s.
        return true;
    });
}

} // namespace

// An empty string stands for no reply in time, a reply without an answer, an answer that is not a
// string, and an answer that is empty.
std::string reply_text(kvl_test::udp_peer& peer, const std::string& id)
{
    std::string text;
    take_answer(peer, id, [&](const osc::ReceivedMessageArgument& a) {
        if (a.IsString())
            text = a.AsString();
    });
    return text;
}

// Gives a value only for a float answer; an integer, a string or a missing reply gives nothing.
std::optional<float> reply_value(kvl_test::udp_peer& peer, const std::string& id)
{
    std::optional<float> value;
    take_answer(peer, id, [&](const osc::ReceivedMessageArgument& a) {
        if (a.IsFloat())
            value = a.AsFloat();
    });
    return value;
}

// Asks for the info of column 0, row 1 of the active container until it equals `comment`. A wrong
// answer is followed by the next question at once, while a missing one costs 5 s, so a silent
// program takes up to 100 s. `comment` must not be empty, as reply_text also gives an empty string
// when nothing came.
bool first_cue_reads(osc_sender& sender, kvl_test::udp_peer& reply_peer, const std::string& comment)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Each try has its own id, MSGID0, MSGID1 and so on, so a late answer to an earlier
        // question is not taken for this one.
        const std::string id = "MSGID" + std::to_string(attempt);
        sender.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage("/kvl/playlist/container/active/column/0/row/1") << id.c_str() << "info"
              << osc::EndMessage;
        }));
        if (reply_text(reply_peer, id) == comment)
            return true;
    }
    return false;
}

// Sends the trigger as 1 and watches the output for up to `each`, three times at most. The 0 after
// a failed try makes the next 1 a change again. After a success the value is left at 1.
bool trigger_until_shown(osc_sender& sender, const started_program& p, const std::string& trigger,
                         const std::function<bool(const kvl_test::screen_picture&)>& shown,
                         std::chrono::milliseconds each)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        sender.send_float(trigger.c_str(), 1.0f);
        if (output_showing(p, shown, each))
            return true;
        sender.send_float(trigger.c_str(), 0.0f);
    }
    return false;
}

// Sets up a home whose configuration opens `show` by default, and writes that show with `media` on
// its first places. `more` is added behind the windows element, so it holds further elements of
// the configuration.
bool write_preload_show(const std::filesystem::path& home, const std::filesystem::path& show,
                        const std::vector<std::string>& media, int output_w, int output_h, const std::string& osc,
                        const std::string& more)
{
    std::filesystem::create_directories(show.parent_path());
    write_configuration(home,
                        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"/><out sizeX=\"" + std::to_string(output_w) + "\" sizeY=\"" +
                            std::to_string(output_h) + "\" posX=\"1560\" posY=\"820\"/></windows>" + more,
                        osc);
    // The show carries the configuration as just saved, so write_configuration has to run first;
    // both copies then hold the same bytes.
    return write_show(show, preload_places(media),
                      kvl_test::file_bytes(home / ".korvalith" / "config" / "config.xml"));
}

void osc_sender::send_float(const char* address, float v)
{
    send(osc_packet([&](auto& o) { o << osc::BeginMessage(address) << v << osc::EndMessage; }));
}

void osc_sender::send_int(const char* address, int v)
{
    // The stream picks the OSC type tag by the C++ type it is given, so the cast makes this an
    // int32 argument.
    send(osc_packet([&](auto& o) { o << osc::BeginMessage(address) << osc::int32(v) << osc::EndMessage; }));
}

void osc_sender::send_string(const char* address, const std::string& v)
{
    // The stream takes a C string, so the text ends at its first zero byte.
    send(osc_packet([&](auto& o) { o << osc::BeginMessage(address) << v.c_str() << osc::EndMessage; }));
}

// Gives the output window's pixels after at least three reports of drawing seen since the call
// began, or an empty picture, w = 0, when that fails. It raises the window and reads the screen,
// so the caller holds the display lock.
kvl_test::screen_picture grab_output(const started_program& p)
{
    // A connection of its own: a damage counter takes every report on its display.
    x_display own;
    if (!own.d)
        return {};
    // X reports no drawing on a window that is wholly covered, and reading the screen would pick
    // up whatever lies on top.
    XRaiseWindow(own.d, p.windows.output);
    XSync(own.d, False);
    // Declared after `own`, so it is destroyed first, while the connection it needs is still open.
    damage_counter out_frames(own.d, p.windows.output);
    if (!out_frames.ok())
        return {};
    int drawn = 0;
    for (int i = 0; i < 60 && drawn < 3; ++i)
        drawn += out_frames.count_for(200ms);
    XWindowAttributes a;
    if (drawn < 3 || !XGetWindowAttributes(own.d, p.windows.output, &a))
        return {};
    return kvl_test::grab_window(own.d, p.windows.output, a.width, a.height);
}

// Looks at the output until `shows` accepts a picture, and returns that picture so the caller can
// examine the very one that passed. The lock is held for the grab only, so other tests get the
// display while `shows` runs and between looks. A look begun before the deadline is still finished
// after it.
std::optional<kvl_test::screen_picture>
output_showing(const started_program& p, const std::function<bool(const kvl_test::screen_picture&)>& shows,
               std::chrono::milliseconds timeout)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        kvl_test::screen_picture shown;
        {
            kvl_test::display_lock exclusive; // the screen is read
            shown = grab_output(p);
        }
        if (shown.w > 0 && shows(shown))
            return shown;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Judges a single pixel: a picture of 200 by 100 is read at (100, 50). The tolerance holds for
// each of red, green and blue on its own, and alpha is not compared.
bool centre_is(const kvl_test::screen_picture& s, const kvl_test::rgba& want, int tolerance)
{
    if (s.w <= 0 || s.h <= 0)
        return false;
    const kvl_test::rgba c = s.at(s.w / 2, s.h / 2);
    return std::abs(int(c.r) - int(want.r)) <= tolerance && std::abs(int(c.g) - int(want.g)) <= tolerance &&
           std::abs(int(c.b) - int(want.b)) <= tolerance;
}

void ProgramStart::SetUp()
{
    ASSERT_TRUE(disp.d) << "no test display";
    ASSERT_FALSE(kvl_test::program_path().empty()) << "KVL_TEST_PROGRAM is not set";
}

// Gives the main canvas's pixels after at least three reports of drawing, or an empty picture. The
// pointer is left in the screen's corner, so anyone who clicks afterwards has to place it anew.
kvl_test::screen_picture ProgramStart::grab_canvas(started_program& p)
{
    XRaiseWindow(disp.d, p.windows.main);
    XTestFakeMotionEvent(disp.d, -1, 1, 1, CurrentTime);
    XSync(disp.d, False);
    // A fresh counter replaces the one in `p`. Reports still queued for the old one are drained
    // but not counted, as they name another damage object.
    p.frames = std::make_unique<damage_counter>(disp.d, p.canvas);
    int drawn = 0;
    for (int i = 0; i < 60 && drawn < 3; ++i)
        drawn += p.frames->count_for(200ms);
    XWindowAttributes a;
    if (drawn < 3 || !XGetWindowAttributes(disp.d, p.canvas, &a))
        return {};
    return kvl_test::grab_window(disp.d, p.canvas, a.width, a.height);
}

// `x` and `y` are canvas pixels; XTest works in root coordinates, hence the translation. True says
// that the click was sent with the pointer over the main window, not that the program acted on it.
bool ProgramStart::click_canvas(started_program& p, int x, int y)
{
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(disp.d, p.canvas, DefaultRootWindow(disp.d), x, y, &rx, &ry, &child);
    if (!pointer_over(disp.d, p.windows.main, rx, ry))
        return false;
    // The canvas picks what is under the pointer as it draws.
    frames_after_input(p);
    left_click(disp.d, 100ms);
    frames_after_input(p);
    return true;
}

void frames_after_input(const started_program& p)
{
    // The later frames reported from now began after the input reached the
    // program, which handles its events between frames.
    p.frames->count_for(0ms);
    // Ends after three reports or after 10 s, and the caller is not told which.
    p.frames->count_until(3, 10s);
}

// Double-clicks the element at four fifths of its width and one fifth of its height until the
// canvas passes `pivots_shown`. A box from (100, 200) to (200, 300) is clicked at (180, 220). The
// lock is taken anew for each of the five tries, so other tests can run in between.
bool ProgramStart::double_click_to_pivot_mode(
    started_program& p, const pixel_box& element,
    const std::function<bool(const kvl_test::screen_picture&)>& pivots_shown)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        kvl_test::display_lock exclusive;
        if (!double_click_canvas(p, element.x1 + (element.x2 - element.x1) * 4 / 5,
                                 element.y1 + (element.y2 - element.y1) / 5))
            continue;
        const kvl_test::screen_picture canvas = grab_canvas(p);
        if (canvas.w > 0 && pivots_shown(canvas))
            return true;
    }
    return false;
}

// Brings the pointer to rest on a canvas point and hands its root coordinates back in `rx` and
// `ry`, which are set even when the result is false. The callers go on from there with buttons,
// since XTest presses at the pointer's current place.
bool ProgramStart::rest_on_canvas(started_program& p, int x, int y, int& rx, int& ry)
{
    // Another test's window may have come up over the main window since.
    XRaiseWindow(disp.d, p.windows.main);
    Window child = 0;
    XTranslateCoordinates(disp.d, p.canvas, DefaultRootWindow(disp.d), x, y, &rx, &ry, &child);
    // A step off and back: the canvas picks on motion.
    if (!pointer_over(disp.d, p.windows.main, rx + 1, ry) || !pointer_over(disp.d, p.windows.main, rx, ry))
        return false;
    frames_after_input(p);
    return true;
}

// True says that both clicks were sent, not that the program took them for a double click; a
// caller checks the effect on the canvas.
bool ProgramStart::double_click_canvas(started_program& p, int x, int y)
{
    int rx = 0, ry = 0;
    if (!rest_on_canvas(p, x, y, rx, ry))
        return false;
    // Well within the toolkit's double-click time.
    left_click(disp.d, 30ms);
    std::this_thread::sleep_for(60ms);
    left_click(disp.d, 30ms);
    frames_after_input(p);
    return true;
}

// Opens the context menu at a canvas point and picks an entry by keyboard, with `item` counted
// from 0.
bool ProgramStart::pick_canvas_menu_item(started_program& p, int x, int y, int item)
{
    int rx = 0, ry = 0;
    if (!rest_on_canvas(p, x, y, rx, ry))
        return false;
    // Taken before the button goes down: the menu is recognised as the pop-up that is not in this
    // list.
    const std::vector<Window> before = popups(disp.d);
    XTestFakeButtonEvent(disp.d, 3, True, CurrentTime);
    XSync(disp.d, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(disp.d, 3, False, CurrentTime);
    XSync(disp.d, False);
    if (!new_popup_settled(disp.d, before, 10s))
        return false;
    // The menu opens with its corner at the pointer; off it, no entry is
    // lit before the keys.
    XTestFakeMotionEvent(disp.d, -1, rx - 8, ry - 8, CurrentTime);
    XSync(disp.d, False);
    std::this_thread::sleep_for(50ms);
    // With nothing lit the first Down lights entry 0, so `item` needs one more press than its
    // number: item 2 is Down three times, then Return.
    std::vector<KeySym> keys(size_t(item) + 1, XK_Down);
    keys.push_back(XK_Return);
    for (const KeySym k : keys) {
        XTestFakeKeyEvent(disp.d, XKeysymToKeycode(disp.d, k), True, CurrentTime);
        XTestFakeKeyEvent(disp.d, XKeysymToKeycode(disp.d, k), False, CurrentTime);
        XSync(disp.d, False);
        std::this_thread::sleep_for(50ms);
    }
    frames_after_input(p);
    return true;
}

// A positive `notches` turns the wheel down, a negative one up, and 0 only places the pointer.
// Without `frames_between` the notches are sent in one go and the call returns without waiting for
// the program to draw them.
bool ProgramStart::wheel_canvas(started_program& p, int x, int y, int notches, bool frames_between)
{
    XRaiseWindow(disp.d, p.windows.main);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(disp.d, p.canvas, DefaultRootWindow(disp.d), x, y, &rx, &ry, &child);
    // Two steps with frames between, as a hand moves: a motion that comes
    // while ImGui still holds the pointer from the last frame is ImGui's, and
    // only a later one reaches the widget under the pointer.
    for (int dx : {2, 0}) {
        if (!pointer_over(disp.d, p.windows.main, rx + dx, ry))
            return false;
        frames_after_input(p);
    }
    // X reports wheel notches as presses of buttons 4 (up) and 5 (down).
    const unsigned button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(disp.d, button, True, CurrentTime);
        XTestFakeButtonEvent(disp.d, button, False, CurrentTime);
        XSync(disp.d, False);
        if (frames_between)
            frames_after_input(p);
    }
    return true;
}

// Drags with the left button from one canvas point to another. The offset is added to the root
// coordinates found for the start, so the target may lie outside the canvas.
bool ProgramStart::drag_canvas(started_program& p, int from_x, int from_y, int to_x, int to_y)
{
    int rx = 0, ry = 0;
    if (!rest_on_canvas(p, from_x, from_y, rx, ry))
        return false;
    XTestFakeButtonEvent(disp.d, 1, True, CurrentTime);
    XSync(disp.d, False);
    frames_after_input(p);
    // Each step waits for frames drawn after it: the toolkit merges motion
    // events that queue up while a frame is slow, and a canvas that acts on
    // each motion (a view turned by every step) would see fewer steps.
    for (int i = 1; i <= drag_steps; ++i) {
        // Multiplying before dividing keeps the rounding of one step out of the next, and the last
        // step lands exactly on the target.
        XTestFakeMotionEvent(disp.d, -1, rx + (to_x - from_x) * i / drag_steps,
                             ry + (to_y - from_y) * i / drag_steps, CurrentTime);
        XSync(disp.d, False);
        frames_after_input(p);
    }
    XTestFakeButtonEvent(disp.d, 1, False, CurrentTime);
    XSync(disp.d, False);
    frames_after_input(p);
    return true;
}

// Writes an opaque picture in one colour, four bytes to a pixel, so a test can recognise it on
// screen by that colour.
bool write_solid_png(const std::filesystem::path& path, int w, int h, const kvl_test::rgba& colour)
{
    std::vector<uint8_t> px;
    px.reserve(size_t(w) * size_t(h) * 4);
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {colour.r, colour.g, colour.b, 255});
    return kvl_test::write_png(path.string(), px, w, h);
}

namespace {

// The drag and drop protocol's version this source speaks.
constexpr long xdnd_version = 5;

// The atoms of the drag and drop protocol. Their numbers differ from server to server, so they are
// looked up for the connection in use, and are created there when no program has named them yet.
struct xdnd_atoms {
    explicit xdnd_atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)), selection(XInternAtom(d, "XdndSelection", False)),
          enter(XInternAtom(d, "XdndEnter", False)), position(XInternAtom(d, "XdndPosition", False)),
          status(XInternAtom(d, "XdndStatus", False)), leave(XInternAtom(d, "XdndLeave", False)),
          drop(XInternAtom(d, "XdndDrop", False)), finished(XInternAtom(d, "XdndFinished", False)),
          copy(XInternAtom(d, "XdndActionCopy", False)), uri_list(XInternAtom(d, "text/uri-list", False)),
          targets(XInternAtom(d, "TARGETS", False))
    {
    }
    Atom aware, selection, enter, position, status, leave, drop, finished, copy, uri_list, targets;
};

// Every message from the source to the target has this form: five longs, of which the first is the
// source window. The flush sends it out before the caller starts to wait for the answer.
void send_xdnd(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &ev);
    XFlush(d);
}

// "file://" and the path, its bytes outside the unreserved ones escaped.
std::string file_uri(const std::filesystem::path& path)
{
    std::string out = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c))
            out += char(c);
        else {
            // Room for the percent sign, two digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Hands every event of a connection that waits for nothing else to
// `handle` until `done` holds; false when the time ran out first.
bool pump_until(Display* d, const std::function<void(const XEvent&)>& handle,
                const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; !done();) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // `done` is tested after every event, so events behind the one that met it stay queued for
        // the next call.
        while (XPending(d) && !done()) {
            XEvent ev;
            XNextEvent(d, &ev);
            handle(ev);
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

// Plays the source side of an XDND drag: it owns the drag selection, announces itself, repeats the
// position until the target accepts, drops, and serves the file names. True means that the program
// fetched the names, not that it used the files. The caller holds the display lock, as the pointer
// and the window order must not change meanwhile.
bool drop_files(const started_program& p, int canvas_x, int canvas_y,
                const std::vector<std::filesystem::path>& files)
{
    // A connection of its own, since a damage counter would throw away the status and selection
    // events this function waits for.
    x_display own;
    if (!own.d)
        return false;
    Display* d = own.d;
    const xdnd_atoms a(d);
    const Window root = DefaultRootWindow(d);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d, p.canvas, root, canvas_x, canvas_y, &rx, &ry, &child);
    XRaiseWindow(d, p.windows.main);
    // The program places a drop where the pointer is.
    if (!pointer_over(d, p.windows.main, rx, ry))
        return false;
    frames_after_input(p);

    // In a text/uri-list every line ends with carriage return and line feed, the last one too.
    std::string uris;
    for (const auto& f : files)
        uris += file_uri(f) + "\r\n";
    // An unmapped window that only serves as an address: it owns the selection, and the target's
    // answers are sent to it.
    const Window source = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    // Owned before the target hears of the drag, because it may ask for the names from then on.
    XSetSelectionOwner(d, a.selection, source, CurrentTime);
    const Window target = p.windows.main;
    // Answers the program's requests for the dragged names, in either form it asks.
    bool served = false;
    const auto serve = [&](const XEvent& ev) {
        if (ev.type != SelectionRequest)
            return;
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None refuses the request. Only the two forms known below put the property's name here.
        reply.xselection.property = None;
        if (r.target == a.uri_list) {
            XChangeProperty(d, r.requestor, r.property, a.uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
            reply.xselection.property = r.property;
            served = true;
        } else if (r.target == a.targets) {
            // Property data of format 32 is passed as an array of longs, which is what Atom is.
            const Atom offered[] = {a.targets, a.uri_list};
            XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = r.property;
        }
        // Sent after the property is in place, because this event tells the requestor to read it.
        // A refused request is answered as well, so that the requestor does not wait in vain.
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
    };
    std::optional<XClientMessageEvent> status;
    bool finished = false;
    // Status and finished messages are noted and everything else goes to `serve`, so a request for
    // the names is answered in whichever phase it comes.
    const auto handle = [&](const XEvent& ev) {
        if (ev.type == ClientMessage && ev.xclient.message_type == a.status)
            status = ev.xclient;
        else if (ev.type == ClientMessage && ev.xclient.message_type == a.finished)
            finished = true;
        else
            serve(ev);
    };
    bool accepted = false;
    // The version sits in the top byte: 5 << 24 is 0x05000000. The lowest bit is clear, which says
    // that the types offered fit into the message itself; here that is one.
    send_xdnd(d, target, a.enter, long(source), xdnd_version << 24, long(a.uri_list), 0, 0);
    // The program answers each position; it may refuse the first ones while
    // its widgets under the pointer settle.
    for (int i = 0; i < 20 && !accepted; ++i) {
        // Forgets the answer to the position before, so that the wait below ends with a new one.
        status.reset();
        // The root position is packed into one long with x in the upper 16 bits: (300, 200)
        // becomes 0x012C00C8.
        send_xdnd(d, target, a.position, long(source), 0, (long(rx) << 16) | long(ry), CurrentTime,
                  long(a.copy));
        pump_until(
            d, handle, [&] { return status.has_value(); }, 2s);
        // Bit 0 of the second long says whether the target would accept a drop here.
        accepted = status && (status->data.l[1] & 1);
        if (!accepted)
            std::this_thread::sleep_for(100ms);
    }
    if (accepted) {
        send_xdnd(d, target, a.drop, long(source), 0, CurrentTime, 0, 0);
        // The program asks for the names, then handles them (which may ask a
        // question first) and says it finished: only the asking is waited for.
        pump_until(
            d, handle, [&] { return served; }, 15s);
        pump_until(
            d, handle, [&] { return finished; }, 500ms);
    } else {
        // Without acceptance there may be no drop; the leave message tells the target that the
        // drag is over.
        send_xdnd(d, target, a.leave, long(source), 0, 0, 0, 0);
    }
    // Destroying the owner also gives up the selection, so the names cannot be fetched after this.
    XDestroyWindow(d, source);
    XSync(d, False);
    return served;
}

// Gives the visible windows that bypass the window manager, as menus and tooltips do. They are not
// tied to one process, so a caller compares lists from before and after its own input.
std::vector<Window> popups(Display* d)
{
    std::vector<Window> out;
    for (const mapped_window& m : mapped_top_levels(d))
        if (m.a.override_redirect)
            out.push_back(m.w);
    return out;
}

// Waits for a pop-up that is not in `before`, which therefore has to be taken ahead of the input
// that opens it. False when none came in time.
bool new_popup_settled(Display* d, const std::vector<Window>& before, std::chrono::milliseconds timeout)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(10ms))
        for (const Window w : popups(d))
            if (std::find(before.begin(), before.end(), w) == before.end()) {
                // Gives the pop-up up to 5 s to stop drawing. The outcome is ignored, so a menu
                // that keeps drawing still counts as open. Reports for other counters on this
                // connection are cleared meanwhile without being counted.
                damage_counter drawn(d, w);
                drawn.quiet_for(100ms, 5s);
                return true;
            }
    return false;
}

// Opens the menu bar with a click on its first title and goes on by keyboard; `menu` and `item`
// both count from 0. It returns once the keys are sent, and what the entry does is for the caller
// to wait for.
bool pick_menu_item(Display* d, const started_program& p, int menu, int item)
{
    XRaiseWindow(d, p.windows.main);
    XSync(d, False);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, p.windows.main, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    // The first menu's title, at the menu bar's left end.
    if (!pointer_over(d, p.windows.main, x + 15, y + 12))
        return false;
    const std::vector<Window> before = popups(d);
    left_click(d, 50ms);
    // The menu opens as a pop-up of its own; keys before it is up would be lost.
    if (!new_popup_settled(d, before, 10s))
        return false;
    // Menu 2 and item 1 make Right, Right, Down, Down, Return: the first menu is open already, and
    // the first Down lights entry 0.
    std::vector<KeySym> keys(size_t(menu), XK_Right);
    keys.insert(keys.end(), size_t(item) + 1, XK_Down);
    keys.push_back(XK_Return);
    for (const KeySym k : keys) {
        // Each Right opens the next menu: the Downs go to it once it is up.
        const std::vector<Window> shown = popups(d);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
        XSync(d, False);
        if (k == XK_Right)
            new_popup_settled(d, shown, 5s);
        else
            std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Waits up to 20 s for the dialog and accepts it with Alt and the key `accept`. True when no
// window with the title is left. Each of three tries looks for up to 5 s for it to go, and the
// lock is held only while the keys are sent.
bool answer_file_dialog(Display* d, pid_t pid, const std::string& title, KeySym accept)
{
    const Window dialog = wait_for_window(d, pid, title, 20s);
    if (!dialog)
        return false;
    // The dialog fills its folder's list first: it is ready once it stops drawing.
    {
        damage_counter drawn(d, dialog);
        drawn.quiet_for(300ms, 10s);
    }
    for (int attempt = 0; attempt < 3 && find_window(d, pid, title); ++attempt) {
        {
            kvl_test::display_lock exclusive;
            press_keys(d, dialog, {XK_Alt_L, accept});
        }
        for (int i = 0; i < 100 && find_window(d, pid, title); ++i)
            std::this_thread::sleep_for(50ms);
    }
    return find_window(d, pid, title) == 0;
}

// Scans down a column in the middle of the canvas's left half: first past whatever is not header
// grey, then past the grey, and returns the first row below it. On a canvas 800 high, grey in rows
// 1 to 20 gives 21. The search ends at an eighth of the height, here row 100; 0 means that no grey
// was found.
int ProgramStart::io_map_strip_bottom(const kvl_test::screen_picture& canvas)
{
    // The IO map's header strip hangs from the bank's top in the header grey,
    // below a line of the panel's edge; the bank lays itself out below it.
    const kvl_test::rgba header{64, 64, 64, 255};
    const int x = canvas.w / 4;
    int y = 0;
    while (y < canvas.h / 8 && !near(canvas.at(x, y), header, 2))
        ++y;
    if (y == canvas.h / 8)
        return 0;
    while (y < canvas.h / 8 && near(canvas.at(x, y), header, 2))
        ++y;
    return y;
}

pixel_box ProgramStart::place_cell(const kvl_test::screen_picture& canvas, int place)
{
    // The bank fills the editor, the canvas's left half, from below the IO
    // map's header strip down to the tab row. Below its zoom strip it lays out rows of square cells of
    // 10 units with 1 unit between them and at either side, ten columns at
    // the first run's zoom, scaled so the row fills the bank less its
    // scrollbar; upwards it keeps the bank's scale.
    constexpr int columns = 10;
    constexpr float zoom_strip_px = 24, scrollbar_px = 17, cell = 10, step = 11;
    const float bank_w = float(canvas.w) / 2;
    const float units = columns * step + 1 * 2;
    // For a canvas 1280 wide the bank is 640 and `units` is 112, so ux = 623 / 112 = 5.5625 and uy
    // = 640 / 112, about 5.714. With the strip's bottom at 21, place 13 is column 3, row 1, and
    // its box runs from x 190 to 244 and from y 114 to 170.
    const float ux = (bank_w - scrollbar_px) / units, uy = bank_w / units;
    const int c = place % columns, r = place / columns;
    pixel_box b;
    // The near edges are rounded up and the far ones down, so the box leaves out pixels the cell
    // covers only in part.
    b.x1 = int(std::ceil(ux * (1 + step * float(c))));
    b.x2 = int(std::floor(ux * (1 + step * float(c) + cell)));
    const float top = float(io_map_strip_bottom(canvas)) + zoom_strip_px;
    b.y1 = int(std::ceil(top + uy * (1 + step * float(r))));
    b.y2 = int(std::floor(top + uy * (1 + step * float(r) + cell)));
    // A cell that does not fit on the canvas gets n = 0, which drop_on_place reads as out of
    // reach.
    b.n = b.x2 >= b.x1 && b.y2 >= b.y1 && b.x2 < canvas.w && b.y2 < canvas.h
              ? (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1)
              : 0;
    return b;
}

// Drops the files on the middle of a place. The cell is measured from a new picture on each try. A
// place off the canvas ends the call at once, since trying again would not help; otherwise a retry
// follows only when the program did not fetch the names.
bool ProgramStart::drop_on_place(started_program& p, int place,
                                 const std::vector<std::filesystem::path>& files)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture canvas = grab_canvas(p);
        if (canvas.w == 0)
            continue;
        const pixel_box cell = place_cell(canvas, place);
        if (cell.n == 0)
            return false;
        if (drop_files(p, cell.cx(), cell.cy(), files))
            return true;
    }
    return false;
}

bool ProgramStart::place_showing(started_program& p, int place, const kvl_test::rgba& colour,
                                 std::chrono::milliseconds timeout)
{
    // The closed place draws its picture under a half black shade.
    const auto shaded = [&](const kvl_test::rgba& c) {
        // For a picture of colour (200, 100, 0) the shaded pixel is expected near (100, 50, 0),
        // within 24 on each channel.
        return std::abs(int(c.r) - colour.r / 2) <= 24 && std::abs(int(c.g) - colour.g / 2) <= 24 &&
               std::abs(int(c.b) - colour.b / 2) <= 24;
    };
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        kvl_test::screen_picture canvas;
        {
            kvl_test::display_lock exclusive;
            canvas = grab_canvas(p);
        }
        if (canvas.w > 0) {
            const pixel_box cell = place_cell(canvas, place);
            int n = 0;
            for (int y = cell.y1; y <= cell.y2; ++y)
                for (int x = cell.x1; x <= cell.x2; ++x)
                    n += shaded(canvas.at(x, y)) ? 1 : 0;
            // A tenth of the cell in the shaded colour is enough: for a cell of 3135 pixels that
            // is 314.
            if (n * 10 >= cell.n)
                return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Resizes the main window and waits until the canvas has followed. Both its width and its height
// have to become smaller than before, so `w` and `h` must each shrink the window; changing one
// side alone runs into the timeout.
bool ProgramStart::shrink_main_window(const started_program& p, int w, int h, std::chrono::milliseconds timeout)
{
    XWindowAttributes before{};
    if (!XGetWindowAttributes(disp.d, p.canvas, &before))
        return false;
    {
        kvl_test::display_lock exclusive;
        XResizeWindow(disp.d, p.windows.main, unsigned(w), unsigned(h));
        XSync(disp.d, False);
    }
    return kvl_test::wait_until(
        [&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(disp.d, p.canvas, &a) && a.width < before.width &&
                   a.height < before.height;
        },
        timeout);
}

// Clicks one of five square buttons along a cell's lower edge, counted from 0 at the left. In a
// cell from x 190 to 244 each is 11 wide, so button 2 is clicked at x = 190 + 22 + 5 = 217, half a
// button above the lower edge. True says that the click was sent.
bool ProgramStart::click_place_button(started_program& p, int place, int button)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture canvas = grab_canvas(p);
        if (canvas.w == 0)
            continue;
        const pixel_box cell = place_cell(canvas, place);
        const int u = (cell.x2 - cell.x1 + 1) / 5;
        if (u <= 0)
            return false;
        if (click_canvas(p, cell.x1 + button * u + u / 2, cell.y2 - u / 2))
            return true;
    }
    return false;
}

// Counts the pixels in which red, green or blue differs by more than 3; smaller differences pass
// as equal. Pictures of different sizes give -1, so a caller that looks for sameness tests for 0.
// Two empty pictures also give 0.
int pixels_differing(const kvl_test::screen_picture& a, const kvl_test::screen_picture& b)
{
    if (a.w != b.w || a.h != b.h)
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        const kvl_test::rgba p = a.px[i], q = b.px[i];
        if (std::abs(p.r - q.r) > 3 || std::abs(p.g - q.g) > 3 || std::abs(p.b - q.b) > 3)
            ++n;
    }
    return n;
}

bool near(const kvl_test::rgba& c, const kvl_test::rgba& want, int tolerance)
{
    return std::abs(int(c.r) - int(want.r)) <= tolerance && std::abs(int(c.g) - int(want.g)) <= tolerance &&
           std::abs(int(c.b) - int(want.b)) <= tolerance;
}

// Finds the connected areas of pixels that `in` accepts and gives for each its bounding box, edges
// included, and its number of pixels, which is less than the box's area when the shape does not
// fill it. Pixels that touch only at a corner belong to different patches. The patches come in the
// order in which a scan by rows first meets them.
std::vector<pixel_box> patches(const kvl_test::screen_picture& s,
                               const std::function<bool(const kvl_test::rgba&)>& in)
{
    std::vector<pixel_box> out;
    std::vector<char> seen(s.px.size(), 0);
    for (int y0 = 0; y0 < s.h; ++y0)
        for (int x0 = 0; x0 < s.w; ++x0) {
            if (seen[size_t(y0 * s.w + x0)] || !in(s.at(x0, y0)))
                continue;
            // The count starts at 0, because the first pixel is counted when it is taken off the
            // list, like the others.
            pixel_box b{x0, y0, x0, y0, 0};
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            seen[size_t(y0 * s.w + x0)] = 1;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                ++b.n;
                b.x1 = std::min(b.x1, x), b.x2 = std::max(b.x2, x);
                b.y1 = std::min(b.y1, y), b.y2 = std::max(b.y2, y);
                for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}})
                    if (nx >= 0 && ny >= 0 && nx < s.w && ny < s.h && !seen[size_t(ny * s.w + nx)] &&
                        in(s.at(nx, ny))) {
                        // Marked when it is put on the list and not when it is taken off, so that
                        // no pixel is listed and counted twice.
                        seen[size_t(ny * s.w + nx)] = 1;
                        todo.emplace_back(nx, ny);
                    }
            }
            out.push_back(b);
        }
    return out;
}

// Takes a picture all the way to the output through place 0: drop it, see it in the bank, press
// the place's add button, see it on the output. Each step needs the one before, and the first
// failure ends the chain. `picture` has to show `colour` at its centre.
bool ProgramStart::show_on_output(started_program& p, const std::filesystem::path& picture,
                                  const kvl_test::rgba& colour)
{
    return drop_on_place(p, 0, {picture}) && place_showing(p, 0, colour) &&
           click_place_button(p, 0, place_button_add) &&
           output_showing(
               p, [&](const auto& s) { return centre_is(s, colour, 8); }, 60s);
}

// Writes a one-coloured picture under the test home's media folder and returns its path, or an
// empty path when the folder or the file could not be written.
std::filesystem::path ProgramStart::media_picture(const std::string& name, const kvl_test::rgba& colour,
                                                  int w, int h)
{
    const std::filesystem::path path = home.path() / "media" / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec || !write_solid_png(path, w, h, colour))
        return {};
    return path;
}

kvl_test::screen_picture ProgramStart::settled_output(const started_program& p)
{
    // Each look waits for frames the output drew after it began, so the first
    // one already shows a change sent before the call; three agreeing looks in
    // a row tell a finished change from one under way.
    const auto look = [&] {
        kvl_test::display_lock exclusive;
        return grab_output(p);
    };
    kvl_test::screen_picture first = look();
    for (int attempt = 0, agreeing = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(100ms);
        kvl_test::screen_picture second = look();
        // Two agreements in a row mean three equal pictures. A difference starts the count again,
        // and so does an empty picture, which would otherwise agree with the next empty one.
        agreeing = first.w > 0 && pixels_differing(first, second) == 0 ? agreeing + 1 : 0;
        if (agreeing == 2)
            return first;
        first = std::move(second);
    }
    return {};
}

// Opens a file dialog through the menu and leaves it open for answer_file_dialog. The lock covers
// the menu keys but not the wait of up to 10 s for the dialog, so other tests can use the display
// meanwhile.
bool ProgramStart::file_dialog_from_menu(const started_program& p, pid_t pid, int menu, int item,
                                         const std::string& title)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            kvl_test::display_lock exclusive;
            if (!pick_menu_item(disp.d, p, menu, item))
                continue;
        }
        if (wait_for_window(disp.d, pid, title, 10s))
            return true;
        // The menu may still be open: Escape closes it.
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_Escape});
    }
    return false;
}

} // namespace kvl_program_test
