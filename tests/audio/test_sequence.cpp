// Sequences and their containers against the widget resolver with registered
// receivers: the address of every receiver entry, the value set every frame,
// loop types, custom receivers and the shared lists; containers' activation
// (motor faders through a fake hook), their deletion, and a patch dropped onto
// a timeline's field, loaded into the active track of a real track manager.
#include "timeline_fixture.h"

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "audio/kvl_sequence.h"
#include "audio/kvl_sequence_container.h"
#include "audio/kvl_timeline.h"
#include "show/kvl_clip.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_track_patch.h"

namespace {

using kvl_timelinetest::pointer;

// Adds to the timeline world the clean-up of the static hooks and a way to pick list entries as an
// operator would.
class Sequence : public kvl_timelinetest::world {
protected:
    void TearDown() override
    {
        // The hooks are static, and the tests install lambdas that refer to their own local
        // variables. One left behind would be called with those variables gone, so each hook goes
        // back to its default even after a failed assertion.
        kvl_sequence::ask_receiver = kvl_sequence::ask_receiver_modal;
        kvl_sequence_container::motorfader_hook = nullptr;
        resolver->clear_roots();
        world::TearDown();
    }
    // Selects the entry the way the operator does: the list's choice notice.
    static void choose(kvl_combo& list, const wxString& entry)
    {
        list.setSelection(entry);
        // An entry the list does not hold would not become the selection, and the notice would
        // then be sent for the wrong one. A failure here leaves this helper, not the calling test.
        ASSERT_EQ(list.getStringSelection(), entry);
        list.trigger_callback(kvl_cb::chosen);
    }
    static void choose(kvl_combo& list, int index)
    {
        list.setSelection(index);
        list.trigger_callback(kvl_cb::chosen);
    }
};

TEST_F(Sequence, EveryEntrySetsItsReceiverToTheCurvesValueAtTheTimelinePosition)
{
    kvl_sequence s;
    // The receiver list is static and outlives the sequence, so the count is taken before this
    // test adds its own entries.
    const size_t shared = kvl_sequence::receiver_choices.GetCount();
    struct row {
        const char* entry;
        const char* address; // nullptr: nothing is set
    };
    // The last word of an entry becomes the end of the address, and "Clip" anywhere in the entry
    // puts clip/ before it. The layer number plays no part, as the address always names the active
    // layer. So "Clip 1 - Speed" ends in clip/Speed, while "clip speed" ends in speed.
    const row rows[] = {
        {"Layer 1 - Scale", "/kvl/track/active/layer/active/Scale"},
        {"Layer 1 - Opacity", "/kvl/track/active/layer/active/Opacity"},
        {"Layer 1 - Rotation", "/kvl/track/active/layer/active/Rotation"},
        {"Layer 1 - TranslationX", "/kvl/track/active/layer/active/TranslationX"},
        {"Layer 1 - TranslationY", "/kvl/track/active/layer/active/TranslationY"},
        {"Clip 1 - Speed", "/kvl/track/active/layer/active/clip/Speed"},
        {"Clip 1 - Position", "/kvl/track/active/layer/active/clip/Position"},
        {"opacity", "/kvl/track/active/layer/active/opacity"},                         // custom, used whole
        {"Fade VideoClipSpeed", "/kvl/track/active/layer/active/clip/VideoClipSpeed"}, // "Clip" inside a word
        {"clip speed", "/kvl/track/active/layer/active/speed"}, // lower case is no clip
    };
    // Custom entries come in through the question.
    std::vector<wxString> asked;
    kvl_sequence::ask_receiver = [&](const wxString&, const wxString&, const wxString&) {
        return std::optional<wxString>(asked.back());
    };
    for (const row& r : rows) {
        // An entry missing from the shared list has to be added through the question; one that is
        // already there is simply selected, so the test also works on a list it has filled before.
        if (kvl_sequence::receiver_choices.Index(r.entry, true) == wxNOT_FOUND) {
            asked.push_back(r.entry);
            choose(s.receiver_list, wxString("Custom ..."));
        } else {
            choose(s.receiver_list, wxString(r.entry));
        }
        ASSERT_EQ(s.receiver_list.getStringSelection(), r.entry);
        kvl_timelinetest::receiver& target = receiver_at(r.address);
        // On a key point, and elsewhere on the curve.
        s.do_animation(0.333);
        ASSERT_EQ(target.values.size(), 1u) << r.entry;
        EXPECT_NEAR(target.values.back(), 0.33, 1e-3) << r.entry;
        // These positions lie between key points, one on each side of the one at 0.416, so the
        // curve itself has to supply the expected value.
        for (double x : {0.37, 0.45}) {
            s.do_animation(x);
            EXPECT_FLOAT_EQ(target.values.back(), float(s.curve.getCurveValue(x).y))
                << r.entry << " at " << x;
            EXPECT_FLOAT_EQ(s.play_head, float(x));
        }
        EXPECT_GT(target.values[2], target.values[1]) << "the curve rises there";
        EXPECT_EQ(target.values.size(), 3u) << r.entry << ": once a frame";
        // The receiver of this row is dropped, so the next row starts with no recorded values;
        // target must not be used after this.
        receivers.clear();
    }
    // Three of the entries are custom. The limit is an upper one because they may already have
    // been in the shared list.
    EXPECT_LE(kvl_sequence::receiver_choices.GetCount(), shared + 3);
}

TEST_F(Sequence, NoActiveLayerSetsNothing)
{
    kvl_sequence s;
    // This is the address a new sequence starts with, as the last call of the test shows.
    kvl_timelinetest::receiver& elsewhere = receiver_at("/kvl/track/active/layer/active/Scale");
    // As the tracks' root answers without an active layer.
    resolver->add_root(
        "track", [](wxStringTokenizer&) -> kvl_wptr<kvl_widget> { throw std::runtime_error("Null pointer"); },
        true);
    // The exception from resolving the address has to be caught inside do_animation; let out, it
    // would break off the frame.
    EXPECT_NO_THROW(s.do_animation(0.4));
    EXPECT_TRUE(elsewhere.values.empty());
    // With the throwing root gone the same call reaches the receiver, which shows that the silence
    // before was due to that root and not to a wrong address.
    resolver->clear_roots();
    s.do_animation(0.4);
    EXPECT_EQ(elsewhere.values.size(), 1u);
}

TEST_F(Sequence, TheLoopTypeListSetsTheCurvesRepetition)
{
    kvl_sequence s;
    EXPECT_EQ(s.looptype_list.getStringSelection(), "Repeat");
    EXPECT_EQ(s.curve.getRepetitionType(), repetition_repeat);
    // The order begins with 2 because a new sequence already stands at 1, Repeat; this way every
    // choice changes the setting.
    for (const auto& [index, type] :
         {std::pair{2, repetition_bounce}, {0, repetition_keep}, {1, repetition_repeat}}) {
        choose(s.looptype_list, index);
        EXPECT_EQ(s.curve.getRepetitionType(), type) << index;
    }
}

// Cancelled, empty or blank answers add nothing; an answer is trimmed.
TEST_F(Sequence, TheCustomReceiverQuestion)
{
    kvl_sequence s;
    // Rotation is not the first entry, so a refused answer that fell back to the start of the list
    // instead of to the previous choice would be noticed.
    choose(s.receiver_list, wxString("Layer 1 - Rotation"));
    struct row {
        std::optional<wxString> answer;
        const char* shown; // the entry shown afterwards
        bool added;
    };
    // The order of the rows matters: the refused answers come first and return to Rotation, and
    // the last row needs Blur to have been added by the one before it. The list's own "Custom ..."
    // is refused as an answer too.
    const row rows[] = {
        {std::nullopt, "Layer 1 - Rotation", false},
        {wxString(""), "Layer 1 - Rotation", false},
        {wxString("   "), "Layer 1 - Rotation", false},
        {wxString("Custom ..."), "Layer 1 - Rotation", false},
        {wxString("Layer 3 - ScaleXY "), "Layer 3 - ScaleXY", true},
        {wxString("  Layer 4 - Blur\t"), "Layer 4 - Blur", true},
        {wxString("Layer 4 - Blur"), "Layer 4 - Blur", false}, // already there
    };
    for (const row& r : rows) {
        struct question {
            wxString message, caption, text;
        };
        std::vector<question> asked;
        kvl_sequence::ask_receiver = [&](const wxString& m, const wxString& c, const wxString& t) {
            asked.push_back({m, c, t});
            return r.answer;
        };
        // Counted afresh for every row, since added entries stay in the list.
        const size_t before = kvl_sequence::receiver_choices.GetCount();
        choose(s.receiver_list, wxString("Custom ..."));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message, "New receiver");
        EXPECT_EQ(asked[0].caption, "Enter new receiver");
        // The question comes prefilled with a text that ends in a space. Confirmed unchanged it is
        // the fifth row's answer, which is stored without that space.
        EXPECT_EQ(asked[0].text, "Layer 3 - ScaleXY ");
        const wxString answer = r.answer.value_or("(cancel)");
        EXPECT_EQ(s.receiver_list.getStringSelection(), r.shown) << answer;
        EXPECT_EQ(kvl_sequence::receiver_choices.GetCount(), before + (r.added ? 1 : 0)) << answer;
        // An address ending at the slash would mean that an empty entry, or the "Custom ..."
        // line's lack of a name, had been taken as the receiver.
        EXPECT_NE(s.current_address(), "/kvl/track/active/layer/active/") << answer;
    }
    EXPECT_EQ(s.current_address(), "/kvl/track/active/layer/active/Blur");
}

