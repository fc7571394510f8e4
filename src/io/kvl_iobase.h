#pragma once
// The base of every input handler (DMX, MIDI, timer, keyboard, TUIO) and the
// mapping core they share. A handler turns what happens at its source into an
// event on a key pair (key A, key B); batchevent queues it per pair from any
// thread, and at the end of every frame the main thread applies the oldest
// event of each pair through the pair's mapping lines to the receiver widgets
// named by remote-control address, to the IO map facets that show the key and
// to a waiting learn request of the IO dialog.
//
// A handler is also a document: its current mapping table lives in the
// configuration ("/<name>mappings/config<N>/", N the section's currentconfig)
// as a list of "iomapline" elements, and is exported to and imported from
// files "*.<name>mappings" (document kind "settings_<name>mappings"), so that
// a show file carries the tables. The lines in memory are a cache of the
// configuration's table, rebuilt by loadhash after every change.
//
// Mapping lines may carry a script. All scripts run in one shared engine heap
// (kvl_jsengine.h), which the first handler makes and the last one ends;
// each line's script has a context of its own, compiled when its table is
// loaded (once the engine has been made, js_start_compiling), and the
// handler's `scripts` table runs their entry points: on_trigger after the
// line was applied, on_repeat and on_always at every frame end.
//
// The engine owns the handlers (kvl_widget::io_dmx, io_mid, io_timer, io_key,
// io_tuio). batchevent, is_double_precision(_minor), eventToString and
// get_name_of_handler may be called on input threads; everything else is main
// thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_instancecounted.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_ptr.h"

class kvl_keystone2element;
class kvl_mapfacet;
class kvl_widgetresolver;
class kvl_widget;
struct duk_hthread;
typedef struct duk_hthread duk_context;

// One mapping line: how events of its key pair reach one receiver.
struct t_eventmap {
    int32_t type = 1;  // how the value is applied (see kvl_iobase::onevent)
    double delta = 0;  // step of value-generator lines
    double time = 0;   // duration in milliseconds of value-generator lines
    wxString receiver = "[no receiver]";
    int32_t keyA = -33;
    int32_t keyB = -33;
    wxString script;
    bool has_on_trigger = false;
    bool has_on_repeat = false;
    bool has_on_always = false;
    void* context = nullptr; // the line's script context; none without a script or a script heap
};

// One preview texture of a receiver.
struct t_texturehandle {
    uint32_t texture = 0;
    uint32_t reserved_a = 0;
    uint32_t reserved_b = 0;
};

// Everything a handler keeps for one key pair.
struct event_trait {
    std::vector<t_eventmap> lines;
    std::set<kvl_mapfacet*> facets; // not owned
    std::vector<t_texturehandle> texcarriers;
    float lastvalue = 0;
    t_event lastevent{};
    int32_t keyA = 0;
    int32_t keyB = 0;
};

// What the input mapping needs of the objects above it; the application
// installs the slots (kvl_io_hooks). An empty slot answers "no".
// A file as the media browser describes it to the CITP media server: 256 x
// 256 thumbnail pixels in blue, green, red, rows bottom-up (196608 bytes),
// shared read-only with the browser, or none.
struct kvl_io_media_info {
    bool valid = false;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t fps = 0;
    uint64_t frames = 0;
    wxString video_codec;
    wxString audio_codec;
    wxString size_text;
    uint64_t thumb_width = 0;
    uint64_t thumb_height = 0;
    std::shared_ptr<const std::vector<uint8_t>> thumbnail;
};

// One preload place as the CITP layer status reads it: the place's clip and
// its media, and the fixture layer the place drives with that layer's clip.
struct kvl_io_preload_status {
    bool media = false;
    wxString media_name;    // the media file's name and extension
    uint64_t media_frames = 0;
    double frame_duration_ms = 0;
    int library = 0;        // the CITP library and element the clip took its media from
    int element = 0;
    bool layer = false;     // the place has a fixture layer
    bool layer_clip = false; // ... and that layer has a clip
    double layer_position = 0; // that clip's position, 0..1 of its media
    float layer_opacity = 0;
};

struct kvl_io_services {
    // Whether the kiosk mode is on (keyboard input then reaches no mapping).
    std::function<bool()> kiosk_mode;
    // The preview texture of the clip that is the widget's parent; 0 for none.
    std::function<uint32_t(kvl_widget&)> clip_preview_texture;
    // The preview texture of patch `index` when the widget is the set; 0 for none.
    std::function<uint32_t(kvl_widget&, int)> set_patch_preview_texture;
    // The main frame's "Do only warps" item: the timer stands still while it
    // is set and no time-warp run is active.
    std::function<bool()> do_only_warps;
    // Whether the editor's live editor is active (routes draw their windows).
    std::function<bool()> liveeditor_active;

