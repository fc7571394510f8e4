// The widget base: box, value and range, names and children, OSC, copy and
// paste, life cycle. The widget classes here are the tests' own.
#include "widgets/kvl_widget.h"

#include "support/kvl_test_catalogue.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/osc_wire.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The type code is chosen per object, so rules that hang on the type can be tested without the
// real widget classes.
class plain : public kvl_widget {
public:
    explicit plain(kvl_wtype t = kvl_wt::panel) : type(t) {}
    kvl_wtype getType() override { return type; }
    kvl_wtype type;
};

// Sees every value and event that reaches the virtual setters.
class recorder : public plain {
public:
    using plain::plain;
    // Notes the argument before the base class limits it, so values holds what was asked for, not
    // what was stored. Both overloads are overridden here; overriding one alone would hide the
    // other from callers that hold a recorder.
    void setValue(float v) override
    {
        values.push_back(v);
        kvl_widget::setValue(v);
    }
    void setValue(const t_event& e) override
    {
        events.push_back(e);
        kvl_widget::setValue(e);
    }
    std::vector<float> values;
    std::vector<t_event> events;
};

// Accepts any set of files and keeps the last one. Its true is what the widget that forwards the
// drop has to hand back.
class drop_sink : public plain {
public:
    bool on_drop_files(const std::set<wxString>& f) override
    {
        got = f;
        return true;
    }
    std::set<wxString> got;
};

// Keeps the callback records in the order they arrive and does not act on them.
class callback_sink : public plain {
public:
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }
    std::vector<KVL_CALLBACK> calls;
};

// An OSC message as the server would hand it over; the packet bytes stay with it.
struct osc_request {
    // The callable streams the arguments between the begin and end marks, so each test states only
    // what differs. The received message points into buf and does not copy it, so the object must
    // stay where it was built while msg is in use.
    template <class F> osc_request(const char* address, F&& args)
    {
        osc::OutboundPacketStream p(buf, sizeof buf);
        p << osc::BeginMessage(address);
        args(p);
        p << osc::EndMessage;
        size = p.Size();
        msg = std::make_unique<osc::ReceivedMessage>(
            osc::ReceivedPacket(buf, static_cast<osc::osc_bundle_element_size_t>(size)));
    }
    // Address, type tags and arguments must fit in here together; oscpack throws when they do not.
    char buf[1024];
    size_t size = 0;
    std::unique_ptr<osc::ReceivedMessage> msg;
};

// Each test gets its own registry and a set of the widgets it made. A widget leaves the set
// through destroy() or is deleted in TearDown, so that each one is deleted exactly once.
class Widget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be in place before the first make(): a widget registers itself while it is built
        // and throws when there is no registry.
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
    }
    void TearDown() override
    {
        // Widgets go first, while the registry they registered with still exists; the registry
        // follows, and the services are put back last. The set is cleared only after the loop,
        // since changing it inside would break the iteration.
        for (auto* w : owned)
            delete w;
        owned.clear();
        reg->clear_widgets_marked_for_deletion();
        delete reg;
        services.restore();
    }
    // The fixture keeps ownership. A test that wants a widget gone earlier must call destroy(),
    // because a plain delete would leave the pointer in the set to be deleted again.
    template <class T, class... A> T* make(A&&... a)
    {
        T* w = new T(std::forward<A>(a)...);
        owned.insert(w);
        return w;
    }
    // Deleted through the registry, as the framework does it.
    void destroy(kvl_widget* w)
    {
        // Out of the set first, or TearDown would delete the widget a second time.
        owned.erase(w);
        reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(w));
        // Run at once instead of at some later point, so that the widget is gone on return and a
        // test can check its handles on the next line.
        reg->clear_widgets_marked_for_deletion();
    }

    // Declared first, so it is set up before the other members and torn down after them.
    kvl_test::temp_home home;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::set<kvl_widget*> owned;
};

} // namespace

