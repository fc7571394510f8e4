#include "documents/kvl_patch.h"

#include <functional>
#include <new>

#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "documents/kvl_editor.h"
#include "documents/kvl_patch_preview.h"
#include "documents/kvl_set.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"

namespace {
// Skin cell of the keep-running toggle.
const wxRect keep_running_cell(308, 371, 0, 64);
constexpr int fade_in_default_ms = 2000;
constexpr int combo_rows = 4;
constexpr float patch_width = 8;
constexpr float half_width = patch_width / 2;
const char* const track_element = "Track";
const char* const clip_element = "Clip";
const char* const preview_unreadable_text =
    "LS003: Cannot load patch preview image. Possibly corrupted file.";

wxString utf8(const char* s)
{
    return s ? wxString::FromUTF8(s) : wxString();
}

using t_media_path = std::function<wxString(const wxString&)>;

// The "movie" of every clip of a track, or of every track of a snapshot,
// through `path`. The snapshot holds media where they are now, whatever the
// base folder was when it was made; the set file stores them relative to the
// base folder of its save (the show's folder), and is read back by the same
// rule.
void map_movies(TiXmlElement& e, const t_media_path& path)
{
    if (!path)
        return;
    const auto map_track = [&](TiXmlElement& track) {
        for (TiXmlElement* c = track.FirstChildElement(clip_element); c; c = c->NextSiblingElement(clip_element)) {
            const char* movie = c->Attribute("movie");
            if (movie && *movie)
                c->SetAttribute("movie", path(utf8(movie)).utf8_string());
        }
    };
    if (e.ValueStr() == track_element) {
        map_track(e);
        return;
    }
    for (TiXmlElement* t = e.FirstChildElement(track_element); t; t = t->NextSiblingElement(track_element))
        map_track(*t);
}

// A name that is a whole decimal number, sign allowed.
bool is_decimal_integer(const wxString& s)
{
    long v = 0;
    return !s.empty() && s.ToLong(&v, 10);
}
} // namespace

kvl_patch::kvl_patch() : keep_running(keep_running_cell)
{
    set_box(BBOX(0, 0, patch_width, patch_width));
    set_box(collapsed_box);
    set_tooltip("Patch - drag to track or layermanager");
    snapshot.Clear();

    const kvl_wptr<kvl_widget> self(this);
    play_button.set_callback(self, id_play);
    pause_button.set_callback(self, id_pause);
    stop_button.set_callback(self, id_stop);
    delete_button.set_callback(self, id_delete);
    minimize_button.set_callback(self, id_minimize);
    io_load_index.set_callback(self, id_io_load_index);
    name_button.set_callback(self, id_name);

    play_button.setAlwaysArrow(1);
    pause_button.toggled = 1;
    stop_button.toggled = 1;
    keep_running.setValue(0.0f);
    keep_running_label.setText(wxGetTranslation("Keep running clips"));
    keep_running_label.set_w(patch_width - 1);

    int fade_default = fade_in_default_ms;
    {
        kvl_singleton_ref<kvl_config> cfg;
        fade_default = int(cfg->getLong("/windows/misc/", "track_default_fadein", fade_in_default_ms));
    }
    fade_in_time.setText(wxGetTranslation("FadeIn "));
    fade_in_time.setRange(0, fade_time_max_ms, fade_time_step_ms);
    fade_in_time.setIntValue(fade_default);
    fade_in_time.set_w(half_width);

    io_load_index.setText(wxGetTranslation("DMX Value") + " ");
    io_load_index.setRange(0, io_load_index_max, 1);
    io_load_index.setIntValue(0);
    io_load_index.set_w(patch_width - 2);

    if (tr)
        fade_mode_choices = tr->getWipeModeNames();
    fade_mode_combo.setItemArray(&fade_mode_choices);
    fade_mode_combo.setPositions(combo_rows);
    fade_mode_combo.set_w(half_width);
}

kvl_patch::~kvl_patch()
{
    if (preview_texture && kvl_gl_context_current())
        glDeleteTextures(1, &preview_texture);
}

void kvl_patch::make_preview(wxSize size, unsigned char fx)
{
    kvl_previewable::make_preview(shown_preview_texture(), size, fx);
}

// ------------------------------------------------------------- track side

