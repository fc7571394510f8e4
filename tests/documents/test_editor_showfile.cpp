// The editor as the packed show file's document: every document of the show
// goes into the file in its order and comes back from it, media paths travel
// relative to the show's folder so a moved show still finds its media, and a
// file that is refused leaves the documents, the set, the base folder and the
// project configuration as they were.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "documents/kvl_showfile.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_iotimer.h"
#include "io/kvl_iotuio.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

using t_entries = std::vector<std::pair<std::string, std::string>>;

// The path's bytes are read as UTF-8 instead of in the locale's encoding, so names with letters
// beyond ASCII, such as "Bühne Nord", come through unchanged.
wxString str(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// Every entry of an archive, in its order.
t_entries read_entries(const fs::path& p)
{
    t_entries out;
    // The zip stream reads through this one by reference, so the file stream is declared first and
    // destroyed last.
    wxFFileInputStream in(str(p));
    wxZipInputStream zip(in);
    std::unique_ptr<wxZipEntry> e;
    // GetNextEntry hands over ownership of each entry and returns null after the last one. The
    // comma stores the entry first and then tests it, which frees the previous entry on the way.
    while (e.reset(zip.GetNextEntry()), e) {
        std::string bytes;
        char buf[4096];
        // Read stops at the end of the current entry, not of the archive, so a LastRead of 0 means
        // this entry is complete. An entry longer than the buffer is gathered over several rounds.
        while (zip.Read(buf, sizeof(buf)).LastRead() > 0)
            bytes.append(buf, zip.LastRead());
        out.emplace_back(e->GetInternalName().utf8_string(), bytes);
    }
    return out;
}

// Writes the entries in the order given. Passing the result of read_entries with one entry's bytes
// swapped gives an archive that differs from a good one in that entry alone.
void write_archive(const fs::path& p, const t_entries& entries)
{
    wxFFileOutputStream out(str(p));
    wxZipOutputStream zip(out);
    for (const auto& [name, bytes] : entries) {
        zip.PutNextEntry(wxString::FromUTF8(name));
        zip.Write(bytes.data(), bytes.size());
    }
    // Close writes the archive's central directory at its end, which has to happen while the file
    // stream underneath is still open.
    zip.Close();
}

// Gives the bytes of the first entry of that name. A name that is not in the archive and an entry
// without content both come back as an empty string.
std::string entry(const t_entries& entries, const std::string& name)
{
    for (const auto& [n, bytes] : entries)
        if (n == name)
            return bytes;
    return std::string();
}

class EditorShowFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When no context can be had, gl stays null and the rest of the set-up does not run.
        // TearDown tests gl for that reason.
        KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
        pool = std::make_unique<kvl_test::texture_pool>();
        // The registry and the two null services are put in place before the editor is created
        // further down, so its constructor finds these and not what an earlier test left.
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::tr, nullptr)
            .set(kvl_widget::st, nullptr);
        conf->setBool("/io/", "translate_active_to_fixture_mode", false);
        // The playlist saves its cells through their kinds.
        kvl_register_playlistitem_kinds();
        editor = std::make_unique<kvl_editor>();
        // The services hold plain addresses of the fixture's members. TearDown restores the former
        // services before those members go away.
        services.set(kvl_widget::ed, editor.get())
            .set(kvl_widget::io_dmx, &dmx)
            .set(kvl_widget::io_mid, &midi)
            .set(kvl_widget::io_key, &keyboard)
            .set(kvl_widget::io_timer, &timer)
            .set(kvl_widget::io_tuio, &tuio);
        // Both hooks capture the fixture and only record what they are told: the titles announced
        // and the files the browser is asked to follow. They have to be cleared before the fixture
        // is gone.
        kvl_showfile::last_opened_hook = [this](const wxString& p) { titles.push_back(p); };
        kvl_editor::filebrowser_change_directory = [this](const wxString& f) { browsed.push_back(f); };
        // No document may ask for a file: a dialog is answered with Cancel.
        kvl_filesaveable::set_filedialog_runner([](wxFileDialog&) { return t_filedialog_result{}; });
        ASSERT_TRUE(media.openVerifyInit(&media_name));
    }
    // The order counts. The hooks go first, so that nothing the editor does while it is destroyed
    // reaches a recorder, including a show_saved_hook that refers to a local of a finished test.
    // The editor goes next, then the widgets it left marked for deletion, then the services, then
    // the texture pool. The GL context is a member and outlives them all.
    void TearDown() override
    {
        if (!gl)
            return;
        kvl_filesaveable::set_filedialog_runner(nullptr);
        kvl_set::show_saved_hook = nullptr;
        kvl_editor::filebrowser_change_directory = nullptr;
        kvl_showfile::last_opened_hook = nullptr;
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
        pool.reset();
    }

    fs::path write(const fs::path& p, const std::string& text) const
    {
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // The fixture's media as the file media/clip.mov of the show's folder, in
    // that place; the file.
    fs::path place_media_beside(const fs::path& show_dir, unsigned place)
    {
        const fs::path clip = write(show_dir / "media" / "clip.mov", "x");
        // The media gets its new name through the fixture's own string, so the pointer passed on
        // the next line stays valid after this method returns.
        media_name = str(clip);
        // An EXPECT, since a fatal assertion can only stand in a function that returns void and
        // this one returns the path.
        EXPECT_TRUE(media.openVerifyInit(&media_name));
        editor->preload_bank.getPreload(place)->setMedia(&media, 1);
        return clip;
    }
    // Goes through kvl_widget::st, which SetUp sets to null before it creates the editor, so this
    // may only be called once SetUp has finished.
    void add_patch(const wxString& name)
    {
        auto* p = new kvl_patch;
        p->setName(name);
        kvl_widget::st->appendPatch(p);
        kvl_widget::st->updatePatchPositions();
    }
    // Joins the names in the order of the set, as in "Intro,Verse", so one comparison checks the
    // number of patches, their names and their order. An empty set gives an empty string.
    std::string patch_names() const
    {
        std::string s;
        for (const kvl_wptr<kvl_patch>& p : kvl_widget::st->patches)
            s += (s.empty() ? "" : ",") + p->getName().utf8_string();
        return s;
    }
    // Each input handler opens a table whose one line's receiver names it.
    void give_handlers_tables(const std::string& mark)
    {
        // The receiver joins the mark and the handler's own name: with the mark "night" the
        // timer's line reads "nighttimermappings". A table that came back to the wrong handler
        // would show by its name, and one that was not loaded by its mark.
        for (kvl_iobase* h : handlers()) {
            const fs::path f = dir.path() / "tables" / (mark + h->default_extension().utf8_string());
            write(f, "<config3><iomapline keyA=\"1\" keyB=\"1\" receiver=\"" + mark +
                         h->mappings_name().utf8_string() + "\"/></config3>");
            // A failure here ends only this helper and not the calling test, which goes on with
            // the tables opened so far.
            ASSERT_TRUE(h->openfile(str(f)));
        }
    }
    // The receiver of the table's line, as the handler loaded it.
    static std::string table_mark(kvl_iobase& h)
    {
        // Asks for the keys 1 and 1 that give_handlers_tables writes. With no line or more than
        // one, the text in brackets is returned, which equals no mark and so fails the comparison
        // readably.
        const std::vector<t_eventmap> lines = h.lines_of(1, 1);
        return lines.size() == 1 ? lines[0].receiver.utf8_string() : std::string("(no one line)");
    }
    // These are the fixture's own objects, not the registered services. A handler whose service
    // was set to null is still listed here and can still be given a table.
    std::vector<kvl_iobase*> handlers() { return {&dmx, &midi, &keyboard, &timer, &tuio}; }
    // The playlist's mark: the first cue's comment.
    std::string playlist_mark()
    {
        // Reads the first comment without a check, so a playlist with at least one comment row
        // must be open, as open_playlist_marked leaves it.
        return editor->playlist.get_active_list().cuecomments[0]->getText().utf8_string();
    }
    void open_playlist_marked(const std::string& mark)
    {
        const fs::path f = write(dir.path() / "lists" / (mark + ".kvlplaylist"),
                                 "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\">"
                                 "<KorvalithPlaylistContainerVersion2><PlaylistContainerRowComment RowComment=\"" +
                                     mark + "\"/></KorvalithPlaylistContainerVersion2></korvalith_playlist_file>");
        ASSERT_TRUE(editor->playlist.openfile(str(f)));
    }

    // Members are built from the top down and destroyed in reverse. The temporary home comes
    // first, so it exists before the configuration is reached and goes after everything else.
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_test::texture_pool> pool;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_iodmx dmx;
    kvl_iomidi midi;
    kvl_iokeyboard keyboard;
    kvl_iotimer timer;
    kvl_iotuio tuio;
    std::unique_ptr<kvl_editor> editor;
    // These lists and the media below are declared after the editor and would be destroyed before
    // it. TearDown therefore resets the editor itself, while they still exist.
    std::vector<wxString> titles;
    std::vector<wxString> browsed;
    kvl_test::solid_media media{8, 8, 100, 10};
    wxString media_name{"/nowhere/solid.mov"};
};

} // namespace

