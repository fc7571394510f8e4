// The keystone file: its frame, byte-stable round trips through a file (also
// with a decimal comma), the drawing order kept, old kind numbers, the version
// warning, and damaged or foreign files that leave the mapping as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "keystone_fixture.h"
#include "keystone_xml_text.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "support/kvl_test_locale.h"
#include "support/kvl_test_log.h"
#include "utils/kvl_frameclock.h"

using namespace kvl_keystone_test;

namespace {

// Returns an empty string when the file can't be opened, so a missing file and an empty one look
// alike here. The binary mode hands over the stored bytes untouched, which the byte comparisons of
// saved files depend on.
std::string bytes_of(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::filesystem::path& p, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the caller opens the file again.
    std::ofstream(p, std::ios::binary) << text;
}

// An element whose node cannot be written.
class unsaveable_element : public kvl_keystone2element {
public:
    using kvl_keystone2element::kvl_keystone2element;
    // The exception text matters: AFailedSaveKeepsTheOldFileAndSaysSo looks for it at the end of
    // the log line that the failed save gives.
    void save(TiXmlElement&) override { throw std::runtime_error("no room left"); }
};

// GoogleTest builds a new fixture object for each test, so each test gets its own temporary folder
// and may count the files in it. The helpers build a known list, take snapshots of it that can be
// compared later, and load XML texts while catching the log.
class KeystoneFile : public keystone_fixture {
protected:
    wxString path(const std::string& name) const { return wxString::FromUTF8((dir.path() / name).string()); }

    // The list [soft edge, standard, DMX grabber, 3D, black level, Art-Net
    // grabber, standard], each element told apart by its name and moved.
    void mixed_list()
    {
        ks->clear_elements();
        // Position in this vector becomes position in the drawing order, and tests refer to it:
        // entry 6 is the one with 4 pivots a side, and entries 0 and 1 are the soft edge and the
        // standard 2 x 2 element that the damaged file test cuts up.
        std::vector<kvl_keystone2element*> made{
            kvl_keystone2element::adopt<kvl_keystone2element_softedge>(),
            ks->create_standard_element().get(),
            kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>(),
            kvl_keystone2element::adopt<kvl_keystone2element_3D>(),
            kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(BBOX(-0.25f, -0.5f, 0, 0.5f),
                                                                         BBOX(0, 0, 1, 1), 2, 2),
            kvl_keystone2element::adopt<kvl_keystone2grabber_artnet>(),
            kvl_keystone2element::create(BBOX(-0.1f, -0.1f, 0.1f, 0.1f), BBOX(0, 0, 1, 1), 4, 20,
                                         kvl_keystone2element::kind_element),
        };
        for (size_t i = 0; i < made.size(); ++i) {
            // The index goes into the name, the position and the first pivot, so two swapped or
            // mixed up elements can't pass for each other. For i = 6 the name is "element 6" and
            // the pivot's x is -0.2 - 0.06 = -0.26, the value the round trip test expects.
            made[i]->keystone_element_name = wxString::Format("element %zu", i);
            made[i]->set_translation_xy(0.1f * float(i), 0.3f + 0.05f * float(i));
            made[i]->pivots[0]->set_translation_xy(-0.2f - 0.01f * float(i), 0.125f);
            // A grabber's grid is its rectangle, as a load leaves it.
            if (auto* g = dynamic_cast<kvl_keystone2grabber*>(made[i]))
                g->sync_to_square();
            ks->elements.push_back(kvl_wptr<kvl_keystone2element>(made[i]));
        }
    }

    std::vector<wxString> names() const
    {
        std::vector<wxString> out;
        for (const auto& e : ks->elements)
            out.push_back(e->keystone_element_name);
        return out;
    }
    // Bare pointers serve as identities. Two equal results mean that the very same objects stand
    // in the same order, which equal names or tags would not prove.
    std::vector<kvl_keystone2element*> listed() const
    {
        std::vector<kvl_keystone2element*> out;
        for (const auto& e : ks->elements)
            out.push_back(e.get());
        return out;
    }
    // The tag tells which class each element has, so comparing these lists shows whether a load
    // chose the right classes in the right order.
    std::vector<std::string> tags() const
    {
        std::vector<std::string> out;
        for (const auto& e : ks->elements)
            out.push_back(e->xml_tag());
        return out;
    }

