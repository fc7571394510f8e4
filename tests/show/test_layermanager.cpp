// The layer manager without GL: its remote commands and "info" reply on the
// active track of a real track manager, its value both ways, and presses of
// its preview buttons released over other widgets.
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Keeps the last reply in memory.
class reply_keeper : public kvl_oscreply_sink {
public:
    bool available() const override { return true; }
    // Copies the packet's bytes, because the stream belongs to the sender and the tests read the
    // reply later. Each send replaces the one before, so only the latest reply can be looked at.
    void send(const osc::OutboundPacketStream& p) override { last.assign(p.Data(), p.Data() + p.Size()); }
    std::vector<char> last;
};

// The arguments of the reply message after its header (address, time).
struct reply_args {
    std::vector<std::string> text; // each argument as text; arrays as "[" ... "]"
};

// Flattens the first message of an OSC bundle into strings that a test can compare with one
// vector. An array of true and false becomes "[", "T", "F", "]". The bytes must hold a bundle with
// at least one message that has two leading arguments, since the first element is dereferenced and
// two arguments are skipped without a check.
reply_args read_reply(const std::vector<char>& bytes)
{
    reply_args out;
    osc::ReceivedPacket packet(bytes.data(), osc::osc_bundle_element_size_t(bytes.size()));
    osc::ReceivedBundle bundle(packet);
    osc::ReceivedMessage m(*bundle.ElementsBegin());
    auto it = m.ArgumentsBegin();
    ++it; // request address
    ++it; // time
    for (; it != m.ArgumentsEnd(); ++it) {
        // The type is asked before each As call, because oscpack throws when an argument is read
        // as the wrong type. A type not listed here, such as a float, turns into "?" and so shows
        // up as a mismatch in the comparison.
        if (it->IsInt32())
            out.text.push_back(std::to_string(it->AsInt32()));
        else if (it->IsString())
            out.text.push_back(it->AsString());
        else if (it->IsBool())
            out.text.push_back(it->AsBool() ? "T" : "F");
        else if (it->IsArrayBegin())
            out.text.push_back("[");
        else if (it->IsArrayEnd())
            out.text.push_back("]");
        else
            out.text.push_back("?");
    }
    return out;
}

// Gives each test a registry, a real track manager with three tracks configured and a layer
// manager on top, and catches OSC replies in memory. The registry and the reply sink are reached
// through static members, so SetUp swaps them in and TearDown puts the former ones back.
class LayerManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry and the settings are in place before the two managers are built; the track
        // choice is later expected to offer as many entries as track_count says here.
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr);
        cfg->setLong("/windows/misc/", "track_count", 3);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        tracks = std::make_unique<kvl_trackmanager>();
        slots = kvl_layermanager::getCurrentSessionLayerCount();
        // The tests select slot 7 and compare tables of eight slots, so fewer than eight would
        // make their indices invalid.
        ASSERT_GE(slots, 8);
        manager = std::make_unique<kvl_layermanager>();
        previous_sink = kvl_oscreply::sink;
        kvl_oscreply::sink = &keeper;
    }

    void TearDown() override
    {
        // Taken down in reverse: first the static sink stops pointing at the keeper, then the
        // layer manager goes before the track manager it works on. The clips follow the tracks
        // whose layers refer to them. Widgets marked for deletion are cleared while the registry
        // is still installed, and the registry itself is deleted last, after the services no
        // longer name it.
        kvl_oscreply::sink = previous_sink;
        manager.reset();
        tracks.reset();
        clips.clear();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
    }

    // Dereferences the track manager and its active track without a check, so it can't be used
    // once tracks has been reset.
    kvl_track& active() { return *tracks->getActiveTrack(); }

    // A layer with a clip in the slot of the active track.
    kvl_wptr<kvl_layer> fill(int slot)
    {
        // The fixture owns the clip and the layer only gets a pointer to it. Holding clips by
        // unique_ptr keeps their addresses stable when the vector grows. The newest clip is the
        // last element, which the release test relies on to number its clips.
        clips.push_back(std::make_unique<kvl_clip>());
        return active().addLayer(kvl_wptr<kvl_clip>(clips.back().get()), slot);
    }

    // Builds a message from whatever fill_args streams into it and hands it straight to the
    // manager's callback, without a network. The result is the callback's own answer, which the
    // tests expect to be true even for values that change nothing.
    template <class F> bool send(F fill_args, const char* id = "")
    {
        kvl_test::osc_message msg("/kvl/layermanager", fill_args);
        return manager->osccallback(*msg.message, wxString(id));
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    // A plain pointer, because the registry has to outlive the managers and the service table's
    // use of it; TearDown deletes it by hand at the right moment.
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> tracks;
    std::vector<std::unique_ptr<kvl_clip>> clips;
    std::unique_ptr<kvl_layermanager> manager;
    reply_keeper keeper;
    kvl_oscreply_sink* previous_sink = nullptr;
    int slots = 0;
};

} // namespace

