#pragma once
// The preload bank: the content of the editor's Preload tab, a scrollable grid
// of preload places, each holding one prepared clip. Playlist cells, remote
// addresses and layers name a preload by its zero-based place index. Media
// files and stored preloads reach the places only through the load map, which
// the bank serves one entry per frame in ascending place order; the preload
// file (*.kvlpreload) is written whole and read only after it parsed.
//
// The editor owns the bank and installs the three tab hooks below; the
// application installs the dialog hooks. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "documents/kvl_preloadclip.h"
#include "documents/kvl_preloadplace.h"
#include "io/kvl_programmablemap.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class TiXmlDocument;
class TiXmlElement;

class kvl_preloadbank : public kvl_widget,
                        public kvl_filesaveable,
                        public kvl_mutual_exclusive_eventreceiver<wxMouseEvent> {
public:
    // Callback ids of the bank's own controls.
    static constexpr int id_close = 0;
    static constexpr int id_zoom = 1;
    // The preload file.
    static constexpr const char* file_root = "korvalith_preload_file";
    static constexpr const char* file_entry = "clipdescription";
    static constexpr int file_version_written = 4010;
    // No file names a place beyond this; larger numbers are skipped.
    static constexpr int max_file_place = int(kvl_preloadclip::max_place);
    // Columns of the grid: 20 x (1 - zoom), within these.
    static constexpr int max_columns = 20;
    // The number dialog of "Add preload places".
    static constexpr long add_places_default = 5;
    static constexpr long add_places_max = 500;

    // One pending load of a place.
    struct t_loaditem {
        wxString path; // media for the place's clip; empty: a stored preload
        // A "clipdescription" of a preload file: an element of the file's
        // document, which lives while any of its entries is queued, or an
        // element of its own.
        std::shared_ptr<TiXmlElement> element;
        t_clip_setmedia_behaviour behaviour = setmedia_reset;
        // Queued by the operator's hand (a drop, the file dialog): served as
        // an operator's request, which may ask questions.
        bool by_operator = false;
        // Holds neither: left by the free-place search, served as nothing.
        bool empty() const { return path.IsEmpty() && !element; }
    };

    kvl_preloadbank();
    ~kvl_preloadbank() override;

    kvl_wtype getType() override { return kvl_wt::preloadbank; }

    // ---- grid and places
    // Rebuilds the grid: flush, then at least size.x x size.y places (fixture
    // mode: 4 columns and as many rows as the tracks' slots fill), the columns
    // from the zoom, the zoom from the configuration.
    void init(wxSize size);
    // Deletes every place, last first.
    void flush();
    kvl_preloadspacebase& append_preload_place();
    // "Add preload places": asks how many (0..500, default 5) and appends them.
    void add_preload_places_interactive();
    // Appends places until there are at least n; never removes any.
    void resize_preloads(unsigned int n);
    // Columns from the zoom; rows = places / columns (full rows only).
    void handle_slider_ui_zoom();
    // Every place's clip gets no media, its settings reset.
    void clearPreloads();

    unsigned long getPreloadCount() const { return places.size(); }
    // The clip of place i (read as signed); empty below 0 or not below the
    // count. A place that holds nothing throws "Null pointer".
    kvl_wptr<kvl_preloadclip> getPreload(unsigned int index) const;
    // One label per place (name, else the one-based number), cached until a
    // preload's name, label or media changes (clear_comments).
    wxArrayString getPreloadComments();
    void clear_comments() { comments.Clear(); }

    // Opens place i in full view after closing the open ones; closing it then
    // goes back to the playlist tab. An index outside the places opens nothing.
    void setActivePreload(int index);
    void handle_button_close_active();
    void render_active_back_button();

    // ---- widget
    void render() override;
    void render_slider_ui_zoom();
    void before_render_frame() override;
    void callback(KVL_CALLBACK cb) override;
    // Files dropped on the bank go after the last place.
    bool on_drop_files(const std::set<wxString>& files) override;
    // The mouse wheel scrolls, with Ctrl zooms; never consumes the event.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;

    // ---- load map and import
    // Serves the entry of the lowest place: media through the clip's setMedia,
    // a stored preload through its load. Cancel All drops every entry; any
    // other failure drops only the entry served, with an error line.
    void check_loadmap();
    // The clip of the first free place (no media, nothing queued), appending
    // a place when none is free.
    kvl_wptr<kvl_preloadclip> get_first_free_preeload_or_append_free_place();
    // Queues the media for the first free place; its index.
    int load_preload_at_free_index(const wxString& path);
    // Queues the files (none: asks for them) into consecutive places from
    // start; several files into existing places ask for start and policy.
    void openmanyfiles(const std::set<wxString>& files, long start);

    // ---- preload file
    bool saveToFile(wxFileName file) override;
    // Reads the file; the places are cleared only once it parsed.
    bool openFromFile(wxFileName file) override;
    bool savePreload(const wxString& path);
    // Parses the file; on success clears the places, grows the bank when the
    // file needs more places and queues every stored preload. A file that
    // can't be read or parsed, or isn't a preload file: "Could not load
    // preload" with path and reason, false, the bank as it was.
    bool loadPreload(const wxString& path);

    // ---- hooks
    // The editor: show its Preload tab; show its playlist tab; whether its
    // Preload tab is showing (the wheel acts only then). Empty: nothing, true.
    std::function<void()> show_preload_tab;
    std::function<void()> show_playlist_tab;
    std::function<bool()> preload_tab_showing;
    // The application: "Add preload places" asks through it (message, prompt,
    // caption, default, min, max; -1 when cancelled). Empty: answers 0.
    using t_number_asker =
        std::function<long(const wxString&, const wxString&, const wxString&, long, long, long)>;
    static inline t_number_asker number_asker;
    // The application: the media files chosen in "Open Media"; empty when
    // cancelled. Empty hook: none chosen.
    static inline std::function<wxArrayString()> media_file_asker;
    // The application: opens (true) and closes (false) the load progress
    // window. Empty: no window.
    static inline std::function<void(bool)> progress_window;

    // ---- state
    bool return_to_playlist = false;
    wxArrayString comments;
    // "version" of the preload file read last; layers stored by older
    // versions adapt to it. 0 before any.
    int file_version = 0;
    kvl_textbutton close_button;
    kvl_scrollbar scrollbar;
    kvl_slider_ui_zoom zoom_slider;
    kvl_programmablemap io_map;
    int columns = 0;
    int rows = 0;
    // A place keeps the index of its position; the list only grows, except
    // through flush. An empty entry is a place that holds nothing.
    std::vector<std::unique_ptr<kvl_preloadspacebase>> places;
    kvl_wptr<kvl_preloadspacebase> active_place;
    std::map<int, t_loaditem> loadmap;

private:
    // The preloads reach the bank that built last (the editor's) through
    // their hooks while it lives.
    void install_preload_hooks();
    static inline kvl_preloadbank* hooked_bank = nullptr;

    kvl_preloadspacebase& place_at(size_t i) const;
    // The places and the queue a parsed preload file asks for.
    void take_preload_document(const std::shared_ptr<TiXmlDocument>& doc);
    // Fills the place's entry as the operator left the place: what its queued
    // load gives it, else what it holds; false for a place that holds nothing.
    bool save_place(TiXmlElement& entry, size_t i) const;
    // The layers placed from the places play on but belong to them no more:
    // another document's content is coming into the places.
    void release_live_layers();
};
