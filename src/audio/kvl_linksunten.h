#pragma once
// The bottom-left panel of the main canvas (kvl_widget::lu). So far it holds
// only its info line, the text button in which widgets show their hover help.
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_linksunten : public kvl_widget {
public:
    kvl_linksunten();
    ~kvl_linksunten() override;

    kvl_wtype getType() override { return kvl_wt::linksunten; }

    kvl_textbutton info_button;
};
