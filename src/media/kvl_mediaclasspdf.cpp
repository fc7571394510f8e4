#include "media/kvl_mediaclasspdf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <wx/app.h>
#include <wx/utils.h>

#include "media/kvl_globalmediacache.h"
#include "media/kvl_pdfcacheformat.h"
#include "media/kvl_pdfcachewriter.h"
#include "media/kvl_streamtexture.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"

namespace pc = kvl_pdfcache;

namespace {

constexpr char text_cannot_open[] = "kvl_mediaclasspdf::openVerifyInit: cannot open pdf document ";
constexpr char text_no_first_page[] = "kvl_mediaclasspdf::openVerifyInit: cannot open first pdf page ";
constexpr char text_cannot_delete[] = "ME012: PDF media : cannot delete cache file. Please delete manually";
constexpr char text_cannot_write[] = "ME039: PDF media : cannot write cache file %s: %s. %s";
constexpr char text_kept_in_memory[] = "The pages are kept in memory";
constexpr char text_chessboard[] = "The pages show as a chessboard: ";
constexpr char reason_no_folder[] = "the cache folder cannot be made";
constexpr char reason_replaced[] = "another program replaces it";
// The most that the packed pages of a document whose cache file cannot be
// written take in memory; beyond it the document shows the chessboard.
constexpr int64_t max_pages_in_memory = int64_t(256) << 20;
constexpr char upload_thread_name[] = "kvl_mediaclasspdf::loadFrameIntoTexture::update_fn";
constexpr auto closing_poll = std::chrono::milliseconds(5);

// Modification time in whole seconds; false when the path does not exist.
bool mtime_of(const std::string& path, int64_t& seconds)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    seconds = int64_t(st.st_mtime);
    return true;
}

// Reads one page record and hands it, compressed, to the widget's ring. Ends
// by letting go of the ring and then clearing `running`, after which it
// touches nothing of the media.
void update_fn(std::atomic<bool>* running, std::shared_ptr<kvl_mediaclasspdf::t_clipring> target,
               std::string path, std::shared_ptr<const std::vector<uint8_t>> memory, int64_t begin, int64_t end,
               int page)
{
    try {
        set_exception_handlers();
        set_thread_name(upload_thread_name);
        // Read, not mapped: the file may be cut under a running show.
        std::vector<uint8_t> record;
        uint8_t* bytes = nullptr;
        size_t size = 0;
        if (memory) {
            if (end <= int64_t(memory->size())) {
                bytes = const_cast<uint8_t*>(memory->data()) + begin;
                size = size_t(end - begin);
            }
        } else if (pc::read_range(path, begin, end, record)) {
            bytes = record.data();
            size = record.size();
        }
        // A record that cannot be read is handed on as nothing: the ring
        // keeps what it shows.
        if (target->ring->upload_data(bytes, size, page, 1))
            target->uploaded.store(page);
    } catch (...) {
    }
    target.reset();
    running->store(false);
}

} // namespace

kvl_mediaclasspdf::kvl_mediaclasspdf() = default;

kvl_mediaclasspdf::~kvl_mediaclasspdf()
{
    closing.store(true);
    // The upload thread holds a ring and reads nothing of this object but
    // the flag it clears last.
    while (uploadRunning.load())
        std::this_thread::sleep_for(closing_poll);
    clipTextures.clear();
    released.clear();
    pageOffsets.clear();
}

wxString kvl_mediaclasspdf::getDefaultFX()
{
    return "0-No-Effect";
}

wxString kvl_mediaclasspdf::getDefaultSlomoFX()
{
    return default_slomo_fx;
}

int kvl_mediaclasspdf::get_dpi() const
{
    kvl_singleton_ref<kvl_config> conf;
    const int64_t dpi = conf->getLong("/media/pdf/", "pdf_render_resolution_dpi", default_dpi);
    // A resolution beyond a few thousand dpi is no page size a texture takes.
    constexpr int64_t max_dpi = 100000;
    return dpi < 1 ? default_dpi : int(std::min(dpi, max_dpi));
}

double kvl_mediaclasspdf::render_resolution(const kvl_pdfdocument::t_points& points) const
{
    const double dpi = get_dpi();
    const int max_side = get_gl_max_texture_size();
    if (max_side <= 0)
        return dpi;
    const int64_t w = kvl_pdfdocument::pixels_of(points.w, dpi);
    const int64_t h = kvl_pdfdocument::pixels_of(points.h, dpi);
    if (w <= max_side && h <= max_side)
        return dpi;
    // The longer side at exactly the largest texture side.
    const double longest = std::max(points.w, points.h);
    return double(max_side) * 72.0 / longest;
}

