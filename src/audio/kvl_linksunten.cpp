#include "audio/kvl_linksunten.h"

kvl_linksunten::kvl_linksunten() = default;

kvl_linksunten::~kvl_linksunten() = default;

void kvl_linksunten::show_hover_help(const wxString& line)
{
    if (kvl_linksunten* panel = kvl_widget::lu)
        panel->info_button.setText(line);
}
