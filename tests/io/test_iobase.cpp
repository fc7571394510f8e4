// The mapping core: events queued per key pair from any thread, one per pair
// applied at the frame end through the pair's lines, the shared pressed set,
// learn requests, failures kept to their event, and simulated event texts.
#include "io/kvl_iobase.h"
#include "io/kvl_iomidi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <clocale>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "support/kvl_test_locale.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using namespace std::chrono_literals;

// A handler whose event texts are "<keyA>/<keyB>"; it journals every line
// an event is applied to as "<keyA>/<keyB> <receiver>".
class journal_handler : public kvl_iobase {
public:
    // The name is what simulated texts address, as in "keyboard 1/2 1", and the default map name
    // is built from it ("journalmap").
    explicit journal_handler(const wxString& name = "journal") : kvl_iobase(name, t_event::source_keyboard) {}
    // The thread has to end here, before the members and the base are destroyed: it calls
    // batchevent on this object, and destroying a std::thread that is still joinable ends the
    // program.
    ~journal_handler() override { stop_flood(); }

    wxString get_name_of_handler() override { return "Journal"; }
    wxString eventToString(int a, int b) override { return wxString::Format("%d/%d", a, b); }
    // Both numbers are parsed before either is written, so text such as "xyz" leaves *a and *b as
    // the caller set them. That is how the caller can tell that the text was unreadable.
    void stringToEvent(const wxString& text, int* a, int* b) override
    {
        long x = 0, y = 0;
        if (text.Contains("/") && text.BeforeFirst('/').ToLong(&x) && text.AfterFirst('/').ToLong(&y)) {
            *a = int(x);
            *b = int(y);
        }
    }
    // Records the keys and receiver of the line, not of the event, so the journal shows the order
    // in which lines were walked.
    void log_event(const t_event& e, const t_eventmap& line) override
    {
        journal.push_back(std::string(wxString::Format("%d/%d %s", line.keyA, line.keyB, line.receiver).utf8_str()));
        (void)e;
    }

    // Like a MIDI or DMX handler: an input thread of its own, stopped by its
    // destructor, queuing on `pairs` key pairs as fast as it can.
    void start_flood(int pairs)
    {
        // Values run through 0.00 to 0.99 and keyB through 0 to pairs - 1, with keyA fixed at 0.
        // `pairs` must be above zero because of the modulo.
        m_flood = std::thread([this, pairs] {
            int n = 0;
            while (!m_stop.load()) {
                t_event e;
                e.value = float(n % 100) / 100.0f;
                e.kind = t_event::kind_set;
                batchevent(0, n % pairs, e);
                ++n;
                // Raised after batchevent returns, so a count above zero means that at least one
                // event has been queued.
                flooded.fetch_add(1);
            }
        });
    }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing. m_stop stays set, so a stopped handler cannot flood again.
    void stop_flood()
    {
        m_stop = true;
        if (m_flood.joinable())
            m_flood.join();
    }

    // Adds one line by copying the table, appending to the copy and reloading all of it. Every
    // call therefore has the side effects of reload, such as dropping pending learn requests.
    void add_line(int a, int b, const wxString& receiver, int type = 1, double delta = 0, double time = 0)
    {
        TiXmlElement t = getMap();
        TiXmlElement l("iomapline");
        l.SetAttribute("keyA", a);
        l.SetAttribute("keyB", b);
        l.SetAttribute("receiver", receiver.utf8_str());
        l.SetDoubleAttribute("delta", delta);
        l.SetDoubleAttribute("time", time);
        l.SetAttribute("type", type);
        t.InsertEndChild(l);
        reload(t);
    }

    // Has no lock: it belongs to the thread that runs process_events. The flood thread touches
    // only the queue and the atomic members.
    std::vector<std::string> journal;
    std::atomic<int64_t> flooded{0};

private:
    std::thread m_flood;
    std::atomic<bool> m_stop{false};
};

// A receiver that records how it was set and may throw or run a hook.
class receiver : public kvl_widget {
public:
    explicit receiver(const wxString& address) { setStatic(address); }
    kvl_wtype getType() override { return kvl_wt::slider; }
    // The edge-line test looks for its result in `floats`, while set lines arrive through the
    // event overload below. Keeping two lists lets a test tell which way a value came.
    void setValue(float v) override
    {
        floats.push_back(v);
        kvl_widget::setValue(v);
    }
    // The hook runs first and a throw comes before recording, so `events` holds just what was
    // taken successfully. The base call is qualified and passes by the float overload above, so an
    // event leaves no trace in `floats`.
    void setValue(const t_event& e) override
    {
        if (hook)
            hook();
        if (throws)
            throw std::runtime_error("Null pointer");
        events.push_back(e);
        kvl_widget::setValue(e.value);
    }
    std::vector<float> floats;
    std::vector<t_event> events;
    bool throws = false;
    std::function<void()> hook;
};

// raw equals value, as if the input needed no scaling.
t_event ev(float v, int32_t kind = t_event::kind_set)
{
    t_event e;
    e.value = v;
    e.raw = v;
    e.kind = kind;
    e.source = t_event::source_keyboard;
    return e;
}

class MappingCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        conf.emplace();
        reg = new kvl_widgetregistry();
        services.set(kvl_widget::mr, reg);
        // Fixes the frame time at 1000, so that timed steps can be worked out exactly in the
        // tests.
        kvl_test::set_frame_clock(1000);
    }
    void TearDown() override
    {
        // Order matters: the receivers go while their registry is still there, and the service
        // slots are restored before the registry they point to is deleted.
        widgets.clear();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
        conf.reset();
        kvl_test::set_frame_clock(0);
    }
    // The receiver lives on the heap, so the reference stays valid while the vector grows, until
    // `widgets` is cleared.
    receiver& make(const wxString& address)
    {
        widgets.push_back(std::make_unique<receiver>(address));
        return *widgets.back();
    }

    // Declared first, so it exists before SetUp creates the configuration and is destroyed after
    // the other members.
    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::vector<std::unique_ptr<receiver>> widgets;
};

// Reads the event list only. Values set through the float overload are not in it.
std::vector<float> values_of(const receiver& r)
{
    std::vector<float> v;
    for (const t_event& e : r.events)
        v.push_back(e.value);
    return v;
}

} // namespace

TEST_F(MappingCore, QueueKeepsTheNewestMaxqueueEventsAndReportsFloodingAtLogLevelThree)
{
    (*conf)->setLong("/stability/", "loglevel", 3);
    receiver& fader = make("/kvl/test/fader");
    journal_handler h;
    h.add_line(1, 2, "/kvl/test/fader");
    kvl_test::log_capture capture;
    {
        kvl_test::log_capture::scope scope(capture);
        // Eleven events for ten places. The first finds an empty queue and reports nothing, the
        // next ten report 1 to 10, and the last of them pushes out 0.0.
        for (int i = 0; i < 11; ++i)
            h.batchevent(1, 2, ev(float(i) / 10));
        wxLog::FlushActive();
    }
    std::vector<wxString> flood;
    for (const wxString& t : capture.texts(wxLOG_Status))
        if (t.StartsWith(kvl_iobase::flooding_text))
            flood.push_back(t);
    ASSERT_EQ(flood.size(), 10u);
    for (size_t i = 0; i < flood.size(); ++i)
        EXPECT_EQ(flood[i], wxString(kvl_iobase::flooding_text) << (i + 1));
    EXPECT_EQ(h.queued(1, 2), 10u);
    // Two frames more than there are events, so a value applied twice would show.
    for (int frame = 0; frame < 12; ++frame)
        kvl_iobase::process_events();
    const std::vector<float> want = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    EXPECT_EQ(values_of(fader), want) << "the first is dropped, the others applied one a frame, oldest first";
}

TEST_F(MappingCore, MaxqueueIsHeldToItsRange)
{
    const struct {
        // Zero and negative sizes become 1 and sizes above the limit are cut to it, so a queue can
        // hold at least one event.
        int64_t configured, held;
    } rows[] = {{0, 1}, {-5, 1}, {3, 3}, {kvl_iobase::max_queue_limit + 1, kvl_iobase::max_queue_limit}};
    for (const auto& r : rows) {
        (*conf)->setLong("/io/base/", "maxqueue", r.configured);
        journal_handler h;
        EXPECT_EQ(h.max_queue(), r.held) << r.configured;
        for (int i = 0; i < 5; ++i)
            h.batchevent(0, 0, ev(1));
        // Five events leave 1, 1, 3 and then as many as the limit lets through.
        EXPECT_EQ(h.queued(0, 0), size_t(std::min<int64_t>(5, r.held)));
    }
}

TEST_F(MappingCore, PairsAreAppliedInKeyOrderAndLinesInTableOrder)
{
    make("/kvl/a");
    make("/kvl/b");
    journal_handler h;
    h.add_line(2, 1, "/kvl/a");
    h.add_line(1, 5, "/kvl/b");
    h.add_line(1, 3, "/kvl/b");
    h.add_line(1, 3, "/kvl/a");
    // Queued in another order than the keys. The drain sorts by keyA, then keyB, and within 1/3
    // the lines keep the order in which they were added.
    h.batchevent(2, 1, ev(1));
    h.batchevent(1, 5, ev(1));
    h.batchevent(1, 3, ev(1));
    kvl_iobase::process_events();
    EXPECT_EQ(h.journal, (std::vector<std::string>{"1/3 /kvl/b", "1/3 /kvl/a", "1/5 /kvl/b", "2/1 /kvl/a"}));
}

TEST_F(MappingCore, AnEventQueuedDuringTheDrainForALaterPairIsAppliedInTheSameDrain)
{
    receiver& first = make("/kvl/first");
    receiver& later = make("/kvl/later");
    receiver& earlier = make("/kvl/earlier");
    journal_handler h;
    h.add_line(0, 1, "/kvl/earlier");
    h.add_line(0, 5, "/kvl/first");
    h.add_line(0, 9, "/kvl/later");
    // Runs while 0/5 is being applied. The drain moves upwards through the keys, so 0/9 is still
    // ahead of it and 0/1 already behind.
    first.hook = [&] {
        h.batchevent(0, 9, ev(0.9f));
        h.batchevent(0, 1, ev(0.1f));
    };
    h.batchevent(0, 5, ev(0.5f));
    kvl_iobase::process_events();
    // The hook refers to the local handler, but the receiver lives until TearDown, so it must not
    // keep the hook.
    first.hook = nullptr;
    EXPECT_EQ(values_of(later), std::vector<float>{0.9f});
    EXPECT_TRUE(earlier.events.empty()) << "an earlier pair waits for the next frame";
    kvl_iobase::process_events();
    EXPECT_EQ(values_of(earlier), std::vector<float>{0.1f});
}