TEST_F(LayerManager, BuildsOneButtonPerSlotAndOneChoicePerTrack)
{
    ASSERT_EQ(int(manager->preview_buttons.size()), slots);
    EXPECT_EQ(manager->getType(), kvl_wt::layermanager);
    EXPECT_EQ(manager->preview_buttons[0]->getType(), kvl_wt::layerpreviewbutton);
    EXPECT_EQ(manager->myButton(manager->preview_buttons[3].get()), 3);
    kvl_layerpreviewbutton stranger;
    // A button the manager doesn't own has no index, even though its type is the same as that of
    // the manager's own buttons.
    EXPECT_EQ(manager->myButton(&stranger), kvl_layermanager::not_in_list);
    ASSERT_EQ(manager->track_choice_entries.GetCount(), 3u);
    EXPECT_EQ(manager->track_choice_entries[0], "1 Track");
    EXPECT_EQ(manager->track_choice_entries[2], "3 Tracks");
}

TEST_F(LayerManager, NumbersSelectBySharedOrOneBasedSlot)
{
    struct row {
        float v;
        int want; // active index afterwards; -33 untouched
    };
    // Numbers between 0 and 1 are a share of the slots, rounded down: with 8 slots 0.5 gives index
    // 4 and 0.999 gives 7. From 1 on they count slots from one, so 1.0 is index 0 and 3.0 is index
    // 2. Zero, negatives, NaN and infinity leave the selection alone.
    const row rows[] = {
        {0.5f, int(0.5f * float(slots))},
        {0.999f, int(0.999f * float(slots))},
        {1.0f, 0},
        {3.0f, 2},
        {0.0f, -33},
        {-1.0f, -33},
        {std::numeric_limits<float>::quiet_NaN(), -33},
        {std::numeric_limits<float>::infinity(), -33},
    };
    // An empty slot selects as no active layer: every slot holds one.
    for (int i = 0; i < slots; ++i)
        ASSERT_TRUE(fill(i));
    for (const row& r : rows) {
        SCOPED_TRACE(r.v);
        // Starting each row with no active layer means that a selection left by the row before
        // can't pass for a result of this one.
        active().setActiveLayerByIndex(-33);
        const int before = active().getActiveLayerIndex();
        EXPECT_TRUE(send([&](osc::OutboundPacketStream& s) { s << r.v; }));
        EXPECT_EQ(active().getActiveLayerIndex(), r.want == -33 ? before : r.want);
    }
    // An int32 and a message id ahead of the number.
    EXPECT_TRUE(send([](osc::OutboundPacketStream& s) { s << "id7" << osc::int32(5); }, "id7"));
    // The leading id is skipped and the integer 5 counts from one, hence index 4.
    EXPECT_EQ(active().getActiveLayerIndex(), 4);
}

TEST_F(LayerManager, SelectFormsAndClear)
{
    struct row {
        const char* command;
        const char* name; // null: no second argument
        int want;         // -1: unchanged
    };
    // The command word ignores case but the layer name does not: "SELECT layer5" picks index 4,
    // while "Layer3" matches nothing. Names without a valid number are ignored too.
    const row rows[] = {
        {"select", "layer3", 2},  {"SELECT", "layer5", 4}, {"select", "Layer3", -1},
        {"select", "layerx", -1}, {"select", "lay", -1},
    };
    for (int i = 0; i < slots; ++i)
        ASSERT_TRUE(fill(i));
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + r.name);
        // No row selects slot 7, so finding it still active proves that the command changed
        // nothing.
        active().setActiveLayerByIndex(7);
        EXPECT_TRUE(send([&](osc::OutboundPacketStream& s) { s << r.command << r.name; }));
        EXPECT_EQ(active().getActiveLayerIndex(), r.want == -1 ? 7 : r.want);
    }
    // Makes sure there is something to clear; otherwise the zero below would prove nothing.
    ASSERT_EQ(active().getUsedLayerCount(), slots);
    EXPECT_TRUE(send([](osc::OutboundPacketStream& s) { s << "CLEAR"; }));
    EXPECT_EQ(active().getUsedLayerCount(), 0);
}