    // Loads a document text; true when it loaded. The log lines it gave.
    bool load_text(const std::string& text, std::vector<wxString>* lines = nullptr)
    {
        // The static counter gives each call a file name of its own, so no text is read from a
        // file that an earlier call wrote.
        static int n = 0;
        const wxString file = path("text" + std::to_string(++n) + ".kvlkeystone2");
        write(std::filesystem::path(file.utf8_string()), text);
        kvl_test::log_capture log;
        // The capture has to be in force before the open, since the warnings and refusals are
        // logged while the file is being read.
        kvl_test::log_capture::scope scope(log);
        const bool ok = ks->open_from_filename(file);
        if (lines)
            *lines = log.take_texts();
        return ok;
    }

    static bool any_contains(const std::vector<wxString>& lines, const wxString& part)
    {
        for (const wxString& l : lines)
            if (l.Contains(part))
                return true;
        return false;
    }
    // Counts lines and not occurrences: a line that holds the text twice still adds one.
    static int count_containing(const std::vector<wxString>& lines, const wxString& part)
    {
        int n = 0;
        for (const wxString& l : lines)
            n += l.Contains(part) ? 1 : 0;
        return n;
    }

    // Tests that list this folder expect only the files they made themselves, so a helper that
    // leaves an extra file here would break them.
    kvl_test::temp_dir dir;
};

// A printf format whose two %s take the name and the old kind number. A pivot count of 2 means a 2
// x 2 grid, hence the four pivot nodes; with fewer of them the load is refused.
const char* const standard_node =
    "<Keystone2Element inumpivots='2' keystone_element_name='%s' type='%s'>"
    "<Keystone2Pivot/><Keystone2Pivot/><Keystone2Pivot/><Keystone2Pivot/></Keystone2Element>";

// The values go into the format unescaped, so a name or type with a single quote or an angle
// bracket would give broken XML.
std::string node(const char* name, const char* type)
{
    return wxString::Format(standard_node, name, type).utf8_string();
}

// The default version equals the one a save writes, so texts made without a version give no
// version warning. The deep nesting case counts back from the end of this text, so the closing
// root tag must stay last.
std::string file_of(const std::string& children, const char* version = "4010")
{
    return std::string("<KorvalithKeystone2File Version='") + version + "'>" + children +
           "<Bitmask/><AnimationController/></KorvalithKeystone2File>";
}

} // namespace

