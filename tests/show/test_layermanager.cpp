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
    void send(const osc::OutboundPacketStream& p) override { last.assign(p.Data(), p.Data() + p.Size()); }
    std::vector<char> last;
};

// The arguments of the reply message after its header (address, time).
struct reply_args {
    std::vector<std::string> text; // each argument as text; arrays as "[" ... "]"
};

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

class LayerManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr);
        cfg->setLong("/windows/misc/", "track_count", 3);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        tracks = std::make_unique<kvl_trackmanager>();
        slots = kvl_layermanager::getCurrentSessionLayerCount();
        ASSERT_GE(slots, 8);
        manager = std::make_unique<kvl_layermanager>();
        previous_sink = kvl_oscreply::sink;
        kvl_oscreply::sink = &keeper;
    }

    void TearDown() override
    {
        kvl_oscreply::sink = previous_sink;
        manager.reset();
        tracks.reset();
        clips.clear();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
    }

    kvl_track& active() { return *tracks->getActiveTrack(); }

    // A layer with a clip in the slot of the active track.
    kvl_wptr<kvl_layer> fill(int slot)
    {
        clips.push_back(std::make_unique<kvl_clip>());
        return active().addLayer(kvl_wptr<kvl_clip>(clips.back().get()), slot);
    }

    template <class F> bool send(F fill_args, const char* id = "")
    {
        kvl_test::osc_message msg("/kvl/layermanager", fill_args);
        return manager->osccallback(*msg.message, wxString(id));
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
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
        active().setActiveLayerByIndex(-33);
        const int before = active().getActiveLayerIndex();
        EXPECT_TRUE(send([&](osc::OutboundPacketStream& s) { s << r.v; }));
        EXPECT_EQ(active().getActiveLayerIndex(), r.want == -33 ? before : r.want);
    }
    // An int32 and a message id ahead of the number.
    EXPECT_TRUE(send([](osc::OutboundPacketStream& s) { s << "id7" << osc::int32(5); }, "id7"));
    EXPECT_EQ(active().getActiveLayerIndex(), 4);
}

TEST_F(LayerManager, SelectFormsAndClear)
{
    struct row {
        const char* command;
        const char* name; // null: no second argument
        int want;         // -1: unchanged
    };
    const row rows[] = {
        {"select", "layer3", 2},  {"SELECT", "layer5", 4}, {"select", "Layer3", -1},
        {"select", "layerx", -1}, {"select", "lay", -1},
    };
    for (int i = 0; i < slots; ++i)
        ASSERT_TRUE(fill(i));
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + r.name);
        active().setActiveLayerByIndex(7);
        EXPECT_TRUE(send([&](osc::OutboundPacketStream& s) { s << r.command << r.name; }));
        EXPECT_EQ(active().getActiveLayerIndex(), r.want == -1 ? 7 : r.want);
    }
    ASSERT_EQ(active().getUsedLayerCount(), slots);
    EXPECT_TRUE(send([](osc::OutboundPacketStream& s) { s << "CLEAR"; }));
    EXPECT_EQ(active().getUsedLayerCount(), 0);
}

TEST_F(LayerManager, InfoCarriesTheSlotNamesAndTheChainArray)
{
    fill(0);
    kvl_wptr<kvl_layer> chained = fill(2);
    ASSERT_TRUE(chained);
    chained->chain.setValue(1.0f);
    active().setActiveLayerByIndex(2);
    kvl_test::osc_message msg("/kvl/layermanager", [](osc::OutboundPacketStream& s) { s << "info"; });
    {
        ostreampacket_ready_for_reply reply(*msg.message, "");
        manager->osc_handle_query_info(reply);
    }
    ASSERT_FALSE(keeper.last.empty());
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
    for (int t = 0; t < tracks->getMaxTrackCount(); ++t)
        for (int i = 0; i < slots; ++i) {
            clips.push_back(std::make_unique<kvl_clip>());
            ASSERT_TRUE(tracks->getTrack(unsigned(t))->addLayer(kvl_wptr<kvl_clip>(clips.back().get()), i));
        }
    active().setActiveLayerByIndex(2);
    EXPECT_FLOAT_EQ(manager->getValue(), 2.0f / float(slots));
    active().setActiveLayerByIndex(-33);
    EXPECT_FLOAT_EQ(manager->getValue(), -33.0f / float(slots));

    t_event e;
    e.raw = 2.7f;
    e.value = 0.3f;
    manager->setValue(e);
    EXPECT_EQ(active().getActiveLayerIndex(), 2);

    cfg->setBool("/io/", "translate_active_to_fixture_mode", true);
    e.raw = 5.0f;
    manager->setValue(e);
    for (int t = 0; t < tracks->getMaxTrackCount(); ++t)
        EXPECT_EQ(tracks->getTrack(unsigned(t))->getActiveLayerIndex(), 5) << t;
    cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
}

TEST_F(LayerManager, WithoutAnActiveTrackCommandsThrow)
{
    tracks.reset();
    EXPECT_THROW(manager->getValue(), std::runtime_error);
    EXPECT_THROW(send([](osc::OutboundPacketStream& s) { s << "clear"; }), std::runtime_error);
}