TEST_F(LayerManager, InfoCarriesTheSlotNamesAndTheChainArray)
{
    fill(0);
    kvl_wptr<kvl_layer> chained = fill(2);
    ASSERT_TRUE(chained);
    // Only slot 2 is chained. Slot 0 has a layer that isn't, so the expected array tells a chained
    // layer from one that merely exists.
    chained->chain.setValue(1.0f);
    active().setActiveLayerByIndex(2);
    kvl_test::osc_message msg("/kvl/layermanager", [](osc::OutboundPacketStream& s) { s << "info"; });
    {
        // The reply is finished and destroyed inside this block, before the keeper is read.
        ostreampacket_ready_for_reply reply(*msg.message, "");
        manager->osc_handle_query_info(reply);
        reply.finish();
    }
    ASSERT_FALSE(keeper.last.empty());
    // Expected order: active index, its name, slot count, the joined names, then one chain flag
    // per slot. The names cover empty slots as well and end with a comma, as in "layer1,layer2,".
    std::vector<std::string> want = {"2", "layer3", std::to_string(slots)};
    std::string names;
    for (int i = 1; i <= slots; ++i)
        names += "layer" + std::to_string(i) + ",";
    want.push_back(names);
    want.push_back("[");
    for (int i = 0; i < slots; ++i)
        want.push_back(i == 2 ? "T" : "F");
    want.push_back("]");
    EXPECT_EQ(read_reply(keeper.last).text, want);
}

TEST_F(LayerManager, ValueIsTheActiveShareAndEventsSelect)
{
    // Filled on all tracks, not just the active one, because the last part selects a layer on each
    // of them and an empty slot can't become active.
    for (int t = 0; t < tracks->getMaxTrackCount(); ++t)
        for (int i = 0; i < slots; ++i) {
            clips.push_back(std::make_unique<kvl_clip>());
            ASSERT_TRUE(tracks->getTrack(unsigned(t))->addLayer(kvl_wptr<kvl_clip>(clips.back().get()), i));
        }
    active().setActiveLayerByIndex(2);
    EXPECT_FLOAT_EQ(manager->getValue(), 2.0f / float(slots));
    active().setActiveLayerByIndex(-33);
    // Without an active layer the value is negative and not clamped: with 8 slots it is -33 / 8 =
    // -4.125.
    EXPECT_FLOAT_EQ(manager->getValue(), -33.0f / float(slots));

    t_event e;
    // The event's raw number is a slot index counted from zero and cut to an integer, so 2.7
    // selects index 2. This differs from a number sent by OSC, where 3.0 means index 2.
    e.raw = 2.7f;
    e.value = 0.3f;
    manager->setValue(e);
    EXPECT_EQ(active().getActiveLayerIndex(), 2);

    // With this setting on, one event selects the slot on every track instead of only the active
    // one.
    cfg->setBool("/io/", "translate_active_to_fixture_mode", true);
    e.raw = 5.0f;
    manager->setValue(e);
    for (int t = 0; t < tracks->getMaxTrackCount(); ++t)
        EXPECT_EQ(tracks->getTrack(unsigned(t))->getActiveLayerIndex(), 5) << t;
    cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
}

TEST_F(LayerManager, WithoutAnActiveTrackCommandsThrow)
{
    // The layer manager outlives the track manager here. It has to report the missing track by an
    // exception; TearDown's second reset of the empty pointer does nothing.
    tracks.reset();
    EXPECT_THROW(manager->getValue(), std::runtime_error);
    EXPECT_THROW(send([](osc::OutboundPacketStream& s) { s << "clear"; }), std::runtime_error);
}

namespace {

// A widget that only has a type: what a release lands on.
class typed_widget : public kvl_widget {
public:
    explicit typed_widget(kvl_wtype t) : type(t) {}
    kvl_wtype getType() override { return type; }
    kvl_wtype type;
};

} // namespace