TEST_F(KeystoneFile, TheFileHoldsTheElementsInListOrderThenTheMaskThenTheAnimations)
{
    mixed_list();
    const wxString file = path("frame.kvlkeystone2");
    ASSERT_TRUE(ks->save_to_filename(file));
    const std::string text = bytes_of(file.utf8_string());
    // rfind with start position 0 can match only at the very beginning, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind("<KorvalithKeystone2File Version=\"4010\">", 0), 0u) << "no XML declaration";
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    std::vector<std::string> children;
    // Walks only the root's direct children. The base nodes inside the soft edge or 3D nodes don't
    // show up, and the list can be compared one to one with the elements.
    for (const TiXmlElement* c = doc.RootElement()->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->ValueStr());
    EXPECT_EQ(children, (std::vector<std::string>{"Keystone2ElementSoftedge", "Keystone2Element",
                                                  "Keystone2Grabber_DMX", "Keystone2Element3D",
                                                  "Keystone2ElementBlacklevel", "Keystone2Grabber_ARTNET",
                                                  "Keystone2Element", "Bitmask", "AnimationController"}));
    // A new file, made as any new file is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(file.utf8_str(), &st), 0);
    // The mask can be read only by setting it, so it was set to 0 and put back at once. With a
    // mask of 022 the file must have mode 0644; a save that kept the 0600 of a mkstemp file would
    // fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(KeystoneFile, SaveOpenSaveIsByteStableAndKeepsTheDrawingOrder)
{
    // The plain pass goes first, so it has already run when the comma pass has to be skipped for
    // want of a locale.
    for (bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "decimal comma" : "C locale");
        kvl_test::comma_numeric_locale locale_if_asked;
        if (comma && !locale_if_asked.ok())
            GTEST_SKIP() << "no de_DE locale could be made";
        // The locale object is made on both passes, so the plain pass has to set the number format
        // back to C itself.
        if (!comma)
            std::setlocale(LC_NUMERIC, "C");
        mixed_list();
        const std::vector<wxString> before_names = names();
        const std::vector<std::string> before_tags = tags();
        const wxString first = path(comma ? "c1.kvlkeystone2" : "p1.kvlkeystone2");
        const wxString second = path(comma ? "c2.kvlkeystone2" : "p2.kvlkeystone2");
        ASSERT_TRUE(ks->save_to_filename(first));
        // Taken before the open so the loaded elements can be told from these by address. That
        // works because replaced elements stay alive for undo; a freed address could be handed out
        // again to a new element.
        const std::vector<kvl_keystone2element*> old = listed();
        ASSERT_TRUE(ks->open_from_filename(first));
        EXPECT_EQ(names(), before_names);
        EXPECT_EQ(tags(), before_tags);
        for (kvl_keystone2element* e : listed())
            EXPECT_EQ(std::find(old.begin(), old.end(), e), old.end()) << "new objects";
        EXPECT_FLOAT_EQ(ks->elements[6]->pivots[0]->translation_x, -0.26f);
        EXPECT_EQ(ks->elements[6]->inumpivots, 4);
        ASSERT_TRUE(ks->save_to_filename(second));
        // The loaded elements are new objects, so their ids may differ between the two files. Both
        // texts go through renumbered_ids first, and all the rest has to match byte for byte,
        // numbers included.
        EXPECT_EQ(renumbered_ids(bytes_of(second.utf8_string())),
                  renumbered_ids(bytes_of(first.utf8_string())));
    }
}

TEST_F(KeystoneFile, ASuccessfulOpenLeavesOneUndoStepBackToTheOldMapping)
{
    mixed_list();
    const wxString file = path("undo.kvlkeystone2");
    ASSERT_TRUE(ks->save_to_filename(file));
    ks->buildPanorama(wxSize(2, 1), false, false);
    // Records the panorama as a step of its own before the steps are counted, so the one step
    // added later can only come from the open.
    ks->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    const std::vector<kvl_keystone2element*> panorama = listed();
    const size_t steps = ks->history.size();
    // The lock is a static shared by all tests, so it gets a known value before the check that the
    // open lets it go.
    kvl_frameclock::runlock = 0;
    ASSERT_TRUE(ks->open_from_filename(file));
    EXPECT_EQ(kvl_frameclock::runlock, 0) << "the run lock is let go";
    EXPECT_EQ(ks->history.size(), steps + 1);
    EXPECT_EQ(ks->elements.size(), 7u);
    undomanager_global_undo();
    // Undo must bring back the same objects and not copies, which is why pointers are compared.
    EXPECT_EQ(listed(), panorama);
    // A lock held by the caller stays held.
    kvl_frameclock::runlock = 1;
    EXPECT_TRUE(ks->open_from_filename(file));
    EXPECT_EQ(kvl_frameclock::runlock, 1);
    // Put back to 0 because the value outlives this test, and others expect to find it free.
    kvl_frameclock::runlock = 0;
}

