// The keystone manager's remote-control addresses below "/kvl/keystone", its
// lookups by kind and number, by selection and by name, and its "info" answer
// as a peer on 127.0.0.1 receives it.
#include <oscpack/osc/OscReceivedElements.h>

#include <string>
#include <vector>

#include "keystone_fixture.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "support/kvl_test_log.h"
#include "widgets/kvl_event.h"
#include "widgets/osc_wire.h"

using namespace kvl_keystone_test;

namespace {

// The helpers return the raw pointer of the element they put in the list, so the tables below
// compare identity: a lookup that finds another element of the same name still fails.
class KeystoneAddress : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        // The expected numbers count from the first element a test adds, so the list has to start
        // empty.
        ks->clear_elements();
    }

    // Listed in this order: the list order is what numbers count in.
    template <class T, class... A> T* add(const char* name, A&&... a)
    {
        T* e = kvl_keystone2element::adopt<T>(std::forward<A>(a)...);
        // The names are UTF-8 ("Écran" is one of them); constructing a wxString from the bytes
        // directly would decode them by the current locale.
        e->keystone_element_name = wxString::FromUTF8(name);
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }
    // n is the number of pivots per side: 3 makes a grid of nine, the default 2 a grid of four.
    kvl_keystone2element* standard(const char* name, int n = 2)
    {
        return add<kvl_keystone2element>(name, BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), n, 8,
                                         kvl_keystone2element::kind_element);
    }
    kvl_keystone2element* softedge(const char* name) { return add<kvl_keystone2element_softedge>(name); }
    kvl_keystone2element* blacklevel(const char* name)
    {
        return add<kvl_keystone2element_blacklevel>(name, BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2,
                                                    8);
    }

    kvl_widget* resolve(const std::string& rest)
    {
        // The tokenizer is passed on as a variable for the resolver to draw segments from. An
        // empty rest yields no token, and the first row of the address table expects the manager
        // itself for it.
        wxStringTokenizer tokens(wxString::FromUTF8(rest.c_str()), "/");
        return ks->resolve_keystone(tokens).get();
    }
};

// One report kind of the "info" answer.
struct t_kind_report {
    // Counts from 1 within the kind, not within the whole list; -1 when no element of the kind is
    // active.
    int position;
    std::string name;
    int count;
    // Names in list order, each followed by a comma, the last one too: "A,B,".
    std::string names;
};

// The reply as the peer received it: header, then four reports.
struct t_info_reply {
    std::string address;
    std::vector<t_kind_report> kinds;
    // Tags of the reports alone; the reply id, the address and the clock are passed before they
    // are gathered.
    std::string type_tags;
};

// The layout is an optional reply id, the address, the clock, then groups of int32, string, int32,
// string. The caller must say whether an id was sent: with a wrong flag each later argument would
// be read one place off.
t_info_reply read_info_reply(const osc::ReceivedMessage& m, bool with_reply_id)
{
    t_info_reply r;
    auto it = m.ArgumentsBegin();
    if (with_reply_id)
        ++it;
    r.address = (it++)->AsString();
    ++it; // the frame clock
    // A second iterator walks ahead for the tags, so that the first still stands at the first
    // report for the loop below.
    for (auto t = it; t != m.ArgumentsEnd(); ++t)
        r.type_tags += t->TypeTag();
    // The end is tested between groups only, so the arguments left here must be a multiple of
    // four.
    while (it != m.ArgumentsEnd()) {
        t_kind_report k;
        k.position = (it++)->AsInt32();
        k.name = (it++)->AsString();
        k.count = (it++)->AsInt32();
        k.names = (it++)->AsString();
        r.kinds.push_back(k);
    }
    return r;
}

// Comparing field by field lets a failure show which part differs, while the trace names the kind.
void expect_report(const t_kind_report& got, const t_kind_report& want, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(got.position, want.position);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.names, want.names);
}

} // namespace

