#include "media/kvl_cachedpicturefolder.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressionmanager.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_medialoader.h"
#include "media/kvl_operator_request.h"
#include "media/kvl_picturefile.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_question.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

const wxString settings_root = "/media/mediafilesettings/";
const char* const answer_key = "internal_externalcodec";
const wxString answer_sequence = "read_as_img_sequence";
const wxString answer_picture = "read_as_pic";
const char* const unasked_code = "ME037: Image sequence question not asked (remote or automated load), ";

// A FreeImage bitmap, unloaded with the scope.
class bitmap_scope {
public:
    explicit bitmap_scope(FIBITMAP* b = nullptr) : bitmap(b) {}
    ~bitmap_scope() { reset(nullptr); }
    bitmap_scope(const bitmap_scope&) = delete;
    bitmap_scope& operator=(const bitmap_scope&) = delete;
    void reset(FIBITMAP* b)
    {
        if (bitmap)
            FreeImage_Unload(bitmap);
        bitmap = b;
    }
    FIBITMAP* bitmap;
};

size_t trailing_number_characters(const wxString& base)
{
    size_t n = 0;
    for (size_t i = base.length(); i > 0; --i) {
        if (!wxString(base[i - 1]).IsNumber())
            break;
        ++n;
    }
    return n;
}

// The form the media cache opens a file by: named differently, one file is
// still the same picture.
wxString normalised_path(const wxString& path)
{
    wxFileName f(path);
    f.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    return f.GetFullPath();
}

std::mutex named_singly_lock;
std::set<wxString> named_singly;

wxString folder_of(const wxFileName& file)
{
    return file.GetPath(wxPATH_GET_VOLUME);
}

} // namespace

// ================================================================ the walk

kvl_traverser::kvl_traverser(wxArrayString& list, const wxString& lower_pattern, size_t files_in_folder)
    : files(list), pattern(lower_pattern),
      progress_progress(files_in_folder ? 1.0 / double(files_in_folder) : 0.0),
      shows_progress(wxThread::IsMain())
{
}

wxDirTraverseResult kvl_traverser::OnFile(const wxString& filename)
{
    const int visited = progress_file_count++;
    // The progress window is the main thread's; a walk elsewhere only counts.
    if (visited % progress_display_step == 0 && shows_progress) {
        progress_display_message_minor(wxGetTranslation("Check File") + ": " +
                                       filename.AfterLast(wxFileName::GetPathSeparator()));
        progress += progress_display_step * progress_progress;
        progress_display_minor(progress);
    }
    if (filename.Lower().Matches(pattern))
        files.Add(filename);
    return wxDIR_CONTINUE;
}

wxDirTraverseResult kvl_traverser::OnDir(const wxString&)
{
    return wxDIR_IGNORE;
}

// ================================================================ detection

wxString kvl_cachedpicturefolder::sequence_pattern(const wxFileName& file, size_t* digits)
{
    const wxString base = file.GetName();
    const size_t n = trailing_number_characters(base);
    if (digits)
        *digits = n;
    if (n == 0)
        return wxString();
    wxString pattern = file.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + base.Left(base.length() - n) +
                       wxString('?', n) + "." + file.GetExt();
    return pattern.Lower();
}

wxString kvl_cachedpicturefolder::display_pattern(const wxFileName& file)
{
    const wxString base = file.GetName();
    const size_t n = trailing_number_characters(base);
    return base.Left(base.length() - n) + wxString('X', n) + "." + file.GetExt();
}

wxString kvl_cachedpicturefolder::settings_section(const wxFileName& file)
{
    return settings_root + kvl_config::make_ascii7bit_config_key(folder_of(file));
}

size_t kvl_cachedpicturefolder::createFilelist(wxFileName file, wxArrayString& files)
{
    size_t digits = 0;
    const wxString pattern = sequence_pattern(file, &digits);
    if (digits == 0)
        return 0;
    const wxString folder = folder_of(file);
    // A folder that is not there has nothing to list; wxDir would report it
    // in a box of its own.
    if (!wxDir::Exists(folder))
        return digits;
    wxArrayString all;
    const size_t count = wxDir::GetAllFiles(folder, &all, wxEmptyString, wxDIR_FILES);
    kvl_traverser walker(files, pattern, count);
    wxDir dir(folder);
    if (dir.IsOpened())
        dir.Traverse(walker, wxEmptyString, wxDIR_FILES);
    return digits;
}

void kvl_cachedpicturefolder::set_pictures_named_singly(std::set<wxString> paths)
{
    std::lock_guard<std::mutex> lock(named_singly_lock);
    named_singly = std::move(paths);
}

