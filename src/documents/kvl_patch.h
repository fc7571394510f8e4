#pragma once
// A patch of the set: a stored snapshot of one or more tracks (the element
// "KorvalithPatch_V2_0" holding the tracks' "Track" elements) with a 256 x 256
// preview picture and the settings of playing it: fade mode, fade time, keep
// running, an IO load index and a name. Tracks store into it and play it back
// through kvl_track_patchinterface; the set file carries it as one element with
// the preview as a Base64 JPEG ("PreviewPic" in the first "Track").
// The widget registry owns it, the set holds handles. Main thread only; reading
// and writing the preview need the main GL context (the callers hold it).
#include <GL/glew.h>

#include <vector>

#include <wx/arrstr.h>

#include <tinyxml.h>

#include "show/kvl_track_patchinterface.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class TiXmlDocument;
class kvl_preloadclip;
class kvl_set;
class kvl_track;

class kvl_patch : public kvl_previewable, public kvl_widget, public kvl_track_patchinterface {
public:
    static constexpr const char* set_root_name = "KorvalithSet_V2_0";
    static constexpr const char* preview_element = "PreviewPic";
    static constexpr int fade_time_max_ms = 30000;
    static constexpr int fade_time_step_ms = 250;
    static constexpr int io_load_index_max = 256;
    static constexpr int unset_position = -33;

    // Callback ids of the patch's own controls.
    enum t_control : int {
        id_play = 0,
        id_pause = 1,
        id_stop = 2,
        id_delete = 3,
        id_minimize = 4,
        id_io_load_index = 5,
        id_name = 6,
    };

    kvl_patch();
    ~kvl_patch() override;

    kvl_wtype getType() override { return kvl_wt::patch; }
    using kvl_previewable::make_preview;
    // Draws the snapshot's picture into the previewable's preview.
    void make_preview(wxSize size, unsigned char fx) override;
    void callback(KVL_CALLBACK cb) override;
    // "preview" (any case) answers the preview as a JPEG; the rest is the
    // widget's.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;

    // ---- what tracks use
    // The snapshot names its clips' media by the paths they open at.
    TiXmlElement& patch_root() override { return snapshot; }
    // Appends the track's element, its clips' media turned to the paths they
    // open at (the clip hooks' open path).
    void addElement(const TiXmlElement& e) override;
    void addClipToList(kvl_wptr<kvl_clip> clip) override;
    void addLayerToList(kvl_wptr<kvl_layer> layer) override;
    // 256 x 256 RGBA8, made on first use (a GL context must be current),
    // holding the stored picture once one was read.
    GLuint patch_preview_texture() override;
    // The texture to draw: the stored picture decoded into it on its first
    // showing; 0 while there is none to show.
    GLuint shown_preview_texture();
    wxString fade_mode_text() const override { return fade_mode_combo.getStringSelection(); }
    int fade_time_ms() const override { return fade_in_time.getIntValue(); }
    float keep_running_value() const override { return keep_running.getValue(); }
    void on_played() override;

    // ---- the set file
    // Reads the element, its clips' media through the clip hooks' open path:
    // settings present in it, the name, and the preview
    // (LS003 when it holds none the image library can read; the rest is read).
    // The picture's pixels are decoded on its first showing (LS003 then when
    // they turn out damaged). Any failure is reported as LS001.
    void setElement(const TiXmlElement& e);
    // Writes the settings onto the snapshot, makes its "PreviewPic" once, and
    // appends a copy under the document's set root, its clips' media stored
    // through the clip hooks' save path (relative to the folder saved in). A preview that cannot be
    // read back or encoded is left out, with an error; the patch is written.
    // False when the document has no set root.
    bool addToSet(TiXmlDocument& doc);
    // Name, fade mode (by index), keep running, fade time and IO load index of
    // the other patch; not its snapshot or preview.
    void copy_over_without_snapshot(kvl_wptr<kvl_patch> other);