// Every replaced element stays alive for undo; none of them, and no idle
// live one, is called in the frame pass. Undo brings a grid back that takes
// remote values as before.
TEST_F(KeystoneFile, GridsKeptForUndoAddNothingToTheFramePassAndTakeValuesAgainWhenBack)
{
    const wxString small = path("small.kvlkeystone2"), grid = path("grid.kvlkeystone2");
    ks->buildPanorama(wxSize(2, 1), false, false);
    ASSERT_TRUE(ks->save_to_filename(small));
    ks->buildPanorama(wxSize(8, 8), false, false);
    ASSERT_TRUE(ks->save_to_filename(grid));
    // The baseline is taken with the small mapping loaded from its file, the same state that the
    // loop below ends in, so the two counts can be compared directly.
    ASSERT_TRUE(ks->open_from_filename(small));
    reg->render();
    const size_t called_fresh = reg->before_render_set.size();
    const int64_t alive_fresh = kvl_keystone2element::live_count;

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ks->open_from_filename(grid));
    // This last open replaces the third grid. All three grids of 64 elements are now held only for
    // undo, so at least 3 * 64 = 192 more elements are alive than at the baseline.
    ASSERT_TRUE(ks->open_from_filename(small));
    reg->render();
    EXPECT_GE(kvl_keystone2element::live_count, alive_fresh + 3 * 64) << "the grids are kept for undo";
    EXPECT_EQ(reg->before_render_set.size(), called_fresh)
        << "the kept grids' receivers are still called every frame";

    // One step back from the small mapping is the grid loaded last, hence the 64 elements.
    undomanager_global_undo();
    ASSERT_EQ(ks->elements.size(), 64u);
    kvl_keystone2pivot& corner = *ks->elements[9]->pivots[3];
    corner.xposition_receiver.setValue(0.125f);
    // The widget clock is moved on by hand, one second, so the pass doesn't depend on how fast the
    // test runs.
    kvl_widget::millis = kvl_widget::millis + 1000;
    reg->render();
    EXPECT_FLOAT_EQ(corner.translation_x, 0.125f) << "the grid back from undo takes no remote value";
    // With 64 elements listed the set is as small as with the small mapping. A receiver is in it
    // only while it has a value to deliver and has left it again once this one has arrived.
    EXPECT_EQ(reg->before_render_set.size(), called_fresh) << "the receiver stays called after its value";
}