    // The media browser's records, for the CITP media server (any thread):
    // what the browser knows of a file (the browser's info worker queues it
    // when it knows nothing yet), a text thumbnail, and whether a file type
    // gets no information. Empty while there is no browser.
    std::function<kvl_io_media_info(const wxString& path)> browser_fileinfo;
    std::function<kvl_io_media_info(const wxString& text)> browser_text_thumbnail;
    std::function<bool(const wxString& path)> browser_is_ignored;
    // Preload place `index` of the editor's preload bank; false when the bank
    // has no such place (main thread).
    std::function<bool(int index, kvl_io_preload_status&)> preload_status;
    // A copy of the media paths of the opened live devices, in the media
    // cache's order, taken under the cache's lock (any thread).
    std::function<std::vector<wxString>()> live_media_list;
    // Sets the text of the bottom-left panel's information line.
    std::function<void(const wxString&)> status_line;
    // Arms a PNG screenshot of the rectangle of the render image.
    std::function<void(const wxString& path, const wxRect& crop)> screenshot;
    // The first keystone element of the editor's keystone with exactly this name.
    std::function<kvl_wptr<kvl_keystone2element>(const wxString& name)> keystone_element;
    // The element's grab size; 0 x 0 for elements that grab nothing.
    std::function<wxSize(kvl_keystone2element&)> grab_size;
    // Copies the element's last read-back pixels into a buffer of grab size x 4 bytes.
    std::function<void(kvl_keystone2element&, unsigned char* buffer)> grab_data;

    // MIDI time code and clock, called on the MIDI poll thread (time code
    // fed by OSC on the main thread): the editor's playlist's running time
    // and cue point ("hh:mm:ss:ff"), the canvas's frame clock (advance by ms;
    // take ms, answering the canvas's time, 0 without a canvas), the
    // bottom-left panel's clock list (a tick's timestamp in ms).
    std::function<void(const std::string&)> mtc_set_time;
    std::function<void(const std::string&)> mtc_handle_cue;
    std::function<void(long)> suggest_time_increase;
    std::function<double(long)> suggest_time_override;
    std::function<void(float)> midi_clock_tick;
    // A patch's place in its set, for facets dropped onto it.
    std::function<int(kvl_widget&)> patch_position_in_set;
};

class kvl_iobase : public kvl_filesaveable, public kvl_instancecounted<kvl_iobase> {
public:
    // Line types with a meaning of their own; every other type animates
    // through the receiver's value generator with the type as behaviour.
    static constexpr int32_t line_set = 1;
    static constexpr int32_t line_set_coarse = 11; // set, and the coarse half of a 16-bit value
    static constexpr int32_t line_rising_edge = 12;
    static constexpr int32_t line_falling_edge = 13;

    static constexpr int32_t no_key = -33;
    static constexpr float no_value = -33.0f;

    // `/io/base/` `maxqueue` is held to 1 ... this.
    static constexpr int64_t max_queue_limit = 10000;
    static constexpr int64_t default_max_queue = 10;
    static constexpr int64_t flood_log_level = 3;

    static constexpr const char* flooding_text = "IO012: Event flooding - queued: ";
    // An event or line whose application failed: consumed, reported once per text.
    static constexpr const char* apply_failed_text = "IO050: Input event could not be applied: ";

    static constexpr const char* open_failed_text =
        "IO011: Could not open mappings - file, possibly malformed xml";
    // An imported table with texts that are not UTF-8 (an older file in a
    // one-byte encoding): they are taken as Latin-1, so that the table, the
    // configuration and the next export stay readable.
    static constexpr const char* file_not_utf8_text = "IO053: Mapping file is not UTF-8, texts read as Latin-1";

    kvl_iobase(const wxString& name, t_event::t_sourcetype source);
    ~kvl_iobase() override;

    // Exports the current table: the declaration (UTF-8, whatever the
    // locale) and a copy of the table element, written whole; false, the old
    // file kept, when it could not be written.
    bool saveToFile(wxFileName file) override;
    // Imports a table: the children of the file's first element, whatever
    // its name, become the current table (reload) and are loaded. A file that
    // can't be read or holds no element: IO011, false, the table unchanged.
    // Texts that are not UTF-8 are read as Latin-1 and reported (IO053).
    bool openFromFile(wxFileName file) override;

    // The handler name followed by "mappings": the section of its tables.
    const wxString& mappings_name() const { return m_mappings_name; }
    // The configuration path of the current table element.
    wxString getPath();
    // A copy of the current table element.
    TiXmlElement getMap();
    // Replaces the current table's children by copies of the element's child
    // elements; its name and attributes play no part. Loading is left to the
    // caller.
    void setMap(const TiXmlElement& element);