TEST_F(MappingCore, EdgeLinesFireOnceAndShareOnePressedStateAcrossHandlers)
{
    // The press counts from 0.7 (index 1). 0.9 brings no second press and 0.5 no release; the
    // release comes at 0.3 (index 4).
    const float sequence[] = {0.2f, 0.7f, 0.9f, 0.5f, 0.3f};
    for (const int type : {kvl_iobase::line_rising_edge, kvl_iobase::line_falling_edge}) {
        SCOPED_TRACE(type);
        receiver& r = make("/kvl/edge");
        journal_handler h;
        h.add_line(0, 1, "/kvl/edge", type);
        std::vector<size_t> fired_after;
        for (size_t i = 0; i < std::size(sequence); ++i) {
            h.batchevent(0, 1, ev(sequence[i]));
            kvl_iobase::process_events();
            // Notes only the first step after which the receiver was set. The check on `floats`
            // shows that there was no second one.
            if (!r.floats.empty() && fired_after.empty())
                fired_after.push_back(i);
        }
        EXPECT_EQ(r.floats, std::vector<float>{0.0f});
        EXPECT_EQ(fired_after, std::vector<size_t>{type == kvl_iobase::line_rising_edge ? 1u : 4u});
        // The next round makes a new receiver at the same address, so the old one has to go first.
        // `r` must not be used after this.
        widgets.clear();
    }

    // One receiver behind rising-edge lines of two handlers: one pressed state.
    receiver& go = make("/kvl/go");
    journal_handler a("a");
    journal_handler b("b");
    a.add_line(0, 1, "/kvl/go", kvl_iobase::line_rising_edge);
    b.add_line(7, 7, "/kvl/go", kvl_iobase::line_rising_edge);
    // `fired` is the running total. Handler a presses (1), b at 0.9 finds it already pressed (1),
    // b at 0.1 releases it (1), so a can press again (2).
    const struct {
        journal_handler* h;
        int key;
        float v;
        size_t fired;
    } steps[] = {{&a, 1, 0.8f, 1}, {&b, 7, 0.9f, 1}, {&b, 7, 0.1f, 1}, {&a, 1, 0.8f, 2}};
    for (const auto& s : steps) {
        // Handler a has its line at 0/1 and b at 7/7, so keyA follows from keyB.
        s.h->batchevent(s.key == 1 ? 0 : 7, s.key, ev(s.v));
        kvl_iobase::process_events();
        EXPECT_EQ(go.floats.size(), s.fired);
    }
}

TEST_F(MappingCore, SetLinesTakeTheEventAndStepLinesMoveTheValueByDelta)
{
    receiver& set = make("/kvl/set");
    receiver& step = make("/kvl/step");
    journal_handler h;
    h.add_line(0, 1, "/kvl/set", kvl_iobase::line_set, 0.5, 1000);
    h.add_line(0, 2, "/kvl/step", 6, 0.1, 200);
    EXPECT_EQ(h.lines_of(0, 1).at(0).delta, 0) << "set lines carry no delta or time";
    EXPECT_EQ(h.lines_of(0, 2).at(0).delta, 0.1);
    // The qualified call sets the starting value without an entry in `floats`.
    step.kvl_widget::setValue(0.5f);
    h.batchevent(0, 1, ev(0.3f, t_event::kind_decrement));
    h.batchevent(0, 2, ev(1.0f, t_event::kind_decrement));
    kvl_iobase::process_events();
    ASSERT_EQ(set.events.size(), 1u);
    EXPECT_EQ(set.events[0].kind, t_event::kind_decrement);
    EXPECT_FLOAT_EQ(set.events[0].value, 0.3f);
    // The step takes 200 from clock 1000, so at 1201 it is complete: 0.5 minus the delta of 0.1 is
    // 0.4.
    kvl_test::set_frame_clock(1000 + 201);
    EXPECT_NEAR(step.getValueGenerator()->evaluate(), 0.4, 1e-6);
}

TEST_F(MappingCore, AnEventWithoutLinesMakesAnEntryAndKeepsTheLastValue)
{
    journal_handler h;
    EXPECT_FALSE(h.have_entry(3, 4));
    EXPECT_EQ(h.get_last_value(3, 4), kvl_iobase::no_value);
    h.batchevent(3, 4, ev(0.4f));
    // No line matches, but the drain still records the pair and its value, which is what the two
    // checks below read.
    kvl_iobase::process_events();
    EXPECT_TRUE(h.have_entry(3, 4));
    EXPECT_FLOAT_EQ(h.get_last_value(3, 4), 0.4f);
}

