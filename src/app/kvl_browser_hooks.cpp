/*
 * Fills and empties the slots through which browser, editor and media server reach objects above
 * them. The functions for the media server work on a kvl_fileinfo of their own and return a
 * kvl_io_media_info by value, with media_info_of as the one place that matches the fields. The
 * window lambdas look up their target at call time and do without it when it is absent.
 */
#include "app/kvl_browser_hooks.h"

#include <mutex>

#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "browser/kvl_filebrowser.h"
#include "browser/kvl_fileinfo.h"
#include "documents/kvl_editor.h"
#include "io/kvl_iobase.h"
#include "widgets/kvl_widget.h"

namespace {

kvl_io_media_info media_info_of(const kvl_fileinfo& f)
{
    kvl_io_media_info m;
    // Only the value 1 becomes true; any other state of the record is reported as not valid.
    m.valid = f.valid == 1;
    m.width = f.width;
    m.height = f.height;
    m.fps = f.fps;
    m.frames = f.frames;
    m.video_codec = f.video_codec;
    m.audio_codec = f.audio_codec;
    m.size_text = f.size_text;
    m.thumb_width = f.thumb_width;
    m.thumb_height = f.thumb_height;
    // Without pixels in memory the thumbnail stays empty although its width and height are filled
    // in, so a reader must test the thumbnail itself.
    if (f.has_pixels())
        m.thumbnail = f.blob;
    return m;
}

// The browser goes while the engine stops; the CITP threads may ask until
// their server is stopped, which happens before (the input handlers go first).
kvl_io_media_info browser_fileinfo(const wxString& path)
{
    kvl_filebrowser* b = kvl_widget::fb;
    if (!b)
        return {};
    // A local record: pixels read back below fill this object, which ends with the call.
    kvl_fileinfo f = b->get_fileinfo(path);
    // A record whose pixels left memory reads them back from its cache file.
    if (f.valid == 1 && !f.has_pixels())
        f.read_blobdata();
    return media_info_of(f);
}

kvl_io_media_info text_thumbnail(const wxString& text)
{
    // Needs no browser, so a text thumbnail can be made even while kvl_widget::fb is null.
    kvl_fileinfo f;
    f.make_text_thumbnail(text);
    return media_info_of(f);
}

} // namespace

void kvl_install_browser_hooks()
{
    kvl_filebrowser::sizer_slot_hook = [](kvl_filebrowser& b) {
        // Without an editor the browser gets a default BBOX as its slot.
        return kvl_widget::ed ? kvl_widget::ed->get_render_track_layermanager_sizer_h(
                                    kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(&b)))
                              : BBOX();
    };
    kvl_filebrowser::open_show_hook = [](const wxString& path) {
        if (kvlFrame* frame = wxGetApp().m_mainframe)
            frame->load_file_internal(path);
    };
    kvl_editor::filebrowser_change_directory = [](const wxString& folder) {
        if (kvl_widget::fb)
            kvl_widget::fb->change_directory(folder);
    };
    kvl_iobase::services.browser_fileinfo = &browser_fileinfo;
    kvl_iobase::services.browser_text_thumbnail = &text_thumbnail;
    kvl_iobase::services.browser_is_ignored = [](const wxString& path) {
        return kvl_fileinfo::is_ignored_filetype(path);
    };
}

void kvl_clear_browser_hooks()
{
    kvl_iobase::services.browser_is_ignored = nullptr;
    kvl_iobase::services.browser_text_thumbnail = nullptr;
    kvl_iobase::services.browser_fileinfo = nullptr;
    kvl_editor::filebrowser_change_directory = nullptr;
    kvl_filebrowser::open_show_hook = nullptr;
    kvl_filebrowser::sizer_slot_hook = nullptr;
}