// Slots 0, 3 and 5 hold clips, slot 6 a layer without one; a preview button
// released over a place selects, swaps or deletes, or does nothing.
TEST_F(LayerManager, PreviewButtonReleasesSelectSwapAndDeleteByWhereTheyLand)
{
    enum target { nothing, bottom_left, own_button, strange_button, a_layer };
    struct row {
        const char* what;
        int slot;
        int kind;
        target on;
        int target_slot;
        int want_active;       // -1: not looked at
        std::vector<int> want; // per slot: the fill number, -1 empty, -2 no clip
    };
    // The numbers are positions in fills: clips 0, 1 and 2 sit in slots 0, 3 and 5. A swap of
    // slots 3 and 5 therefore shows as 2 in slot 3 and 1 in slot 5.
    const std::vector<int> before = {0, -1, -1, 1, -1, 2, -2, -1};
    const row rows[] = {
        {"released over nothing selects", 3, kvl_zs::release, nothing, 0, 3, before},
        {"onto slot 5 swaps and selects it",
         3,
         kvl_zs::release,
         own_button,
         5,
         5,
         {0, -1, -1, 2, -1, 1, -2, -1}},
        {"onto slot 0 the other way round",
         5,
         kvl_zs::release,
         own_button,
         0,
         0,
         {2, -1, -1, 1, -1, 0, -2, -1}},
        {"onto the bottom-left panel deletes",
         3,
         kvl_zs::release,
         bottom_left,
         0,
         -1,
         {0, -1, -1, -1, -1, 2, -2, -1}},
        {"a press is no release", 3, kvl_zs::press, bottom_left, 0, 0, before},
        {"an empty slot selects nothing", 2, kvl_zs::release, nothing, 0, 0, before},
        {"nor deletes", 2, kvl_zs::release, bottom_left, 0, 0, before},
        {"a layer without a clip neither", 6, kvl_zs::release, bottom_left, 0, 0, before},
        {"another manager's button only selects", 3, kvl_zs::release, strange_button, 0, 3, before},
        {"any other widget only selects", 5, kvl_zs::release, a_layer, 0, 5, before},
    };
    ASSERT_GE(slots, 8);
    typed_widget panel(kvl_wt::linksunten), layer_widget(kvl_wt::layer);
    kvl_layerpreviewbutton stranger;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts afresh. Layers go before the clips they refer to, and widgets marked for
        // deletion are cleared in between.
        active().clear_layers();
        reg->clear_widgets_marked_for_deletion();
        clips.clear();
        std::vector<kvl_clip*> fills;
        for (int s : {0, 3, 5}) {
            ASSERT_TRUE(fill(s));
            fills.push_back(clips.back().get());
        }
        ASSERT_TRUE(active().addLayer(kvl_wptr<kvl_clip>(), 6));
        // Slot 0 is active at the start, so rows that should select nothing expect 0 afterwards.
        active().setActiveLayerByIndex(0);

        switch (r.on) {
        case nothing:
            reg->drop_target.release();
            break;
        case bottom_left:
            reg->drop_target = kvl_wptr<kvl_widget>(&panel);
            break;
        case own_button:
            reg->drop_target = kvl_wptr<kvl_widget>(manager->preview_buttons[size_t(r.target_slot)].get());
            break;
        case strange_button:
            reg->drop_target = kvl_wptr<kvl_widget>(&stranger);
            break;
        case a_layer:
            reg->drop_target = kvl_wptr<kvl_widget>(&layer_widget);
            break;
        }
        // The preview buttons' callback ids count from one, so slot 3 sends 4. The last field
        // carries the press or release; where it landed is read from the registry's drop target
        // set above.
        manager->callback(KVL_CALLBACK{float(r.slot + 1), 0, 0, float(r.kind)});
        reg->drop_target.release();

        std::vector<int> got;
        for (int s = 0; s < 8; ++s) {
            const kvl_layer* l = active().getLayer(unsigned(s)).get();
            const kvl_clip* c = l ? l->getClip().get() : nullptr;
            const auto at = std::find(fills.begin(), fills.end(), c);
            // An empty slot and a missing clip are sorted out before the search result is used. A
            // clip that isn't in fills would give 3, which no row expects.
            got.push_back(!l ? -1 : !c ? -2 : int(at - fills.begin()));
        }
        EXPECT_EQ(got, r.want);
        if (r.want_active != -1) {
            EXPECT_EQ(active().getActiveLayerIndex(), r.want_active);
        }
    }
}