TEST_F(MappingCore, CoarseLinesMarkTheirPairAndItsFineHalf)
{
    journal_handler h;
    h.add_line(0, 1, "/kvl/dimmer", kvl_iobase::line_set_coarse);
    EXPECT_TRUE(h.is_double_precision(0, 1));
    // The fine half is the pair with the next keyB, here 0/2. It is recognised from the coarse
    // line at 0/1 without a line of its own.
    EXPECT_TRUE(h.is_double_precision_minor(0, 2));
    EXPECT_FALSE(h.is_double_precision(0, 2));
    EXPECT_FALSE(h.have_entry(0, 2)) << "asking makes no entry";
    // A rebuilt table forgets the cached answer.
    TiXmlElement empty = h.getMap();
    // Removes the child lines but keeps the element, so the reload gets a valid table without
    // lines.
    empty.Clear();
    h.reload(empty);
    EXPECT_FALSE(h.is_double_precision(0, 1));
}

TEST_F(MappingCore, ReloadKeepsTheLastOfEqualLinesAndComparesReceiversWithCase)
{
    journal_handler h;
    // The name of the outer element plays no part in loading; reload reads its "iomapline"
    // children.
    TiXmlElement t("unused_vehicle");
    for (const char* r : {"/kvl/render/opacity", "/kvl/render/opacity", "/kvl/render/Opacity"}) {
        TiXmlElement l("iomapline");
        l.SetAttribute("keyA", 0);
        l.SetAttribute("keyB", 5);
        l.SetAttribute("receiver", r);
        t.InsertEndChild(l);
    }
    // Added before the reload to show that a rebuilt table drops waiting learn requests.
    h.add_learn_window(17);
    h.reload(t);
    EXPECT_TRUE(h.learn_window_ids().empty());
    const std::vector<t_eventmap> lines = h.lines_of(0, 5);
    // Two of the three lines are equal and merge into one. "Opacity" differs in case and stays a
    // line of its own.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].receiver, "/kvl/render/opacity");
    EXPECT_EQ(lines[1].receiver, "/kvl/render/Opacity");
    wxPoint keys;
    EXPECT_TRUE(h.getReceiverKeys("/kvl/render/opacity", keys));
    // keyA comes back in x and keyB in y.
    EXPECT_EQ(keys, wxPoint(0, 5));
}

TEST_F(MappingCore, ALearnRequestTakesTheFirstEventOnly)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "learn");
    auto* text = new wxTextCtrl(frame, wxID_ANY, "");
    auto* button = new wxButton(frame, wxID_ANY, "Learning...");
    // Disabled while it waits to learn. The learned event has to enable it again.
    text->Enable(false);
    journal_handler h;
    h.add_learn_window(text->GetId());
    h.add_learn_window(button->GetId());
    // Requests are kept as window ids, so an id can outlive its window. Such an id must be passed
    // over without stopping the others.
    h.add_learn_window(987654); // a window that is gone
    h.batchevent(12, 34, ev(1));
    kvl_iobase::process_events();
    EXPECT_TRUE(text->IsEnabled());
    EXPECT_EQ(text->GetValue(), "12/34");
    EXPECT_EQ(button->GetLabel(), "Learn");
    text->SetValue("kept");
    // The request was used up by the first event, so this one must not overwrite the text.
    h.batchevent(1, 1, ev(1));
    kvl_iobase::process_events();
    EXPECT_EQ(text->GetValue(), "kept");
    frame->Destroy();
}

TEST_F(MappingCore, AThrowingReceiverLosesOnlyItsOwnLineAndIsReportedOnce)
{
    receiver& bad = make("/kvl/bad");
    receiver& good = make("/kvl/good");
    receiver& next = make("/kvl/next");
    bad.throws = true;
    journal_handler h;
    // The throwing receiver comes first on the shared pair, so the good one gets its event only if
    // the walk goes on after the exception.
    h.add_line(0, 1, "/kvl/bad");
    h.add_line(0, 1, "/kvl/good");
    h.add_line(0, 2, "/kvl/next");
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    // Two frames with the same failure: the good receivers must get both events, while the error
    // is logged once.
    for (int frame = 0; frame < 2; ++frame) {
        h.batchevent(0, 1, ev(0.5f));
        h.batchevent(0, 2, ev(0.6f));
        kvl_iobase::process_events();
        EXPECT_EQ(h.queued(0, 1), 0u) << "the failed event is consumed";
    }
    wxLog::FlushActive();
    EXPECT_EQ(good.events.size(), 2u);
    EXPECT_EQ(next.events.size(), 2u);
    size_t reports = 0;
    // Adds 1 for an error that has the fixed prefix and names both the receiver and the exception
    // text.
    for (const wxString& e : capture.errors())
        reports += e.StartsWith(kvl_iobase::apply_failed_text) && e.Contains("/kvl/bad") && e.Contains("Null pointer");
    EXPECT_EQ(reports, 1u);
}