TEST_F(KeystoneAddress, AddressesReachElementsPivotsAndChildren)
{
    // Three pivots per side keep columns and rows apart: column 2, row 3 is index (2 - 1) * 3 + (3
    // - 1) = 5, whereas column 3, row 2 would be 7.
    kvl_keystone2element* e1 = standard("Left", 3);
    kvl_keystone2element* s1 = softedge("A");
    kvl_keystone2element* b1 = blacklevel("Dark");
    auto* g1 = add<kvl_keystone2grabber_artnet>("Net");
    kvl_keystone2element* e2 = standard("Right");
    auto* g2 = add<kvl_keystone2grabber_dmx>("Dmx");
    kvl_keystone2element* s2 = softedge("B");
    // A standard element of a kind number it does not know.
    kvl_keystone2element* u1 =
        add<kvl_keystone2element>("Odd", BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8,
                                  kvl_keystone2element::kind_grabber_dmx);
    // The selection of elements is the move set: e2, s2, b1 and g2.
    for (kvl_keystone2element* e : {e2, s2, b1, static_cast<kvl_keystone2element*>(g2)})
        e->ensure_be_selected(0);

    struct row {
        const char* address;
        kvl_widget* want;
    };
    // Numbers count within a kind, so "element/2" is e2 although it is fifth in the list, and the
    // two grabber classes share one count. 4294967297 is 2^32 + 1: cut to 32 bits it would become
    // 1 and wrongly reach e1. In the pivot rows e2 has two pivots per side, so column 1, row 2 is
    // index 1.
    const row rows[] = {
        {"", ks.get()},
        {"select_grabbers_indexed", &ks->select_grabbers_indexed},
        {"select_elements_indexed", &ks->select_elements_indexed},
        {"no_such_child", nullptr},
        // kinds in any case, one-based numbers in list order
        {"element/1", e1},
        {"element/2", e2},
        {"Element/2", e2},
        {"ELEMENT/2", e2},
        {"element/3", nullptr},
        {"element/0", nullptr},
        {"element/-1", nullptr},
        {"element/4294967297", nullptr},
        {"element/two", nullptr},
        {"softedge/1", s1},
        {"softedge/2", s2},
        {"grabber/1", g1},
        {"Grabber/2", g2},
        {"black/1", b1},
        {"unknown/1", u1},
        {"black level/1", nullptr},
        {"bitmask/1", nullptr},
        {"nothing/1", nullptr},
        // "active": the first of that kind in the move set, the kind in any case
        {"Element/active", e2},
        {"element/active", e2},
        {"softedge/active", s2},
        {"SOFTEDGE/active", s2},
        {"grabber/active", g2},
        {"black/active", nullptr},
        {"Black Level/active", nullptr},
        {"unknown/active", nullptr},
        {"element/ACTIVE", nullptr},
        // pivots by column and row (both from 1), then a child of the pivot
        {"element/1/pivot/col/2/row/3", e1->pivots[1 * 3 + 2].get()},
        {"Element/1/pivot/col/3/row/1", e1->pivots[2 * 3 + 0].get()},
        {"element/1/pivot/col/2/row/3/xposition", &e1->pivots[5]->xposition_receiver},
        {"element/active/pivot/col/1/row/2/yposition", &e2->pivots[1]->yposition_receiver},
        {"element/1/pivot/col/4/row/1", nullptr},
        {"element/1/pivot/col/0/row/1", nullptr},
        {"element/1/pivot/row/1/col/1", nullptr},
        {"element/1/pivot/col/1", nullptr},
        {"element/1/pivot/col/1/row/1/no_such_child", nullptr},
        {"element/9/pivot/col/1/row/1", nullptr},
        // children of an element
        {"element/1/video_track_number", &e1->track_receiver},
        {"softedge/2/video_layer_number", &s2->layer_receiver},
        {"element/1/no_such_child", nullptr},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.address);
        // A non-fatal check, so one wrong address does not hide the rows after it.
        EXPECT_EQ(resolve(t.address), t.want);
    }
}

TEST_F(KeystoneAddress, ActiveFollowsTheMoveSetNotAnOldSelection)
{
    kvl_keystone2element* e1 = standard("One");
    kvl_keystone2element* e2 = standard("Two");
    // The second element is selected, so that an "active" which merely took the first of its kind
    // would be noticed.
    e2->ensure_be_selected(1);
    EXPECT_EQ(resolve("element/active"), e2);
    // Pressing a pivot makes the pivot selection the move set: no element is active then.
    e1->pivots[0]->ensure_be_selected(1);
    // The element stays in its selection set although the move set now belongs to the pivots; the
    // next check shows that "active" goes by the latter.
    EXPECT_TRUE(e2->is_selected());
    EXPECT_EQ(resolve("element/active"), nullptr);
    // Makes the element selection the move set again without selecting anything anew, which brings
    // "active" back to e2.
    kvl_selectablepivot<kvl_keystone2element>::sync_selected_vector();
    EXPECT_EQ(resolve("element/active"), e2);
}