TEST_F(KeystoneFile, DamagedAndForeignFilesChangeNothingAndSayWhy)
{
    mixed_list();
    const wxString good = path("good.kvlkeystone2");
    ASSERT_TRUE(ks->save_to_filename(good));
    const std::string text = bytes_of(good.utf8_string());
    // The first pivot and the end of its grid mark out the first element's pivot list. The middle
    // between the two gives a cut that falls inside a half-read grid.
    const size_t first_pivot = text.find("<Keystone2Pivot");
    const size_t grid_end = text.find("<BasePivotUV");

    std::string short_pivots = text;
    {
        // The second element (standard, 2 x 2) loses its last pivot node.
        const size_t second =
            short_pivots.find("<Keystone2Element ", short_pivots.find("</Keystone2ElementSoftedge>"));
        // The search for the second element starts behind the soft edge's closing tag, because the
        // soft edge holds a base node with the same tag. From that element's BasePivotUV, rfind
        // goes back to the nearest pivot, which is its last one.
        const size_t last = short_pivots.rfind("<Keystone2Pivot", short_pivots.find("<BasePivotUV", second));
        const size_t end =
            short_pivots.find("</Keystone2Pivot>", last) + std::string("</Keystone2Pivot>").size();
        // Removes the node together with its closing tag, so the XML stays well formed and the
        // load gets as far as counting: 3 pivots where 2 x 2 = 4 are due.
        short_pivots.erase(last, end - last);
    }
    std::string foreign_pivots = text;
    // Opening and closing tags are both renamed, so the text stays well formed. The new name has
    // the same 14 characters and doesn't contain the old one, so the search moves on and ends.
    for (size_t at = foreign_pivots.find("Keystone2Pivot"); at != std::string::npos;
         at = foreign_pivots.find("Keystone2Pivot", at))
        foreign_pivots.replace(at, 14, "SomethingPivot");
    std::string deep = file_of("");
    // The closing root tag is 25 characters long, so each new tag lands just before it and behind
    // the one added last. That opens 5000 levels, one inside the other, none of them closed.
    for (int i = 0; i < 5000; ++i)
        deep.insert(deep.size() - 25, "<a>");
    std::string many;
    // Each element is complete with its four pivots, so the number of elements, 1100 against a
    // limit of 1024, is the only ground for refusing this file.
    for (int i = 0; i < 1100; ++i)
        many += "<Keystone2Element3D><Keystone2Element inumpivots='2'><Keystone2Pivot/><Keystone2Pivot/><Keystone2Pivot/>"
                "<Keystone2Pivot/></Keystone2Element></Keystone2Element3D>";

    struct row {
        const char* what;
        std::string content; // empty with missing: no file
        bool missing;
        const char* reason;
    };
    // Each reason is a part of the expected log line. In the huge count case the quoted 2 is the
    // pivot count, swapped for 99999; the load limits it to 8 a side, so it reports 64 expected
    // against the 4 stored.
    const row rows[] = {
        {"missing", "", true, "Could not load keystone: "},
        {"empty", "", false, "Could not load keystone: "},
        {"not XML", "this is not a keystone file\n", false, "Could not load keystone: "},
        {"truncated", text.substr(0, text.size() / 2), false, "Could not load keystone: "},
        {"truncated in the grid", text.substr(0, (first_pivot + grid_end) / 2), false,
         "Could not load keystone: "},
        {"wrong root", "<korvalith_preload_file version='4010'/>", false, "KorvalithKeystone2File"},
        {"short pivot list", short_pivots, false, "3 pivots stored, 4 expected"},
        {"foreign pivot list", foreign_pivots, false, "0 pivots stored, 4 expected"},
        {"huge pivot count", file_of(node("huge", "0").replace(node("huge", "0").find("'2'"), 3, "'99999'")),
         false, "4 pivots stored, 64 expected"},
        {"deep nesting", deep, false, "Could not load keystone: "},
        {"too many elements", file_of(many), false, "more than 1024 elements"},
        // A soft edge without its base node reads an old flat node, here without pivots.
        {"kind without its base node", file_of("<Keystone2ElementSoftedge/>"), false,
         "0 pivots stored, 4 expected"},
    };
    // A step waiting to be redone, which no refused file may take away.
    const std::vector<kvl_keystone2element*> mixed = listed();
    ks->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    // Closing the group keeps the two checkpoints apart. The single undo below then takes back
    // only the panorama, which leaves the mixed list in place and one step to redo.
    undomanager_close_undo_group();
    ks->buildPanorama(wxSize(2, 1), false, false);
    ks->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    undomanager_close_undo_group();
    undomanager_global_undo();
    ASSERT_EQ(listed(), mixed);
    ASSERT_FALSE(kvl_undo_state::redo_stack.empty());
    int n = 0;
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        const wxString file = path("damaged" + std::to_string(++n) + ".kvlkeystone2");
        if (!t.missing)
            write(std::filesystem::path(file.utf8_string()), t.content);
        // The snapshots are taken anew for each row, just before the open, so a row that did
        // change something doesn't make all later rows fail as well.
        const std::vector<kvl_keystone2element*> before = listed();
        const size_t steps = ks->history.size();
        const size_t owned = kvl_keystone2::created_keystone_elements.size();
        const size_t redo_steps = kvl_undo_state::redo_stack.size();
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        EXPECT_FALSE(ks->open_from_filename(file));
        const std::vector<wxString> lines = log.take_texts();
        EXPECT_TRUE(any_contains(lines, "Could not load keystone: " + file + ": "));
        EXPECT_TRUE(any_contains(lines, wxString::FromUTF8(t.reason)));
        EXPECT_EQ(listed(), before) << "the mapping stays as it was";
        EXPECT_EQ(ks->history.size(), steps) << "no undo step";
        EXPECT_EQ(kvl_undo_state::redo_stack.size(), redo_steps) << "what could be redone still can";
        // Many rows fail after some elements have been read. Those were registered in this list
        // when they were made, so a refused load has to take them out again.
        EXPECT_EQ(kvl_keystone2::created_keystone_elements.size(), owned)
            << "the half-read elements are gone";
        EXPECT_EQ(kvl_frameclock::runlock, 0);
    }
}