void kvl_patch::addElement(const TiXmlElement& e)
{
    // The track stored its clips relative to the base folder of this moment,
    // which need not be the folder the show will be saved in.
    if (TiXmlNode* added = snapshot.InsertEndChild(e); added && added->ToElement())
        map_movies(*added->ToElement(), kvl_clip::getMediaOpenPath);
}

namespace {
// Drops the entries whose objects are gone, then adds the handle once.
template <class T> void add_once(std::vector<kvl_wptr<T>>& list, kvl_wptr<T> item)
{
    std::erase_if(list, [](const kvl_wptr<T>& e) { return !e; });
    if (!item)
        return;
    for (const kvl_wptr<T>& e : list)
        if (e.get() == item.get())
            return;
    list.push_back(item);
}
} // namespace

void kvl_patch::addClipToList(kvl_wptr<kvl_clip> clip)
{
    add_once(clip_list, clip);
}

void kvl_patch::addLayerToList(kvl_wptr<kvl_layer> layer)
{
    add_once(layer_list, layer);
}

GLuint kvl_patch::patch_preview_texture()
{
    upload_stored_preview();
    return make_preview_texture();
}

GLuint kvl_patch::shown_preview_texture()
{
    upload_stored_preview();
    return preview_texture;
}

GLuint kvl_patch::make_preview_texture()
{
    // Without a context (a reader run without a window) there is no texture.
    if (!preview_texture && kvl_gl_context_current()) {
        glGenTextures(1, &preview_texture);
        glBindTexture(GL_TEXTURE_2D, preview_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kvl_patch_preview::side, kvl_patch_preview::side, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return preview_texture;
}

void kvl_patch::on_played()
{
    if (st)
        st->setLastActivatedPatch(kvl_wptr<kvl_patch>(this));
}

bool kvl_patch::has_tracks() const
{
    return snapshot.FirstChildElement(track_element) != nullptr;
}

// ------------------------------------------------------------- preview I/O

namespace {

// Pack and unpack state as tight rows from client memory, whatever another
// reader or writer left behind; restored at the end.
class pixel_transfer_scope {
public:
    pixel_transfer_scope()
    {
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
        if (pack_buffer)
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (unpack_buffer)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~pixel_transfer_scope()
    {
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        if (pack_buffer)
            glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
        if (unpack_buffer)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));
    }
    pixel_transfer_scope(const pixel_transfer_scope&) = delete;
    pixel_transfer_scope& operator=(const pixel_transfer_scope&) = delete;

private:
    GLint pack = 4, unpack = 4, pack_buffer = 0, unpack_buffer = 0;
};

// The texture's level 0 as RGB bytes, bottom row first; false when it is no
// 256 x 256 texture or the memory cannot be had.
bool read_back(GLuint texture, std::vector<unsigned char>& pixels)
{
    if (!texture || !kvl_gl_context_current() || !glIsTexture(texture))
        return false;
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    bool ok = w == kvl_patch_preview::side && h == kvl_patch_preview::side;
    if (ok) {
        try {
            pixels.assign(kvl_patch_preview::pixel_bytes, 0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (ok) {
        pixel_transfer_scope transfer;
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return ok;
}

} // namespace

const TiXmlElement* kvl_patch::stored_preview() const
{
    const TiXmlElement* track = snapshot.FirstChildElement(track_element);
    return track ? track->FirstChildElement(preview_element) : nullptr;
}

void kvl_patch::upload_stored_preview()
{
    if (!preview_pending)
        return;
    // Drawing has its context; a reader or a remote request outside the
    // frame takes the main one (it stays current, as for any reader).
    if (!kvl_gl_context_current()) {
        glcontextfence main_context;
    }
    // Without any context the picture waits for a call that has one.
    if (!kvl_gl_context_current())
        return;
    preview_pending = false;
    const TiXmlElement* pic = stored_preview();
    std::vector<unsigned char> pixels;
    if (!pic || !kvl_patch_preview::decode(pic->Attribute("data"), pixels)) {
        KVL_INFO(preview_unreadable_text);
        return;
    }
    const GLuint texture = make_preview_texture();
    if (!texture)
        return;
    pixel_transfer_scope transfer;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kvl_patch_preview::side, kvl_patch_preview::side, GL_RGB,
                    GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ------------------------------------------------------------- set file

void kvl_patch::setElement(const TiXmlElement& e)
{
    try {
        // A picture still waiting for its first showing is the texture's
        // content: it is put there before the snapshot it lives in goes
        // (without a GL context it is lost, as any read without one was).
        upload_stored_preview();
        preview_pending = false;
        snapshot = e;
        map_movies(snapshot, kvl_clip::getMediaOpenPath);
        int time = 0;
        const char* mode = e.Attribute("fade_in_mode");
        if (mode && e.QueryIntAttribute("fade_in_time", &time) == TIXML_SUCCESS) {
            fade_in_time.setIntValue(time);
            fade_mode_combo.setSelection(utf8(mode));
        }
        int index = 0;
        if (e.QueryIntAttribute("load_patch_indexed", &index) == TIXML_SUCCESS)
            io_load_index.setIntValue(index);
        if (const char* title = e.Attribute("title"))
            setName(utf8(title));
        int keep = 0;
        if (e.QueryIntAttribute("keep_running", &keep) == TIXML_SUCCESS)
            keep_running.setValue(keep != 0 ? 1.0f : 0.0f);

        // The picture is only checked here; its pixels are decoded when it
        // is first shown (a set of many patches opens without decoding them
        // all), and until then the stored text is what a save writes back.
        const TiXmlElement* pic = stored_preview();
        if (!pic)
            return;
        if (!kvl_patch_preview::readable(pic->Attribute("data"))) {
            KVL_INFO(preview_unreadable_text);
            return;
        }
        preview_pending = true;
    } catch (const std::exception&) {
        KVL_ERROR("LS001:Cannot load patch");
    }
}

bool kvl_patch::addToSet(TiXmlDocument& doc)
{
    TiXmlElement* root = doc.FirstChildElement(set_root_name);
    if (!root)
        return false;
    snapshot.SetAttribute("fade_in_mode", fade_mode_text().utf8_str().data());
    snapshot.SetAttribute("fade_in_time", fade_in_time.getIntValue());
    snapshot.SetAttribute("load_patch_indexed", io_load_index.getIntValue());
    snapshot.SetAttribute("keep_running", keep_running.getValue() > 0.5f ? 1 : 0);
    snapshot.SetAttribute("title", getName().utf8_str().data());

    TiXmlElement* track = snapshot.FirstChildElement(track_element);
    if (track && !track->FirstChildElement(preview_element)) {
        std::vector<unsigned char> pixels;
        wxString data;
        if (read_back(preview_texture, pixels))
            data = kvl_patch_preview::encode(pixels);
        if (data.empty()) {
            // Written without it: the next save tries again.
            KVL_ERROR("LS004: Cannot store patch preview image, the patch is saved without it");
        } else {
            TiXmlElement pic(preview_element);
            pic.SetAttribute("data", data.ToStdString());
            track->InsertEndChild(pic);
        }
    }
    if (TiXmlNode* stored = root->InsertEndChild(snapshot); stored && stored->ToElement())
        map_movies(*stored->ToElement(), kvl_clip::getMediaSavePath);
    return true;
}

void kvl_patch::copy_over_without_snapshot(kvl_wptr<kvl_patch> other)
{
    if (!other || other.get() == this)
        return;
    // The index before the name: setting the index adds it to the name.
    io_load_index.setIntValue(other->io_load_index.getIntValue());
    setName(other->getName());
    fade_mode_combo.setSelection(other->fade_mode_combo.getSelectionInt());
    keep_running.setValue(other->keep_running.getValue());
    fade_in_time.setIntValue(other->fade_in_time.getIntValue());
}

// ------------------------------------------------------------- naming

void kvl_patch::setPositionInSet(unsigned i)
{
    set_position = int(i);
    const wxString name = getName();
    if (name.empty() || is_decimal_integer(name))
        setName(wxString::Format("%d", int(i) + 1));
}

void kvl_patch::check_suggested_patchname(wxString& name)
{
    // The toolkit counts an empty text as a number; it is none.
    if (!name.empty() && name.IsNumber())
        name = "#" + name;
}

void kvl_patch::io_load_index_title_strip_index()
{
    const wxString name = getName();
    if (name.Find('/', true) != wxNOT_FOUND)
        setName(name.BeforeLast('/'));
}

void kvl_patch::io_load_index_title_add_index()
{
    const int index = io_load_index.getIntValue();
    if (index <= 0)
        return;
    setName(getName().BeforeFirst('/') + "/" + wxString::Format("%d", index));
}

void kvl_patch::io_load_index_check_conflict()
{
    if (!st)
        return;
    const wxString conflicts =
        st->checkPatchIOLoadIndex(kvl_wptr<kvl_patch>(this), io_load_index.getIntValue());
    if (conflicts.empty())
        return;
    const wxString message = wxGetTranslation("Warning, IO load index already taken") + ":\n\n" + conflicts +
                             "\n" + wxGetTranslation("Only first match will be loaded");
    kvl_ask_question_modal(message, wxGetTranslation("Warning"), wxOK);
}

// ------------------------------------------------------------- media, playing

void kvl_patch::preload_media()
{
    if (!mc)
        return;
    for (const TiXmlElement* t = snapshot.FirstChildElement(track_element); t;
         t = t->NextSiblingElement(track_element))
        for (const TiXmlElement* c = t->FirstChildElement(clip_element); c;
             c = c->NextSiblingElement(clip_element)) {
            const char* movie = c->Attribute("movie");
            if (!movie || !*movie)
                continue;
            const wxString path = kvl_clip::opened_media_path(utf8(movie));
            if (kvl_cached_media* media = mc->openMedia(path, 0, 0))
                media->preload();
        }
}

void kvl_patch::cleanClipList()
{
    std::erase_if(clip_list, [](const kvl_wptr<kvl_clip>& c) { return !c; });
    std::erase_if(layer_list, [](const kvl_wptr<kvl_layer>& l) { return !l; });
}

void kvl_patch::pauseClipList()
{
    cleanClipList();
    for (const kvl_wptr<kvl_clip>& c : clip_list) {
        if (paused)
            c->goPaused(1);
        else if (c->getModeAsString() == "stop")
            c->goPaused(0);
    }
}

void kvl_patch::press_playbutton()
{
    if (paused) {
        paused = false;
        pauseClipList();
        return;
    }
    pause_button.toggled = 1;
    if (tr)
        tr->loadPatch(this, tr->getActiveTrack());
}

void kvl_patch::press_pausebutton()
{
    paused = !paused;
    pauseClipList();
}

void kvl_patch::press_stopbutton()
{
    stop_button.toggled = 1;
    pause_button.toggled = 1;
    cleanClipList();
    const std::vector<kvl_wptr<kvl_clip>> clips = clip_list;
    clip_list.clear();
    for (const kvl_wptr<kvl_clip>& c : clips)
        if (c && ed)
            ed->removeClip(c);
    const std::vector<kvl_wptr<kvl_layer>> layers = layer_list;
    layer_list.clear();
    for (const kvl_wptr<kvl_layer>& l : layers)
        if (l && tr)
            tr->removeLayer(l);
}

// ------------------------------------------------------------- controls, OSC

void kvl_patch::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    switch (id) {
    case id_play:
        if (kind == kvl_zs::release)
            press_playbutton();
        break;
    case id_pause:
        if (kind == kvl_zs::release)
            press_pausebutton();
        break;
    case id_stop:
        if (kind == kvl_zs::release)
            press_stopbutton();
        break;
    case id_delete:
        // No is the default: an unattended show keeps its patch.
        if (kind == kvl_zs::release && st &&
            kvl_ask_question_modal(wxGetTranslation("Delete patch?"), wxGetTranslation("Delete patch"),
                                   wxYES_NO | wxNO_DEFAULT) == wxID_YES)
            st->deletePatch(kvl_wptr<kvl_patch>(this));
        break;
    case id_minimize:
        if (kind == kvl_zs::release) {
            toggle_expansion();
            io_load_index_check_conflict();
        }
        break;
    case id_io_load_index:
        if (kind == kvl_cb::number_set)
            io_load_index_title_add_index();
        break;
    case id_name:
        if (kind == kvl_cb::text_edit_opened)
            io_load_index_title_strip_index();
        else if (kind == kvl_cb::text_replaced) {
            wxString name = getName();
            check_suggested_patchname(name);
            setName(name);
            io_load_index_title_add_index();
        }
        break;
    default:
        break;
    }
}

bool kvl_patch::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    return osc_answer_preview(m, idstring) || kvl_widget::osccallback(m, idstring);
}
