/*
 * Answers questions about output size, recording switches and window title from the window or menu
 * passed in and from the configuration. The title is built in layers: get_branding supplies the
 * word, title_base the product part, app_title the path, set_saved_title the mark. The first title
 * fixes the branding word for the run.
 */
#include "app/kvl_app_queries.h"

#include "app/kvl_product.h"

#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_paths.h"

#include <wx/convauto.h>
#include <wx/ffile.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

#include <optional>

namespace {

const wxString partner_branding = "tarn_mesa";
// References, so binding them copies no text and does not depend on the order in which statics are
// initialised.
const wxString& product = kvl_product::name;
const wxString& line_name = kvl_product::line_name;
const wxString& version = kvl_product::version;

// A branding file larger than this is not the one word it must hold.
constexpr wxFileOffset branding_file_limit = 4096;

bool item_checked(const wxMenu* menu, int id)
{
    // An id the menu lacks, or a plain item, counts as unchecked: render_in_realtime then answers
    // true, render_before_keystone false.
    const wxMenuItem* item = menu->FindItem(id);
    return item && item->IsCheckable() && item->IsChecked();
}

} // namespace

namespace kvl_app_queries {

bool shown_output_size(const wxTopLevelWindow* outframe, int* width, int* height)
{
    if (!outframe || !outframe->IsShown() || outframe->IsIconized())
        return false;
    outframe->GetClientSize(width, height);
    return true;
}

bool render_in_realtime(const wxMenu* capturemenu)
{
    return capturemenu && !item_checked(capturemenu, kvl_capture_fixed_frame_times_id);
}

bool render_before_keystone(const wxMenu* capturemenu)
{
    return !capturemenu || item_checked(capturemenu, kvl_capture_before_keystone_id);
}

wxString branding_of_file(const wxString& path)
{
    wxFFile file;
    // Testing existence first spares the error wxFFile logs for a missing file. A length of 4096
    // still passes, 4097 does not.
    if (!wxFileExists(path) || !file.Open(path, "rb") || file.Length() > branding_file_limit)
        return wxString();
    wxString text;
    if (!file.ReadAll(&text, wxConvAuto()) || text != partner_branding)
        return wxString();
    kvl_singleton_ref<kvl_config>()->setBool("/windows/branding", "tarn_mesa_branding", true);
    return partner_branding;
}

wxString title_base()
{
    // Fixed by the first title of the run.
    static const wxString branding = get_branding();
    // Must follow the static above: on the first call, reading the file may set this very flag.
    if (kvl_singleton_ref<kvl_config>()->getBool("/windows/branding", "tarn_mesa_branding", false))
        return "Brindle:Pace by " + product + " v" + version;
    return product + " " + line_name + " " + version + " " + branding;
}

wxString app_title(const wxString& lastopenedfilename)
{
    return title_base() + " " + lastopenedfilename;
}

void set_saved_title(wxTopLevelWindow* mainframe, const wxString& lastopenedfilename, bool saved)
{
    if (!mainframe || kvl_frameclock::startingup)
        return;
    mainframe->SetTitle(app_title(lastopenedfilename) + (saved ? " " : "*"));
}

} // namespace kvl_app_queries

wxString get_branding()
{
    return kvl_app_queries::branding_of_file(getResourceFilePath("branding.txt"));
}