TEST_F(KeystoneFile, OldKindNumbersChooseTheClassOfStandardNodesOnly)
{
    struct row {
        const char* what;
        std::string children;
        std::vector<std::string> tags; // afterwards, in list order
        // The numbers of M013 and M015 lines expected. Each old number gives one M013, so kinds 8
        // and 10 give two, and the grabbers reading their flat nodes add two more: 4. Kinds 7 and
        // 9 give one of each message apiece.
        int m013, m015;
    };
    const row rows[] = {
        {"5 then 0", node("a", "5") + node("b", "0"), {"Keystone2ElementSoftedge", "Keystone2Element"}, 1, 0},
        {"6", node("a", "6"), {"Keystone2ElementSoftedge"}, 1, 0},
        {"8 and 10",
         node("a", "8") + node("b", "10"),
         {"Keystone2Grabber_DMX", "Keystone2Grabber_ARTNET"},
         // The file's notice and each grabber's for its flat node.
         4,
         0},
        {"7 and 9 are skipped", node("a", "7") + node("b", "0") + node("c", "9"), {"Keystone2Element"}, 2, 2},
        {"current kinds",
         node("a", "0") + node("b", "2") + node("c", "4"),
         {"Keystone2Element", "Keystone2Element", "Keystone2Element"},
         0,
         0},
        {"no number", node("a", "five") + node("b", ""), {"Keystone2Element", "Keystone2Element"}, 0, 0},
        {"inside a kind's node",
         "<Keystone2Grabber_ARTNET>" + node("a", "5") + "</Keystone2Grabber_ARTNET>",
         {"Keystone2Grabber_ARTNET"},
         0,
         0},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        std::vector<wxString> lines;
        // Old or unreadable kind numbers are no reason to refuse a file, so every row has to load,
        // also those in which elements are skipped.
        ASSERT_TRUE(load_text(file_of(t.children), &lines));
        EXPECT_EQ(tags(), t.tags);
        EXPECT_EQ(count_containing(lines, "M013: Warning: keystone file was stored with a lower software "
                                          "version(V5 and lower)"),
                  t.m013);
        EXPECT_EQ(count_containing(lines, "M015: Warning: V5 keystone element not supported"), t.m015);
    }
    // The remapped soft edge reads its base node as its own.
    ASSERT_TRUE(load_text(file_of(node("edge", "5"))));
    // The node has no base node inside it. The soft edge takes its name and pivots from the flat
    // node and still ends up with its own kind, not the 5 that was stored.
    EXPECT_EQ(ks->elements[0]->element_type, kvl_keystone2element::kind_softedge);
    EXPECT_EQ(ks->elements[0]->keystone_element_name, "edge");
}

TEST_F(KeystoneFile, AHigherVersionWarnsAndStillLoads)
{
    struct row {
        const char* version;
        bool warns;
    };
    // Only a whole number above 4010 warns. The text "4011x" begins with a higher number but isn't
    // one as a whole, so it stays silent, just like "new".
    for (const row& t :
         {row{"4011", true}, row{"4010", false}, row{"12", false}, row{"new", false}, row{"4011x", false}}) {
        SCOPED_TRACE(t.version);
        std::vector<wxString> lines;
        // The version doubles as the element's name, so the name check at the end proves that this
        // very file was loaded and not that an earlier row's list was left standing.
        ASSERT_TRUE(load_text(file_of(node(t.version, "0"), t.version), &lines));
        EXPECT_EQ(
            any_contains(lines, wxString("M014: Warning: keystone file was stored with a higher software "
                                         "version: ") +
                                    t.version),
            t.warns);
        EXPECT_EQ(names(), std::vector<wxString>{t.version});
    }
}