// "Create Patch" asks for the chosen number of tracks; a drag released over a
// patch or a set asks for a patch with the modifier keys' count; the hooks'
// owner (the application) does the storing.
TEST_F(LayerManager, CreatePatchAndDropsOnPatchesOrSetsGoThroughTheHooks)
{
    std::vector<std::string> journal;
    kvl_layermanager::create_patch = [&](int n) { journal.push_back("tracks " + std::to_string(n)); };
    kvl_layermanager::create_patch_for_keys = [&] { journal.push_back("by keys"); };

    // Selection counts from zero, so entry 2 is "3 Tracks" and the hook receives 3.
    manager->track_choice.setSelection(2);
    manager->callback(KVL_CALLBACK{float(kvl_layermanager::create_patch_id), 0, 0, float(kvl_zs::press)});
    manager->callback(KVL_CALLBACK{float(kvl_layermanager::create_patch_id), 0, 0, float(kvl_zs::release)});
    EXPECT_EQ(journal, std::vector<std::string>{"tracks 3"}) << "the third entry, on release only";

    typed_widget patch(kvl_wt::patch), set(kvl_wt::set), other(kvl_wt::layer);
    struct row {
        kvl_widget* under;
        int state;
        bool stores;
    };
    const row rows[] = {
        {&patch, kvl_zs::release, true},         {&set, kvl_zs::release, true},
        {&patch, kvl_zs::press, false},          {&other, kvl_zs::release, false},
        {manager.get(), kvl_zs::release, false}, {nullptr, kvl_zs::release, false},
    };
    for (const row& r : rows) {
        journal.clear();
        reg->drop_target = kvl_wptr<kvl_widget>(r.under);
        ZEIGERSTATUS zs;
        zs.state = r.state;
        manager->pointer_callback(zs);
        reg->drop_target.release();
        EXPECT_EQ(journal.size(), r.stores ? 1u : 0u)
            << (r.under ? r.under->getType() : -1) << " " << r.state;
    }
    // The hooks are static and capture the local journal by reference, so they must be emptied
    // before this test returns.
    kvl_layermanager::create_patch_for_keys = nullptr;
    kvl_layermanager::create_patch = nullptr;
    // Without the hooks nothing happens at all.
    manager->callback(KVL_CALLBACK{float(kvl_layermanager::create_patch_id), 0, 0, float(kvl_zs::release)});
}

TEST(LayerManagerRows, EightRowsAtLeastAndTheScrollbarPicksTheLowestShownSlot)
{
    struct row {
        int64_t configured;
        int slots;
        int rows;
    };
    // The configured count is limited to the number of slots but never falls below eight: 20 rows
    // for 16 slots give 16, 2 give 8, and 4 slots still get 8 rows.
    for (const row& r :
         {row{8, 4, 8}, row{8, 16, 8}, row{12, 16, 12}, row{20, 16, 16}, row{2, 16, 8}, row{-5, 8, 8}})
        EXPECT_EQ(kvl_layermanager::visible_rows(r.configured, r.slots), r.rows)
            << r.configured << " " << r.slots;
    // The scrollbar's position scales the slots that don't fit: 0.5 * (16 - 8) = 4. Positions
    // above 1 stop at the last full page, here 8, and NaN counts as 0.
    EXPECT_EQ(kvl_layermanager::first_shown_slot(0.0f, 8, 16), 0);
    EXPECT_EQ(kvl_layermanager::first_shown_slot(1.0f, 8, 16), 8);
    EXPECT_EQ(kvl_layermanager::first_shown_slot(0.5f, 8, 16), 4);
    EXPECT_EQ(kvl_layermanager::first_shown_slot(1.0f, 8, 4), 0) << "everything shows";
    EXPECT_EQ(kvl_layermanager::first_shown_slot(std::numeric_limits<float>::quiet_NaN(), 8, 16), 0);
    EXPECT_EQ(kvl_layermanager::first_shown_slot(7.0f, 8, 16), 8);
}