TEST_F(EditorShowFile, EveryDocumentGoesIntoTheShowInItsOrderAndComesBack)
{
    add_patch("Intro");
    add_patch("Verse");
    editor->keystone.buildPanorama(wxSize(3, 2), false, false);
    // Only the number of elements is compared later. The second panorama has another size, and the
    // test asserts that its count differs, so a match after the open cannot come from a keystone
    // that was left alone.
    const size_t elements = editor->keystone.elements.size();
    open_playlist_marked("night");
    give_handlers_tables("night");
    const fs::path show = dir.path() / "show" / "night.kvl";
    fs::create_directories(show.parent_path());

    ASSERT_TRUE(editor->save2file(str(show)));
    // The expected list is the nine documents in the order of get_saveable_vector, followed by the
    // configuration as the tenth and last entry.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : read_entries(show))
        names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"kvl_saved.kvt", "kvl_saved.kvlpreload", "kvl_saved.kvlplaylist",
                                        "kvl_saved.kvlkeystone2", "kvl_saved.dmxmappings",
                                        "kvl_saved.midimappings", "kvl_saved.keyboardmappings",
                                        "kvl_saved.timermappings", "kvl_saved.tuiomappings", "config.xml"}));
    // A save alone already moves the base folder and the show's folder to where the file went, and
    // announces the title once.
    EXPECT_EQ(editor->base_path, str(show.parent_path()));
    EXPECT_EQ(editor->show_folder(), str(show.parent_path()));
    EXPECT_EQ(titles, std::vector<wxString>{str(show)});

    // Every document changes; the open brings each one back.
    kvl_widget::st->clearPatches();
    add_patch("Other");
    editor->keystone.buildPanorama(wxSize(2, 1), false, false);
    ASSERT_NE(editor->keystone.elements.size(), elements);
    open_playlist_marked("day");
    give_handlers_tables("day");
    // Taken after the "day" tables were opened, so that the comparison below counts the show's
    // open alone. Five handlers load a table in that open, yet the generation may rise by one
    // only.
    const uint64_t recreated = kvl_iobase::js_heap_generation();

    ASSERT_TRUE(editor->openfile(str(show)));
    EXPECT_EQ(patch_names(), "Intro,Verse") << "the set was emptied before its entry opened";
    EXPECT_EQ(editor->keystone.elements.size(), elements);
    EXPECT_EQ(playlist_mark(), "night");
    for (kvl_iobase* h : handlers()) {
        SCOPED_TRACE(h->mappings_name().utf8_string());
        EXPECT_EQ(table_mark(*h), "night" + h->mappings_name().utf8_string());
    }
    EXPECT_EQ(kvl_iobase::js_heap_generation(), recreated + 1);
    EXPECT_EQ(editor->current_file.GetFullPath(), str(show));
    EXPECT_EQ(titles.back(), str(show));
    // No temporary path stays with a document or in the title.
    for (kvl_filesaveable* d : editor->get_saveable_vector())
        EXPECT_FALSE(d->current_file.GetFullPath().Contains("kvl_saved")) << d->kind;
    for (const wxString& t : titles)
        EXPECT_FALSE(t.Contains("kvl_saved"));
}