TEST_F(KeystoneAddress, ElementsByKindIndexAndByName)
{
    kvl_keystone2element* a = standard("Stage");
    // Shares its name with the element before it: the name lookup must give the earlier one, until
    // that one is deleted at the end.
    kvl_keystone2element* b = softedge("Stage");
    kvl_keystone2element* c = standard("Écran");
    auto* g = add<kvl_keystone2grabber_dmx>("Pixels");
    struct row {
        const char* kind;
        int index;
        kvl_keystone2element* want;
    };
    // Indexes start at 0 here, unlike the numbers in addresses: c is third in the list but the
    // second standard element, so its index is 1 and its address would be "element/2". The kind is
    // again matched in any case.
    for (const row& t :
         {row{"element", 0, a}, row{"Element", 1, c}, row{"element", 2, nullptr}, row{"element", -1, nullptr},
          row{"softedge", 0, b}, row{"GRABBER", 0, g}, row{"black", 0, nullptr}, row{"", 0, nullptr}}) {
        SCOPED_TRACE(std::string(t.kind) + " " + std::to_string(t.index));
        EXPECT_EQ(ks->get_element(t.kind, t.index).get(), t.want);
    }
    struct by_name {
        const char* name;
        kvl_keystone2element* want;
    };
    // Names must match exactly: a different case or a trailing space finds nothing.
    for (const by_name& t : {by_name{"Stage", a}, by_name{"Écran", c}, by_name{"Pixels", g},
                             by_name{"stage", nullptr}, by_name{"Stage ", nullptr}, by_name{"", nullptr}}) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(ks->resolve_keystone_element(wxString::FromUTF8(t.name)).get(), t.want);
    }
    // A pseudo-deleted element is no longer found by its name.
    ks->element_delete(kvl_wptr<kvl_keystone2element>(a));
    EXPECT_EQ(ks->resolve_keystone_element(wxString("Stage")).get(), b);
}

TEST_F(KeystoneAddress, TheSelectionReceiversAcceptAValueAndChangeNothing)
{
    standard("One");
    softedge("Two");
    // One element is selected and the other is not, so both a lost and an added selection would
    // show at the end.
    ks->elements[0]->ensure_be_selected(1);
    // A copy of the handles, against which order and content of the list are compared after all
    // four receivers have run.
    const auto before = ks->elements;
    for (kvl_ioreceiver_widget_indexed* r : {&ks->select_elements_indexed, &ks->select_softedges_indexed,
                                             &ks->select_grabbers_indexed, &ks->select_blacklevel_indexed}) {
        SCOPED_TRACE(r->get_tooltip().utf8_str().data());
        t_event e;
        e.value = 0.5f;
        // Differs from value on purpose: the check of last_event.raw below then shows that the
        // index itself was kept.
        e.raw = 2;
        r->setValue(e);
        // Past the settle delay the index reaches the manager as a kind 4 notice.
        const int64_t now = kvl_widget::millis;
        // The clock is static and shared by the widgets, so it is moved on just for this one frame
        // and put back, giving the next receiver the same starting time.
        kvl_widget::millis = now + 1000;
        r->before_render_frame();
        kvl_widget::millis = now;
        EXPECT_FLOAT_EQ(r->last_event.raw, 2);
        EXPECT_FLOAT_EQ(r->getValue(), -33) << "the index goes to the manager only";
    }
    EXPECT_EQ(ks->elements, before);
    EXPECT_TRUE(ks->elements[0]->is_selected());
    EXPECT_FALSE(ks->elements[1]->is_selected());
}

