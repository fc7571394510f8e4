#pragma once
// The pivot panel of the keystone editor's side area: exact values for the
// selected keystone pivots — position in output pixels, texture coordinate
// (0..1 or in pixels) and colour. A value is shown only when every selected
// pivot shares it, and an edit writes only the value of the control that
// changed. Edits are written back inside one no_notification_scope, so the
// manager hears nothing of them; the panel marks the meshes and stores one
// undo checkpoint per touched pivot itself.
//
// Owned by the keystone manager, which calls on_change_active_set() whenever
// the selection or a selected pivot changed. Main thread only.
#include <cstdint>
#include <vector>

#include <wx/arrstr.h>

#include "mapping/kvl_keystone2pivot.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_colorpicker.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_spinctrl.h"
#include "widgets/kvl_textbutton.h"

class kvl_keystone2pivotcontrol : public kvl_button {
public:
    // Which of the U and V buttons the text entry edits.
    enum t_whichcontrolisactive : int32_t { active_u = 0, active_v = 1 };

    // Callback ids of the children.
    static constexpr int u_button_id = 0;
    static constexpr int v_button_id = 1;
    static constexpr int text_entry_id = 2;
    static constexpr int pixel_x_id = 3;
    static constexpr int pixel_y_id = 4;
    static constexpr int pixel_u_id = 5;
    static constexpr int pixel_v_id = 6;
    static constexpr int color_picker_id = 7;
    static constexpr int mode_combo_id = 8; // its choices need no answer

    // The width of the keystone side panels.
    static constexpr float base_width = 14.25f;

    kvl_keystone2pivotcontrol();
    ~kvl_keystone2pivotcontrol() override;

    kvl_wtype getType() override { return kvl_wt::keystone2pivotcontrol; }
    void render() override;
    // U and V clicks choose what the text entry edits; colour, number-field
    // and text-entry changes are applied to the pivots.
    void callback(KVL_CALLBACK cb) override;

    void on_change_active_set() { model_to_controls(); }
    // Fills the lists and the controls from the selected pivots.
    void model_to_controls();
    // Writes the changed control (by its callback id) back to the pivots that
    // share it, and only it; nothing while another panel or pivot update runs.
    // One undo checkpoint per written pivot.
    void controls_to_model(int changed_id);
    // Binds the text entry to the U or V button when their pivots share that
    // value; otherwise nothing changes.
    void switch_textinput_assignment(t_whichcontrolisactive which);
    // One undo checkpoint for every pivot of the lists (each once).
    void trigger_undo_checkpoints();
    static void store_undo_checkpoints(const std::vector<kvl_wptr<kvl_keystone2pivot>>& pivots);

    wxArrayString items; // "Pos", "UV", "Color"
    kvl_combo mode_combo;
    kvl_spinctrl text_entry;
    kvl_textbutton u_button;
    kvl_textbutton v_button;
    kvl_intcontrol pixel_u;
    kvl_intcontrol pixel_v;
    kvl_intcontrol pixel_x;
    kvl_intcontrol pixel_y;
    kvl_colorpicker color_picker;
    t_whichcontrolisactive active_input = active_u;

    // The selection when all its pivots share the value, else empty;
    // color_pivots is always the whole selection.
    std::vector<kvl_wptr<kvl_keystone2pivot>> u_pivots;
    std::vector<kvl_wptr<kvl_keystone2pivot>> v_pivots;
    std::vector<kvl_wptr<kvl_keystone2pivot>> color_pivots;
    std::vector<kvl_wptr<kvl_keystone2pivot>> x_pivots;
    std::vector<kvl_wptr<kvl_keystone2pivot>> y_pivots;

    static inline const glcolor field_grey{0.45f, 0.45f, 0.45f, 1};
    static inline const glcolor active_red{0.6f, 0, 0, 1};
};