TEST_F(MappingCore, InputThreadsNeverWaitForAReceiver)
{
    receiver& r = make("/kvl/wait");
    journal_handler h;
    h.add_line(0, 0, "/kvl/wait");
    // While the receiver takes its value it waits for the input thread to
    // queue once more; a drain holding the queue lock would hang here.
    std::mutex m;
    std::condition_variable cv;
    bool queued_again = false;
    bool timed_out = false;
    std::thread input;
    bool waited = false;
    r.hook = [&] {
        // The event queued below calls this hook again in the second drain. Without the guard, a
        // new thread would be assigned over a running or unjoined one, which ends the program.
        if (std::exchange(waited, true))
            return;
        input = std::thread([&] {
            h.batchevent(0, 0, ev(0.25f));
            // Taken after batchevent has returned, so queued_again proves that the input thread
            // got through the queue's lock.
            const std::lock_guard<std::mutex> lock(m);
            queued_again = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        // The predicate also covers a notification sent before the wait begins. The time limit
        // turns a blocked queue into a failed check: the hook returns, the drain ends and the
        // thread can be joined.
        timed_out = !cv.wait_for(lock, 5s, [&] { return queued_again; });
    };
    h.batchevent(0, 0, ev(0.75f));
    kvl_iobase::process_events();
    input.join();
    EXPECT_FALSE(timed_out);
    kvl_iobase::process_events();
    // The second event came in while its own pair was being applied, so it waits for the next
    // drain.
    EXPECT_EQ(values_of(r), (std::vector<float>{0.75f, 0.25f}));
}

TEST_F(MappingCore, AThreadFloodingDuringDrainsKeepsEveryQueueBounded)
{
    constexpr int pairs = 40;
    for (int b = 0; b < pairs; ++b)
        make(wxString::Format("/kvl/flood/%d", b));
    journal_handler h;
    for (int b = 0; b < pairs; ++b)
        h.add_line(0, b, wxString::Format("/kvl/flood/%d", b));
    h.start_flood(pairs);
    // A limit for very slow machines. When it is reached, the loop ends and the counts checked
    // below decide.
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Only frames that began with the thread under way count: on a busy
    // machine the thread may start late, then queue thousands while this one
    // waits for the processor.
    int frames_while_flooding = 0;
    while ((h.flooded.load() < 20000 || frames_while_flooding < 50) && std::chrono::steady_clock::now() < until) {
        // Read before the drain, so a frame in which the thread only just started is not counted.
        const bool flooding = h.flooded.load() > 0;
        kvl_iobase::process_events();
        frames_while_flooding += flooding;
        // Samples pairs 0, 7, 14 and so on up to 35 while the thread keeps queuing. If the check
        // fails and leaves the test, the handler's destructor still stops the thread.
        for (int b = 0; b < pairs; b += 7)
            ASSERT_LE(h.queued(0, b), size_t(h.max_queue()));
    }
    // Stopped before the last drain, so nothing can arrive after it.
    h.stop_flood();
    EXPECT_GE(h.flooded.load(), 20000);
    EXPECT_GE(frames_while_flooding, 50);
    // What came in after the last drain.
    kvl_iobase::process_events();
    // At least 20000 events spread in turn over 40 pairs are 500 or more for each, so every
    // receiver must have had some.
    for (const auto& w : widgets)
        EXPECT_FALSE(w->events.empty());
}

TEST_F(MappingCore, HandlersEndedMidFloodLeaveTheDrainOfTheOthers)
{
    make("/kvl/stay");
    journal_handler stays("stays");
    stays.add_line(0, 0, "/kvl/stay");
    for (int round = 0; round < 3; ++round) {
        // On the heap, so that the test decides when the handler ends while its thread is still
        // queuing.
        auto going = std::make_unique<journal_handler>("going");
        going->add_line(0, 0, "/kvl/stay");
        going->start_flood(4);
        while (going->flooded.load() < 1000)
            kvl_iobase::process_events();
        going.reset(); // stops its thread, then leaves the handler list
        // The ended handler must be off the list at once, or the next drain would walk into freed
        // memory.
        EXPECT_EQ(kvl_iobase::handlers(), std::vector<kvl_iobase*>{&stays});
        stays.batchevent(0, 0, ev(1));
        kvl_iobase::process_events();
    }
    // One event per round. The other handler used the same receiver but wrote to its own journal,
    // so its events do not count here.
    EXPECT_EQ(stays.journal.size(), 3u);
}

TEST_F(MappingCore, SimulatedTextsQueueOnTheNamedHandlerOrAreReported)
{
    receiver& r = make("/kvl/sim");
    journal_handler h("keyboard");
    h.add_line(1, 2, "/kvl/sim");
    // One command text with the values and kinds that reach the receiver and the errors that are
    // logged. Kinds are 1 for set, 2 for increment and 3 for decrement.
    struct row {
        const char* commands;
        std::vector<float> values;
        std::vector<int32_t> kinds;
        std::vector<wxString> errors;
    };
    // Commas separate commands, and spaces, tabs or line breaks separate words. Upper and lower
    // case are alike, a missing value is 0, an unknown kind means set, and further words are
    // ignored. 1e39 is refused because it does not fit a float. An empty command between commas is
    // reported while its neighbours still run, but a wholly empty text is no error.
    const row rows[] = {
        {"keyboard 1/2 1,keyboard 1/2 0", {1, 0}, {1, 1}, {}},
        {"KEYBOARD 1/2", {0}, {1}, {}},
        {"  keyboard\t1/2\n0.5 decrement ", {0.5f}, {3}, {}},
        {"keyboard 1/2 0.5 INCREMENT extra", {0.5f}, {2}, {}},
        {"keyboard 1/2 1 sideways", {1}, {1}, {}},
        {"keyboard", {}, {}, {"simulate event: not enough arguments"}},
        {"keyboard 1/2 high", {}, {}, {"simulate event: cannot read value"}},
        {"keyboard 1/2 nan", {}, {}, {"simulate event: cannot read value"}},
        {"keyboard 1/2 inf", {}, {}, {"simulate event: cannot read value"}},
        {"keyboard 1/2 1e39", {}, {}, {"simulate event: cannot read value"}},
        {"video 1/2 1", {}, {}, {"simulate event: cannot read receiver video"}},
        {"keyboards 1/2 1", {}, {}, {"simulate event: cannot read receiver keyboards"}},
        {"keyboard xyz 1", {}, {}, {"simulate event: cannot read event, copy/paste from I/O panel"}},
        {"keyboard 1/2 1,,keyboard 1/2 0", {1, 0}, {1, 1}, {"simulate event: not enough arguments"}},
        {"", {}, {}, {}},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.commands);
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        // The receiver is shared by all rows, so each row starts with an empty record.
        r.events.clear();
        kvl_iobase::simulate_event(rw.commands);
        wxLog::FlushActive();
        EXPECT_EQ(capture.errors(), rw.errors);
        // One event per pair is applied in a frame and a row queues at most two, so three frames
        // empty the queue.
        for (int frame = 0; frame < 3; ++frame)
            kvl_iobase::process_events();
        std::vector<int32_t> kinds;
        for (const t_event& e : r.events) {
            kinds.push_back(e.kind);
            EXPECT_EQ(e.raw, e.value);
            EXPECT_EQ(e.source, t_event::source_keyboard);
        }
        EXPECT_EQ(values_of(r), rw.values);
        EXPECT_EQ(kinds, rw.kinds);
    }
}

TEST_F(MappingCore, SimulatedValuesReadTheSameUnderADecimalComma)
{
    // Under such a locale the C number functions stop at the point and would read "0.25" as 0.
    kvl_test::comma_numeric_locale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no comma locale here";
    receiver& r = make("/kvl/comma");
    journal_handler h("keyboard");
    h.add_line(1, 2, "/kvl/comma");
    kvl_iobase::simulate_event("keyboard 1/2 0.25");
    kvl_iobase::process_events();
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_FLOAT_EQ(r.events[0].value, 0.25f);
    EXPECT_FLOAT_EQ(r.events[0].raw, 0.25f);
    EXPECT_EQ(r.events[0].source, t_event::source_keyboard);
}

TEST(MappingScripts, ScriptsSurviveTheAttributeWhateverTheLocale)
{
    const wxString script = wxString::FromUTF8("kvl.print(\"Grüße, 東京 — ok\");\nfunction on_trigger(v) {}");
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Copied into a string because the next setlocale call may overwrite the text behind the
        // returned pointer.
        const std::string old = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, locale);
        const wxString entry = kvl_iobase::script2xmlentry(script);
        const wxString back = kvl_iobase::xmlentry2script(entry.utf8_str());
        std::setlocale(LC_ALL, old.c_str());
        EXPECT_FALSE(entry.empty());
        EXPECT_EQ(back, script);
    }
    EXPECT_EQ(kvl_iobase::script2xmlentry(""), "");
    EXPECT_EQ(kvl_iobase::xmlentry2script(""), "");
    EXPECT_EQ(kvl_iobase::xmlentry2script(nullptr), "");
}

