#pragma once
// The set: the show's ordered patches ("/kvl/set"). The operator steps through
// it with four transport buttons, plays patches by number, name or IO load
// index from outside (its own receiver and five indexed receivers, OSC),
// reorders them by drag and drop and makes new ones from the tracks. It is a
// document of its own, the set file "*.kvt" (kvl_set_file.cpp), and keeps a
// whole-set history that nothing fills (states of the patches only). The
// editor makes the one set and publishes it as kvl_widget::st. The widget
// registry owns the patches; the set holds handles. The questions it asks
// (replace or new, the new name) and the "show changed" mark go through hooks
// the application installs; without them the unattended answers hold.
// Main thread only.
#include <functional>
#include <optional>

#include <tinyxml.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_ioreceiver_widget_indexed.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class kvl_patch;

class alignas(64) kvl_set : public kvl_ioreceiver_widget_indexed,
                            public kvl_filesaveable,
                            public kvl_undoable<TiXmlDocument> {
public:
    static constexpr const char* set_root_name = "KorvalithSet_V2_0";
    static constexpr int unset_index = -33;
    static constexpr long own_settle_ms = 100;
    static constexpr long receiver_settle_ms = 10;
    static constexpr const char* config_section = "/windows/misc/set";

    // Callback ids of the transport buttons, the set's own receiver and the
    // indexed receivers.
    enum t_control : int {
        id_first = 0,
        id_play = 1,
        id_prev = 2,
        id_next = 3,
        id_load_number = 4,
        id_play_indexed = 5,
        id_stop_indexed = 6,
        id_pause_indexed = 7,
        id_select_indexed = 8,
        id_action_indexed = 9,
    };
    // What active_patch_action_indexed does with its value.
    enum t_action : int { action_stop = 0, action_play = 1, action_pause = 2 };

    // The answer of the replace question: replace patch `number` (from 0), or
    // make a new one.
    struct t_replace_answer {
        bool replace = false;
        int number = 0;
    };
    // Asks whether the new snapshot replaces a patch: the count of patches and
    // the number offered (the current index); nothing on Cancel.
    using t_replace_question = std::function<std::optional<t_replace_answer>(int count, int offered)>;
    // Installed by the application; empty: a new patch is made.
    static inline t_replace_question ask_replace;
    // The name question (message, caption, offered text); empty: the offered
    // text is taken.
    static inline kvl_textentry_provider ask_name;
    // Marks the show as changed (false) or saved (true); empty: nothing.
    static inline std::function<void(bool saved)> show_saved_hook;
    // The application's last opened file; empty: nothing.
    static inline std::function<void(const wxString& path)> last_opened_hook;

    kvl_set();
    ~kvl_set() override;

    kvl_wtype getType() override { return kvl_wt::set; }
    void callback(KVL_CALLBACK cb) override;
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // current_index + 1 (or 0), its name (or ""), the count, every name with a
    // comma after it.
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;

    // A copy of patch `index` (from 0); empty below 0 or not below the count.
    kvl_wptr<kvl_patch> getPatch(int index) const;
    int count() const { return int(patches.size()); }
    // The index of the patch in the list, or -1.
    int indexOf(const kvl_patch* p) const;

    // The rest of an address behind "set": nothing, the set; "patch" and a
    // number, as behind "patch"; else its child named by the next token.
    kvl_wptr<kvl_widget> resolve_set(wxStringTokenizer& tokens);
    // The rest of an address behind "patch": a number n of at least 1 gives
    // patch n - 1; a missing token, anything else or a patch that does not
    // exist gives an empty handle.
    kvl_wptr<kvl_widget> resolve_patch(wxStringTokenizer& tokens) const;

    // A new patch of `mode` tracks (the active one and those before it; 0 takes
    // none), named, placed or replacing one through the questions. Empty when
    // a question was cancelled. Without a mode, Ctrl and Shift held choose it:
    // none 1, Shift 2, Ctrl 0, both 3.
    kvl_wptr<kvl_patch> createPatch(int mode);
    kvl_wptr<kvl_patch> createPatch();
    static int patch_count_for_keys(bool shift, bool ctrl);

    // Appends a patch made with new; the set deletes it when it goes.
    void appendPatch(kvl_patch* p);
    void deletePatch(kvl_wptr<kvl_patch> p);
    void clearPatches();
    // `dragged` goes to the place `target` had: after it when dragged forward,
    // before it when dragged backward.
    void dropInPatch(kvl_wptr<kvl_patch> dragged, kvl_wptr<kvl_patch> target);
    void updatePatchPositions();
    // current_index follows the patch when it is in the set.
    void setLastActivatedPatch(kvl_wptr<kvl_patch> patch);
    kvl_wptr<kvl_patch> getLastActivatedPatch() const { return last_activated; }
    // One line per other patch with the same IO load index; empty for 0 or less.
    wxString checkPatchIOLoadIndex(kvl_wptr<kvl_patch> p, int index) const;
    // The first patch whose IO load index (above 0) equals the value, or empty.
    kvl_wptr<kvl_patch> findByIOLoadIndex(float value) const;

    void gofirst_func();
    void play_func();
    void goprev_func();
    void gonext_func();

    // The tracks' part of the set file: a "Tracks" element appended to the
    // parent, holding each track's "Track" element in track order.
    static void save_tracks(TiXmlElement& parent);
    // The "Track" elements under the parent's "Tracks" child go to the tracks
    // in order. Elements beyond the tracks are skipped; tracks beyond the
    // elements, and every track when there is no "Tracks" child, stay as they are.
    static void load_tracks(TiXmlElement& parent, long offset);
    static constexpr const char* tracks_element = "Tracks";

    // ---- the set file (the main GL context is taken for the previews)
    bool saveToFile(wxFileName file) override;
    bool openFromFile(wxFileName file) override;
    // Writes the file whole ("Cannot save set" and false when that fails; the
    // old file stays). On success the path is the last opened file and the
    // show counts as saved, unless it is a part of a show (being saved or
    // unpacked): the editor marks a show saved once its whole file is written.
    bool saveTofile(const wxString& path);
    // Reads the file under the guarded reader; a file that does not parse or
    // has another root is reported and changes nothing. Its patches are
    // appended (or, for an open, replace the set's), its tracks' and the
    // renderer's settings overwrite the current ones.
    bool loadFromfile(const wxString& path);
    // Opens the file as the set: the patches there are go only once the file
    // has been read as a set.
    bool openfile(const wxString& path);
    // The same, with the file asked for; a cancelled or failed open keeps the set.
    bool openfile();
    // Asks for a file and appends its patches.
    bool import();
    // The patches' elements under the set root, no environment.
    TiXmlDocument get_state() override;
    // The state's patches replace the set's; a document without the set root
    // changes nothing.
    void put_state(TiXmlDocument state) override;
    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }

    foreach_vector<kvl_wptr<kvl_patch>> patches;
    kvl_wptr<kvl_patch> last_activated;
    int current_index = unset_index;
    int io_select_index = 0;
    wxString last_name;
    wxString last_fademode;
    int last_fade_in_time = 0;
    bool last_keep_running = false;

    kvl_ioreceiver_widget_indexed play_patch_indexed{receiver_settle_ms};
    kvl_ioreceiver_widget_indexed stop_patch_indexed{receiver_settle_ms};
    kvl_ioreceiver_widget_indexed pause_patch_indexed{receiver_settle_ms};
    kvl_ioreceiver_widget_indexed active_patch_indexed{receiver_settle_ms};
    kvl_ioreceiver_widget_indexed active_patch_action_indexed{receiver_settle_ms};
    kvl_scrollbar scrollbar;
    kvl_playbutton play_button;
    kvl_stepprevbutton prev_button;
    kvl_stepnextbutton next_button;
    kvl_stepfirstbutton first_button;
    // first, play, prev, next
    std::vector<kvl_wptr<kvl_button>> buttons;

    // Tells the set view to scroll the active patch into sight.
    static inline bool autoscroll_flag = false;

    // ---- the set view (kvl_set_view.cpp)
    // The transport row along the bottom and above it the clipped, scrolling
    // grid of patch cells, filled row by row from the top left; the active
    // patch is scrolled into sight while autoscroll_flag holds.
    void render() override;
    // Any pointer movement over the set ends the autoscroll; nothing else.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The pixel lengths of a set W pixels wide: the cell unit, the first
    // row's offset and the height of the transport strip.
    struct t_view_layout {
        float unit = 0;
        float first_row = 0;
        float strip = 0;
    };
    static t_view_layout view_layout(float w);
    // The scrollbar's visible share for a visible height and a content
    // height; an empty grid shows everything.
    static float visible_share(float visible, float content);
    // The grid's content height of the last frame: the sum of its row
    // advances and the largest one.
    float content_sum = 0;
    float content_max = 0;

private:
    // Set while an open (not an import) reads its file.
    bool clear_before_load = false;
    // Deletes the patches, last first, and empties the list.
    void delete_all_patches();
    // Loads the patch into the active track and asks for the scroll.
    void load_into_active_track(kvl_wptr<kvl_patch> p);
    void mark_changed();
};