TEST_F(Sequence, AllSequencesShareOneReceiverList)
{
    kvl_sequence first;
    const size_t n = kvl_sequence::receiver_choices.GetCount();
    // Seven ready-made receivers and "Custom ..." make eight. More are allowed, because tests run
    // earlier in the same process may have added theirs.
    ASSERT_GE(n, 8u);
    EXPECT_EQ(kvl_sequence::receiver_choices[0], "Layer 1 - Scale");
    EXPECT_EQ(kvl_sequence::looptype_choices.GetCount(), 3u);
    kvl_sequence second;
    EXPECT_EQ(kvl_sequence::receiver_choices.GetCount(), n) << "a second sequence does not fill it again";
    EXPECT_EQ(first.receiver_list.getItemArray(), second.receiver_list.getItemArray());

    kvl_sequence::ask_receiver = [](const wxString&, const wxString&, const wxString&) {
        return std::optional<wxString>("Shared Brightness");
    };
    // The entry is added through the second sequence and then picked in the first, whose list has
    // to know it without being rebuilt by the test.
    choose(second.receiver_list, wxString("Custom ..."));
    EXPECT_EQ(kvl_sequence::receiver_choices.GetCount(), n + 1);
    choose(first.receiver_list, wxString("Shared Brightness"));
    EXPECT_EQ(first.current_address(), "/kvl/track/active/layer/active/Brightness");
}

