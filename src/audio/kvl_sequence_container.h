#pragma once
// A named, foldable group of sequences under the timeline's sections, made
// when a patch is dropped onto the timeline's patch field and named after it.
// Activating it makes its sequence the active one and, when configured, sends
// the sequence's key points to the MIDI motor faders. Owned by its timeline;
// its sequences go to the registry's deletion with it. Main thread only.
#include <functional>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "audio/kvl_class_with_one_single_active_member.h"
#include "audio/kvl_sequence.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_widget.h"

class kvl_track_patchinterface;

class kvl_sequence_container : public kvl_widget,
                               public kvl_class_with_one_single_active_member<kvl_sequence_container> {
public:
    static constexpr const char* motorfader_root =
        "/kvl/sequencer/timeline/active/sequence_container/active/sequence/active/pivot/";
    static constexpr int fold_frames = 9;

    // Named "Timeline sequence".
    kvl_sequence_container();
    // Named with the patch's name-button text; a null patch throws
    // std::runtime_error "Null pointer".
    kvl_sequence_container(kvl_track_patchinterface* patch, const wxString& patch_name);
    ~kvl_sequence_container() override;

    kvl_wtype getType() override { return kvl_wt::sequence_container; }
    // A release activates the container; a double click folds or unfolds it.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The timeline draws the container through render(pos, scale).
    void render() override {}
    void callback(KVL_CALLBACK) override {}
    void on_activate() override;

    void init();
    void do_animation(double x);
    void render(wxRealPoint pos_scale);
    wxString getName() const { return name_button.getText(); }

    // Hands one key-point coordinate to the MIDI handler, which sends it to
    // the motor fader mapped to that receiver address, if any. The
    // application installs it (the MIDI handler lies above this layer);
    // without it nothing is sent.
    using t_motorfader_hook = std::function<void(const wxString& receiver, float value)>;
    static inline t_motorfader_hook motorfader_hook;

    BBOX folded_box{0, 0, 32, 1};
    BBOX unfolded_box{0, 0, 32, 10};
    BBOX current_box{0, 0, 32, 10};
    float fold = 1;
    float fold_direction = 1;
    float fold_step = 0.12f;
    kvl_editabletextbutton name_button;
    std::vector<kvl_wptr<kvl_sequence>> sequences;

private:
    void send_key_points_to_motorfaders(kvl_sequence& s);
};
