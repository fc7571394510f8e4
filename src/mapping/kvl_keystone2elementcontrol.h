#pragma once
// The property panel of the selected keystone elements: grade, pivots per
// side, rotation and scale, the content they show (the composited video of a
// track or layer, or a helper picture of the skin), their place in the drawing
// order and their duplication. With several elements selected a control is
// shown only while all of them agree on its value, so an edit never
// overwrites values that differ.
//
// The keystone manager owns one and hands it to the element class as the
// class-wide controller. Its process-wide lists (helper picture names and
// size folders below "skin/keystone", track and layer entries) are also the
// elements' defaults. Main thread only.
#include <functional>

#include <wx/arrstr.h>

#include "mapping/kvl_keystone2element.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_keystone2elementcontrol : public kvl_widget {
public:
    // Callback ids of the controls.
    static constexpr int grade_id = 10000;
    static constexpr int pivots_id = 10001;
    static constexpr int rotation_id = 10002;
    static constexpr int scale_id = 10003;
    static constexpr int raise_top_id = 10004; // to lower_bottom_id: the reorder modes 0..3
    static constexpr int lower_bottom_id = 10007;
    static constexpr int duplicate_id = 10008;
    static constexpr int texture_id = 10009;
    static constexpr int texture_size_id = 10010;
    static constexpr int track_id = 10011;
    static constexpr int layer_id = 10012;
    // The rotation field's range, hundredths of a degree (the element menu's).
    static constexpr int min_rotation = -9000;
    static constexpr int max_rotation = 9000;

    kvl_keystone2elementcontrol();
    ~kvl_keystone2elementcontrol() override;

    kvl_wtype getType() override { return kvl_wt::keystone2elementcontrol; }
    void render() override;
    void callback(KVL_CALLBACK cb) override;

    // Fills the lists once per process (the first call does the work).
    static void build_static_lists();

    // Takes the element selection and shows what its elements share.
    void model_to_controls();
    void on_change_active_set() { model_to_controls(); }
    // Writes the control that changed (by its callback id) into the panel's
    // elements; a change of the pivots per side rebuilds the grids first and
    // writes nothing else in that pass.
    void controls_to_model(int changed_id);
    // Unless updates are held back, every panel element stores a checkpoint.
    void trigger_undo_checkpoints();
    // The one panel element, or empty; `report` names why there is none.
    kvl_wptr<kvl_keystone2element> get_single_selected_element(bool report);
    // The elements are about to be rebuilt: the panel lets go of them.
    void on_load_new_file() { panel_elements.clear(); }

    void render_video_or_helper_texture();
    void render_duplicate();

    foreach_vector<kvl_wptr<kvl_keystone2element>> panel_elements;
    kvl_intcontrol grade_field;
    kvl_intcontrol pivots_field;
    kvl_intcontrol rotation_field;
    kvl_intcontrol scale_field;
    kvl_textbutton raise_top_button;
    kvl_textbutton raise_button;
    kvl_textbutton lower_button;
    kvl_textbutton lower_bottom_button;
    std::vector<kvl_wptr<kvl_textbutton>> order_buttons;
    kvl_textbutton duplicate_button;
    kvl_combo texture_size_combo;
    kvl_combo texture_combo;
    kvl_combo track_combo;
    kvl_combo layer_combo;
    // The exact rotation the panel elements share (the field shows it cut).
    float shown_rotation = 0;

    // The editor's reorder (modes 0 top, 1 up, 2 down, 3 bottom) and
    // duplication of the active element; the editor installs them, as the
    // panel sits below it. Empty: the buttons do nothing.
    static inline std::function<void(int mode)> raise_element_hook;
    static inline std::function<void()> duplicate_element_hook;

    // "Video" and every helper picture name, sorted.
    static inline wxArrayString tex_types;
    // The size folders of the helper pictures, sorted; may be empty.
    static inline wxArrayString tex_sizes;
    static inline wxArrayString video_tracks;
    static inline wxArrayString video_layers;
    static inline bool lists_built = false;

    static inline const glcolor control_grey{0.45f, 0.45f, 0.45f, 1};
};

// Whether the predicate holds for every element; true for none.
template <class P>
bool check_consistence(const foreach_vector<kvl_wptr<kvl_keystone2element>>& elements, P predicate)
{
    for (const auto& e : elements)
        if (!predicate(*e))
            return false;
    return true;
}