// With send_to_motorfader the activation sends x then y of every key point.
TEST_F(Sequence, ActivationSendsTheKeyPointsToTheMotorFaders)
{
    std::vector<std::pair<wxString, float>> sent;
    // The hook records address and value in the order of sending, which the index arithmetic below
    // relies on.
    kvl_sequence_container::motorfader_hook = [&](const wxString& a, float v) { sent.emplace_back(a, v); };
    kvl_test::track_patch patch;
    const wxString root = "/kvl/sequencer/timeline/active/sequence_container/active/sequence/active/pivot/";
    for (bool on : {false, true}) {
        // The setting has to be in place before the container exists, because building one already
        // activates it and sends.
        cfg->setBool("/io/midi/", "send_to_motorfader", on);
        sent.clear();
        kvl_sequence_container c(&patch, "Intro");
        ASSERT_EQ(c.sequences.size(), 1u);
        EXPECT_EQ(kvl_sequence_container::active_member, &c);
        EXPECT_EQ(kvl_sequence::active_member, c.sequences[0].get());
        if (!on) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        const std::pair<double, double> points[] = {{0.25, 0}, {0.333, 0.33}, {0.416, 0.66}, {0.5, 1.0}};
        // Four key points with two values each.
        ASSERT_EQ(sent.size(), 8u);
        for (int i = 0; i < 4; ++i) {
            // Points are numbered from 1 in the address and from 0 in the vector, with x at even
            // places and y right after it. For i = 1, sent[2] is 2/xposition with 0.333 and
            // sent[3] is 2/yposition with 0.33.
            EXPECT_EQ(sent[2 * i].first, root + wxString::Format("%d/xposition", i + 1));
            EXPECT_NEAR(sent[2 * i].second, points[i].first, 1e-6);
            EXPECT_EQ(sent[2 * i + 1].first, root + wxString::Format("%d/yposition", i + 1));
            EXPECT_NEAR(sent[2 * i + 1].second, points[i].second, 1e-6);
        }
        // A release on another container activates that one, and sends again.
        kvl_sequence_container other(&patch, "Outro");
        sent.clear();
        ZEIGERSTATUS release = pointer(kvl_zs::release);
        c.pointer_callback(release);
        EXPECT_EQ(kvl_sequence_container::active_member, &c);
        EXPECT_EQ(sent.size(), 8u);
    }
}