// The show counts as saved once its whole file is written, not when the set,
// its first part, was: a save that fails after it leaves the mark as it was.
TEST_F(EditorShowFile, TheShowIsMarkedSavedOnlyOnceItsWholeFileIsWritten)
{
    std::vector<bool> marks;
    kvl_set::show_saved_hook = [&](bool saved) { marks.push_back(saved); };
    add_patch("Intro");
    // Drops whatever adding the patch reported, so that marks holds the calls made by the saves
    // alone.
    marks.clear();
    // A folder where the file should go.
    const fs::path busy = dir.path() / "busy.kvl";
    // The inner folder keeps busy.kvl from being empty, so it can neither be written as a file nor
    // simply removed to make room for one.
    fs::create_directories(busy / "inside");
    EXPECT_FALSE(editor->save2file(str(busy)));
    EXPECT_EQ(marks, std::vector<bool>{}) << "a failed save marked the show saved";
    ASSERT_TRUE(editor->save2file(str(dir.path() / "night.kvl")));
    // Exactly one call with true is allowed over both saves; a second call, or a false before it,
    // would fail as well.
    EXPECT_EQ(marks, std::vector<bool>{true});
}

TEST_F(EditorShowFile, AMissingHandlerHasNoEntryAndItsPlaceIsKeptOnOpen)
{
    give_handlers_tables("night");
    services.set(kvl_widget::io_timer, nullptr);
    // The vector keeps its nine places and holds null for the missing handler. Were the place
    // dropped, the tuio handler would move from index 8 to 7 and no longer match its entry.
    ASSERT_EQ(editor->get_saveable_vector().size(), 9u);
    EXPECT_EQ(editor->get_saveable_vector()[7], nullptr);
    const fs::path show = dir.path() / "night.kvl";
    ASSERT_TRUE(editor->save2file(str(show)));
    EXPECT_TRUE(entry(read_entries(show), "kvl_saved.timermappings").empty());
    EXPECT_FALSE(entry(read_entries(show), "kvl_saved.tuiomappings").empty());

    services.set(kvl_widget::io_timer, &timer);
    // All five tables now carry "day", so after the open the mark tells the two cases apart:
    // "night" was loaded from the show, "day" was left untouched.
    give_handlers_tables("day");
    ASSERT_TRUE(editor->openfile(str(show)));
    EXPECT_EQ(table_mark(timer), "daytimermappings") << "no entry: the table stays";
    EXPECT_EQ(table_mark(tuio), "nighttuiomappings");
}

