#include "render/kvl_fxpack.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/strconv.h>
#include <wx/stream.h>

#include "media/kvl_globalmediacache.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_shadercache.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr size_t tess_control_stage = 2;
constexpr size_t tess_evaluation_stage = 3;
// A stage text or a texture larger than this is not read from a pack.
constexpr size_t max_entry_bytes = 64u << 20;

// The whole content of one archive entry; false when it cannot be opened.
bool read_entry(wxArchiveFSHandler& zip, const wxString& location, std::string& out)
{
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(zip.OpenFile(fs, location));
    if (!file || !file->GetStream())
        return false;
    wxInputStream& in = *file->GetStream();
    out.clear();
    char buffer[16384];
    while (in.CanRead() && !in.Eof()) {
        in.Read(buffer, sizeof buffer);
        const size_t n = in.LastRead();
        if (n == 0)
            break;
        out.append(buffer, n);
        if (out.size() > max_entry_bytes)
            return false;
    }
    return true;
}

// Bytes as text (a byte-order mark, else UTF-8), each line followed by a line
// feed whatever ended it.
wxString as_lines(const std::string& bytes)
{
    wxConvAuto conv;
    wxString text(bytes.data(), conv, bytes.size());
    wxString out;
    out.reserve(text.length() + 1);
    wxString line;
    for (size_t i = 0; i < text.length(); ++i) {
        const wxUniChar c = text[i];
        if (c == '\r' || c == '\n') {
            out += line + "\n";
            line.clear();
            if (c == '\r' && i + 1 < text.length() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        out += line + "\n";
    return out;
}

// Writes a new file in the private folder: an old one of the name is removed
// first, and the new one is made exclusively, never through a link.
bool write_private_file(const wxString& path, const std::string& bytes)
{
    const std::string p(path.utf8_str().data());
    ::unlink(p.c_str());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

// The pack's location for the archive file system.
wxString archive_url(const wxString& path)
{
    return wxFileSystem::FileNameToURL(wxFileName(path));
}

} // namespace

kvl_fxpack::kvl_fxpack(const wxString& effect_name)
{
    name = effect_name;
}

kvl_fxpack::~kvl_fxpack() = default;

void kvl_fxpack::setFullpath(const wxString& path)
{
    fullpath = path;
    init();
}

bool kvl_fxpack::init()
{
    if (compiled)
        return true;
    // Compiling needs the context; a pack made without one loads at a later check.
    if (!kvl_gl_context_current())
        return false;
    // Taken before the load: a file changed while it is read is read again.
    kvl_filestamp stamp;
    kvl_filestamp::of(std::string(fullpath.utf8_str().data()), stamp);
    if (failed && stamp == failed_stamp)
        return false;
    compiled = load() ? 1 : 0;
    failed = !compiled;
    failed_stamp = stamp;
    return compiled != 0;
}

void kvl_fxpack::copy_textures()
{
    wxArchiveFSHandler zip;
    const wxString base = archive_url(fullpath) + "#zip:textures/";
    std::vector<wxString> entries;
    for (wxString f = zip.FindFirst(base + "*.*", wxFILE); !f.empty(); f = zip.FindNext())
        entries.push_back(f);
    for (const wxString& location : entries) {
        const wxString file = location.AfterLast('/');
        if (file.empty() || file == "." || file == "..")
            continue;
        std::string bytes;
        if (!read_entry(zip, location, bytes))
            continue;
        const wxString path = systempdir + name + file;
        // A picture of this path opened by an earlier load shows the new content.
        if (write_private_file(path, bytes) && kvl_widget::mc)
            kvl_widget::mc->reloadMedia(path);
    }
}

bool kvl_fxpack::load()
{
    ++load_attempts;
    clear_parsed();
    if (systempdir.empty())
        systempdir = temp_folder();
    copy_textures();

    glsl_shader_sources sources;
    wxArchiveFSHandler zip;
    const wxString base = archive_url(fullpath) + "#zip:effects/";
    for (size_t stage = 0; stage < glsl_shader_sources::stage_count; ++stage) {
        const wxString location =
            zip.FindFirst(base + wxString::FromUTF8(sources.mask[stage].c_str()), wxFILE);
        if (location.empty())
            continue;
        std::string bytes;
        if (!read_entry(zip, location, bytes))
            continue;
        const wxString text = as_lines(bytes);
        wxString errors;
        if (!setSource(text, errors)) {
            if (!errors.empty())
                KVL_ERROR((errors + fullpath).utf8_str().data());
            return false;
        }
        if (stage == tess_control_stage || stage == tess_evaluation_stage)
            patch_drawing = 1;
        sources.text[stage] = std::string(text.utf8_str().data());
    }
    return compileProgram(name, sources);
}
