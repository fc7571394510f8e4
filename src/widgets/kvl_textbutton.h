#pragma once
// A button that shows one line of text. For now it only keeps the text: other
// code sets it (hover help in the bottom-left panel's info line) and reads it
// back; drawing and pointer handling of the text come with the UI controls.
#include <wx/string.h>

#include "widgets/kvl_widget.h"

class kvl_textbutton : public virtual kvl_widget {
public:
    kvl_textbutton();
    ~kvl_textbutton() override;

    kvl_wtype getType() override { return kvl_wt::button; }

    // The text shown from the next render on; sends no callback.
    void setText(wxString text);
    wxString getText() const;

    wxString button_text;
};