TEST_F(EditorShowFile, MediaTravelRelativeToTheShowFolderAndAreFoundAfterTheFolderMoved)
{
    const fs::path show_dir = dir.path() / "show";
    const fs::path clip = place_media_beside(show_dir, 4);
    ASSERT_FALSE(HasFatalFailure());
    // This file is never created and its path lies outside the show's folder. It stands for media
    // that cannot be found, whose absolute path has to survive the save and the open unchanged.
    kvl_test::solid_media gone{8, 8, 100, 10};
    wxString gone_name = str(dir.path() / "gone" / "lost.mov");
    ASSERT_TRUE(gone.openVerifyInit(&gone_name));
    editor->preload_bank.getPreload(6)->setMedia(&gone, 1);

    ASSERT_TRUE(editor->save2file(str(show_dir / "night.kvl")));
    TiXmlDocument bank;
    bank.Parse(entry(read_entries(show_dir / "night.kvl"), "kvl_saved.kvlpreload").c_str());
    ASSERT_NE(bank.RootElement(), nullptr);
    std::map<int, std::string> stored;
    for (const TiXmlElement* e = bank.RootElement()->FirstChildElement("clipdescription"); e;
         e = e->NextSiblingElement("clipdescription")) {
        // A description without a place would show up under the key -1, and a clip without a movie
        // as an empty string, so either one fails the comparison instead of being passed over.
        int place = -1;
        e->QueryIntAttribute("place", &place);
        const TiXmlElement* c = e->FirstChildElement("Clip");
        stored[place] = c && c->Attribute("movie") ? c->Attribute("movie") : "";
    }
    EXPECT_EQ(stored, (std::map<int, std::string>{{4, "media/clip.mov"}, {6, gone_name.utf8_string()}}));
    // Both places are emptied, so whatever is asked for afterwards comes from the opened show.
    editor->preload_bank.getPreload(4)->setMedia(nullptr, 1);
    editor->preload_bank.getPreload(6)->setMedia(nullptr, 1);

    // The whole show folder moves; the show opens from there.
    const fs::path moved = dir.path() / "moved";
    // The archive and its media move together. The old absolute path of the clip no longer exists,
    // and only the relative one can still lead to it.
    fs::rename(show_dir, moved);
    std::map<wxString, wxString> asked;
    const auto forward = kvl_clip::getMediaOpenPath;
    // Records each path asked for with its answer and passes the real answer on, so loading goes
    // on as usual. The function refers to locals of this test and is put back below, before they
    // go out of scope.
    kvl_clip::getMediaOpenPath = [&](const wxString& p) { return asked[p] = forward(p); };
    ASSERT_TRUE(editor->openfile(str(moved / "night.kvl")));
    EXPECT_EQ(editor->base_path, str(moved));
    // Opening the show only queues the places; check_loadmap works the queue off, and the loop
    // runs until no place is left in it.
    while (!editor->preload_bank.loadmap.empty())
        editor->preload_bank.check_loadmap();
    kvl_clip::getMediaOpenPath = forward;
    // Queued by the path it opens from the show's folder, which the load
    // takes as it is.
    const wxString found = str(moved / "media" / "clip.mov");
    // The stored relative path is turned into the full one when it is queued. The load then asks
    // again with that full path and must get it back unchanged, as does the absolute path of the
    // lost file.
    EXPECT_EQ(asked, (std::map<wxString, wxString>{
                         {"media/clip.mov", found}, {found, found}, {gone_name, gone_name}}));
}

