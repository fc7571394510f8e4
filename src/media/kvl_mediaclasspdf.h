#pragma once
// A PDF document (media type 11), played as one page per second. Every page
// is rendered once, when the document opens, and kept compressed in a page
// cache file (kvl_pdfcacheformat.h), which later openings only validate. Each
// widget that shows the document has a ring stream texture of its own; a page
// that a widget's ring does not hold yet is brought to it by a short-lived
// upload thread that reads just that page's record of the cache file and hands
// it, compressed, to the ring. The GL thread never renders, reads or unpacks a
// page. A document whose cache file cannot be written (a full or read-only
// disk, no cache folder) says so once and keeps the same records in memory.
// Until the pages are ready, and for good when they can be had neither way,
// every widget gets the chessboard texture.
//
// Owned by the media cache. Opening, frame delivery, clip release, frame end
// and destruction: main (GL) thread. At most one upload thread per document
// runs at a time; the destructor waits for it before it frees anything.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_pdfcacheformat.h"
#include "media/kvl_pdfdocument.h"
#include "utils/kvl_filestamp.h"
#include "utils/kvl_instancecounted.h"

class kvl_pdfcachewriter;
class kvl_ringstreamtexture;

class kvl_mediaclasspdf : public kvl_cached_media, public kvl_instancecounted<kvl_mediaclasspdf> {
public:
    static constexpr int default_dpi = 96;
    static constexpr float page_duration_ms = 1000.0f;
    static constexpr double max_speed = 5.0;
    static constexpr char default_slomo_fx[] = "sys_SlowMotion";

    kvl_mediaclasspdf();
    // Waits for a running upload thread, then frees the rings.
    ~kvl_mediaclasspdf() override;

    // The document library needs no process-wide set-up: the hooks are empty.
    static void on_first_instance() {}
    static void on_last_instance() {}

    mediatype getType() override { return mediatype_pdf; }
    // Opens the document, sets the first page's size at the render resolution,
    // page count pages of 1000 ms, alpha 1, and reads or builds the page cache
    // before it returns. A cache that fails does not fail the opening.
    bool openVerifyInit(void* name) override;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    // With 0, the clip's ring goes (once no upload holds it); then the base.
    void setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip) override;
    // Frees the rings of released clips that no upload holds any more.
    void on_frame_end_globalmediacache() override;
    // Clamped into 0..5 and written back; not a number becomes 0.
    void setSpeed(kvl_wptr<kvl_widget> widget, double* speed) override;
    bool can_do_slomo() override { return true; }
    wxString getDefaultFX() override;
    wxString getDefaultSlomoFX() override;
    bool can_reload() override { return true; }

    // `/media/pdf/` `pdf_render_resolution_dpi`, read afresh each time;
    // values below 1 count as the default.
    int get_dpi() const;
    // The resolution a page of `points` is drawn at: the configured one, or,
    // when that would give a side longer than the largest GL texture, the
    // largest resolution at which both sides fit.
    double render_resolution(const kvl_pdfdocument::t_points& points) const;
    // The page's pixel size at render_resolution (each side truncated).
    wxSize get_rendersize_px(const kvl_pdfdocument::t_points& points) const;
    // The page cache folder, created when missing (with a separator at the
    // end); empty when it cannot be created.
    static wxString get_pdf_cache_directory();
    // Full path of this document's cache file; empty without a cache folder.
    wxString get_cachefile_name() const;
    // Uses or builds the page cache: fills pageOffsets and raises
    // cacheProgress to 1, or sets cacheFailed. A cache file is used only when
    // it was drawn from the document's content as its stamp is now; one that
    // cannot be written gives "ME039: ..." with the reason and the pages in
    // memory. Closes the document.
    void pdf_doc_validate_or_cache(kvl_pdfdocument& doc);

    // The widget of a clip, installed by the application (the media layer does
    // not know clips). Without it clip releases keep their rings until the
    // media goes.
    static inline std::function<kvl_wptr<kvl_widget>(const kvl_wptr<kvl_clip>&)> widget_of_clip;

    // A widget's ring and the page last handed to it, shared with the upload
    // thread that feeds it.
    struct t_clipring {
        std::shared_ptr<kvl_ringstreamtexture> ring;
        std::atomic<int64_t> uploaded{-1};
    };

    std::atomic<bool> uploadRunning{false};
    std::atomic<bool> cacheFailed{false};
    std::atomic<bool> closing{false};
    std::atomic<float> cacheProgress{0.0f};
    // Page i's payload offset in the cache file; the entry for the page count
    // is the file's size. Complete, and no longer changed, once opened.
    std::map<int, int64_t> pageOffsets;
    // Keyed by the widget's address (null for a widget that is none).
    std::map<const void*, std::shared_ptr<t_clipring>> clipTextures;
    // Upload threads started (for the tests and the statistics).
    std::atomic<int64_t> uploads_started{0};

private:
    // Whether the widget's ring holds the page already.
    static bool holds(t_clipring& ring, int page);
    void start_upload(int page, const std::shared_ptr<t_clipring>& ring);
    // The header of this document's pages as they are drawn now.
    kvl_pdfcache::t_header header_of(kvl_pdfdocument& doc) const;
    // Each returns 0, or the errno of what failed.
    int build_cache(kvl_pdfdocument& doc, const wxString& file);
    int draw_pages(kvl_pdfdocument& doc, kvl_pdfcachewriter& writer);
    // The pages kept in memory, or cacheFailed; says "ME039: ..." naming
    // `what` (the file or folder that cannot be written) and the reason,
    // unless `what` is empty (the cause was said already).
    void draw_without_cache(kvl_pdfdocument& doc, const wxString& what, const char* reason);
    void free_released_rings();

    // Rings of released clips, kept until no upload holds them (their textures
    // go back to the pool on the GL thread).
    std::vector<std::shared_ptr<t_clipring>> released;
    double m_render_dpi = default_dpi;
    // The cache file the pages were read or written from (UTF-8).
    std::string m_cachefile;
    // The cache file's bytes, when it could not be written; shared with the
    // upload threads, never changed once the document is open.
    std::shared_ptr<const std::vector<uint8_t>> m_memory;
    // The document's stamp, taken before it is read: a document changed while
    // it opens is drawn anew at its next opening. All zeros when unknown.
    kvl_filestamp m_source;
};
