// Program entry: the toolkit's entry point with assertion reports off.
#include "app/kvl_app.h"

#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(kvlApp);

int main(int argc, char** argv)
{
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