TEST_F(Widget, NewWidgetHasTheDefaultsAndIsRegistered)
{
    plain* w = make<plain>();
    EXPECT_EQ(w->box, BBOX(0, 0, 1, 1));
    EXPECT_EQ(w->getValue(), 0.0f);
    // With these limits the real value and the stored value are the same number, until setLimit()
    // changes them.
    EXPECT_EQ(w->getLimit(), wxRealPoint(0, 1));
    EXPECT_EQ(w->callback_id, -33);
    EXPECT_EQ(w->enabled, 1);
    EXPECT_EQ(w->do_render_during_drag, 1);
    EXPECT_FALSE(w->has_routes());
    EXPECT_FALSE(w->getRouteIn(0));
    EXPECT_FALSE(w->getRouteOut(0));
    EXPECT_FALSE(w->getChild(0u));
    EXPECT_FALSE(w->getParent());
    EXPECT_TRUE(w->static_name.empty());
    EXPECT_FALSE(w->has_conditional_callbacks());
    EXPECT_FALSE(w->has_focus());
    EXPECT_FALSE(w->is_active_bbox());
    EXPECT_TRUE(w->on_copy());
    EXPECT_TRUE(w->on_cut());
    // The id given at construction leads back to the same object through the registry.
    EXPECT_EQ(reg->getWidget(static_cast<int>(w->runtime_id)).get(), w);
}

TEST_F(Widget, BoxSettersStoreEdgesNotSizes)
{
    plain* w = make<plain>();
    // The left edge is 0.2 and the lower edge 0.1. set_w(0.5) writes x2, so the width becomes 0.5
    // - 0.2 = 0.3; set_h(0.4) writes y2, which gives 0.4 - 0.1 = 0.3.
    w->set_box(BBOX(0.2f, 0.1f, 1, 1));
    w->set_w(0.5f);
    w->set_h(0.4f);
    EXPECT_FLOAT_EQ(w->box.x2, 0.5f);
    EXPECT_FLOAT_EQ(w->get_w(), 0.3f);
    EXPECT_FLOAT_EQ(w->box.y2, 0.4f);
    EXPECT_FLOAT_EQ(w->get_h(), 0.3f);
}

TEST_F(Widget, MoveYourHMovesUpByTheWidth)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::gl_context gl;
    ASSERT_TRUE(gl.ok());
    plain* w = make<plain>();
    // Width and height differ on purpose of the check: each result shows which of the two was used
    // as the factor.
    w->set_box(BBOX(0, 0, 2, 5)); // width 2, height 5
    set_modelview_matrix();
    // Starting from the identity, the matrix holds nothing but the two moves. The push and pop
    // leave the stack as it was.
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    w->move_your_w(0.5f, 1);
    w->move_your_h(1, 0.25f);
    // Copied before the pop, which makes another matrix the current one. In glm m[3] is the
    // translation column.
    const glm::mat4 m = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
    kvl_glPopMatrix();
    EXPECT_FLOAT_EQ(m[3][0], 2.0f);  // 2 * 0.5 + 1
    EXPECT_FLOAT_EQ(m[3][1], 2.25f); // the width again, not the height
}

