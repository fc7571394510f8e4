#pragma once
// The bottom-left panel of the main canvas (kvl_widget::lu). So far it holds
// its info line, the text button in which widgets show their hover help, and
// gives the editor its height (the editor's tab row height) and its colour
// (the unselected tabs'). Main thread only.
#include <wx/string.h>

#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_linksunten : public kvl_widget {
public:
    kvl_linksunten();
    ~kvl_linksunten() override;

    kvl_wtype getType() override { return kvl_wt::linksunten; }

    // Writes a hover-help line into the info line of the panel in
    // kvl_widget::lu, if there is one: the writer the application installs
    // as kvl_hoverhelp_hook.
    static void show_hover_help(const wxString& line);

    // The height of its box, which is also the editor's tab row height.
    float get_h() override { return box.y2 - box.y1; }
    // Makes the panel's colour current.
    void set_color() const { panel_colour.set_color(); }
    // The audio controls the editor's Live Editor tool bar shows; none yet.
    void render_audiocontrols() {}

    static inline const glcolor panel_colour{0.2f, 0.2f, 0.2f, 1};

    kvl_textbutton info_button;
};