TEST_F(KeystoneFile, AnEmptyRootGivesAnEmptyList)
{
    // The root lacks even the mask and the animation node, so this also shows that both may be
    // absent from a file.
    ASSERT_TRUE(load_text("<KorvalithKeystone2File Version='4010'/>"));
    EXPECT_TRUE(ks->elements.empty());
    const wxString file = path("empty.kvlkeystone2");
    ASSERT_TRUE(ks->save_to_filename(file));
    const std::string saved = bytes_of(file.utf8_string());
    // No element node: only the mask (with its host inside) and the animations.
    TiXmlDocument doc;
    doc.Parse(saved.c_str());
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr) << saved;
    std::vector<std::string> children;
    for (const TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->ValueStr());
    EXPECT_EQ(children, (std::vector<std::string>{"Bitmask", "AnimationController"}));
    // The mask's host is written inside the mask node and not beside it, so a load doesn't take it
    // for an element of the list.
    const TiXmlElement* host = root->FirstChildElement("Bitmask")->FirstChildElement("Keystone2Element");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->Attribute("type"), "1");
    EXPECT_EQ(saved.find("AnimateableRef"), std::string::npos);
}

TEST_F(KeystoneFile, ABadMaskNodeKeepsTheMaskAndTheAnimationComesBackThroughItsController)
{
    const std::string text = file_of(node("a", "0"));
    // The text replaced below is 32 characters long, 10 for the empty mask node and 22 for the
    // empty animation node, so exactly these two are exchanged.
    std::string with = text;
    // A reference that names nothing is passed over.
    with.replace(with.find("<Bitmask/><AnimationController/>"), 32,
                 "<Bitmask w='4'><Data x='1'/></Bitmask><AnimationController animationtitle='Sunrise'>"
                 "<AnimateableRef id='999999'/></AnimationController>");
    ASSERT_TRUE(load_text(with));
    TiXmlDocument doc;
    ks->save_to_xmldoc(doc);
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    // A mask node without a size is refused: the mask keeps the result size.
    EXPECT_EQ(root->FirstChildElement("Bitmask")->Attribute("width"), std::to_string(ks->bitmask.mask_width));
    // Without this check a mask of width 0 would also satisfy the comparison above, and a lost
    // size would go unnoticed.
    EXPECT_GT(ks->bitmask.mask_width, 0);
    const TiXmlElement* anim = root->FirstChildElement("AnimationController");
    ASSERT_NE(anim, nullptr);
    EXPECT_STREQ(anim->Attribute("animationtitle"), "Sunrise");
    // The unknown reference is dropped for good: it isn't kept and written out again at the next
    // save.
    EXPECT_EQ(anim->FirstChildElement("AnimateableRef"), nullptr);
    EXPECT_EQ(anim->NextSiblingElement(), nullptr) << "the animation is the last child";
}

TEST_F(KeystoneFile, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    mixed_list();
    const wxString file = path("kept.kvlkeystone2");
    ASSERT_TRUE(ks->save_to_filename(file));
    const std::string old = bytes_of(file.utf8_string());
    // The failing element goes to the end of the list, so the save breaks off only after the seven
    // good ones have been dealt with.
    ks->elements.push_back(kvl_wptr<kvl_keystone2element>(kvl_keystone2element::adopt<unsaveable_element>(
        BBOX(-0.1f, -0.1f, 0.1f, 0.1f), BBOX(0, 0, 1, 1), 2, 2, kvl_keystone2element::kind_element)));
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    EXPECT_FALSE(ks->save_to_filename(file));
    EXPECT_TRUE(any_contains(log.take_texts(), "Could not save keystone: " + file + ": no room left"));
    EXPECT_EQ(bytes_of(file.utf8_string()), old);
    const std::vector<std::string> left = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }();
    EXPECT_EQ(left, std::vector<std::string>{"kept.kvlkeystone2"}) << "no temporary file stays behind";

    // Without the failing element the list can be saved again, so the next refusal can only be due
    // to the folder that doesn't exist.
    ks->elements.pop_back();
    const wxString nowhere = path("no/such/folder/x.kvlkeystone2");
    EXPECT_FALSE(ks->save_to_filename(nowhere));
    EXPECT_TRUE(any_contains(log.take_texts(), "Could not save keystone: " + nowhere));
}