TEST(MappingScripts, CorruptFillingAndOversizedScriptsDecodeSafely)
{
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    // Contains characters outside the base64 alphabet, so decoding fails at the first stage. The
    // next text passes that stage and fails when unpacked.
    EXPECT_EQ(kvl_iobase::xmlentry2script("not base64 !"), "");
    EXPECT_EQ(kvl_iobase::xmlentry2script("/////w=="), "") << "not LZF";
    // Far more than four times the packed size: the buffer grows, and the
    // text ends at the returned length, not at a zero byte.
    // Lengths that fill the decoding buffer exactly (it starts at 64 bytes).
    for (const size_t n : {size_t(64), size_t(128), size_t(256)}) {
        // Output that exactly fills the buffer is still complete: it must be neither refused nor
        // cut for a closing zero.
        const wxString exact(wxUniChar('c'), n);
        EXPECT_EQ(kvl_iobase::xmlentry2script(kvl_iobase::script2xmlentry(exact).utf8_str()), exact) << n;
    }
    // A single repeated letter packs very small, so the decoding buffer has to grow many times.
    const wxString long_script(wxUniChar('a'), 100000);
    EXPECT_EQ(kvl_iobase::xmlentry2script(kvl_iobase::script2xmlentry(long_script).utf8_str()), long_script);
    wxLog::FlushActive();
    // Up to here nothing may have been logged: text that cannot be decoded gives an empty script
    // without an error.
    EXPECT_TRUE(capture.errors().empty());
    // One byte per letter, so this is a single byte over the limit. An oversized script also comes
    // back empty, but with one error.
    const wxString huge(wxUniChar('b'), kvl_iobase::max_script_bytes + 1);
    EXPECT_EQ(kvl_iobase::xmlentry2script(kvl_iobase::script2xmlentry(huge).utf8_str()), "");
    wxLog::FlushActive();
    EXPECT_EQ(capture.errors(), std::vector<wxString>{kvl_iobase::script_too_large_text});
}

