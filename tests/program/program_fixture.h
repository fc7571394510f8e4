#pragma once
// Support for tests that start the real program on the test display: its
// configuration, its process, its windows and their frames and pixels, the
// pointer and keyboard as an operator uses them, and OSC from another process
// on 127.0.0.1. Owned by the program tests; the test thread only, each test
// with its own display connection.
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_screen_pixels.h"
#include "support/kvl_test_support.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kvl_program_test {

// The menu bar's Keystone menu, its Load and Save items and the title of
// their file dialog.
struct keystone_file_menu {
    static constexpr int menu = 4;
    static constexpr int load = 1;
    static constexpr int save = 2;
    static constexpr const char* dialog_title = "Select a Keystone File";
};

struct x_display {
    Display* d = XOpenDisplay(nullptr);
    x_display() = default;
    x_display(const x_display&) = delete;
    x_display& operator=(const x_display&) = delete;
    ~x_display()
    {
        if (d)
            XCloseDisplay(d);
    }
};

std::string window_name(Display* d, Window w);
unsigned long window_pid(Display* d, Window w);

// A mapped top-level window of the display and its attributes.
struct mapped_window {
    Window w = 0;
    XWindowAttributes a{};
};
// The display's mapped top-level windows, in the server's stacking order
// (the lowest first).
std::vector<mapped_window> mapped_top_levels(Display* d);

// Top-level mapped windows of the given process whose name begins with prefix.
Window find_window(Display* d, pid_t pid, const std::string& prefix);
Window wait_for_window(Display* d, pid_t pid, const std::string& prefix, std::chrono::milliseconds timeout);

// What a window manager sends when the operator clicks the close box.
void close_window(Display* d, Window w);

// Moves the pointer to a point of the screen; whether it came to be over the
// window there within 2 s (another window may stand over it).
bool pointer_over(Display* d, Window expected, int rx, int ry);
// Mapped top-level windows no window manager would handle: the toolkit's
// menus and pop-ups.
std::vector<Window> popups(Display* d);
// Waits until a pop-up that was not among `before` is up and has stopped
// drawing; false when none came within the time.
bool new_popup_settled(Display* d, const std::vector<Window>& before, std::chrono::milliseconds timeout);

// The OSC element every run gets unless a test names its own.
inline constexpr const char* default_osc =
    "<osc sendingreply=\"0\" replyaddress=\"127.0.0.1\" receive=\"0\"/>";

// Writes the program's config.xml with the given elements; every destination
// the program could send to stays on this machine.
void write_configuration(const std::filesystem::path& home, const std::string& elements,
                         const std::string& osc = default_osc);

// One mapping line of an input handler's table: events of the key pair
// (keyA, keyB) reach the widget at the remote-control address `receiver`;
// `type` 1 sets the value, other types as the mapping core reads them.
struct io_line {
    int keyA = -33;
    int keyB = -33;
    std::string receiver;
    int type = 1;
    double delta = 0;
    double time = 0;
    std::string script; // the line's script, empty for none
};

// The configuration elements that hold `lines` as the current table of the
// input handler `handler` ("keyboard", "midi", "dmx", "timer", "tuio"): the
// handler's section "<handler>mappings" with currentconfig 0 and its table
// element "config0". Pass the text among the elements of write_configuration;
// one call per handler (a second section of the same name is not read).
std::string io_table(const std::string& handler, const std::vector<io_line>& lines);

// A preload file whose places, from the first on, hold the media (paths as
// UTF-8); a text clip is "(kvl_text)" followed by its text, which it stores.
std::string preload_places(const std::vector<std::string>& media);

// A playlist file's text: a column per entry of `columns` (its cell elements,
// one a row, as written in the file), then a row comment per entry of
// `row_comments`.
std::string playlist_file(const std::vector<std::string>& columns, const std::vector<std::string>& row_comments);

// Writes a packed show of a preload entry and the configuration the program
// runs with, so that opening it finds no project setting to ask about; `more`
// adds entries (name, bytes) between them, such as "kvl_saved.kvlplaylist".
bool write_show(const std::filesystem::path& show, const std::string& preloads, const std::string& config,
                const std::vector<std::pair<std::string, std::string>>& more = {});
// The bytes of the packed show's entry `name` (such as "kvl_saved.kvlpreload");
// empty when the show cannot be read or holds no such entry.
std::string show_entry(const std::filesystem::path& show, const std::string& name);

// The program started from its own folder, where its resources are; killed
// at the end unless it ended before.
class program_run {
public:
    // With a log path, the program's standard error (where every log line
    // goes) is appended to that file. With a program path, that copy of the
    // program runs instead (from the built program's folder all the same,
    // where the resources are): a copy in a folder of its own finds the
    // libraries the test puts beside it. Each "NAME=value" of `environment`
    // replaces or adds that variable of the test's own environment.
    explicit program_run(const kvl_test::temp_home& home, const std::filesystem::path& log = {},
                         const std::filesystem::path& program = {},
                         const std::vector<std::string>& environment = {});
    ~program_run();
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;
    pid_t pid() const { return m_pid; }

