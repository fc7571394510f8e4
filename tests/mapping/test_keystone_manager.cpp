// The keystone manager: construction, the list and its undo, the type map,
// the factory and the panorama builder, and bounded lifetimes.
#include <cmath>
#include <functional>
#include <utility>

#include "dialogs/kvl_dialog_keystoneelement3D.h"
#include "keystone_fixture.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"

using namespace kvl_keystone_test;

namespace {

class KeystoneManager : public keystone_fixture {};

void expect_box(const BBOX& got, const BBOX& want)
{
    EXPECT_NEAR(got.x1, want.x1, 1e-4);
    EXPECT_NEAR(got.y1, want.y1, 1e-4);
    EXPECT_NEAR(got.x2, want.x2, 1e-4);
    EXPECT_NEAR(got.y2, want.y2, 1e-4);
}

} // namespace

TEST_F(KeystoneManager, ANewManagerHoldsOneElementCoveringTheOutput)
{
    // ASSERT and not EXPECT, since the next line reads elements[0].
    ASSERT_EQ(ks->elements.size(), 1u);
    const kvl_keystone2element& e = *ks->elements[0];
    EXPECT_EQ(e.element_type, kvl_keystone2element::kind_element);
    EXPECT_EQ(e.construction_mode, keystone2element_element_mode);
    expect_box(e.position_box, BBOX(-0.5f, -0.5f, 0.5f, 0.5f));
    expect_box(e.uv_box, BBOX(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(e.translation_x, 0.5f);
    EXPECT_FLOAT_EQ(e.translation_y, 0.5f);
    EXPECT_NEAR(ks->uv_view.box.y2 - ks->uv_view.box.y1, 1.5, 1e-5);
    // The two views share this edge, with neither a gap nor an overlap between them.
    EXPECT_FLOAT_EQ(ks->mapping_view.box.y2, ks->uv_view.box.y1);
    EXPECT_EQ(ks->output_kinds.size(), 6u);
}

TEST_F(KeystoneManager, TheSplitBetweenTheViewsStaysInsideTheArea)
{
    struct row {
        double height;
        float want_split; // from the manager's y1
    };
    // A height of 0 or -3 is treated as 0.25, and 1.5 is taken as it is. A height of 100 puts the
    // split at 0.5, so the mapping view below keeps some room.
    const float h = kvl_keystone2::box_height - 1.5f;
    for (const row& t : {row{100, 0.5f}, row{0, h - 0.25f}, row{1.5, h - 1.5f}, row{-3, h - 0.25f}}) {
        SCOPED_TRACE(t.height);
        // The height takes effect when a manager is built, so each row drops the old one, writes
        // the setting and then builds anew.
        ks.reset();
        cfg->setDouble("/keystone/", "uv_view_height", t.height);
        ks = std::make_unique<kvl_keystone2>();
        EXPECT_NEAR(ks->uv_view.box.y1, t.want_split, 1e-5);
        EXPECT_FLOAT_EQ(ks->mapping_view.box.y2, ks->uv_view.box.y1);
    }
    // Leaves the setting at 1.5, the height that the test of a new manager expects.
    cfg->setDouble("/keystone/", "uv_view_height", 1.5);
}

TEST_F(KeystoneManager, TheTypeMapFilesEachKindUnderItsKey)
{
    ks->clear_elements();
    ks->createElement("Keystone");
    ks->createElement("Blacklevel");
    ks->createElement("DMX Grabber");
    ks->createElement("Art-Net Grabber");
    ks->createElement("Softedge");
    // The 3D element's question, cancelled: none is made.
    kvl_dialog_keystoneelement3D::run_modal = [](kvl_dialog_keystoneelement3D&) { return int(wxID_CANCEL); };
    ks->createElement("Keystone 3D");
    kvl_dialog_keystoneelement3D::run_modal = nullptr;
    ks->createElement("no such label");
    const auto map = ks->create_element_type_map();
    // Four keys for five elements, because the two grabbers share one. The cancelled 3D element
    // and the unknown label have added nothing.
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at("element").size(), 1u);
    EXPECT_EQ(map.at("black").size(), 1u);
    EXPECT_EQ(map.at("grabber").size(), 2u);
    EXPECT_EQ(map.at("softedge").size(), 1u);
    // The grabbers sit at (0.4, 0.4), the others at the centre.
    EXPECT_FLOAT_EQ(map.at("grabber")[0]->translation_x, 0.4f);
    EXPECT_FLOAT_EQ(map.at("black")[0]->translation_y, 0.5f);
    // A grabber refuses to be copied by throwing, so code that duplicates a selection has to
    // expect the exception.
    EXPECT_THROW(static_cast<kvl_keystone2grabber&>(*map.at("grabber")[0]).duplicate(), std::runtime_error);
}

TEST_F(KeystoneManager, PanoramaGrids)
{
    struct side_edge {
        BBOX position, uv;
    };
    // count is the length of the whole list: cells, soft edges and black levels. An empty edges
    // list means that their boxes are not compared in that row, not that there are none.
    struct row {
        int columns, rows;
        bool softedges, blacklevel;
        size_t count;
        std::vector<BBOX> standard_uv; // in list order
        std::vector<side_edge> edges;  // in list order
    };
    // A single cell has no neighbour and so no soft edge. Two cells in a row are each widened by a
    // tenth of their width, 0.5 to 0.55, and get one edge each. In the row of three, the middle
    // cell first grows left to 0.3, and its right side then grows by a tenth of the widened
    // 0.3667, to about 0.7033. With two edges at each of the two inner borders, that row has 3 + 4
    // = 7 elements. A grid with no columns leaves an empty list.
    const row rows[] = {
        {1, 1, false, false, 1, {BBOX(0, 0, 1, 1)}, {}},
        {1, 1, true, true, 2, {BBOX(0, 0, 1, 1)}, {}},
        {2,
         1,
         true,
         false,
         4,
         {BBOX(0, 0, 0.55f, 1), BBOX(0.45f, 0, 1, 1)},
         {{BBOX(0.2f, -0.5f, 0.25f, 0.5f), BBOX(0, 0, 1, 1)},
          {BBOX(-0.25f, -0.5f, -0.2f, 0.5f), BBOX(1, 0, 0, 1)}}},
        {3,
         1,
         true,
         false,
         7,
         {BBOX(0, 0, 1.f / 3 + 0.0333333f, 1), BBOX(0.3f, 0, 2.f / 3 + (2.f / 3 - 0.3f) * 0.1f, 1),
          BBOX(2.f / 3 - 0.0333333f, 0, 1, 1)},
         {}},
        {2,
         2,
         false,
         false,
         4,
         {BBOX(0, 0.5f, 0.5f, 1), BBOX(0, 0, 0.5f, 0.5f), BBOX(0.5f, 0.5f, 1, 1), BBOX(0.5f, 0, 1, 0.5f)},
         {}},
        {0, 3, true, true, 0, {}, {}},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(testing::Message() << t.columns << "x" << t.rows << " " << t.softedges << t.blacklevel);
        ks->buildPanorama(wxSize(t.columns, t.rows), t.softedges, t.blacklevel);
        ASSERT_EQ(ks->elements.size(), t.count);
        std::vector<kvl_keystone2element*> standard, edges;
        // Starts as the list's size, which means that no cell has been met yet.
        size_t first_standard = ks->elements.size();
        for (size_t i = 0; i < ks->elements.size(); ++i) {
            kvl_keystone2element* e = ks->elements[i].get();
            if (e->element_type == kvl_keystone2element::kind_element) {
                // The cells are gathered in list order, which runs column by column: in the 2 x 2
                // grid the first two both have u from 0 to 0.5.
                standard.push_back(e);
                first_standard = std::min(first_standard, i);
            } else if (e->element_type == kvl_keystone2element::kind_softedge) {
                edges.push_back(e);
                // Fails for an edge met before any cell, since first_standard is then still the
                // list's size.
                EXPECT_GT(i, first_standard) << "soft edges lie over the cells";
            } else {
                EXPECT_EQ(e->element_type, kvl_keystone2element::kind_blacklevel);
                // Once a cell has been met, first_standard is below the index of whatever follows.
                // A black level at 3 after a cell at 2 fails, as 3 < 2 is false.
                EXPECT_LT(i, first_standard) << "black levels come first";
            }
        }
        // Must hold before standard[i] is compared with the row's boxes, or the loop below could
        // read past the end.
        ASSERT_EQ(standard.size(), t.standard_uv.size());
        for (size_t i = 0; i < standard.size(); ++i)
            expect_box(standard[i]->uv_box, t.standard_uv[i]);
        for (size_t i = 0; i < t.edges.size(); ++i) {
            expect_box(edges[i]->position_box, t.edges[i].position);
            // The second edge of the 2 x 1 grid has u running from 1 to 0, so the two edges face
            // opposite ways.
            expect_box(edges[i]->uv_box, t.edges[i].uv);
        }
        if (t.count == 1)
            EXPECT_EQ(ks->elements[0]->construction_mode, keystone2element_element_mode);
        if (t.columns == 2 && t.rows == 2)
            EXPECT_EQ(standard[0]->keystone_element_name, "Element 1");
    }
}

// The list passes through three contents: [first], [first, second] and [second]. Undo and redo
// must walk along these with the very same objects, not with copies, which is why addresses are
// compared.
TEST_F(KeystoneManager, ListUndoBringsBackTheSameElementsInTheirPlaces)
{
    ks->trigger_undo_checkpoint_creation(kvl_undo_store_always);
    ks->createElement("Keystone");
    ASSERT_EQ(ks->elements.size(), 2u);
    const kvl_keystone2element* first = ks->elements[0].get();
    const kvl_wptr<kvl_keystone2element> second = ks->elements[1];
    ks->element_delete(kvl_wptr<kvl_keystone2element>(ks->elements[0]));
    // Pseudo-deleted means off the list but still held by an undo state, so that undo can bring
    // the element back.
    EXPECT_TRUE(ks->element_is_pseudo_deleted(
        kvl_wptr<kvl_keystone2element>(const_cast<kvl_keystone2element*>(first))));
    ks->before_render_frame(); // the deleted element outlives a frame: a state holds it
    ks->undo();
    ASSERT_EQ(ks->elements.size(), 2u);
    EXPECT_EQ(ks->elements[0].get(), first);
    EXPECT_EQ(ks->elements[1].get(), second.get());
    ks->undo();
    ks->undo(); // beyond the oldest: nothing
    EXPECT_EQ(ks->elements.size(), 1u);
    // The first redo gives both elements again, the second repeats the deletion.
    ks->redo();
    ks->redo();
    EXPECT_EQ(ks->elements.size(), 1u);
    EXPECT_EQ(ks->elements[0].get(), second.get());
    // A new checkpoint drops the redo states.
    ks->undo();
    // Stored while one redo state was still ahead. The cursor returns to 0, and the redo after it
    // has nowhere to go, so both elements remain.
    ks->store_undo_checkpoint(kvl_undo_store_always);
    EXPECT_EQ(ks->undo_cursor, 0);
    ks->redo();
    EXPECT_EQ(ks->elements.size(), 2u);
}

TEST_F(KeystoneManager, TheHistoryKeepsItsLimitAndTheLockBehaviours)
{
    cfg->setLong("/performance/", "undo_steps", 25);
    // Two more than the limit, so the history has to drop states to stay at 25.
    for (int i = 0; i < 27; ++i)
        ks->store_undo_checkpoint(kvl_undo_store_always);
    EXPECT_EQ(ks->history.size(), 25u);
    struct row {
        t_lockbehaviour lb;
        size_t added;
    };
    // With the limit still at 25 a full history would not grow, and an added state could not be
    // seen.
    cfg->setLong("/performance/", "undo_steps", 100);
    // Held until the end of the test. Of the three behaviours in the rows, just the one that
    // respects the lock stores nothing.
    kvl_undo_store_lock lock;
    for (const row& t : {row{kvl_undo_store_unless_locked, 0}, row{kvl_undo_store_always, 1},
                         row{kvl_undo_store_always_unregistered, 1}}) {
        const size_t before = ks->history.size();
        ks->store_undo_checkpoint(t.lb);
        EXPECT_EQ(ks->history.size(), before + t.added);
    }
}

TEST_F(KeystoneManager, AResetAndBuildLoopKeepsLiveCountsBounded)
{
    cfg->setLong("/performance/", "undo_steps", 5);
    // One frame first, so that elements nothing holds are gone before the starting count is taken.
    ks->before_render_frame();
    const int64_t elements_before = kvl_keystone2element::live_count;
    for (int i = 0; i < 60; ++i) {
        if (i % 2)
            ks->reset_keystone();
        else
            ks->handle_build_panorama(wxSize(3, 2), true, true);
        // The pivot number runs from 2 to 6, so the grid is rebuilt in changing sizes and replaced
        // pivots would pile up if they were not released.
        ks->elements[0]->inumpivots = 2 + i % 5;
        ks->elements[0]->initPivots(0);
        ks->before_render_frame();
    }
    // At most the states the history keeps (each up to a 3 x 2 grid with its
    // edges and black levels) and the live list.
    const int64_t per_state = 6 + 6 + 14;
    EXPECT_LE(kvl_keystone2element::live_count, elements_before + 6 * per_state);
    EXPECT_LE(kvl_keystone2pivot::live_count, (6 * per_state + 2) * 64);
    const int64_t after_loop = kvl_keystone2element::live_count;
    // Twenty resets are more than the five states kept, so the large grids from the first loop are
    // pushed out of the history.
    for (int i = 0; i < 20; ++i) {
        ks->reset_keystone();
        ks->before_render_frame();
    }
    EXPECT_LE(kvl_keystone2element::live_count, after_loop);
    // Now every kept state lists one element: the list's and five states'.
    EXPECT_LE(kvl_keystone2element::live_count, elements_before + 5);
    // Each a 2 x 2 grid, its own checkpoint holding the same four pivots.
    EXPECT_LE(kvl_keystone2pivot::live_count, kvl_keystone2element::live_count * 4);
    // With the manager gone, its list and its undo states go too. A count above zero would mean
    // that something else still owns an element or a pivot.
    ks.reset();
    EXPECT_EQ(kvl_keystone2element::live_count, 0);
    EXPECT_EQ(kvl_keystone2pivot::live_count, 0);
}

// The frame lets go of every element that neither the list nor a stored
// state holds, also when the list stood still since the last frame, and only
// of those.
TEST_F(KeystoneManager, TheFrameLetsGoOfElementsNothingHoldsWhetherTheListChangedOrNot)
{
    // Makes an element without putting it on the list, so no list entry or undo state holds it
    // yet.
    const auto make = [] {
        return kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 4,
                                            kvl_keystone2element::kind_element);
    };
    struct row {
        const char* what;
        // Changes the list or the owners after a steady frame; returns the
        // element that must go and the one that must stay.
        std::function<std::pair<kvl_keystone2element*, kvl_keystone2element*>()> change;
    };
    // The lambdas capture by reference and run later, inside the loop, so they see the list as the
    // loop has just set it up.
    const row rows[] = {
        {"made and never listed, the list unchanged",
         [&] { return std::make_pair(make(), ks->elements[0].get()); }},
        {"taken off the list",
         [&] {
             // The pointer is taken before pop_back, as the entry cannot be reached through the
             // list afterwards.
             kvl_keystone2element* gone = ks->elements.back().get();
             ks->elements.pop_back();
             return std::make_pair(gone, ks->elements[0].get());
         }},
        {"replaced in its place by a new one",
         [&] {
             kvl_keystone2element* gone = ks->elements.back().get();
             kvl_keystone2element* added = make();
             // The list's length stays at three here, so a check that compared sizes alone would
             // miss the change.
             ks->elements.back() = kvl_wptr<kvl_keystone2element>(added);
             return std::make_pair(gone, added);
         }},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        ks->clear_elements();
        // Three entries, so that the last one, which is removed or replaced, differs from
        // elements[0], which must stay.
        for (int i = 0; i < 3; ++i)
            ks->elements.push_back(kvl_wptr<kvl_keystone2element>(make()));
        // These frames release what the previous row left behind and let the list stand still, so
        // that steady is a settled count.
        for (int i = 0; i < 3; ++i)
            ks->before_render_frame();
        const int64_t steady = kvl_keystone2element::live_count;
        const auto [gone, kept] = t.change();
        // The handles turn empty when their element is destroyed. After the next frame the raw
        // pointer gone may dangle, so just the handles are asked from there on.
        const kvl_wptr<kvl_keystone2element> gone_handle(gone), kept_handle(kept);
        ks->before_render_frame();
        EXPECT_FALSE(gone_handle) << "an element nothing holds outlived the frame";
        EXPECT_TRUE(kept_handle);
        EXPECT_LE(kvl_keystone2element::live_count, steady);
        for (int i = 0; i < 3; ++i)
            ks->before_render_frame();
        EXPECT_TRUE(kept_handle) << "a listed element went in a later frame";
    }
}

