#pragma once
// The file drop target of the main window and of the main canvas: one dropped
// show file (extension "kvl") opens as the show; anything else goes to the media
// cache at the drop point. Made by the application while it creates its
// windows, owned by the window it is set on; the toolkit calls it on the main
// thread.
#include <wx/dnd.h>

#include <functional>

class kvl_droptarget : public wxFileDropTarget {
public:
    // Where dropped files go; the application fills them (an empty one drops
    // the files unseen).
    struct destinations {
        std::function<void(const wxString& path)> open_show;
        // The point in canvas pixels with y counted upwards.
        std::function<void(const wxArrayString& paths, const wxPoint& point)> open_media;
    };
    explicit kvl_droptarget(destinations to);
    kvl_droptarget(const kvl_droptarget&) = delete;
    kvl_droptarget& operator=(const kvl_droptarget&) = delete;

    // Always false: the drag source never learns the data was taken, so it
    // keeps its files whatever happened here.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

    // Whether the dropped names open as a show: exactly one, with extension "kvl".
    static bool is_show_drop(const wxArrayString& names);

private:
    destinations m_to;
};