    // Exit status, or -1 when the program did not end in time or died by a signal.
    int wait_exit(std::chrono::milliseconds timeout);
    // Whether the program still runs; when it ended, `ended` says how ("exit
    // status 1", "signal 7 (Bus error)").
    bool running(std::string* ended = nullptr);
    // Asks the program to end as a service manager does (SIGTERM) and waits
    // up to a minute: its exit status, as wait_exit gives it.
    int terminate();

private:
    pid_t m_pid = -1;
    bool m_done = false;
    std::filesystem::path m_log;
    std::string m_ended; // how running() saw it end
};

struct program_windows {
    Window main = 0, output = 0;
};

program_windows wait_for_windows(Display* d, pid_t pid, std::chrono::milliseconds timeout);

// Counts the updates drawn into a window: each frame the program swaps into
// it is reported by the server as damage. Every damage report on the display
// counts, so one counter per display connection.
class damage_counter {
public:
    damage_counter(Display* d, Window w);
    ~damage_counter();
    damage_counter(const damage_counter&) = delete;
    damage_counter& operator=(const damage_counter&) = delete;
    bool ok() const { return m_damage != 0; }

    // Reports received while waiting for the given time.
    int count_for(std::chrono::milliseconds duration);
    // Waits until n reports came, at most `timeout`; the reports received.
    int count_until(int n, std::chrono::milliseconds timeout);
    // Waits until no report came for `quiet`, at most `timeout`; whether it did.
    bool quiet_for(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

private:
    // Takes the reports waiting; how many.
    int take_reports();

    Display* m_d;
    Damage m_damage = 0;
    int m_event_base = 0;
};

// The main GL canvas: the largest child window of the main window.
Window largest_child(Display* d, Window w);

struct started_program {
    program_windows windows;
    Window canvas = 0;
    std::unique_ptr<damage_counter> frames;
};

// Waits for both windows and for the first frame on the main canvas, which
// only the started engine draws.
void wait_for_first_frame(Display* d, const program_run& run, started_program& p);
// Returns once the main canvas drew three frames from now (at most 10 s): the
// program has handled the input sent before the call.
void frames_after_input(const started_program& p);

// Keys pressed and released on the test display's keyboard, while the window
// has the input focus. The caller holds the display lock.
void press_keys(Display* d, Window w, std::initializer_list<KeySym> keys);

// Ctrl and `key` on the main window until a window of the program titled
// `title` is up (three tries); 0 when none came. Takes the display lock.
Window open_with_ctrl_key(Display* d, const program_run& run, const started_program& p, KeySym key,
                          const std::string& title);
// Escape on a form until the program's window titled `title` is gone (three
// tries); whether it went. Takes the display lock.
bool close_with_escape(Display* d, const program_run& run, Window form, const std::string& title);

// Text typed on the test display's keyboard while the window has the input
// focus: a key pressed and released for each character (digits, lower-case
// letters, the minus sign and the full stop). The caller holds the display lock.
void type_text(Display* d, Window w, const std::string& text);

// The output window as the server holds it, read through a display connection
// of its own once frames drawn after a raise have come; empty when it drew
// none. The caller holds the display lock.
kvl_test::screen_picture grab_output(const started_program& p);

// The output window's picture once `shows` holds for it, taking the display
// lock for each look (so the caller must not hold it): the frame with the
// change may still be coming, or another program's window may stand over the
// output for a moment. Nothing when it never held within the timeout.
std::optional<kvl_test::screen_picture>
output_showing(const started_program& p, const std::function<bool(const kvl_test::screen_picture&)>& shows,
               std::chrono::milliseconds timeout);

// The colour at the picture's centre is the given one, within a rounding step.
bool centre_is(const kvl_test::screen_picture& s, const kvl_test::rgba& want, int tolerance = 3);

// Pixels of two pictures that differ by more than a rounding step; -1 when
// their sizes differ.
int pixels_differing(const kvl_test::screen_picture& a, const kvl_test::screen_picture& b);

// A box of pixels, edges included, and how many it holds (0: none).
struct pixel_box {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    int n = 0;
    int cx() const { return (x1 + x2) / 2; }
    int cy() const { return (y1 + y2) / 2; }
};

// Each channel but alpha within `tolerance` of the wanted colour.
bool near(const kvl_test::rgba& c, const kvl_test::rgba& want, int tolerance);

// The boxes of the picture's patches (4-connected) of pixels `in` takes, in
// the order their first pixels come row by row from the top.
std::vector<pixel_box> patches(const kvl_test::screen_picture& s,
                               const std::function<bool(const kvl_test::rgba&)>& in);

// A solid-colour PNG of w x h pixels; false when it cannot be written.
bool write_solid_png(const std::filesystem::path& path, int w, int h, const kvl_test::rgba& colour);

// Drops the files, as a file manager does through the display's drag and drop
// protocol, on the main window at a point of its canvas, with the pointer
// moved there first (the program places a drop where the pointer is). True
// once the program took the drop and asked for the names; what it does with
// them may still come (a question of its own first). False when another
// window stands over the point or the program refused the drop. The caller
// holds the display lock.
bool drop_files(const started_program& p, int canvas_x, int canvas_y,
                const std::vector<std::filesystem::path>& files);

// Opens a menu of the main window's menu bar with the pointer (a click on its
// first menu, then Right `menu` times) and takes its item `item` (0 the top
// one) with the arrow keys and Return. False when the click could not land on
// the main window. The caller holds the display lock.
bool pick_menu_item(Display* d, const started_program& p, int menu, int item);

// The program's file dialog titled `title` (opened already, or coming),
// answered as it stands by the key of its main button (Alt+O opens, Alt+S
// saves): its folder and file come from the document's last file. False when
// no dialog came or it did not close. Takes the display lock itself.
bool answer_file_dialog(Display* d, pid_t pid, const std::string& title, KeySym accept);

// OSC: a whole packet as `fill` writes it.
std::vector<char> osc_packet(const std::function<void(osc::OutboundPacketStream&)>& fill);

// A port free at the moment of the call, given back for the program to bind.
uint16_t free_udp_port();

// The OSC settings of a program that receives on 127.0.0.1:receive_port,
// answers to reply_port and, with a state_port other than 0, sends its state
// updates there.
std::string loopback_osc(uint16_t receive_port, uint16_t reply_port, uint16_t state_port);

// Sends packets to a program receiving on 127.0.0.1:port.
class osc_sender {
public:
    explicit osc_sender(uint16_t port) : m_port(port) {}
    osc_sender(const osc_sender&) = delete;
    osc_sender& operator=(const osc_sender&) = delete;
    void send(const std::vector<char>& d) { m_peer.send_to(m_port, d.data(), d.size()); }
    // One message to `address` with a float, an int or a string argument.
    void send_float(const char* address, float v);
    void send_int(const char* address, int v);
    void send_string(const char* address, const std::string& v);

private:
    uint16_t m_port;
    kvl_test::udp_peer m_peer;
};

// The first "/kvl/reply" bundle that carries this reply id, whole; nothing
// when none came.
std::optional<std::vector<char>> receive_reply_data(kvl_test::udp_peer& peer, const char* id);
bool receive_reply(kvl_test::udp_peer& peer, const char* id, const char* address);

// The value a state update carries for `address`; nothing when none came.
std::optional<float> receive_state_value(kvl_test::udp_peer& peer, const char* address);
// Hands each "/kvl/reply" message that comes to `peer` within `timeout`
// (each waited for up to `each`) to `take`, until it says it is done; the
// message's first argument is a string, the reply's id. Other packets, and
// those `take` finds malformed (an osc::Exception), are passed over. Whether
// `take` said it was done.
bool read_replies(kvl_test::udp_peer& peer, std::chrono::milliseconds timeout,
                  const std::function<bool(const osc::ReceivedMessage&)>& take,
                  std::chrono::milliseconds each = std::chrono::milliseconds(500));
// The widget's answer in the reply to the request `id` (within 5 s); empty
// when none came.
std::string reply_text(kvl_test::udp_peer& peer, const std::string& id);
// The same for a widget that answers with its value.
std::optional<float> reply_value(kvl_test::udp_peer& peer, const std::string& id);

// Whether the first cue's comment answers `comment` within 20 requests (ids
// "MSGID0" to "MSGID19"): the sign that an opened playlist has been read.
bool first_cue_reads(osc_sender& sender, kvl_test::udp_peer& reply_peer, const std::string& comment);

// Presses `trigger` (an OSC button's address) until the output shows what
// `shown` looks for (each try waits up to `each`): the show's places fill one
// a frame after the start, so a press that came before its place was filled
// is released and given again (three tries). Whether it showed.
bool trigger_until_shown(osc_sender& sender, const started_program& p, const std::string& trigger,
                         const std::function<bool(const kvl_test::screen_picture&)>& shown,
                         std::chrono::milliseconds each = std::chrono::seconds(10));

// Writes the configuration of a run that opens `show` at its start, with an
// output window of output_w x output_h at the screen's lower right, OSC as
// `osc` sets it and the further elements `more`; then the show, whose
// preload places hold `media` and which carries that configuration.
bool write_preload_show(const std::filesystem::path& home, const std::filesystem::path& show,
                        const std::vector<std::string>& media, int output_w, int output_h, const std::string& osc,
                        const std::string& more = "");

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override;