TEST_F(Widget, SetValueKeepsTheValueInRangeAndLogsNaN)
{
    plain* w = make<plain>();
    kvl_test::log_capture rec;
    // Log records go to rec while this scope is active.
    kvl_test::log_capture::scope active(rec);
    const struct {
        float in, stored;
    } cases[] = {{-0.5f, 0},
                 {1.5f, 1},
                 {0.25f, 0.25f},
                 {1, 1},
                 {0, 0},
                 {std::numeric_limits<float>::infinity(), 1},
                 {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases) {
        // None of the cases expects 0.5, so a call that stored nothing would be noticed.
        w->setValue(0.5f);
        w->setValue(c.in);
        EXPECT_EQ(w->getValue(), c.stored) << c.in;
    }
    // Limiting is silent, even for infinities; only NaN leaves a record.
    EXPECT_TRUE(rec.records().empty());

    // A value other than 0 first, so that the 0 below can only come from the NaN call. NaN is
    // neither below 0 nor above 1, so comparing against the limits alone would let it through.
    w->setValue(0.7f);
    w->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(w->getValue(), 0.0f);
    active.restore();
    // Fatal on purpose of the lines below, which read element 0.
    ASSERT_EQ(rec.records().size(), 1u);
    EXPECT_EQ(rec.records()[0].level, wxLOG_Debug);
    EXPECT_EQ(rec.records()[0].text, "NaN in kvl_widget::setValue");
    EXPECT_EQ(rec.records()[0].func, "setValue");
    EXPECT_EQ(rec.records()[0].component, "kvl_widget");
}

TEST_F(Widget, ResetValueGoesThroughTheVirtualSetter)
{
    recorder* w = make<recorder>();
    w->setResetValue(0.3f);
    w->setValue(0.9f);
    // Drops the 0.9 just recorded, so that what remains is the reset's own call, and exactly one.
    w->values.clear();
    w->resetToBaseValue();
    EXPECT_FLOAT_EQ(w->getValue(), 0.3f);
    EXPECT_EQ(w->values, std::vector<float>{0.3f});
    EXPECT_FLOAT_EQ(w->getResetValue(), 0.3f);
}

TEST_F(Widget, RealValueMapsOntoTheLimits)
{
    recorder* w = make<recorder>();
    w->setLimit(wxRealPoint(10, -10)); // either order
    EXPECT_EQ(w->getLimit(), wxRealPoint(-10, 10));
    wxRealPoint p;
    w->getLimit(p);
    EXPECT_EQ(p, wxRealPoint(-10, 10));
    EXPECT_FLOAT_EQ(w->getLimitRange(), 20.0f);

    // With 1 as second argument the value goes through the virtual setter. Zero lies in the middle
    // of -10 to 10: (0 + 10) / 20 = 0.5.
    w->setRealValue(0, 1);
    EXPECT_FLOAT_EQ(w->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(w->getRealValue(), 0.0f);
    w->setRealValue(100, 1); // clamped into the range
    EXPECT_FLOAT_EQ(w->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(w->getRealValue(), 10.0f);
    w->setRealValue(-15, 1);
    EXPECT_FLOAT_EQ(w->getValue(), 0.0f);
    EXPECT_EQ(w->values.size(), 3u);

    // Not through the virtual setter: the override sees nothing.
    w->values.clear();
    // (5 + 10) / 20 = 0.75 is stored as before, but with 0 as second argument a subclass is not
    // told.
    w->setRealValue(5, 0);
    EXPECT_FLOAT_EQ(w->getValue(), 0.75f);
    EXPECT_TRUE(w->values.empty());
}

TEST_F(Widget, RealValueOnAnEmptyRangeStoresZero)
{
    plain* w = make<plain>();
    // Both limits equal make the range 0, so mapping 3 would divide 0 by 0. The result has to be a
    // stored 0 and not NaN.
    w->setLimit(wxRealPoint(3, 3));
    w->setValue(0.6f);
    // Silences wx logging until the end of the test.
    wxLogNull quiet;
    w->setRealValue(3, 1);
    EXPECT_EQ(w->getValue(), 0.0f);
    w->setValue(0.6f);
    // The range is still empty here, so this covers a NaN argument on top of it.
    w->setRealValue(std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_EQ(w->getValue(), 0.0f);
}

TEST_F(Widget, ChildrenAreFoundByTheNameBeforeTheColon)
{
    plain* parent = make<plain>();
    plain* speed = make<plain>(kvl_wt::slider);
    plain* mode = make<plain>(kvl_wt::slider);
    // The whole text becomes the tooltip, and the part before the colon is the name to search by.
    // The index follows the order of adding.
    parent->addChild("speed: playback speed", *speed);
    parent->addChild("mode", *mode);

    EXPECT_EQ(parent->getChild(0u).get(), speed);
    EXPECT_EQ(parent->getChild(1u).get(), mode);
    EXPECT_FALSE(parent->getChild(2u));
    EXPECT_EQ(speed->getParent().get(), parent);
    EXPECT_EQ(speed->get_tooltip(), "speed: playback speed");

    // The search ignores case but compares the whole name, so neither a prefix nor a longer word
    // matches. The text asked for is not cut at its own colon, which is why the full tooltip finds
    // nothing.
    const struct {
        const char* name;
        plain* found;
    } cases[] = {{"speed", speed},
                 {"SPEED", speed},
                 {"Speed", speed},
                 {"spee", nullptr},
                 {"speedy", nullptr},
                 {"speed:", nullptr},
                 {"speed: playback speed", nullptr},
                 {"mode", mode},
                 {"MODE", mode},
                 {"mod", nullptr},
                 {"", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(parent->getChild(wxString(c.name)).get(), c.found) << c.name;

    // A child that is gone is passed over; the parent does not own its children.
    destroy(speed);
    EXPECT_FALSE(parent->getChild(wxString("speed")));
    // The slot stays behind empty: mode does not move up to index 0, so indexes held elsewhere
    // keep their meaning.
    EXPECT_FALSE(parent->getChild(0u));
    EXPECT_EQ(parent->getChild(wxString("mode")).get(), mode);
    // The child outlives its parent and then reads an empty parent handle.
    destroy(parent);
    EXPECT_FALSE(mode->getParent());
}

TEST_F(Widget, TooltipIsTheStringValue)
{
    plain* w = make<plain>(kvl_wt::button);
    w->setStringValue("go: start the show");
    EXPECT_EQ(w->getStringValue(), "go: start the show");
    EXPECT_EQ(w->get_tooltip(), "go: start the show");
}

TEST_F(Widget, TooltipsOfSomeTypesStayUntranslated)
{
    // Not deleted here: wxTranslations takes over the loader, and wxTranslations::Set takes over
    // this object.
    auto* trans = new wxTranslations;
    trans->SetLoader(
        new kvl_test::memory_catalogue_loader(kvl_test::mo_catalogue({{"Speed", "Tempo"}, {"Panel", "Tafel"}})));
    // The language is set before AddCatalog, which picks the catalogue to load by it.
    trans->SetLanguage("de");
    ASSERT_TRUE(trans->AddCatalog("kvltest"));
    wxTranslations::Set(trans);

    // Button, slider, choice, combo and IO receiver keep their text.
    const std::set<kvl_wtype> untranslated = {kvl_wt::button, kvl_wt::slider, kvl_wt::choice, kvl_wt::combo,
                                              kvl_wt::ioreceiver_widget};
    for (kvl_wtype t :
         {kvl_wt::button, kvl_wt::slider, kvl_wt::layer, kvl_wt::choice, kvl_wt::combo, kvl_wt::panel,
          kvl_wt::playlistitem, kvl_wt::ioreceiver_widget, kvl_wt::imgui_dummy, kvl_wt::route}) {
        plain* w = make<plain>(t);
        w->set_tooltip("Speed");
        // The catalogue has an entry for the word, so a type that keeps its text does so by rule
        // and not for lack of a translation.
        EXPECT_EQ(w->get_tooltip(), untranslated.count(t) ? "Speed" : "Tempo") << "type " << t;
        w->set_tooltip("");
        EXPECT_TRUE(w->get_tooltip().empty()) << "type " << t;
    }

    // Child names are looked up in their stored, translated form.
    plain* parent = make<plain>();
    plain* panel = make<plain>(kvl_wt::panel);
    parent->addChild("Panel", *panel);
    // Case is ignored for the translated name as well, while the source text no longer finds the
    // child.
    EXPECT_EQ(parent->getChild(wxString("tafel")).get(), panel);
    EXPECT_FALSE(parent->getChild(wxString("Panel")));
    // Deletes the translations installed above, so later tests see untranslated text again.
    wxTranslations::Set(nullptr);
}

namespace {

// Takes a dropped control's input as an IO map facet does, noting the control.
class facet_like : public plain {
public:
    // Answers true and notes which control was handed over, which lets the test see both the
    // result and the direction of the call.
    bool map_input_to(kvl_wptr<kvl_widget> control) override
    {
        mapped.push_back(control.get());
        return true;
    }
    std::vector<kvl_widget*> mapped;
};

} // namespace

TEST_F(Widget, OnlyAFacetTakesTheInputOfAControlDroppedOnIt)
{
    plain* control = make<plain>();
    plain* same_code = make<plain>(18); // a facet's type code alone is no facet
    facet_like* facet = make<facet_like>();
    // The call is made on the control and the facet is the argument; the facet then gets a handle
    // to the control. A null pointer, an ordinary widget and the control itself all have to give
    // false.
    EXPECT_FALSE(control->map_facet_input_to_this(nullptr));
    EXPECT_FALSE(control->map_facet_input_to_this(same_code));
    EXPECT_FALSE(control->map_facet_input_to_this(control));
    EXPECT_TRUE(control->map_facet_input_to_this(facet));
    EXPECT_EQ(facet->mapped, std::vector<kvl_widget*>{control});
}

TEST_F(Widget, CopyAndPasteBetweenWidgetsOfOneType)
{
    // Only whether the codes are equal matters here: 7 can be pasted onto 7 but not onto 8.
    recorder* a = make<recorder>(7);
    recorder* b = make<recorder>(7);
    recorder* other = make<recorder>(8);
    a->setValue(0.8f);
    b->setValue(0.1f);
    other->setValue(0.2f);

    EXPECT_FALSE(b->on_paste()); // nothing copied
    // The registry holds a handle to the source, not its value, so pasting needs the source to be
    // alive. Once a is destroyed below, nothing is left to paste.
    reg->copied_widget = kvl_wptr<kvl_widget>(a);
    EXPECT_TRUE(b->is_copy_action_ok());
    // Leaves room for just the one call that pasting makes to the virtual setter.
    b->values.clear();
    EXPECT_TRUE(b->on_paste());
    EXPECT_FLOAT_EQ(b->getValue(), 0.8f);
    EXPECT_EQ(b->values, std::vector<float>{0.8f});

    EXPECT_FALSE(other->is_copy_action_ok());
    EXPECT_FALSE(other->on_paste());
    EXPECT_FLOAT_EQ(other->getValue(), 0.2f);
    // Source and target are the same widget, which is refused and leaves the value as it was.
    EXPECT_FALSE(a->on_paste()); // onto itself
    EXPECT_FLOAT_EQ(a->getValue(), 0.8f);

    destroy(a);
    EXPECT_FALSE(b->is_copy_action_ok());
    EXPECT_FALSE(b->on_paste());
}

TEST_F(Widget, DroppedFilesGoToTheHandler)
{
    plain* w = make<plain>();
    drop_sink* sink = make<drop_sink>();
    // The second path is not plain ASCII and has to arrive unchanged.
    const std::set<wxString> files = {"/a/b.mov", wxString::FromUTF8("/c/M\xc3\xbcller.png")};
    EXPECT_FALSE(w->on_drop_files(files));
    w->set_drop_handler(kvl_wptr<kvl_widget>(sink));
    EXPECT_TRUE(w->on_drop_files(files));
    EXPECT_EQ(sink->got, files);
    // The handler is held by a weak handle, so its end puts the widget back to answering false and
    // leaves no dangling pointer.
    destroy(sink);
    EXPECT_FALSE(w->on_drop_files(files));
}

TEST_F(Widget, DropHandlersInACircleAnswerFalse)
{
    plain* a = make<plain>();
    plain* b = make<plain>();
    // Neither widget takes files itself, so each would pass the drop to the other. The forwarding
    // has to notice this and end in false instead of recursing until the stack runs out. A widget
    // that is its own handler is the shortest such circle.
    a->set_drop_handler(kvl_wptr<kvl_widget>(b));
    b->set_drop_handler(kvl_wptr<kvl_widget>(a));
    EXPECT_FALSE(a->on_drop_files({"/x"}));
    a->set_drop_handler(kvl_wptr<kvl_widget>(a));
    EXPECT_FALSE(a->on_drop_files({"/x"}));
}

TEST_F(Widget, CallbackTargetAndId)
{
    plain* w = make<plain>();
    callback_sink* t = make<callback_sink>();
    w->set_callback(kvl_wptr<kvl_widget>(t), 42);
    EXPECT_EQ(w->callback_target.get(), t);
    EXPECT_EQ(w->callback_id, 42);
    // The target handle empties by itself; the widget need not be told that its target is gone.
    destroy(t);
    EXPECT_FALSE(w->callback_target);
}

// ------------------------------------------------------------------- OSC

namespace {

class WidgetOsc : public Widget {
protected:
    void SetUp() override
    {
        Widget::SetUp();
        // A fixed frame time, which replies carry both as the time tag of the bundle and as an
        // int64 argument.
        kvl_widget::millis = 123456;
    }
    void TearDown() override
    {
        // The clock is static, so it is set back for the tests that follow.
        kvl_widget::millis = 0;
        Widget::TearDown();
    }

    // The one message of a reply bundle.
    struct reply {
        uint64_t timetag = 0;
        std::string address;
        std::vector<std::string> strings;
        std::vector<int64_t> int64s;
        std::vector<float> floats;
        std::string types;
    };
    // Waits up to the given time and gives nullopt when no packet comes. A test that expects
    // silence waits out its whole timeout, which is why those pass a short one.
    std::optional<reply> receive(std::chrono::milliseconds t = std::chrono::milliseconds(2000))
    {
        auto d = peer.receive(t);
        if (!d)
            return std::nullopt;
        // The packet, bundle and message only point into the bytes held by d. The reply copies
        // what it needs, so it can be returned after d is gone.
        osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                              static_cast<osc::osc_bundle_element_size_t>(d->size()));
        EXPECT_TRUE(p.IsBundle());
        osc::ReceivedBundle b(p);
        EXPECT_EQ(b.ElementCount(), 1);
        osc::ReceivedMessage m(*b.ElementsBegin());
        reply r;
        r.timetag = b.TimeTag();
        r.address = m.AddressPattern();
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
            // The type string keeps the order across all arguments, which the lists sorted by kind
            // lose. An argument of another type shows up here alone.
            r.types += it->TypeTag();
            if (it->IsString())
                r.strings.push_back(it->AsString());
            else if (it->IsInt64())
                r.int64s.push_back(it->AsInt64());
            else if (it->IsFloat())
                r.floats.push_back(it->AsFloat());
        }
        return r;
    }

    // Replies reach its peer over loopback.
    kvl_oscwire::reply_channel channel;
    kvl_test::udp_peer& peer = channel.peer;
};

} // namespace

TEST_F(WidgetOsc, InfoRepliesTheValueToTheReplyPeer)
{
    plain* w = make<plain>();
    w->setValue(0.75f);
    osc_request q("/kvl/track/1/layer/1/opacity", [](auto& p) { p << "info"; });
    EXPECT_TRUE(w->osc_handler(*q.msg, wxString()));

    auto r = receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->timetag, 123456u);
    EXPECT_EQ(r->address, "/kvl/reply");
    // The address that was asked about, the frame time and the value, in this order.
    EXPECT_EQ(r->types, "shf");
    EXPECT_EQ(r->strings, std::vector<std::string>{"/kvl/track/1/layer/1/opacity"});
    EXPECT_EQ(r->int64s, std::vector<int64_t>{123456});
    EXPECT_EQ(r->floats, std::vector<float>{0.75f});
    EXPECT_FLOAT_EQ(w->getValue(), 0.75f); // a query changes nothing
}

TEST_F(WidgetOsc, InfoWithAReplyIdCarriesTheId)
{
    plain* w = make<plain>();
    w->setValue(0.5f);
    // The id is the first argument of the message and is also passed to the handler, which then
    // looks for the command in the second argument. The reply puts the id in front, so the types
    // grow from shf to sshf.
    osc_request q("/kvl/x", [](auto& p) {
        p << "MSGID42"
          << "info";
    });
    EXPECT_TRUE(w->osc_handler(*q.msg, "MSGID42"));
    auto r = receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->types, "sshf");
    EXPECT_EQ(r->strings, (std::vector<std::string>{"MSGID42", "/kvl/x"}));
    EXPECT_EQ(r->floats, std::vector<float>{0.5f});
}

TEST_F(WidgetOsc, WithoutASinkAQueryIsStillAnsweredButNothingLeaves)
{
    plain* w = make<plain>();
    EXPECT_TRUE(kvl_oscreply::can_send());
    // Without a sink the request still counts as handled, so true from the handler does not mean
    // that a reply went out.
    kvl_oscreply::sink = nullptr;
    EXPECT_FALSE(kvl_oscreply::can_send());
    osc_request q("/kvl/x", [](auto& p) { p << "info"; });
    EXPECT_TRUE(w->osc_handler(*q.msg, wxString()));
    // Set again before the checks, so that a reply kept back until a sink appears would be seen as
    // well.
    kvl_oscreply::sink = &channel;
    EXPECT_EQ(channel.handed, 0);
    EXPECT_FALSE(receive(std::chrono::milliseconds(300)));
}

TEST_F(WidgetOsc, ReplyThatDoesNotFitIsNotSent)
{
    // A widget whose answer overflows the packet buffer: the request ends with
    // the stream's exception and nothing half-built goes out.
    class talkative : public plain {
    public:
        void osc_handle_query_info(ostreampacket_ready_for_reply& r) override
        {
            // Far more than the reply buffer holds. The stream throws while the answer is being
            // written, before the sending step, and the exception passes through osc_handler to
            // the caller.
            const std::string big(100000, 'x');
            r << big.c_str();
        }
    };
    auto* w = make<talkative>();
    osc_request q("/kvl/x", [](auto& p) { p << "info"; });
    EXPECT_THROW(w->osc_handler(*q.msg, wxString()), osc::OutOfBufferMemoryException);
    EXPECT_EQ(channel.handed, 0);
    EXPECT_FALSE(receive(std::chrono::milliseconds(300)));
}

TEST_F(WidgetOsc, NumericArgumentsSetTheValueAsAnOscEvent)
{
    // Each numeric OSC type ends up as a float between 0 and 1. 1e300 is beyond the range of
    // float, yet it must end at the limit just as 7.5 does.
    const struct {
        const char* what;
        std::function<void(osc::OutboundPacketStream&)> args;
        const char* id;
        float stored;
    } cases[] = {
        {"float", [](auto& p) { p << 0.25f; }, "", 0.25f},
        {"double", [](auto& p) { p << 0.125; }, "", 0.125f},
        {"int32", [](auto& p) { p << osc::int32(1); }, "", 1.0f},
        {"int64", [](auto& p) { p << osc::int64(0); }, "", 0.0f},
        {"above range", [](auto& p) { p << 7.5f; }, "", 1.0f},
        {"huge double", [](auto& p) { p << 1e300; }, "", 1.0f},
        {"negative huge", [](auto& p) { p << -1e300; }, "", 0.0f},
        {"after an id", [](auto& p) { p << "MSGID7" << 0.5f; }, "MSGID7", 0.5f},
    };
    for (const auto& c : cases) {
        recorder* w = make<recorder>();
        // No case expects 0.9, so each stored result must come from the message.
        w->setValue(0.9f);
        w->events.clear();
        osc_request q("/kvl/x", c.args);
        EXPECT_TRUE(w->osc_handler(*q.msg, wxString(c.id))) << c.what;
        EXPECT_FLOAT_EQ(w->getValue(), c.stored) << c.what;
        // One message makes one event, also when its value is out of range.
        ASSERT_EQ(w->events.size(), 1u) << c.what;
        EXPECT_EQ(w->events[0].kind, 1) << c.what;
        EXPECT_EQ(w->events[0].source, 8) << c.what;
        EXPECT_EQ(w->events[0].value, w->events[0].raw) << c.what;
    }
    EXPECT_FALSE(receive(std::chrono::milliseconds(100))); // only "info" replies
}

TEST_F(WidgetOsc, NanFromTheNetworkStoresZero)
{
    recorder* w = make<recorder>();
    // The value is not 0 beforehand, so the 0 below shows that the NaN was handled and not just
    // skipped.
    w->setValue(0.9f);
    wxLogNull quiet;
    osc_request q("/kvl/x", [](auto& p) { p << std::numeric_limits<float>::quiet_NaN(); });
    EXPECT_TRUE(w->osc_handler(*q.msg, wxString()));
    EXPECT_EQ(w->getValue(), 0.0f);
}

TEST_F(WidgetOsc, MessagesThatCarryNoCommandAreNotHandled)
{
    recorder* w = make<recorder>();
    w->setValue(0.4f);

    osc_request empty("/kvl/x", [](auto&) {});
    EXPECT_FALSE(w->osc_handler(*empty.msg, wxString()));
    // An id is announced but the message has no arguments at all, so the handler must not step
    // past the end of the list to look for a command.
    EXPECT_FALSE(w->osc_handler(*empty.msg, "MSGID1"));

    osc_request text("/kvl/x", [](auto& p) { p << "hello"; });
    EXPECT_FALSE(w->osc_handler(*text.msg, wxString()));
    osc_request info_case("/kvl/x", [](auto& p) { p << "INFO"; }); // exact case only
    EXPECT_FALSE(w->osc_handler(*info_case.msg, wxString()));

    osc_request only_id("/kvl/x", [](auto& p) { p << "MSGID1"; });
    // The complaint goes to stderr. Capturing ends before the checks, so that their own output is
    // not swallowed.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(w->osc_handler(*only_id.msg, "MSGID1"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("IO018: OSC message received with idstring but no command"), std::string::npos) << err;

    EXPECT_FLOAT_EQ(w->getValue(), 0.4f);
    // Every message refused above has left the widget untouched: no event, no new value and no
    // reply.
    EXPECT_TRUE(w->events.empty());
    EXPECT_FALSE(receive(std::chrono::milliseconds(100)));
}

TEST(OscReply, NumericArgumentTypes)
{
    osc_request q("/x", [](auto& p) {
        // 1LL << 40 does not fit in 32 bits, so a conversion by way of int32 would be noticed; as
        // a power of two it is exact in a double. The string and the bool are the two that do not
        // count as numbers.
        p << 1.5f << 2.5 << osc::int32(-3) << osc::int64(1) << osc::int64(1LL << 40) << "s" << true;
    });
    auto it = q.msg->ArgumentsBegin();
    const struct {
        bool numeric;
        double v;
    } expect[] = {{true, 1.5}, {true, 2.5}, {true, -3}, {true, 1}, {true, double(1LL << 40)},
                  {false, 0},  {false, 0}};
    for (const auto& e : expect) {
        // Stops the test before an argument past the end is read.
        ASSERT_NE(it, q.msg->ArgumentsEnd());
        EXPECT_EQ(kvl_oscreply::is_arg_numeric(it), e.numeric);
        if (e.numeric)
            EXPECT_EQ(kvl_oscreply::get_arg_as_double(it), e.v);
        else
            EXPECT_THROW(kvl_oscreply::get_arg_as_double(it), osc::WrongArgumentTypeException);
        ++it;
    }
    EXPECT_FALSE(kvl_oscreply::is_arg_numeric(it)); // at the end
}

TEST(OscReply, TimeIsTheFrameClock)
{
    // Larger than 32 bits can hold, so a time cut down on the way would not match.
    kvl_widget::millis = 987654321012;
    EXPECT_EQ(kvl_oscreply::time_tag(), 987654321012u);
    EXPECT_EQ(kvl_oscreply::time_as_long(), 987654321012);
    // No fixture stands behind this test, so it puts the clock back itself.
    kvl_widget::millis = 0;
}

// ------------------------------------------------------------- life cycle

namespace {

// Remembers what the registry answered for its own id while it was built.
class self_lookup : public plain {
public:
    // Registration happens in the base constructor, so the lookup already works in this body. The
    // member's nullptr initializer has run by then and does not wipe the result.
    self_lookup() { seen = kvl_widget::mr->getWidget(static_cast<int>(runtime_id)).get(); }
    kvl_widget* seen = nullptr;
};

} // namespace

TEST_F(Widget, ReachableByIdDuringItsOwnConstruction)
{
    self_lookup* w = make<self_lookup>();
    EXPECT_EQ(w->seen, w);
}

TEST_F(Widget, NoRegistryNoWidget)
{
    kvl_test::services none;
    none.set(kvl_widget::mr, nullptr);
    // The exception leaves the base constructor, so no widget comes into being and there is
    // nothing to delete.
    EXPECT_THROW(plain(), std::logic_error);
}

TEST_F(Widget, HandlesReadEmptyOnceTheWidgetIsGone)
{
    plain* w = make<plain>();
    plain* other = make<plain>();
    // The same handle goes into three places of the other widget. None of them keeps w alive, and
    // all of them read empty after its end without being reset.
    kvl_wptr<kvl_widget> h(w);
    other->setParent(h);
    other->set_callback(h, 3);
    other->set_drop_handler(h);
    destroy(w);
    EXPECT_FALSE(h);
    EXPECT_FALSE(other->getParent());
    EXPECT_FALSE(other->callback_target);
    EXPECT_FALSE(other->drop_handler);
    // Using an empty handle throws and does not touch the freed object.
    EXPECT_THROW(h->getValue(), std::runtime_error);
}

TEST_F(Widget, AReusedIdStartsOutsideTheActiveSet)
{
    plain* w = make<plain>();
    const uint32_t id = w->runtime_id;
    // The static map is keyed by id. An entry that outlived its widget would pass to the next one
    // given the same id, which would then count as pushed from the start.
    kvl_widget::pushedwidgets[id] = 5000;
    destroy(w);
    EXPECT_EQ(kvl_widget::pushedwidgets.count(id), 0u);
    plain* next = make<plain>();
    EXPECT_EQ(next->runtime_id, id); // the id freed last comes first
    EXPECT_EQ(kvl_widget::pushedwidgets.count(id), 0u);
}

TEST(CallbackRecord, IdAndKindAsIntegersNeverConvertWhatIsNoInteger)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Fractions are cut towards zero, so 4.9 gives 4 and -0.5 gives 0. NaN, the infinities and
    // 3e9, which is above the largest int 2147483647, have no int value; converting them is
    // undefined in C++, so INT_MIN stands for them.
    const struct {
        float f;
        int n;
    } rows[] = {
        {0.0f, 0},      {4.0f, 4},      {4.9f, 4},       {-0.5f, 0},      {-3.0f, -3},      {10001.0f, 10001},
        {NAN, INT_MIN}, {inf, INT_MIN}, {-inf, INT_MIN}, {3e9f, INT_MIN}, {-3e9f, INT_MIN},
    };
    for (const auto& r : rows) {
        // The same float goes into the first and the last field, which lets one row check both
        // conversions.
        const KVL_CALLBACK cb{r.f, 0, 0, r.f};
        EXPECT_EQ(cb.id_number(), r.n) << r.f;
        EXPECT_EQ(cb.kind_number(), r.n) << r.f;
    }
}