    // ---- naming and the set position
    int getPositionInSet() const { return set_position; }
    // Stores i; an empty name or one that is a whole decimal number becomes i + 1.
    void setPositionInSet(unsigned i);
    // A name that is a number gets a leading "#" ("12" becomes "#12").
    static void check_suggested_patchname(wxString& name);
    // Everything from the last "/" on goes.
    void io_load_index_title_strip_index();
    // With an IO load index above 0: the name before its first "/", then "/"
    // and the index.
    void io_load_index_title_add_index();
    wxString getName() const { return name_button.getText(); }
    void setName(const wxString& name) { name_button.setText(name); }
    int getIOLoadIndex() const { return io_load_index.getIntValue(); }
    // Warns through the message box when another patch of the set has the
    // same IO load index.
    void io_load_index_check_conflict();

    // ---- media and playing
    // Every "Clip" of every "Track" of the snapshot: its "movie", through the
    // clip hooks' open path, opened by the media cache and preloaded.
    void preload_media();
    // Play (or only resume when paused), pause (toggle) and stop (removes the
    // clips and layers the plays made).
    void press_playbutton();
    void press_pausebutton();
    void press_stopbutton();
    void pauseClipList();
    void cleanClipList();

    // Whether the snapshot holds at least one "Track" (else it has no preview).
    bool has_tracks() const;
    // The "PreviewPic" of the snapshot's first "Track", or null.
    const TiXmlElement* stored_preview() const;

    // ---- pointer and drops (kvl_patch_pointer.cpp)
    // The widget's own handling first; then a release over nothing or over
    // this patch opens or closes the cell (an open one checks its IO load
    // index first), and a release over another widget drops the patch on it:
    // the bottom-left panel deletes it, the layer manager, the editor and a
    // track play it there, another patch takes it to its place, a preload
    // place fills places from there, a map facet maps to it, a cue becomes
    // its trigger.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // A closed cell starts to open, an open one to close; one in between
    // keeps its way.
    void toggle_expansion();
    // Plays the snapshot on that track as a drop does: paused clips are held
    // paused, the pause button shows the state.
    void load_into_track(kvl_wptr<kvl_track> track);
    // The snapshot's clips, paired in order with their layers track by track,
    // go to consecutive preload places from `first` on (which is filled
    // whatever it holds); every further place they need must exist, hold no
    // media and have no load queued. Without enough: "SP001: More free places
    // needed for drop action", nothing loaded, false.
    bool drop_on_preloads(kvl_preloadclip& first);

    // ---- the cell (kvl_patch_draw.cpp); the set view draws it in its grid
    static constexpr float depth_step = 1e-4f;
    // The box this frame's drawing gives the cell: the collapsed and the
    // expanded box mixed by the expansion factor.
    BBOX frame_box() const;
    // The whole cell: one expansion step, the background, the preview, the
    // buttons, the position number and the name (red while `active`, the
    // settings rows below it while open).
    void render_active(bool active);
    // Play, stop and pause from the left in the top right corner; an open
    // cell adds minimise and delete on the right.
    void render_controls();
    void render_positioninset_textoverlay();
    void render_patchname(bool active);
    // While dragged: the picture and the name follow the pointer.
    void render_during_drag() override;

    TiXmlElement snapshot{root_name};
    GLuint preview_texture = 0;
    // The snapshot's stored picture passed the reader's check and waits for
    // its first showing to be decoded into preview_texture.
    bool preview_pending = false;
    kvl_editabletextbutton name_button;
    wxArrayString fade_mode_choices;
    kvl_combo fade_mode_combo;
    kvl_intcontrol fade_in_time;
    kvl_choice keep_running;
    kvl_textbutton keep_running_label;
    kvl_intcontrol io_load_index;
    kvl_playbutton play_button;
    kvl_pausebutton pause_button;
    kvl_playbutton stop_button;
    kvl_minimizebutton minimize_button;
    kvl_deletebutton delete_button;
    int set_position = unset_position;
    // The set that made the patch and deletes it; patches others list in a
    // set stay theirs.
    const kvl_set* owning_set = nullptr;
    bool paused = false;
    std::vector<kvl_wptr<kvl_clip>> clip_list;
    std::vector<kvl_wptr<kvl_layer>> layer_list;
    // The cell's expansion (drawn by the set view).
    float expansion_factor = 0;
    float expansion_direction = 0;
    float expansion_speed = 0.5f;
    BBOX collapsed_box{0, 0, 5, 5};
    BBOX expanded_box{0, -3, 8, 5};

private:
    GLuint make_preview_texture();
    // A pending stored picture goes into the texture (LS003 when it cannot be
    // decoded); nothing when none is pending.
    void upload_stored_preview();
};