// A show saved into another folder before its places were filled names their
// media from there, as it does for places that were.
TEST_F(EditorShowFile, PlacesStillQueuedNameTheirMediaFromTheFolderTheShowIsSavedTo)
{
    const fs::path show_dir = dir.path() / "show";
    const fs::path clip = place_media_beside(show_dir, 2);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(editor->save2file(str(show_dir / "night.kvl")));
    // With the place emptied and check_loadmap not called after the open, place 2 is known only
    // through the queue when the show is saved again.
    editor->preload_bank.getPreload(2)->setMedia(nullptr, 1);
    ASSERT_TRUE(editor->openfile(str(show_dir / "night.kvl")));
    ASSERT_EQ(editor->preload_bank.loadmap.count(2), 1u) << "the place is not queued";

    // Two folders deep, so the path stored from the old folder, "media/clip.mov", would be wrong
    // from here. A right one climbs out first, as in "../../show/media/clip.mov".
    const fs::path copy = dir.path() / "copies" / "monday" / "night.kvl";
    fs::create_directories(copy.parent_path());
    ASSERT_TRUE(editor->save2file(str(copy)));
    TiXmlDocument bank;
    bank.Parse(entry(read_entries(copy), "kvl_saved.kvlpreload").c_str());
    const TiXmlElement* e =
        bank.RootElement() ? bank.RootElement()->FirstChildElement("clipdescription") : nullptr;
    ASSERT_NE(e, nullptr) << "the queued place was not saved";
    const TiXmlElement* c = e->FirstChildElement("Clip");
    ASSERT_TRUE(c && c->Attribute("movie"));
    const fs::path movie(c->Attribute("movie"));
    EXPECT_TRUE(movie.is_relative()) << movie;
    // Joined to the copy's folder and with its ".." steps resolved, the stored path has to name
    // the original clip. The comparison works on the text of the paths and does not touch the
    // disk.
    EXPECT_EQ((copy.parent_path() / movie).lexically_normal(), clip) << movie;
}