class KeystoneInfo : public KeystoneAddress {
protected:
    // Sends "info" (after a reply id when given) to the manager's address
    // and reads the answer off the loopback peer.
    t_info_reply ask(const char* reply_id = "")
    {
        const osc::ReceivedMessage& m = wire.send([&](osc::OutboundPacketStream& p) {
            // The id travels as the first argument, ahead of the command. Without one nothing is
            // written, and "info" itself comes first.
            if (*reply_id)
                p << reply_id;
            p << "info";
        });
        EXPECT_TRUE(ks->osc_handler(m, reply_id));
        kvl_oscwire::osc_reply reply;
        if (!reply.receive(channel.peer)) {
            // A fatal assertion cannot be used in a function that returns a value. The empty
            // result has no kinds, so the callers' ASSERT on four kinds stops them before they
            // index into it.
            ADD_FAILURE() << "no reply arrived";
            return {};
        }
        EXPECT_STREQ(reply.message().AddressPattern(), "/kvl/reply");
        if (*reply_id) {
            EXPECT_STREQ(reply.message().ArgumentsBegin()->AsString(), reply_id);
        }
        return read_info_reply(reply.message(), *reply_id != 0);
    }

    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_wire wire{"/kvl/keystone"};
};

TEST_F(KeystoneInfo, WithoutElementsEveryKindReportsNothing)
{
    const t_info_reply r = ask();
    EXPECT_EQ(r.address, "/kvl/keystone");
    // Four reports of "isis" each: a kind without elements is still reported, with -1 and empty
    // strings.
    EXPECT_EQ(r.type_tags, "isisisisisisisis");
    ASSERT_EQ(r.kinds.size(), 4u);
    for (const t_kind_report& k : r.kinds)
        expect_report(k, {-1, "", 0, ""}, "empty");
}

TEST_F(KeystoneInfo, EachKindReportsItsLastActiveElementItsCountAndItsNames)
{
    kvl_keystone2element* left = standard("Left");
    softedge("A");
    kvl_keystone2element* centre = standard("Centre");
    auto* net = add<kvl_keystone2grabber_artnet>("Net");
    kvl_keystone2element* b = softedge("B");
    standard("Right");
    add<kvl_keystone2grabber_dmx>("Dmx");
    blacklevel("Écran noir");
    // The last active one of a kind counts, whatever the order of the active list.
    ks->active_elements = {kvl_wptr<kvl_keystone2element>(centre), kvl_wptr<kvl_keystone2element>(b),
                           kvl_wptr<kvl_keystone2element>(left), kvl_wptr<kvl_keystone2element>(net)};
    struct row {
        const char* reply_id;
    };
    // The same answer is expected with and without a reply id; the id may only add one argument in
    // front, which the reader skips.
    for (const row& t : {row{""}, row{"MSGID7"}}) {
        SCOPED_TRACE(t.reply_id);
        const t_info_reply r = ask(t.reply_id);
        EXPECT_EQ(r.type_tags, "isisisisisisisis");
        ASSERT_EQ(r.kinds.size(), 4u);
        // Left stands after Centre in the active list, but Centre comes later among the elements,
        // so Centre is reported, as the second of three.
        expect_report(r.kinds[0], {2, "Centre", 3, "Left,Centre,Right,"}, "elements");
        expect_report(r.kinds[1], {2, "B", 2, "A,B,"}, "soft edges");
        expect_report(r.kinds[2], {1, "Net", 2, "Net,Dmx,"}, "grabbers");
        // No black level is active, hence -1 and no name, yet the count and the names still cover
        // the one that exists.
        expect_report(r.kinds[3], {-1, "", 1, "Écran noir,"}, "black levels");
    }
}

TEST_F(KeystoneInfo, AnAnswerTooLargeForOnePacketIsDroppedWholeAndLogged)
{
    const std::string long_name(200, 'n');
    // The names alone come to 64 * 201 = 12864 bytes with their commas.
    for (int i = 0; i < 64; ++i)
        standard(long_name.c_str());
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // Sent without ask(), which would wait for a reply and treat its absence as a failure; here
    // the handler is expected to throw.
    const osc::ReceivedMessage& m = wire.send_values("info");
    EXPECT_THROW(ks->osc_handler(m, ""), osc::OutOfBufferMemoryException);
    EXPECT_EQ(channel.handed, 0) << "no cut answer leaves";
    // The log capture has to be in place before the handler runs, and the error must appear
    // exactly once although the exception also reaches the caller.
    EXPECT_EQ(log.count(wxLOG_Error, "The keystone information does not fit into one OSC packet"), 1u);
}
