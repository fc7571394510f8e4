#pragma once
// Several selectable 3D objects that act as one (a translation handle's
// parts, the projector camera): when one of its members becomes the picked
// object the group takes the exclusive mouse focus, and gives it back when
// the member loses the pick. Every live group is listed, so that the editor
// can take them all out of the focus when it switches its page. Owned by the
// thing it places; main thread only.
#include <set>

#include <wx/event.h>
#include <wx/string.h>

#include "widgets/kvl_eventreceiver.h"

class kvl_3D_selectable_group : public wxEvtHandler, public kvl_mutual_exclusive_eventreceiver<wxMouseEvent> {
public:
    kvl_3D_selectable_group();
    ~kvl_3D_selectable_group() override;
    kvl_3D_selectable_group(const kvl_3D_selectable_group&) = delete;
    kvl_3D_selectable_group& operator=(const kvl_3D_selectable_group&) = delete;

    // Draws the members in the object-id pass.
    virtual void selection_render() = 0;
    // Takes the exclusive mouse focus / gives it back.
    virtual void on_member_selection();
    virtual void on_member_deselection();
    // The base stops the event here.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    virtual wxString get_dialog_title() = 0;

    // Every group gives the focus back.
    static void deselect_all();

    static inline std::set<kvl_3D_selectable_group*> kvl_3D_selectable_group_set;
};