wxSize kvl_mediaclasspdf::get_rendersize_px(const kvl_pdfdocument::t_points& points) const
{
    const double dpi = render_resolution(points);
    const int max_side = get_gl_max_texture_size();
    int64_t w = kvl_pdfdocument::pixels_of(points.w, dpi);
    int64_t h = kvl_pdfdocument::pixels_of(points.h, dpi);
    // Rounding may leave the scaled side one pixel over.
    if (max_side > 0) {
        w = std::min<int64_t>(w, max_side);
        h = std::min<int64_t>(h, max_side);
    }
    return wxSize(int(w), int(h));
}

wxString kvl_mediaclasspdf::get_pdf_cache_directory()
{
    return get_cache_dir(pc::folder_name);
}

wxString kvl_mediaclasspdf::get_cachefile_name() const
{
    const wxString dir = get_pdf_cache_directory();
    if (dir.empty())
        return wxString();
    return dir + pc::file_name_for(sourcefile.GetFullPath());
}

bool kvl_mediaclasspdf::openVerifyInit(void* name)
{
    const wxString path = name ? *static_cast<const wxString*>(name) : wxString();
    setFileName(wxFileName(path));
    kvl_filestamp::of(std::string(sourcefile.GetFullPath().utf8_str()), m_source);
    kvl_pdfdocument doc;
    if (path.empty() || !doc.load(std::string(path.utf8_str()))) {
        errortext = wxString::FromUTF8(text_cannot_open) + path;
        return false;
    }
    const kvl_pdfdocument::t_points first = doc.page_size(0);
    const wxSize px = get_rendersize_px(first);
    if (doc.page_count() < 1 || px.x < 1 || px.y < 1) {
        errortext = wxString::FromUTF8(text_no_first_page) + path;
        return false;
    }
    m_render_dpi = render_resolution(first);
    if (!setDimensions(unsigned(px.x), unsigned(px.y), unsigned(doc.page_count()), page_duration_ms, 1)) {
        errortext = wxString::FromUTF8(text_no_first_page) + path;
        return false;
    }
    alpha = 1;
    const bool busy = wxTheApp && wxTheApp->IsGUI();
    if (busy)
        wxBeginBusyCursor();
    try {
        pdf_doc_validate_or_cache(doc);
    } catch (...) {
        // No memory for a page of this size: the document shows the chessboard.
        pageOffsets.clear();
        cacheFailed.store(true);
    }
    if (busy)
        wxEndBusyCursor();
    return true;
}

void kvl_mediaclasspdf::pdf_doc_validate_or_cache(kvl_pdfdocument& doc)
{
    cacheProgress.store(0.0f);
    pageOffsets.clear();
    m_memory.reset();
    const wxString file = get_cachefile_name();
    if (file.empty()) {
        draw_without_cache(doc, kvl_user_local_data_dir() + "/" + pc::folder_name, reason_no_folder);
        doc.close();
        return;
    }
    const std::string cache = std::string(file.utf8_str());
    m_cachefile = cache;
    const pc::t_expect expect{int64_t(width), int64_t(height), int64_t(framecount),
                              pc::path_hash(sourcefile.GetFullPath()), m_source};
    // Without the document's stamp no cache file can be told to be its own.
    const bool source_known = m_source.size > 0;
    const int64_t doc_time = m_source.mtime_s;

    // At most twice round: a file that fails is deleted, and the second round
    // finds none and builds it.
    for (int round = 0; round < 2; ++round) {
        int64_t cache_time = 0;
        if (!mtime_of(cache, cache_time)) {
            const int error = build_cache(doc, file);
            if (error != 0)
                draw_without_cache(doc, file, std::strerror(error));
            doc.close();
            return;
        }
        if (source_known && cache_time >= doc_time) {
            const pc::t_scan s =
                pc::scan_file(cache, expect, [this](float share) { cacheProgress.store(share); });
            if (s.verdict == pc::cache_usable) {
                for (size_t i = 0; i < s.offsets.size(); ++i)
                    pageOffsets[int(i)] = s.offsets[i];
                cacheProgress.store(1.0f);
                doc.close();
                return;
            }
        }
        std::error_code ec;
        if (!std::filesystem::remove(std::filesystem::path(cache), ec) || ec) {
            KVL_INFO("%s", text_cannot_delete);
            draw_without_cache(doc, wxString(), nullptr);
            doc.close();
            return;
        }
        cacheProgress.store(0.0f);
    }
    draw_without_cache(doc, file, reason_replaced);
    doc.close();
}

void kvl_mediaclasspdf::draw_without_cache(kvl_pdfdocument& doc, const wxString& what, const char* reason)
{
    pageOffsets.clear();
    cacheProgress.store(0.0f);
    kvl_pdfcachewriter writer(max_pages_in_memory);
    const int error = writer.begin_in_memory(header_of(doc)) ? draw_pages(doc, writer) : writer.error();
    if (error == 0)
        m_memory = std::make_shared<const std::vector<uint8_t>>(writer.take_memory());
    else
        cacheFailed.store(true);
    // Said once, with what follows from it; a cause said already is not said again.
    if (!what.empty())
        KVL_INFO(text_cannot_write, what.utf8_str().data(), reason,
                 error == 0 ? text_kept_in_memory : (std::string(text_chessboard) + std::strerror(error)).c_str());
}

