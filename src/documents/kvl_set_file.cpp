// The set file ("KorvalithSet_V2_0": the tracks' and the renderer's settings,
// then one element per patch) and the set's whole-document states.
#include "documents/kvl_set.h"

#include <exception>
#include <memory>

#include <tinyxml.h>

#include "documents/kvl_patch.h"
#include "documents/kvl_showfile.h"
#include "render/kvl_render.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml_document.h"

namespace {
const char* const environment_element = "Environment";
const char* const render_element = "Render";
const char* const patch_element = kvl_track_patchinterface::root_name;

// A part unpacked from a show file is no file of the operator's.
bool is_show_part(const wxString& path)
{
    return path.Contains("kvl_saved");
}
} // namespace

bool kvl_set::saveToFile(wxFileName file)
{
    return saveTofile(file.GetFullPath());
}

bool kvl_set::openFromFile(wxFileName file)
{
    return loadFromfile(file.GetFullPath());
}

bool kvl_set::saveTofile(const wxString& path)
{
    try {
        glcontextfence fence;
        TiXmlDocument doc;
        TiXmlElement environment(environment_element);
        save_tracks(environment);
        TiXmlElement render(render_element);
        if (rm)
            rm->save(render);
        environment.InsertEndChild(render);
        TiXmlElement root(set_root_name);
        root.InsertEndChild(environment);
        doc.InsertEndChild(root);
        for (const kvl_wptr<kvl_patch>& p : patches)
            if (p)
                p->addToSet(doc);
        if (!write_whole_xml_file(wxFileName(path), doc)) {
            KVL_ERROR("Cannot save set");
            return false;
        }
    } catch (const std::exception&) {
        KVL_ERROR("Cannot save set");
        return false;
    }
    // A show's set is one of its parts: the show is saved once the whole
    // show file is.
    if (is_show_part(path))
        return true;
    if (last_opened_hook)
        last_opened_hook(path);
    if (show_saved_hook)
        show_saved_hook(true);
    return true;
}

bool kvl_set::loadFromfile(const wxString& path)
{
    glcontextfence fence;
    // A show's open has parsed and checked its set entry already.
    std::shared_ptr<TiXmlDocument> parsed = kvl_showfile::take_parsed_entry(path);
    TiXmlDocument read;
    TiXmlDocument& doc = parsed ? *parsed : read;
    wxString why;
    if (!parsed && !kvl_read_xml_document(path, doc, nullptr, why)) {
        KVL_ERROR(("Cannot load set: " + why).utf8_str().data());
        return false;
    }
    TiXmlElement* root = doc.FirstChildElement(set_root_name);
    if (!root) {
        KVL_ERROR((wxString("Version should be ") + set_root_name + " element not found" +
                   "\nCannot load set, maybe wrong version?")
                      .utf8_str()
                      .data());
        return false;
    }
    // Only a file that is a set replaces the set (an open, not an import).
    if (clear_before_load)
        clearPatches();

    for (TiXmlElement* e = root->FirstChildElement(patch_element); e;
         e = e->NextSiblingElement(patch_element)) {
        auto* p = new kvl_patch;
        appendPatch(p);
        p->setElement(*e);
    }

    if (TiXmlElement* environment = root->FirstChildElement(environment_element)) {
        if (TiXmlElement* tracks = environment->FirstChildElement(tracks_element); tracks && tr) {
            // The first "Track", then every element after it, whatever its name.
            unsigned n = 0;
            for (TiXmlElement* e = tracks->FirstChildElement("Track"); e; e = e->NextSiblingElement(), ++n) {
                const kvl_wptr<kvl_track> track = tr->getTrack(n);
                if (!track)
                    break;
                track->load(*e, long(millis));
            }
        }
        if (TiXmlElement* render = environment->FirstChildElement(render_element); render && rm)
            if (TiXmlElement* settings = render->FirstChildElement())
                rm->load(*settings, long(millis));
    }

    updatePatchPositions();
    if (!is_show_part(path) && last_opened_hook)
        last_opened_hook(path);
    return true;
}

bool kvl_set::openfile(const wxString& path)
{
    clear_before_load = true;
    const bool ok = kvl_filesaveable::openfile(path);
    clear_before_load = false;
    return ok;
}

bool kvl_set::openfile()
{
    // The file is asked for and parsed before anything goes: a cancelled or
    // failed load leaves the set as it was.
    clear_before_load = true;
    const bool ok = kvl_filesaveable::openfile(static_cast<unsigned char>(0));
    clear_before_load = false;
    return ok;
}

bool kvl_set::import()
{
    return kvl_filesaveable::openfile(static_cast<unsigned char>(0));
}

TiXmlDocument kvl_set::get_state()
{
    TiXmlDocument doc;
    doc.InsertEndChild(TiXmlElement(set_root_name));
    glcontextfence fence;
    for (const kvl_wptr<kvl_patch>& p : patches)
        if (p)
            p->addToSet(doc);
    return doc;
}

void kvl_set::put_state(TiXmlDocument state)
{
    TiXmlElement* root = state.FirstChildElement(set_root_name);
    if (!root)
        return;
    glcontextfence fence;
    clearPatches();
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        auto* p = new kvl_patch;
        appendPatch(p);
        p->setElement(*e);
    }
    updatePatchPositions();
}
