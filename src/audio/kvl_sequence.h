#pragma once
// One animated parameter of the beat timeline: a curve and a receiver entry
// naming a parameter of the active layer or of its clip. Every frame the
// timeline hands the sequence its position x, and the sequence sets the
// receiver to the curve's value at x through the widget resolver. Sequences
// live in a sequence container, which has them deleted through the registry.
// All sequences share the receiver and loop-type lists. Main thread only.
#include <optional>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "audio/kvl_class_with_one_single_active_member.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_splinecontrol.h"
#include "widgets/kvl_widget.h"

class kvl_sequence : public kvl_widget, public kvl_class_with_one_single_active_member<kvl_sequence> {
public:
    static constexpr int receiver_callback_id = 0;
    static constexpr int looptype_callback_id = 1;
    static constexpr int most_rows_shown = 8;
    static constexpr const char* receiver_root = "/kvl/track/active/layer/active/";

    kvl_sequence();
    ~kvl_sequence() override;

    kvl_wtype getType() override { return kvl_wt::sequence; }
    // The container draws the sequence through render(pos, scale).
    void render() override {}
    // Choices of the receiver list (id 0) and the loop-type list (id 1).
    void callback(KVL_CALLBACK cb) override;

    // Sets the receiver to the curve's value at x.
    void do_animation(double x);
    void render(wxRealPoint pos_scale);

    // The address an entry names: the receiver root, "clip/" when the entry
    // holds "Clip", and the entry's last word (all of it without a blank).
    static wxString receiver_address(const wxString& entry);
    // The address of the entry the receiver list shows; empty while it shows
    // the custom entry, which names nothing.
    wxString current_address() const;

    kvl_combo looptype_list;
    kvl_combo receiver_list;
    kvl_splinecontrol curve;
    float play_head = 0;

    static inline wxArrayString receiver_choices;
    static inline wxArrayString looptype_choices;

    // Where a custom receiver is asked for: the modal text entry over the main
    // frame unless a test replaced it. Nothing on Cancel.
    static std::optional<wxString> ask_receiver_modal(const wxString& message, const wxString& caption,
                                                      const wxString& text);
    static inline kvl_textentry_provider ask_receiver = ask_receiver_modal;

private:
    // Asks for a custom receiver; the list shows the new entry, or the one it
    // showed before when nothing usable was entered.
    void add_custom_receiver();

    // The entry shown before the custom one was chosen.
    wxString previous_receiver;
};