pc::t_header kvl_mediaclasspdf::header_of(kvl_pdfdocument& doc) const
{
    return pc::header_for(doc.page_count(), int64_t(width), int64_t(height), get_dpi(),
                          pc::path_hash(sourcefile.GetFullPath()), m_source);
}

int kvl_mediaclasspdf::build_cache(kvl_pdfdocument& doc, const wxString& file)
{
    kvl_pdfcachewriter writer;
    if (!writer.begin(std::string(file.utf8_str()), header_of(doc)))
        return writer.error();
    return draw_pages(doc, writer);
}

int kvl_mediaclasspdf::draw_pages(kvl_pdfdocument& doc, kvl_pdfcachewriter& writer)
{
    const int64_t pages = doc.page_count();
    const int w = int(width), h = int(height);
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(size_t(w) * size_t(h) * 4);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    for (int64_t i = 0; i < pages; ++i) {
        // A page that cannot be drawn stays white; its record is written all
        // the same, so the pages keep their numbers.
        doc.render(int(i), m_render_dpi, w, h, pixels.data(), kvl_pdfdocument::rows_bottom_first);
        if (!writer.append_page(pixels.data(), pixels.size()))
            return writer.error();
        cacheProgress.store(pc::progress_after(i, pages));
    }
    if (!writer.commit())
        return writer.error();
    const std::vector<int64_t>& offsets = writer.offsets();
    for (size_t i = 0; i < offsets.size(); ++i)
        pageOffsets[int(i)] = offsets[i];
    cacheProgress.store(1.0f);
    return 0;
}

bool kvl_mediaclasspdf::holds(t_clipring& target, int page)
{
    if (target.uploaded.load() == page)
        return true;
    std::lock_guard<std::recursive_mutex> lock(target.ring->mutex);
    return target.ring->texturemap.count(unsigned(page)) > 0;
}

void kvl_mediaclasspdf::start_upload(int page, const std::shared_ptr<t_clipring>& target)
{
    const auto at = pageOffsets.find(page);
    const auto next = pageOffsets.find(page + 1);
    if (at == pageOffsets.end() || next == pageOffsets.end())
        return;
    const int64_t begin = at->second;
    // The next record's offset field stands between this payload and the next;
    // the last payload ends at the file's end.
    const int64_t end =
        page + 1 == int(framecount) ? next->second : next->second - int64_t(pc::record_head_size);
    uploadRunning.store(true);
    try {
        std::thread(update_fn, &uploadRunning, target, m_cachefile, m_memory, begin, end, page).detach();
        uploads_started.fetch_add(1);
    } catch (const std::system_error&) {
        uploadRunning.store(false);
    }
}

void kvl_mediaclasspdf::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset)
{
    if (!io)
        return;
    free_released_rings();
    if (closing.load() || cacheFailed.load() || cacheProgress.load() < 1.0f || framecount == 0) {
        *io = int(kvl_globalmediacache::chessboard_tex);
        return;
    }
    const int page = std::clamp(*io, 0, int(framecount) - 1);
    std::shared_ptr<t_clipring>& entry = clipTextures[static_cast<const void*>(widget.get())];
    if (!entry) {
        entry = std::make_shared<t_clipring>();
        entry->ring = std::make_shared<kvl_ringstreamtexture>();
        entry->ring->init(width, height, kvl_streamtexture::init_bgra);
    }
    if (!uploadRunning.load() && !holds(*entry, page))
        start_upload(page, entry);
    constexpr long max_offset = 1 << 16;
    *io = int(entry->ring->get_texhandle(page, int(std::clamp(offset, -max_offset, max_offset))));
}

void kvl_mediaclasspdf::setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip)
{
    if (!on && widget_of_clip) {
        const kvl_wptr<kvl_widget> widget = widget_of_clip(clip);
        if (const kvl_widget* w = widget.get()) {
            const auto it = clipTextures.find(static_cast<const void*>(w));
            if (it != clipTextures.end()) {
                released.push_back(it->second);
                clipTextures.erase(it);
            }
        }
        free_released_rings();
    }
    kvl_cached_media::setClipRefcount(on, clip);
}

void kvl_mediaclasspdf::on_frame_end_globalmediacache()
{
    free_released_rings();
}

void kvl_mediaclasspdf::free_released_rings()
{
    if (released.empty() || uploadRunning.load())
        return;
    // No upload runs: nobody else holds these rings, and this is the GL thread.
    released.clear();
}

void kvl_mediaclasspdf::setSpeed(kvl_wptr<kvl_widget>, double* speed)
{
    if (!speed)
        return;
    *speed = std::isnan(*speed) ? 0.0 : std::clamp(*speed, 0.0, max_speed);
}
