#include "widgets/kvl_textbutton.h"

kvl_textbutton::kvl_textbutton() = default;

kvl_textbutton::~kvl_textbutton() = default;

void kvl_textbutton::setText(wxString text)
{
    button_text = std::move(text);
}

wxString kvl_textbutton::getText() const
{
    return button_text;
}
