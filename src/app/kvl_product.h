#pragma once
// The product's name, line, version and build number, as the window title, the
// update check and the About box show them. Constants; any thread.
#include <wx/string.h>

namespace kvl_product {
inline const wxString name = "Korvalith";
inline const wxString line_name = "Arbelline";
inline const wxString version = "6.0.10";
inline const wxString build = "4010";
} // namespace kvl_product
