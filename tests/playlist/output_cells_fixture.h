#pragma once
// The output cells' common test moves on a cue list of the system's kinds: a
// cell of a kind made at a place, its element as saved, Go on a row, and the
// error lines a step logged.
#include "playlistitem_fixture.h"

#include <functional>
#include <vector>

#include <wx/log.h>

#include "support/kvl_test_log.h"

namespace plcell_test {

class output_cells : public cells {
protected:
    template <class T> T& make(wxPoint p, t_playlist_item_type type)
    {
        return dynamic_cast<T&>(*list->grid_create_item_at(p, type));
    }
    TiXmlElement saved(kvl_playlistitem& cell)
    {
        TiXmlElement parent("list");
        cell.save(parent);
        return *parent.FirstChildElement();
    }
    // Fires the row as Go does.
    void fire(int row)
    {
        list->set_active_cue(row, false);
        list->play_func(0);
    }
    std::vector<wxString> errors_of(const std::function<void()>& f)
    {
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        f();
        wxLog::FlushActive();
        return log.errors();
    }
};

} // namespace plcell_test