TEST_F(MappingCore, LoadedLinesCarryTheirDecodedScript)
{
    journal_handler h;
    TiXmlElement t("config0");
    TiXmlElement l("iomapline");
    l.SetAttribute("keyA", 1);
    l.SetAttribute("keyB", 1);
    l.SetAttribute("script", kvl_iobase::script2xmlentry(wxString::FromUTF8("// ünï")).utf8_str());
    t.InsertEndChild(l);
    // A present but empty script attribute must load as a line with an empty script.
    TiXmlElement empty("iomapline");
    empty.SetAttribute("keyA", 1);
    empty.SetAttribute("keyB", 2);
    empty.SetAttribute("script", "");
    t.InsertEndChild(empty);
    h.reload(t);
    EXPECT_EQ(h.lines_of(1, 1).at(0).script, wxString::FromUTF8("// ünï"));
    EXPECT_EQ(h.lines_of(1, 2).at(0).script, "");
}

TEST_F(MappingCore, ResyncQueuesTheLastEventOnceForEverySetLine)
{
    receiver& r = make("/kvl/resync");
    journal_handler h;
    h.add_line(0, 1, "/kvl/resync", kvl_iobase::line_set);
    // Nothing has this address, yet the line still counts: resync goes by the lines and not by
    // whether a receiver exists.
    h.add_line(0, 1, "/kvl/other", kvl_iobase::line_set_coarse);
    h.add_line(0, 1, "/kvl/step", 6, 0.1, 10);
    h.add_line(0, 2, "/kvl/resync", kvl_iobase::line_set);
    h.batchevent(0, 1, ev(0.6f));
    kvl_iobase::process_events();
    r.events.clear();
    h.resync_to_lastval();
    // One for the set line and one for the coarse line. The step line queues nothing, since
    // repeating its event would move the value again.
    EXPECT_EQ(h.queued(0, 1), 2u);
    EXPECT_EQ(h.queued(0, 2), 1u) << "a pair that never received an event sends its zeroed last event";
    for (int frame = 0; frame < 3; ++frame)
        kvl_iobase::process_events();
    // The first frame applies 0.6 from 0/1 and then 0.0 from 0/2; the second frame applies the
    // other 0.6 from 0/1.
    EXPECT_EQ(values_of(r), (std::vector<float>{0.6f, 0.0f, 0.6f}));
}

TEST_F(MappingCore, LastValuesForExpressionsAndSendsWithoutHandlers)
{
    EXPECT_EQ(kvl_iobase::Midi(1, 7), 0) << "no MIDI handler";
    EXPECT_FALSE(kvl_iobase::send2Midi(1, 7, 0, 0.5));
    EXPECT_FALSE(kvl_iobase::send2DMX(1, 0.5));
    kvl_iomidi midi;
    // The static functions find the handler through this slot, which is why the calls above found
    // none.
    services.set(kvl_widget::io_mid, &midi);
    EXPECT_EQ(kvl_iobase::Midi(1, 7), 0);
    midi.batchevent(1, 7, ev(0.4f));
    kvl_iobase::process_events();
    EXPECT_NEAR(kvl_iobase::Midi(1, 7), 0.4, 1e-6);
    EXPECT_NEAR(kvl_iobase::Midi(1.9, 7.2), 0.4, 1e-6) << "keys truncated";
    // Expressions can pass any number as a key. NaN and 1e300 have no int value, so they must be
    // turned away before the conversion, whose result would be undefined.
    EXPECT_EQ(kvl_iobase::Midi(std::nan(""), 7), 0);
    EXPECT_EQ(kvl_iobase::Midi(1e300, 7), 0);
    midi.batchevent(1, 8, ev(-33.0f));
    kvl_iobase::process_events();
    EXPECT_EQ(kvl_iobase::Midi(1, 8), 0) << "the unset marker reads as 0";
    EXPECT_TRUE(kvl_iobase::send2Midi(1, 7, 0, 0.5));
    EXPECT_EQ(kvl_iobase::Wii(1, 1), 0);
}

TEST_F(MappingCore, FacetsOfMappedPairsAndOfTheFineHalfAreMarked)
{
    journal_handler h;
    h.add_line(0, 1, "/kvl/dimmer", kvl_iobase::line_set_coarse);
    h.add_line(0, 5, "/kvl/x", kvl_iobase::line_set);
    EXPECT_TRUE(h.should_mark_event(nullptr, 0, 1));
    // There is no line at 0/2. It is marked as the fine half of the coarse line at 0/1.
    EXPECT_TRUE(h.should_mark_event(nullptr, 0, 2));
    EXPECT_TRUE(h.should_mark_event(nullptr, 0, 5));
    EXPECT_FALSE(h.should_mark_event(nullptr, 0, 6));
    // Asked once before and once after, so an answer remembered from the old table would show.
    h.erase_events(0, 5);
    EXPECT_FALSE(h.should_mark_event(nullptr, 0, 5)) << "a rebuilt table asks again";
}

