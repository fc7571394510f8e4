// The main window's show loading members: each hands over to the loader of
// kvl_show_loading, which does not need the window.
#include "app/kvl_frame.h"
#include "app/kvl_show_loading.h"

bool kvlFrame::load_file_internal(const wxString& path)
{
    return kvl_show_loading::load(path);
}

void kvlFrame::schedule_load_file_internal(const wxString& path, int64_t go_delay)
{
    kvl_show_loading::schedule(m_scheduled_file, m_scheduled_go_delay, path, go_delay);
}

void kvlFrame::on_frame_end()
{
    kvl_show_loading::perform_scheduled(m_scheduled_file, m_scheduled_go_delay);
}

void kvlFrame::OnLoadShowfile(wxCommandEvent&)
{
    kvl_show_loading::load_showfile_command();
}

void kvlFrame::OnEditShowfile(wxCommandEvent&)
{
    kvl_show_loading::tell_to_use_packed_show();
}

void kvlFrame::OnSaveShowfile(wxCommandEvent&)
{
    kvl_show_loading::tell_to_use_packed_show();
}