// A patch holds its clips as the track stored them at that moment: before the
// first save relative to the working folder. The set must store them
// relative to the show's folder, as the preload bank does, whenever the
// patch was made.
TEST_F(EditorShowFile, PatchMediaTravelRelativeToTheShowFolderWhenEverThePatchWasMade)
{
    const fs::path show_dir = dir.path() / "Show";
    const fs::path red = write(show_dir / "media" / "red.png", "x");
    const fs::path green = write(show_dir / "media" / "green.png", "x");
    const wxString lost = str(dir.path() / "gone" / "lost.png");
    // What a track hands the patch: its clips stored through the save path.
    const auto make_patch = [&](const wxString& name, const std::vector<wxString>& media) {
        auto* p = new kvl_patch;
        p->setName(name);
        TiXmlElement track("Track");
        for (const wxString& m : media) {
            TiXmlElement clip("Clip");
            clip.SetAttribute("movie", kvl_clip::getMediaSavePath(m).utf8_string());
            // TinyXML inserts a copy of the node, so the clip may be a local that ends with each
            // round.
            track.InsertEndChild(clip);
        }
        p->addElement(track);
        kvl_widget::st->appendPatch(p);
        kvl_widget::st->updatePatchPositions();
    };
    // Lists the movies of all tracks of a patch in one flat row, in document order. A clip without
    // the attribute adds an empty string, so it still counts.
    const auto stored_media = [](const TiXmlElement& patch) {
        std::vector<std::string> out;
        for (const TiXmlElement* t = patch.FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
            for (const TiXmlElement* c = t->FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip"))
                out.push_back(c->Attribute("movie") ? c->Attribute("movie") : "");
        return out;
    };
    ASSERT_EQ(editor->base_path, wxGetCwd()) << "no show yet: the working folder is the base";
    make_patch("before", {str(red), lost});
    // This save moves the base folder from the working folder to the show's folder. The patch
    // "before" was stored against the former, and "after" is stored against the latter.
    ASSERT_TRUE(editor->save2file(str(show_dir / "show.kvl")));
    // Made after the first save, then the show saved again.
    make_patch("after", {str(green)});
    ASSERT_TRUE(editor->save2file(str(show_dir / "show.kvl")));

    TiXmlDocument set;
    set.Parse(entry(read_entries(show_dir / "show.kvl"), "kvl_saved.kvt").c_str());
    ASSERT_NE(set.RootElement(), nullptr);
    std::vector<std::vector<std::string>> in_file;
    for (const TiXmlElement* e = set.RootElement()->FirstChildElement("KorvalithPatch_V2_0"); e;
         e = e->NextSiblingElement("KorvalithPatch_V2_0"))
        in_file.push_back(stored_media(*e));
    // Both patches have to read the same way in the file, although their paths were stored against
    // different folders. The lost file keeps its absolute path.
    EXPECT_EQ(in_file, (std::vector<std::vector<std::string>>{{"media/red.png", lost.utf8_string()},
                                                              {"media/green.png"}}));

    // The folder moves to a name with blanks and letters beyond ASCII; each
    // patch opens its media from there.
    const fs::path moved = dir.path() / "Bühne Nord" / "Show für heute";
    fs::create_directories(moved.parent_path());
    fs::rename(show_dir, moved);
    // The set is emptied, so the patches read below can only be those from the file.
    kvl_widget::st->clearPatches();
    ASSERT_TRUE(editor->openfile(str(moved / "show.kvl")));
    std::vector<std::vector<std::string>> opened;
    for (const kvl_wptr<kvl_patch>& p : kvl_widget::st->patches)
        opened.push_back(stored_media(p->patch_root()));
    // In memory the patches hold full paths again, built from the new folder, while the path of
    // the lost file is unchanged.
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{
                          {(moved / "media" / "red.png").string(), lost.utf8_string()},
                          {(moved / "media" / "green.png").string()}}));
}