TEST_F(KeystoneFile, TheDocumentBaseSavesAndOpensByPath)
{
    EXPECT_EQ(ks->kind, "keystone2");
    EXPECT_EQ(ks->default_extension(), ".kvlkeystone2");
    mixed_list();
    const wxString base = path("by_path");
    // The name is given without an extension and the save adds it, while the open below gets the
    // full name.
    ASSERT_TRUE(ks->save2file(base));
    ASSERT_TRUE(std::filesystem::exists((dir.path() / "by_path.kvlkeystone2")));
    // Emptied first, so the seven elements counted at the end can only have come from the file.
    ks->clear_elements();
    ASSERT_TRUE(ks->openfile(base + ".kvlkeystone2"));
    EXPECT_EQ(ks->elements.size(), 7u);
}

// Overlapping elements showing the skin's white and black helper pictures:
// the output after a save and an open is the output before, pixel for pixel,
// which it is only when the drawing order came back too.
TEST_F(KeystoneFile, AReopenedMappingDrawsTheSameOutput)
{
    ks->clear_elements();
    // The order is part of the picture: black lies over the first white box and a small white one
    // over the black. Any swap changes which colour shows where they overlap.
    const struct {
        const char* picture;
        BBOX box;
        float x, y;
    } layout[] = {
        {"Raster_White", BBOX(-0.4f, -0.4f, 0.4f, 0.4f), 0.4f, 0.5f},
        {"Raster_Black", BBOX(-0.3f, -0.3f, 0.3f, 0.3f), 0.6f, 0.5f},
        {"Raster_White", BBOX(-0.1f, -0.1f, 0.1f, 0.1f), 0.55f, 0.45f},
    };
    for (const auto& l : layout) {
        kvl_keystone2element* e =
            kvl_keystone2element::create(l.box, BBOX(0, 0, 1, 1), 3, 16, kvl_keystone2element::kind_element);
        e->helper_texture = l.picture;
        e->helper_texture_size = "1920x1080";
        e->set_translation_xy(l.x, l.y);
        // Moving one corner makes the shape irregular, so the picture also depends on the single
        // pivots and not just on the box and its position.
        e->pivots[0]->set_translation_xy(e->pivots[0]->translation_x - 0.05f, e->pivots[0]->translation_y);
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
    }
    const std::vector<uint8_t> before = pass();
    // Something of each colour is drawn, so equal pixels mean something.
    bool white = false, black_inside = false;
    for (int x = 0; x < w; ++x) {
        const kvl_test::rgba c = at(before, x, h / 2);
        white = white || (c.r > 200 && c.g > 200 && c.b > 200);
        // The alpha test tells black that was drawn from a pixel where nothing was drawn, which
        // would be dark too but not opaque.
        black_inside = black_inside || (x > w / 2 && c.r < 30 && c.a == 255);
    }
    ASSERT_TRUE(white && black_inside);

    const wxString file = path("drawn.kvlkeystone2");
    ASSERT_TRUE(ks->save_to_filename(file));
    ks->clear_elements();
    ks->elements.push_back(ks->create_standard_element());
    // Shows that another mapping gives other pixels. Otherwise a pass that kept handing back its
    // old picture would satisfy the final comparison.
    ASSERT_NE(pass(), before);
    ASSERT_TRUE(ks->open_from_filename(file));
    EXPECT_EQ(pass(), before);
}