bool kvl_cachedpicturefolder::is_named_singly(const wxString& path)
{
    std::lock_guard<std::mutex> lock(named_singly_lock);
    return !named_singly.empty() && named_singly.count(normalised_path(path)) != 0;
}

std::set<wxString> kvl_cachedpicturefolder::pictures_sharing_a_series(const std::vector<wxString>& paths)
{
    std::map<wxString, std::set<wxString>> by_series;
    for (const wxString& p : paths) {
        const wxString full = normalised_path(p);
        const wxString series = sequence_pattern(wxFileName(full));
        if (!series.empty())
            by_series[series].insert(full);
    }
    std::set<wxString> shared;
    for (const auto& [series, members] : by_series)
        if (members.size() > 1)
            shared.insert(members.begin(), members.end());
    return shared;
}

bool kvl_cachedpicturefolder::isPictureFolder(wxFileName file)
{
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->getBool("/media/imagesequences/", "open", true))
        return false;
    if (conf->getBool("/io/", "translate_active_to_fixture_mode", false))
        return false;
    // Named as a picture of its own beside other pictures of its series: a
    // sequence would show those others in turn on this picture's layer.
    if (is_named_singly(file.GetFullPath()))
        return false;
    // A sequence imported before is known by its frame-cache folder.
    if (wxDirExists(buildCachepath(file, mediatype_picturefolder).GetPath()))
        return true;
    const wxString base = file.GetName();
    if (!base.empty() && !wxString(base[0]).IsAscii())
        return false;
    wxArrayString list;
    createFilelist(file, list);
    if (list.size() <= fewest_files_not_a_sequence)
        return false;

    const wxString section = settings_section(file);
    conf->setString(section, "filename", folder_of(file));
    const wxString stored = conf->getString(std::string(section.utf8_str()), answer_key, "unknown");
    const bool known = stored == answer_sequence || stored == answer_picture;
    // Loads from OSC, scripts, cues and worker threads never wait for an
    // answer: the stored one, else the question's default (the sequence),
    // which is not stored so that the operator is still asked later.
    if (!kvl_operator_request::may_ask()) {
        const bool sequence = !known || stored == answer_sequence;
        KVL_INFO(wxString(unasked_code) + (known ? "the stored answer" : "the default") + " taken: " +
                 (sequence ? "a sequence" : "still pictures") + ": " + file.GetFullPath());
        return sequence;
    }
    if (known)
        return stored == answer_sequence;
    const wxString message = wxGetTranslation("Image Sequence of ") +
                             wxString::Format("%ld", long(list.size())) +
                             " images found: " + display_pattern(file) + "\n" +
                             wxGetTranslation("Do You want to import this as a sequence?");
    const int answer = kvl_ask_question_modal(message, wxGetTranslation("Image Sequence detected"),
                                              wxYES_NO | wxICON_QUESTION);
    const bool yes = answer == wxID_YES;
    conf->setString(section, answer_key, yes ? answer_sequence : answer_picture);
    return yes;
}

// ================================================================ the media

kvl_cachedpicturefolder::~kvl_cachedpicturefolder()
{
    blocktimes.clear();
    filelist.Clear();
}

