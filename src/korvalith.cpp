// Program entry: the toolkit's entry point with assertion reports off.
#include "app/kvl_app.h"

#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(kvlApp);

#if defined(__SANITIZE_ADDRESS__)
// The GL driver and the toolkit keep allocations for the life of the process.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv)
{
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