TEST_F(EditorShowFile, StoredPathsOpenBesideTheShowOnlyWhenThatFileExistsAndThePathIsSane)
{
    // Before a show was saved or opened the working directory is the base.
    EXPECT_EQ(editor->base_path, wxGetCwd());
    EXPECT_TRUE(editor->show_folder().empty()) << "remote commands name no file before a show";
    const fs::path here = write(dir.path() / "probe" / "p.mov", "x");
    // With the working folder as the base, saving makes the path relative to it and opening has to
    // lead back to the very same file.
    const wxString kept = editor->getMediaSavePath(str(here));
    EXPECT_FALSE(wxFileName(kept).IsAbsolute());
    EXPECT_EQ(editor->getMediaOpenPath(kept), str(here));

    const fs::path show = dir.path() / "a" / "b";
    write(show / "media" / "c.mov", "x");
    write(show / "abs" / "d.mov", "x");
    write(dir.path() / "e.mov", "x");
    // The base is set directly, without saving a show, so that the rows test nothing but how a
    // stored path is resolved.
    editor->base_path = str(show);
    // From a/b, "../../e.mov" climbs to the temporary folder and comes back without its ".."
    // steps. "media/none.mov" has no file beside the show and is returned as stored. For
    // "/abs/d.mov" a file was written at abs/d.mov under the show, so simply joining the two paths
    // would find the wrong one.
    const struct {
        wxString stored, opened;
    } rows[] = {
        {"media/c.mov", str(show / "media" / "c.mov")},
        {"../../e.mov", str(dir.path() / "e.mov")},
        {"media/none.mov", "media/none.mov"},
        // An absolute path is its own file even when the same path stands beside the show.
        {"/abs/d.mov", "/abs/d.mov"},
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored.utf8_string());
        EXPECT_EQ(editor->getMediaOpenPath(r.stored), r.opened);
    }
}