    virtual wxArrayString giveEventSuggestions() { return {}; }
    // -33 for a pair without entry, else the pair's last value.
    virtual float get_last_value(int keyA, int keyB);
    // Sends a value out to the source's device; the base sends nothing
    // (false). True when the handler took the value.
    virtual bool send_event(int keyA, int keyB, float value);
    virtual bool can_resync_to_lastval() { return false; }
    // The frame drain, then the scripts' frame step.
    virtual void on_frame_end();
    // Called for every line an event is applied to, before the line.
    virtual void log_event(const t_event& e, const t_eventmap& line);
    // Display name of the handler ("Keyboard", "Midi", ...). Input threads.
    virtual wxString get_name_of_handler() = 0;
    // Event text of a key pair, as the IO dialog shows it; empty when the
    // handler has no text for it. Input threads.
    virtual wxString eventToString(int keyA, int keyB) = 0;
    // Key pair of an event text; a text the handler does not know leaves the
    // keys as they are.
    virtual void stringToEvent(const wxString& text, int* keyA, int* keyB) = 0;
    // Makes the `iomapline` children of the element, the last of equal lines
    // kept, the current table and loads it.
    virtual void reload(TiXmlElement& new_table);

    // Queues an event; any thread.
    void batchevent(int keyA, int keyB, t_event e);
    // Applies one event (the drain's step).
    void onevent(int keyA, int keyB, const t_event& e);
    // Rebuilds the lines from the current table; last values and facets stay.
    void loadhash();
    // Empties every pair's lines and the caches.
    void clear();

    bool have_entry(int keyA, int keyB);
    // Whether one of the pair's lines is of type 11 (coarse half of 16 bits).
    // Input threads.
    bool is_double_precision(int keyA, int keyB);
    bool is_double_precision_minor(int keyA, int keyB) { return is_double_precision(keyA, keyB - 1); }
    // The facet shows the pair; kept once, not owned.
    void registerfacet(kvl_mapfacet* facet, int keyA, int keyB);
    // A facet that goes before its handler lets go of its pair.
    void unregisterfacet(kvl_mapfacet* facet, int keyA, int keyB);
    // The IO dialog's window waits for the next event.
    void add_learn_window(int window_id) { learn_windows.push_back(window_id); }
    // A window that goes takes its id out of the waiting list.
    void remove_learn_window(int window_id) { std::erase(learn_windows, window_id); }
    const std::vector<int32_t>& learn_window_ids() const { return learn_windows; }

    // The pair's lines (a copy); empty without entry.
    std::vector<t_eventmap> lines_of(int keyA, int keyB);
    // The number of events waiting for the pair.
    size_t queued(int keyA, int keyB);
    int64_t max_queue() const { return m_max_queue; }

    // Removes every line of the pair from the table and loads it.
    void erase_events(int keyA, int keyB);
    // The IO dialog's re-index question: false when the handler has none;
    // else the two labels and, per number, (lowest, highest, initial, offset).
    virtual bool can_reindex_and_serve_dialog_traits(wxString& nameA, wxString& nameB, wxRect& rangeA,
                                                     wxRect& rangeB)
    {
        (void)nameA, (void)nameB, (void)rangeA, (void)rangeB;
        return false;
    }
    // Names of the IO map faces the skin offers for the handler.
    virtual wxArrayString get_maps();
    // The face shown first: the handler name followed by "map".
    virtual wxString get_mapname_default() { return name + "map"; }
    // loadhash of every handler, in construction order.
    static void loadhash_all_iobase_instances();

    // Queues the last event of every pair once for each of its set lines.
    void resync_to_lastval();
    // Whether a facet of the pair is drawn as mapped: the pair has lines, or
    // it is the fine half of a 16-bit pair. Cached until the table is emptied.
    bool should_mark_event(kvl_mapfacet* facet, int keyA, int keyB);
    // The preview textures of the pair's receivers.
    std::vector<t_texturehandle> getTexCarriers(kvl_mapfacet* facet, int keyA, int keyB);

    // Finds the receiver (lower-cased address) among the loaded lines.
    bool getReceiverKeys(const wxString& receiver, wxPoint& keys);
    // send_event on the pair that maps to the receiver, when there is one.
    void send_value_to_io_through_receiver_string(const wxString& receiver, float value);

    const wxString& getName() const { return name; }
    t_event::t_sourcetype source_type() const { return sourcetype; }

    // on_frame_end of every handler, in construction order.
    static void process_events();
    // Runs a text of simulated events: pieces separated by commas, each
    // "<handler> <event text> [<value> [Increment|Decrement]]".
    static void simulate_event(const wxString& commands);
    static const std::vector<kvl_iobase*>& handlers() { return iohandlers; }

