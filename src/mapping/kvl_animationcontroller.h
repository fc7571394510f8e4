#pragma once
// The pivot animation controller: moves a chosen set of animateables (keystone
// pivots) between their stored states. The operator adopts the selected pivots,
// stores state 1 and state 2, and an animation position x (the slider, also
// reachable as "/kvl/keystone_io_animator") is mapped through the curve to a
// state position y that every member is moved to, in each frame in which x
// changed. The keystone manager owns the one controller, draws it in its
// "Animation Curve" window and writes it into the keystone file after the
// elements. Members are not owned; each points back through its `controller`
// and leaves the set when it is destroyed. Main thread only.
#include <set>

#include <wx/string.h>

#include "mapping/kvl_animateable.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_spinctrl.h"
#include "widgets/kvl_splinecontrol.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class TiXmlElement;

class kvl_animationcontroller : public kvl_widget {
public:
    // Callback ids of the children.
    enum : int {
        position_id = 0,
        state1_id = 1,
        state2_id = 2,
        set_selection_id = 3,
        show_id = 4,
        curve_id = 5,
        panel_toggle_id = 6,
        title_id = 7,
    };
    // The slider's remote-control name.
    static inline const wxString position_address = "/kvl/keystone_io_animator";
    // Element and attribute names in the keystone file.
    static constexpr const char* xml_element = "AnimationController";
    static constexpr const char* xml_title = "animationtitle";
    static constexpr const char* xml_reference = "AnimateableRef";
    static constexpr const char* xml_reference_id = "id";
    // The questions of set_selection.
    static constexpr const char* change_question = "Animation set not empty, do you want to change?";
    static constexpr const char* change_caption = "Change animation set";
    static constexpr const char* empty_notice = "No pivots selected";
    static constexpr const char* empty_caption = "Set animation set";

    // Layout, in keystone panel units.
    static constexpr float box_right = 29;
    static constexpr float box_top = 7;
    static constexpr float open_height = 6;
    static constexpr float closed_height = 1;
    static constexpr float curve_open_height = 5.4f;
    static constexpr float curve_closed_height = 1;

    kvl_animationcontroller();
    // Empties the set; the members forget this controller.
    ~kvl_animationcontroller() override;

    kvl_wtype getType() override { return kvl_wt::animationcontroller; }
    void render() override;
    // Moves the members when the slider's x differs from the x applied last.
    void before_render_frame() override;
    void callback(KVL_CALLBACK cb) override;
    // Appends "AnimationController" (title, curve, one reference per member
    // that is a widget) to the keystone file's root.
    void save(TiXmlElement& parent) override;
    // Reads the "AnimationController" child of the keystone file's root: the
    // title, the curve and the members, looked up by their saved ids under
    // this load offset. Call it after the elements of the same document were
    // loaded with the same offset. Never fails: references that name nothing
    // or no animateable are skipped silently; without the element nothing
    // changes.
    void load(TiXmlElement& parent, long offset) override;
    // The animation position 0..1: the slider and the curve's play-head.
    // A non-finite value changes nothing.
    void setValue(float v) override;
    using kvl_widget::setValue;

    // a leaves any other controller and joins this one (no duplicates).
    void insert_to_animateables(kvl_animateablebase* a);
    void remove_from_set(kvl_animateablebase* a);
    bool contains(const kvl_animateablebase* a) const;
    // Empties every member's stored states; the members stay.
    void clear_animateables();
    // Every member stores its current state as state i (0: State 1, 1: State 2).
    void store_state(int i);
    // Adopts the selected keystone pivots, after asking when the set is not
    // empty; without a selection it says so and changes nothing.
    void set_selection();
    // The members that are pivots become the pivot move set.
    void show_selection();

    kvl_openpanelchoice panel_toggle;
    kvl_editabletextbutton title;
    kvl_textbutton set_selection_button;
    kvl_textbutton show_button;
    kvl_textbutton state1_button;
    kvl_textbutton state2_button;
    kvl_slider position_slider;
    kvl_spinctrl position_entry;
    kvl_splinecontrol curve;
    double last_x = -1;
    std::set<kvl_animateablebase*> animateables; // not owned

private:
    bool is_open() { return panel_toggle.getValue() > 0.5f; }
};