TEST_F(EditorShowFile, ARefusedFileLeavesDocumentsSetBaseFolderAndConfigurationAsTheyWere)
{
    add_patch("Intro");
    editor->keystone.buildPanorama(wxSize(3, 2), false, false);
    const size_t elements = editor->keystone.elements.size();
    open_playlist_marked("night");
    conf->setLong("/test/", "mark", 1);
    const fs::path good = dir.path() / "show" / "good.kvl";
    fs::create_directories(good.parent_path());
    ASSERT_TRUE(editor->save2file(str(good)));
    ASSERT_TRUE(editor->openfile(str(good)));
    // The show was saved and opened with mark 1, which makes 1 the project's value. Setting 2 now
    // gives the system a value of its own, so the two can be told apart after each refusal.
    conf->setLong("/test/", "mark", 2);
    const t_entries entries = read_entries(good);

    // The bad files lie in another folder, and their configuration differs.
    const fs::path bad = dir.path() / "elsewhere";
    fs::create_directories(bad);
    std::string other_config = entry(entries, "config.xml");
    const size_t at = other_config.find("mark=\"1\"");
    ASSERT_NE(at, std::string::npos) << other_config;
    // The text mark="1" is 8 characters long, so exactly that is replaced. The value 3 occurs
    // nowhere else, and finding it later would mean that a refused file's configuration was taken
    // over.
    other_config.replace(at, 8, "mark=\"3\"");
    // Swaps the bytes of one named entry and also puts in the other configuration, while all other
    // entries stay as in the good show.
    auto replaced = [&](const std::string& name, const std::string& bytes) {
        t_entries e = entries;
        for (auto& [n, b] : e)
            if (n == name)
                b = bytes;
            else if (n == "config.xml")
                b = other_config;
        return e;
    };
    const std::string good_bytes = kvl_test::file_bytes(good);
    // The rows fail at different depths. The first has no archive structure at all, and the second
    // loses the directory at the end of the archive. The wrong set is the first entry, whereas the
    // broken keystone is the fourth, behind three good documents that must not be kept either. The
    // last is a readable archive with nothing of the show in it.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } rows[] = {
        {"not an archive", [&](const fs::path& p) { write(p, "<KorvalithSet_V2_0/>"); }},
        {"cut short", [&](const fs::path& p) { write(p, good_bytes.substr(0, good_bytes.size() / 2)); }},
        {"a set entry of another kind",
         [&](const fs::path& p) { write_archive(p, replaced("kvl_saved.kvt", "<KorvalithPatch_V2_0/>")); }},
        {"a keystone entry that is no XML",
         [&](const fs::path& p) { write_archive(p, replaced("kvl_saved.kvlkeystone2", "<<<")); }},
        {"no entry of the show",
         [&](const fs::path& p) {
             write_archive(p, {{"readme.txt", "hello"}});
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path p = bad / "show.kvl";
        fs::remove(p);
        r.make(p);
        // Both counters are taken anew for each row, so a title or a new heap generation is
        // charged to the file that caused it.
        const size_t title_count = titles.size();
        const uint64_t recreated = kvl_iobase::js_heap_generation();

        EXPECT_FALSE(editor->openfile(str(p)));
        EXPECT_EQ(patch_names(), "Intro");
        EXPECT_EQ(editor->keystone.elements.size(), elements);
        EXPECT_EQ(playlist_mark(), "night");
        // The refused file lies in "elsewhere"; the base must still be the good show's folder, or
        // relative media paths would be resolved from the wrong place.
        EXPECT_EQ(editor->base_path, str(good.parent_path()));
        EXPECT_EQ(editor->show_folder(), str(good.parent_path()));
        EXPECT_EQ(kvl_iobase::js_heap_generation(), recreated);
        EXPECT_EQ(titles.size(), title_count);
        EXPECT_EQ(editor->current_file.GetFullPath(), str(good)) << "a save goes on to the good show";
        int64_t system = 0, project = 0;
        ASSERT_TRUE(conf->read_config_value_system_vs_project<int64_t>("/test/", "mark", 0, system, project));
        EXPECT_EQ(system, 2);
        EXPECT_EQ(project, 1);
    }
    // None of the refused opens may have written to the good show, which is compared byte for byte
    // with its state before the first of them.
    EXPECT_EQ(kvl_test::file_bytes(good), good_bytes);
}

TEST_F(EditorShowFile, TheFirstShowOpenedMovesTheFileBrowserAndLaterOnesDoNot)
{
    const fs::path first = dir.path() / "one" / "a.kvl";
    const fs::path second = dir.path() / "two" / "b.kvl";
    fs::create_directories(first.parent_path());
    fs::create_directories(second.parent_path());
    // Both files are made by saving, which moves the base folder each time but must not count as
    // the first show opened.
    ASSERT_TRUE(editor->save2file(str(first)));
    ASSERT_TRUE(editor->save2file(str(second)));
    EXPECT_TRUE(browsed.empty()) << "saving moves no browser";
    ASSERT_TRUE(editor->openfile(str(first)));
    ASSERT_TRUE(editor->openfile(str(second)));
    // One entry, from the first open: the second open leaves the browser where it is, while the
    // base folder follows to the second show.
    EXPECT_EQ(browsed, std::vector<wxString>{str(first.parent_path())});
    EXPECT_EQ(editor->base_path, str(second.parent_path()));
}