    // The canvas as the server holds it, once frames drawn after a raise have
    // come, with the pointer off the window (a hovered button is brighter).
    // The caller holds the display lock.
    kvl_test::screen_picture grab_canvas(started_program& p);
    // A left click at a point of the canvas, only when it lands there. The
    // caller holds the display lock.
    bool click_canvas(started_program& p, int x, int y);
    // The main window raised and the pointer resting on a point of the canvas
    // (a step off and back, then frames drawn after it), only when it lands
    // there; rx, ry the point on the screen. The caller holds the display lock.
    bool rest_on_canvas(started_program& p, int x, int y, int& rx, int& ry);
    // A double click of the left button at a point of the canvas, with the
    // pointer resting there first (the canvas picks what is under it), only
    // when it lands there. The caller holds the display lock.
    bool double_click_canvas(started_program& p, int x, int y);
    // A keystone element shown on the canvas steps on to Pivot Mode: its
    // double-click, away from the name button at its centre, again while
    // another window stood over the point, until `pivots_shown` sees them on
    // the canvas (five tries). Takes the display lock itself.
    bool double_click_to_pivot_mode(started_program& p, const pixel_box& element,
                                    const std::function<bool(const kvl_test::screen_picture&)>& pivots_shown);
    // The left button pressed at one point of the canvas, moved in
    // drag_steps even steps to another and released there, only when the
    // press lands on the canvas. The program has handled each step before the
    // next comes (frames drawn after it), so each reaches the canvas as one
    // motion event. The caller holds the display lock.
    static constexpr int drag_steps = 20;
    bool drag_canvas(started_program& p, int from_x, int from_y, int to_x, int to_y);
    // Mouse-wheel notches at a point of the canvas, with the pointer moved
    // there first: positive away from the user (down the list), negative
    // towards; a few frames after each, or all at once without. Only when the
    // pointer lands there. The caller holds the display lock.
    bool wheel_canvas(started_program& p, int x, int y, int notches, bool frames_between = true);
    // A right click at a point of the canvas, with the pointer resting there
    // first, and the item-th entry (from 0, separators not counted) of the
    // pop-up menu it opens picked with the keys. False when the click does not
    // land there or no menu comes. The caller holds the display lock.
    bool pick_canvas_menu_item(started_program& p, int x, int y, int item);