// Numbers start at 1 and count within a kind: element/2 is the third list entry, as the soft edge
// between is not counted. A number past the end, or "active" with nothing of that kind selected,
// gives null. The kind is matched without regard to case.
TEST_F(KeystoneManager, AddressesFindElementsByKindNumberAndSelection)
{
    ks->clear_elements();
    ks->createElement("Keystone");
    ks->createElement("Softedge");
    ks->createElement("Keystone");
    ks->elements[2]->ensure_be_selected(1);
    struct row {
        const char* address;
        // The base type lets one table hold elements, a pivot and receivers alike.
        kvl_widget* want;
    };
    kvl_keystone2element* e1 = ks->elements[0].get();
    kvl_keystone2element* s1 = ks->elements[1].get();
    kvl_keystone2element* e2 = ks->elements[2].get();
    for (const row& t : {row{"element/1", e1}, row{"Element/2", e2}, row{"element/active", e2},
                         row{"softedge/1", s1}, row{"softedge/active", nullptr}, row{"element/3", nullptr},
                         row{"element/2/pivot/col/2/row/1", e2->pivots[2].get()},
                         row{"element/1/pivot/col/1/row/2/xposition", &e1->pivots[1]->xposition_receiver},
                         row{"element/1/video_layer_number", &e1->layer_receiver},
                         row{"select_softedges_indexed", &ks->select_softedges_indexed}}) {
        SCOPED_TRACE(t.address);
        // Resolving uses up the tokens, so each address gets its own tokenizer.
        wxStringTokenizer tk(t.address, "/");
        EXPECT_EQ(ks->resolve_keystone(tk).get(), t.want);
    }
}

TEST_F(KeystoneManager, TheKeystoneTabRecordsTheWholeKeystoneEvenWhileStoringIsLocked)
{
    // While this lock lives, a store that respects it adds nothing. The three counts below can
    // therefore grow only if the call stores in spite of it.
    kvl_undo_store_lock lock;
    const size_t list_states = ks->history.size();
    const size_t element_states = ks->elements[0]->history.size();
    const size_t mask_states = ks->bitmask.history.size();
    ks->on_set_keystone_in_editor_active();
    EXPECT_TRUE(ks->mutual_receiver_is_receiving());
    EXPECT_EQ(ks->history.size(), list_states + 1);
    // The list's own state does not stand for those of its parts: the element and the mask each
    // get a state as well.
    EXPECT_EQ(ks->elements[0]->history.size(), element_states + 1);
    EXPECT_EQ(ks->bitmask.history.size(), mask_states + 1);
    // Keys go on to the next receiver for now.
    EXPECT_EQ(ks->event_happened(kvl_wxkeyevent()), 1);
}