bool kvl_cachedpicturefolder::openVerifyInit(void* name)
{
    const wxString path = name ? *static_cast<const wxString*>(name) : wxString();
    setFileName(wxFileName(path));
    kvl_singleton_ref<kvl_config> conf;

    filelist.Clear();
    blocktimes.clear();
    createFilelist(sourcefile, filelist);
    if (filelist.empty()) {
        errortext = "Fileslist is empty for: " + sourcefile.GetFullPath();
        return false;
    }
    filelist.Sort();

    // The newest file of each block decides whether the block's cache is current.
    const double one_file = 1.0 / double(filelist.size());
    double shown = 0;
    for (size_t i = 0; i < filelist.size(); ++i) {
        const wxFileName f(filelist[i]);
        if (i % kvl_traverser::progress_display_step == 0) {
            shown += kvl_traverser::progress_display_step * one_file;
            progress_display_minor(shown);
            progress_display_message_minor(wxGetTranslation("Check File Time") + ": " + f.GetFullName());
        }
        wxDateTime modified;
        if (!f.GetTimes(nullptr, &modified, nullptr) || !modified.IsValid())
            continue;
        wxDateTime& block = blocktimes[long(i / block_frames * block_frames)];
        if (!block.IsValid() || modified > block)
            block = modified;
    }

    const std::string first = kvl_path_bytes(filelist[0]);
    const int format = kvl_picturefile::format_by_name(first);
    if (format == FIF_UNKNOWN) {
        errortext = "do not know image format, fif == FIF_UNKNOWN";
        return false;
    }
    // The header first: a file declaring more pixels than a texture holds is
    // refused before any of its pixels take memory.
    const uint32_t side = kvl_picturefile::max_texture_side();
    uint32_t w = 0, h = 0;
    if (kvl_picturefile::declared_size(first, format, w, h) && !kvl_picturefile::pixels_fit(w, h, side)) {
        errortext = "cannot open pic";
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(freeimagecritsect);
        bitmap_scope b(kvl_picturefile::load_32bit(first, format));
        if (!b.bitmap ||
            !kvl_picturefile::pixels_fit(FreeImage_GetWidth(b.bitmap), FreeImage_GetHeight(b.bitmap), side)) {
            errortext = "cannot open pic";
            return false;
        }
        w = FreeImage_GetWidth(b.bitmap);
        h = FreeImage_GetHeight(b.bitmap);
    }
    kvl_picturefile::fit_within(w, h, side);
    if (!setDimensions(w, h, unsigned(filelist.size()), default_frame_ms, 1)) {
        errortext = "setDimensions failed";
        return false;
    }
    const kvl_compressionmanager check(this, kvl_globalmediacache::p_CT);
    if (!check.accepted) {
        errortext = "User Canceled";
        return false;
    }
    // The cache reader takes the frame time from the blocks.
    if (cachecomplete)
        return true;
    const uint64_t rate = uint64_t(conf->getLong("/compression/", "framespersecond", 0));
    if (rate >= std::size(frame_ms_by_rate)) {
        errortext = "Wrong FPS";
        return false;
    }
    frameduration = frame_ms_by_rate[rate];
    return true;
}

long kvl_cachedpicturefolder::get_media_modification_time(long frame)
{
    if (frame < 0)
        return 0;
    const auto it = blocktimes.find(frame / block_frames * block_frames);
    return it == blocktimes.end() || !it->second.IsValid() ? 0 : long(it->second.GetTicks());
}

void kvl_cachedpicturefolder::loadFrame(int frame, int)
{
    if (frame < 0 || filelist.empty())
        return;
    kvl_cachedmediaframe* f = getFrame(unsigned(frame));
    if (!f || f->getFormat() != frameformat_none || cachecomplete)
        return;
    const size_t index = std::min(size_t(frame), filelist.size() - 1);
    const std::string file = kvl_path_bytes(filelist[index]);
    const uint32_t w = width, h = height;

    const int format = kvl_picturefile::format_by_name(file);
    if (format == FIF_TARGA) {
        // One buffer per decoding thread (main and compressor), kept between frames.
        static thread_local std::vector<uint8_t> bgra;
        if (kvl_picturefile::read_plain_tga32(file, w, h, bgra)) {
            f->setData(bgra.data(), unsigned(bgra.size()), frameformat_bgra);
            return;
        }
    }
    std::unique_lock<std::recursive_mutex> lock(freeimagecritsect);
    uint32_t dw = 0, dh = 0;
    // A file replaced by a huge one since the opening is refused from its header.
    if (kvl_picturefile::declared_size(file, format, dw, dh) &&
        !kvl_picturefile::pixels_fit(dw, dh, kvl_picturefile::max_texture_side()))
        return;
    bitmap_scope b(kvl_picturefile::load_32bit(file, format));
    if (!b.bitmap)
        return;
    if (FreeImage_GetWidth(b.bitmap) != w || FreeImage_GetHeight(b.bitmap) != h) {
        FIBITMAP* scaled = kvl_picturefile::rescale(b.bitmap, w, h);
        if (!scaled)
            return;
        b.bitmap = scaled; // the unscaled one went with the rescale
    }
    const uint64_t row = uint64_t(w) * 4;
    if (FreeImage_GetPitch(b.bitmap) != row)
        return; // 32-bit rows are always packed; anything else is not a frame
    const BYTE* bits = FreeImage_GetBits(b.bitmap);
    lock.unlock();
    f->setData(bits, unsigned(row * h), frameformat_bgra);
    lock.lock();
}

bool kvl_cachedpicturefolder::remake_damaged_frame(unsigned frame)
{
    // Unbinds the block and takes the media off complete, so the frame is
    // decoded from its file until the compressor has written the block anew.
    kvl_readcache_damaged(this, long(frame));
    loadFrame(int(frame), 4);
    kvl_cachedmediaframe* f = getFrame(frame);
    return f && f->getFormat() != frameformat_none;
}

void kvl_cachedpicturefolder::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long)
{
    if (!io)
        return;
    loadFrame(*io, 4);
    kvl_pooledmedia::loadFrameIntoTexture(io, widget, 0);
}
