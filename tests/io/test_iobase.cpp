// Simulated input events reach the input handler named by each command, as if
// received; commands that cannot be read are reported and skipped.
#include "io/kvl_iobase.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A handler that reads event texts of the form "key1/key2" and journals what
// it is given.
class fake_handler : public kvl_iobase {
public:
    fake_handler(const wxString& name, std::vector<std::string>& journal)
        : kvl_iobase(name), m_journal(journal)
    {
    }
    bool read_simulated_event(const wxString& text, wxString& key1, wxString& key2) override
    {
        if (!text.Contains("/"))
            return false;
        key1 = text.BeforeFirst('/');
        key2 = text.AfterFirst('/');
        return true;
    }
    void queue_simulated_event(const wxString& key1, const wxString& key2, double value,
                               t_simulated_mode mode) override
    {
        static const char* const modes[] = {"set", "increment", "decrement"};
        m_journal.push_back(std::string((getName() + " " + key1 + " " + key2).utf8_str()) + " " +
                            std::to_string(value).substr(0, 4) + " " + modes[mode]);
    }
    void on_frame_end() override { m_journal.push_back(std::string(getName().utf8_str()) + " frame end"); }

private:
    std::vector<std::string>& m_journal;
};

} // namespace

TEST(InputBase, SimulatedEventsGoToTheNamedHandlerOrAreReported)
{
    kvl_test::temp_home home;
    std::vector<std::string> journal;
    fake_handler midi("MIDI", journal);
    fake_handler dmx("dmx", journal);

    struct row {
        const char* commands;
        std::vector<std::string> queued;
        std::vector<wxString> errors;
    };
    const row rows[] = {
        {"midi note/60", {"MIDI note 60 0.00 set"}, {}},
        {"  DMX ch/1 0.5 increment ,midi cc/7 1 DECREMENT",
         {"dmx ch 1 0.50 increment", "MIDI cc 7 1.00 decrement"},
         {}},
        {"midi note/60 3 sideways", {"MIDI note 60 3.00 set"}, {}},
        {"midi\tnote/61\n2", {"MIDI note 61 2.00 set"}, {}},
        {"", {}, {}},
        {"   ", {}, {}},
        {"midi", {}, {"simulate event: not enough arguments"}},
        {"midi note/60 loud", {}, {"simulate event: cannot read value"}},
        {"midi note/60 nan", {}, {"simulate event: cannot read value"}},
        {"tuio cursor/1", {}, {"simulate event: cannot read receiver tuio"}},
        {"midi note60", {}, {"simulate event: cannot read event, copy/paste from I/O panel"}},
        // One failing piece does not stop the others.
        {"midi, dmx ch/2 1", {"dmx ch 2 1.00 set"}, {"simulate event: not enough arguments"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.commands);
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        journal.clear();
        kvl_iobase::simulate_event(r.commands);
        wxLog::FlushActive();
        EXPECT_EQ(journal, r.queued);
        EXPECT_EQ(capture.errors(), r.errors);
    }
}

TEST(InputBase, EveryLiveHandlerAppliesItsEventsAtTheEndOfTheFrame)
{
    std::vector<std::string> journal;
    {
        fake_handler midi("midi", journal);
        {
            fake_handler dmx("dmx", journal);
            kvl_iobase::process_events();
        }
        kvl_iobase::process_events();
    }
    kvl_iobase::process_events();
    EXPECT_EQ(journal, (std::vector<std::string>{"midi frame end", "dmx frame end", "midi frame end"}));
    EXPECT_TRUE(kvl_iobase::handlers().empty());
}