TEST_F(MappingCore, EraseEventsRemovesEveryLineOfThePairOnly)
{
    journal_handler h;
    h.add_line(0, 5, "/kvl/a");
    h.add_line(0, 5, "/kvl/b");
    h.add_line(0, 6, "/kvl/a");
    h.erase_events(0, 5);
    EXPECT_TRUE(h.lines_of(0, 5).empty());
    ASSERT_EQ(h.lines_of(0, 6).size(), 1u);
    size_t n = 0;
    // Kept in a local because the loop walks pointers into it. A temporary copy would be gone
    // before the first step.
    const TiXmlElement map = h.getMap();
    for (const TiXmlElement* l = map.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline"))
        ++n;
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(h.get_maps().IsEmpty()) << "no face folder for this handler";
    EXPECT_EQ(h.get_mapname_default(), "journalmap");
}

TEST_F(MappingCore, PreviewTexturesOfReceiversComeThroughTheInstalledSlots)
{
    make("/kvl/preload/1/opacity");
    make("/kvl/set/patch");
    journal_handler h;
    h.add_line(0, 1, "/kvl/preload/1/opacity");
    h.add_line(0, 1, "/kvl/set/patch", 3, 4.7, 0);
    h.add_line(0, 1, "/kvl/gone");
    // These slots are shared by all handlers, so they are saved here and put back before the
    // checks: a failed ASSERT leaves the test at once.
    const kvl_io_services old = kvl_iobase::services;
    kvl_iobase::services.clip_preview_texture = [](kvl_widget&) { return 42u; };
    // The index comes from the line's delta, cut to a whole number: 4.7 gives 4 and so texture
    // 104.
    kvl_iobase::services.set_patch_preview_texture = [](kvl_widget&, int index) { return uint32_t(100 + index); };
    const std::vector<t_texturehandle> got = h.getTexCarriers(nullptr, 0, 1);
    kvl_iobase::services = old;
    // Three lines but two textures, since no receiver exists at "/kvl/gone".
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].texture, 42u);
    EXPECT_EQ(got[1].texture, 104u);
    EXPECT_TRUE(h.getTexCarriers(nullptr, 9, 9).empty());
}

TEST_F(MappingCore, AReceiverThatReloadsTheTableEndsTheWalkOverTheOldLines)
{
    receiver& first = make("/kvl/reloads");
    receiver& second = make("/kvl/second");
    journal_handler h;
    h.add_line(0, 1, "/kvl/reloads");
    h.add_line(0, 1, "/kvl/second");
    // Reloads the very same table. Even so the walk has to stop, because the line objects it was
    // reading have been replaced.
    first.hook = [&] {
        TiXmlElement t = h.getMap();
        h.reload(t);
    };
    h.batchevent(0, 1, ev(0.5f));
    kvl_iobase::process_events();
    first.hook = nullptr;
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty()) << "the lines it walked are gone";
    // A new event walks the new table, in which the second line is reached as usual.
    h.batchevent(0, 1, ev(0.7f));
    kvl_iobase::process_events();
    EXPECT_EQ(values_of(second), std::vector<float>{0.7f});
}

TEST_F(MappingCore, LineAttributesFallBackToTheirDefaults)
{
    journal_handler h;
    TiXmlElement t("config0");
    // Has no attributes at all, so its keys become -33 and its type 1.
    TiXmlElement bare("iomapline");
    t.InsertEndChild(bare);
    TiXmlElement odd("iomapline");
    odd.SetAttribute("keyA", 4);
    // An unreadable key falls back to -33 like a missing one, whereas the unreadable delta below
    // becomes 0.
    odd.SetAttribute("keyB", "x");
    odd.SetAttribute("type", 3);
    odd.SetAttribute("delta", "nan");
    odd.SetAttribute("time", "250");
    odd.SetAttribute("receiver", wxString::FromUTF8("/kvl/ünï").utf8_str());
    t.InsertEndChild(odd);
    TiXmlElement other("notaline");
    other.SetAttribute("keyA", 9);
    t.InsertEndChild(other);
    h.reload(t);
    const std::vector<t_eventmap> none = h.lines_of(-33, -33);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].type, 1);
    EXPECT_EQ(none[0].receiver, "") << "a missing receiver is the empty address";
    EXPECT_TRUE(none[0].script.empty());
    const std::vector<t_eventmap> four = h.lines_of(4, -33);
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(four[0].type, 3);
    EXPECT_EQ(four[0].delta, 0) << "an unreadable number is 0";
    EXPECT_EQ(four[0].time, 250);
    EXPECT_EQ(four[0].receiver, wxString::FromUTF8("/kvl/ünï"));
    EXPECT_FALSE(h.getMap().FirstChildElement("notaline")) << "other children are dropped";
}