TEST_F(Sequence, AContainerNeedsAPatchAndHasItsSequencesDeleted)
{
    EXPECT_THROW(kvl_sequence_container(nullptr, "x"), std::runtime_error);
    // Counted after the failed construction, so the comparison at the end covers the unnamed
    // container and its sequence alone.
    const size_t before = registry->widget_count();
    kvl_wptr<kvl_sequence> kept;
    {
        kvl_sequence_container unnamed;
        EXPECT_EQ(unnamed.getName(), "Timeline sequence");
        // The weak pointer outlives the container and tells when the sequence is really deleted.
        // The container's end merely marks it, and the registry's next pass destroys it.
        kept = unnamed.sequences.at(0);
    }
    ASSERT_TRUE(kept) << "deleted through the registry, at its next pass";
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(kept);
    EXPECT_EQ(registry->widget_count(), before);
    // The static pointer to the active container must not go on pointing at the one just
    // destroyed.
    EXPECT_EQ(kvl_sequence_container::active_member, nullptr);
}

// The field loads the patch into the active track and adds a container named
// after it.
TEST_F(Sequence, APatchDroppedOnTheFieldPlaysInTheActiveTrackAndMakesAContainer)
{
    // The count is set before the manager is built, as the test goes on to use tracks 0 to 2.
    cfg->setLong("/windows/misc/", "track_count", 3);
    // The test owns the clips and the layers are handed weak pointers, so this vector is declared
    // outside the block that holds the manager and is emptied last.
    std::vector<std::unique_ptr<kvl_clip>> clips;
    // When the patch is loaded the track asks this hook for a clip; the media argument is ignored
    // and a plain clip is returned.
    kvl_track::create_clip_hook = [&](kvl_cached_media*) {
        clips.push_back(std::make_unique<kvl_clip>());
        return kvl_wptr<kvl_clip>(clips.back().get());
    };
    {
        kvl_trackmanager manager;
        // The dropped patch finds the track manager through this registration. Declared after the
        // manager, it is undone before the manager is destroyed.
        kvl_test::services local;
        local.set(kvl_widget::tr, &manager);
        kvl_track& source = *manager.getTrack(0);
        source.addLayer(kvl_wptr<kvl_clip>(clips.emplace_back(std::make_unique<kvl_clip>()).get()), 0);
        // The patch is made while track 0, the one with the layer, is the active track.
        manager.setActiveTrack(0);
        kvl_test::track_patch patch;
        manager.makePatch(&patch, 1);
        // The source is emptied and another track made active before the drop. A layer found later
        // in track 2 can then have come from the patch alone, and track 0 staying empty shows that
        // the patch did not return to where it was made.
        source.clear_layers();
        source.clear_deletearray(1);
        manager.setActiveTrack(2);

        kvl_timeline t;
        t.patch_field.patchWasDropped(&patch, "Chorus");
        EXPECT_EQ(patch.played, 1);
        EXPECT_TRUE(manager.getTrack(2)->getLayer(0u)) << "into the active track";
        EXPECT_FALSE(manager.getTrack(0)->getLayer(0u));
        ASSERT_EQ(t.containers.size(), 1u);
        EXPECT_EQ(t.containers[0]->getName(), "Chorus");
        EXPECT_EQ(kvl_sequence_container::active_member, t.containers[0].get());
        // The layers are cleared out of the three tracks while the manager and the clips they
        // refer to still exist.
        for (int i = 0; i < 3; ++i) {
            manager.getTrack(unsigned(i))->clear_layers();
            manager.getTrack(unsigned(i))->clear_deletearray(1);
        }
    }
    // The hook refers to the local clips vector, so it is removed before that vector is emptied.
    kvl_track::create_clip_hook = nullptr;
    registry->clear_widgets_marked_for_deletion();
    clips.clear();
}

} // namespace
