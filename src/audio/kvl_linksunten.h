#pragma once
// The bottom-left panel of the main canvas (kvl_widget::lu). So far it holds
// only its info line, the text button in which widgets show their hover help.
// Main thread only.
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

    kvl_textbutton info_button;
};
