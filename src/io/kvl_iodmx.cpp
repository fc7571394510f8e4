#include "io/kvl_iodmx.h"

#include "utils/kvl_log.h"

wxString kvl_iodmx::get_media_base_library_path(int file, int folder)
{
    (void)file;
    (void)folder;
    // Every File or Folder value asks: once is enough for the operator.
    KVL_INFO_ONCE(no_media_server_line);
    return wxString();
}