    // ---- scripts
    // One entry of `scripts`: a line's script context and what it defines.
    struct jscallable {
        void* context = nullptr;
        bool repeat_armed = false;
        bool has_on_trigger = false;
        bool has_on_repeat = false;
        bool has_on_always = false;
    };
    // The handler's scripts by context, walked at every frame end.
    std::map<void*, jscallable> scripts;

    // Makes the script heap and its "kvl" object anew (the first handler,
    // the IO mapping's apply, every show open): every handler's scripts and
    // line contexts end with the old heap, the heap generation moves on, and
    // every table is compiled again at once (once compiling has started).
    static void js_global_recreate_and_set_kvl_object();
    // Counts heap renewals: a holder of a context made from an older
    // generation (the playlist's JavaScript cells) must make a new one.
    static uint64_t js_heap_generation() { return heap_generation; }
    // A new script context of the heap; null while there is no heap.
    static duk_context* duk_create_scriptcontext();
    // Compiles the line's script into a new context (its top level runs) and
    // enters it in `scripts`; nothing before compiling has started.
    void js_update(t_eventmap* line);
    // Removes the line's entry of `scripts` and releases its context.
    void js_clear(t_eventmap* line);
    // Called once the engine has made all its objects: from now on tables
    // compile their scripts; compiles every table now. No top level runs before.
    static void js_start_compiling();
    static bool js_compiling() { return compiling; }
    // The heap's initial context; null while no handler exists.
    static inline duk_context* kvl_js_duk_context = nullptr;

    static constexpr const char* reinit_text = "Javascript engine re-init triggered, kvl object re-created\n";
    static constexpr const char* stop_text = "Javascript error, stop execution\n";
    // A frame-end function stopped for good: it overran its time or failed natively.
    static constexpr const char* script_stopped_text = "IO076: Script stopped: ";

    // A line's script as its attribute text: the UTF-8 bytes, LZF-compressed,
    // in Base64; an empty script gives the empty text.
    static wxString script2xmlentry(const wxString& script);
    // The script of an attribute text; empty for an empty or undecodable
    // text. A script that would decode past max_script_bytes is refused
    // with script_too_large_text.
    static wxString xmlentry2script(const char* entry);
    static constexpr size_t max_script_bytes = size_t(16) << 20;
    static constexpr const char* script_not_utf8_text = "IO052: Script of a mapping line is not UTF-8, read byte by byte";
    static constexpr const char* script_too_large_text = "IO051: Script of a mapping line too large, left out";

    // The last value of a pair for expressions and scripts; 0 for a missing
    // handler, a pair without entry or an unset value.
    static double baselookup(kvl_iobase* handler, double a, double b);
    static double Midi(double a, double b);
    static double Keyboard(double a, double b);
    static double DMX(double channel);
    // No handler is ever stored for it: always 0.
    static double Wii(double a, double b);
    // send_event with the keys truncated; nothing for a missing handler or
    // keys that are not finite numbers in the integer range.
    static void base_send(kvl_iobase* handler, double a, double b, float value);
    // false when the handler is missing, true after the send.
    static bool send2DMX(double channel, double value);
    static bool send2Midi(double a, double b, double unused, double value);

    static void on_first_instance();
    static void on_last_instance();

    // What the mapping reaches above it; installed by the application.
    static inline kvl_io_services services;
    static inline std::vector<kvl_iobase*> iohandlers;

protected:
    void report_failure(const wxString& what);

private:
    void apply_line(kvl_widgetresolver& resolver, const t_eventmap& line, const t_event& e, float& trigger_value);
    // Pairs whose oldest events the drain takes in one pass under the lock.
    static constexpr size_t drain_batch = 64;
    // onevent with the resolver the caller holds: the drain takes it once.
    void apply_event(kvl_widgetresolver& resolver, int keyA, int keyB, const t_event& e);
    void drain();
    // The scripts' frame step: on_repeat and on_always of every entry.
    void run_scripts();
    void call_on_trigger(void* context, float value);
    // A text naming the line whose script has this context.
    wxString script_name(void* context);
    // Ends every line's context and empties `scripts` (the heap goes).
    void drop_scripts();

    static inline uint64_t heap_generation = 0;
    static inline bool compiling = false;

    std::recursive_mutex cache_mutex;
    std::map<int64_t, bool> double_precision_cache;
    std::map<int32_t, std::map<int32_t, bool>> mark_cache;
    wxString name;
    wxString m_mappings_name;
    t_event::t_sourcetype sourcetype;
    std::vector<int32_t> learn_windows;
    std::map<int32_t, std::map<int32_t, event_trait>> table;
    std::map<wxString, event_trait> receiver_index;
    std::map<int32_t, std::map<int32_t, std::deque<t_event>>> queues;
    std::recursive_mutex queue_mutex;
    int64_t m_max_queue = default_max_queue;
    int64_t m_log_level = 1;
    uint64_t m_generation = 0; // counts table rebuilds, so that a walk over lines sees one

};