    // The preload bank's places, with the editor's Preload tab up and the
    // bank as a fresh run lays it out (three columns). Place numbers count
    // from 0 here, as the bank does.
    // Buttons along a place's lower edge, from the left.
    static constexpr int place_button_add = 0;
    // The place's cell on the canvas.
    static pixel_box place_cell(const kvl_test::screen_picture& canvas, int place);
    // The first canvas row below the IO map's header strip at the top of the
    // Preload tab (its lower edge, where its grip sits); 0 when none is seen.
    static int io_map_strip_bottom(const kvl_test::screen_picture& canvas);
    // Drops the files on the place (the display lock is taken for it).
    bool drop_on_place(started_program& p, int place, const std::vector<std::filesystem::path>& files);
    // Whether the place's picture shows the colour (under the closed place's
    // shade) within the time.
    bool place_showing(started_program& p, int place, const kvl_test::rgba& colour,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The main window resized as an operator does (the display lock taken for
    // it); true once its canvas became narrower and lower than before.
    bool shrink_main_window(const started_program& p, int w, int h,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // A click on one of the place's buttons (the display lock is taken for it).
    bool click_place_button(started_program& p, int place, int button);

    // The picture dropped on the first place and put on the output with the
    // place's Add, once the output's centre shows its colour (the display
    // lock is taken for each step).
    bool show_on_output(started_program& p, const std::filesystem::path& picture,
                        const kvl_test::rgba& colour);
    // A solid-colour PNG named `name` in the home's media folder, 64 x 36
    // (the output's shape) unless told; empty when it cannot be written.
    std::filesystem::path media_picture(const std::string& name, const kvl_test::rgba& colour, int w = 64,
                                        int h = 36);
    // The output after a change, once three looks in a row agree (a window
    // may stand over it for a moment); empty when they never did. Takes the
    // display lock for each look.
    kvl_test::screen_picture settled_output(const started_program& p);

    // A menu item that opens the file dialog titled `title`, picked as
    // pick_menu_item does until the dialog is up (the display lock is taken
    // for it).
    bool file_dialog_from_menu(const started_program& p, pid_t pid, int menu, int item,
                               const std::string& title);

    kvl_test::temp_home home;
    x_display disp;
};

} // namespace kvl_program_test
