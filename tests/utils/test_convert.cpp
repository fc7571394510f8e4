/*
 * Table-driven tests for the conversions between text and durations, frame indexes, versions,
 * UTF-8 bytes and floats. ConvertTest gives each test a temporary home, a reference to the shared
 * configuration and a log capture; the conversions read the frame rate from that configuration.
 * ConvertFloatField adds a real text control and feeds it keys and text through small helpers. The
 * two tests at the end repeat part of the checks under a numeric locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include "support/kvl_test_locale.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_singleton.h"

namespace {

// The optionals put off the work until SetUp, when m_home already exists, so the configuration is
// requested with the temporary home in place. TearDown releases them in reverse order, while
// m_home and m_target are still alive.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_conf.emplace();
        m_active.emplace(m_target);
    }
    void TearDown() override
    {
        m_active.reset();
        m_conf.reset();
    }
    kvl_config* conf() { return m_conf->get(); }

    kvl_test::temp_home m_home;
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
    kvl_test::log_capture m_target;
    std::optional<kvl_test::log_capture::scope> m_active;
};

// No rate is set here, and 500 ms reads as 15 frames, so these rows rely on a default of 30 frames
// per second. In the unit form a negative value is written only below one second: -999 gives
// "-999ms", but -1000 gives empty text.
TEST_F(ConvertTest, DurationToText)
{
    struct row {
        int64_t ms;
        // A plain int, so that the table can also hold 3 and -1, which must give empty text.
        int format;
        const char* text;
    };
    const row rows[] = {
        {0, 0, "0"},
        {-250, 0, "-250"},
        {10000000000000, 0, "10000000000000"},
        {0, 1, "0ms"},
        {1000, 1, "1s"},
        {1500, 1, "1s 500ms"},
        {60000, 1, "1m"},
        {61000, 1, "1m 1s"},
        {3600000, 1, "1h"},
        {3723004, 1, "1h 2m 3s 4ms"},
        {-1, 1, "-1ms"},
        {-999, 1, "-999ms"},
        {-1000, 1, ""},
        {-3723004, 1, ""},
        {10800000000, 1, "3000h"},   // beyond 32 bits
        {2520000001, 1, "700h 1ms"}, // the 597 h limit of 32-bit arithmetic
        {5, 2, "00:00:00:00"},
        {1500, 2, "00:00:01:15"},
        {3723004, 2, "01:02:03:00"},
        {3600000000, 2, "1000:00:00:00"}, // hours are not wrapped
        {1000, 3, ""},
        {1000, -1, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ms << " format " << r.format);
        EXPECT_EQ(convert_long_to_string(r.ms, static_cast<kvl_timeformat>(r.format)), r.text);
    }
}

// At 25 frames per second a frame lasts 40 ms: the 520 ms left over from 1520 make 13 frames, and
// 1000 + 13 * 40 leads back to 1520.
TEST_F(ConvertTest, SmpteFramesFollowTheConfiguredRate)
{
    conf()->setLong("/performance/", "framerate", 25);
    EXPECT_EQ(convert_long_to_string(1520, KVL_TIMEFORMAT_SMPTE), "00:00:01:13");
    EXPECT_EQ(convert_string_to_long("00:00:01:13"), 1520);
    // A rate of 0 must not divide by zero.
    conf()->setLong("/performance/", "framerate", 0);
    // Without a rate the frame field stays 00, so the 500 ms are lost and the text reads back as
    // 1000.
    EXPECT_EQ(convert_long_to_string(1500, KVL_TIMEFORMAT_SMPTE), "00:00:01:00");
    EXPECT_EQ(convert_string_to_long("00:00:01:00"), 1000);
}

TEST_F(ConvertTest, TextToDuration)
{
    struct row {
        const char* text;
        int64_t ms;
    };
    // A number without a known unit counts as milliseconds, and unknown words are skipped: "5
    // apples 2 s" is 5 + 2000. In the colon form each field counts up to its first non-digit, so
    // "12abc" is 12 and "x" is 0.
    const row rows[] = {
        {"00:01:00:15", 60499}, // single-precision frame duration, truncated
        {"00:00:01:15", 1499},
        {"01:02:03:00", 3723000},
        {"12abc:5:x:0", 12 * 3600000 + 5 * 60000},
        {"1000:00:00:00", 3600000000}, // beyond 32 bits
        {"700:00:00:00", 2520000000},
        {"2m", 120000},
        {"1.5s", 1500},
        {"250", 250},
        {"1h 2m 3s 4ms", 3723004},
        {"1 h 30 m", 5400000},
        {"1h\t30m\r\n", 5400000},
        {"  2   s  ", 2000},
        {"3000h", 10800000000},
        {"1.5 h", 5400000},
        {"word", 0},
        {"", 0},
        {"5 apples 2 s", 2005},
        {"nan", 0},
        {"inf s", 0},
        {"1e300h", INT64_MAX}, // saturates instead of overflowing
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(convert_string_to_long(r.text), r.ms);
    }
}

TEST_F(ConvertTest, StandardTimeReadsBack)
{
    // No negative values here: from -1000 down the text is empty and would read back as 0. The
    // last value lies beyond 32 bits.
    const int64_t values[] = {0, 1, 999, 1000, 1500, 59999, 60000, 3599999, 3723004, 86400000, 10800000123};
    for (int64_t v : values) {
        const wxString text = convert_long_to_string(v, KVL_TIMEFORMAT_STANDARD);
        EXPECT_EQ(convert_string_to_long(text), v) << text;
    }
}

TEST_F(ConvertTest, ClockTextToTimeSpan)
{
    struct row {
        const char* text;
        int64_t ms;
    };
    // Fields are read from the left, starting with hours: "5" is five hours and "0:7" seven
    // minutes. A fourth field is ignored, and one that is not a number counts as 0, so "x:7:1" is
    // 7 * 60000 + 1000.
    const row rows[] = {
        {"01:02:03", 3723000}, {"5", 18000000}, {"0:7", 420000},           {"1:2:3:4", 3723000},
        {"x:7:1", 421000},     {"", 0},         {"800:00:00", 2880000000}, {"-1:00:00", -3600000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(timespan_from_hhmmss_string(r.text).GetMilliseconds().GetValue(), r.ms);
    }
}

TEST_F(ConvertTest, FrameIndexToTimeCode)
{
    struct row {
        int64_t n;
        float d;
        const char* text;
    };
    // The frame duration is in milliseconds: 1234 * 40 = 49360, which is 49 s and 360 / 40 = 9
    // frames. A duration of 0 gives empty text, and hours run on past 24.
    const row rows[] = {
        {1234, 40.0f, "00:00:49:09"},    {25, 40.0f, "00:00:01:00"},
        {0, 40.0f, "00:00:00:00"},       {5, 0.0f, ""},
        {2250000, 40.0f, "25:00:00:00"}, {7, 2000.0f, "00:00:14:00"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(frametimestring_from_frameindex(r.n, r.d), r.text);
    }
}

TEST_F(ConvertTest, TimeCodeToFrameIndex)
{
    struct row {
        const char* text;
        float d;
        int64_t n;
    };
    // Fields are read from the right, starting with frames, so "7" is 7 frames and "1:00" one
    // second, 1000 / 40 = 25 frames. A fifth field counts days; a sixth, or any character that is
    // neither digit nor colon, gives -1. Empty text is index 0, not an error.
    const row rows[] = {
        {"00:00:49:09", 40.0f, 1234},
        {"1:00", 40.0f, 25},
        {"", 40.0f, 0},
        {"7", 40.0f, 7},
        {"1:00:00:00:00", 40.0f, 86400 * 25},
        {"1:2:3:4:5:6", 40.0f, -1},
        {"1.5", 40.0f, -1},
        {"1 2", 40.0f, -1},
        {"12:a", 40.0f, -1},
        {"12", 0.0f, 12},
        {"1:00", 0.0f, -1}, // no frame rate for the seconds
        {"99999999999999999999999", 40.0f, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(frameindex_from_frametimestring(r.text, r.d), r.n);
    }
    for (int64_t n : {0, 9, 1234, 89999, 2250000}) {
        EXPECT_EQ(frameindex_from_frametimestring(frametimestring_from_frameindex(n, 40.0f), 40.0f), n);
    }
}

// The result is 1 when the second version is the newer one and -1 when the first is. Text without
// exactly three fields gives 0 as well, so only the logged error tells it from equal versions.
TEST_F(ConvertTest, CompareVersions)
{
    struct row {
        const char* a;
        const char* b;
        int result;
        bool reported;
    };
    const row rows[] = {
        {"6.0.10", "6.1.0", 1, false},  {"6.1.0", "6.0.10", -1, false},
        {"6.0.10", "6.0.10", 0, false}, {"6.0.9", "6.0.10", 1, false}, // numbers, not text
        {"6.x.1", "6.y.2", 1, false},   {"1.99999999999999999999.0", "1.100000000000000000000.0", 1, false},
        {"6.0", "6.0.1", 0, true},      {"6.0.1", "6.0.1.2", 0, true},
        {"", "6.0.1", 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.a << " vs " << r.b);
        // The capture lives for the whole test, so errors of earlier rows must go before the count
        // below can be exact.
        m_target.clear();
        EXPECT_EQ(compare_versions(r.a, r.b), r.result);
        if (r.reported) {
            ASSERT_EQ(m_target.errors().size(), 1u);
            EXPECT_EQ(m_target.errors()[0], "Ill formatted tokens");
        } else {
            EXPECT_TRUE(m_target.errors().empty());
        }
    }
}

TEST(ConvertUtf8, InvalidBytesAreKept)
{
    EXPECT_EQ(kvl_from_utf8("M\xc3\xbcller"), wxString::FromUTF8("M\xc3\xbcller"));
    EXPECT_EQ(kvl_from_utf8(""), "");
    EXPECT_EQ(kvl_from_utf8(nullptr), "");
    // The literal is split because a hex escape takes in every hex digit that follows: "\xffb"
    // would be read as one escape.
    const wxString mixed = kvl_from_utf8("a\xff"
                                         "b\xc3\xbc"
                                         "c\xe2\x82");
    // The lone 0xFF and the cut-off pair 0xE2 0x82 become one replacement character each, so the
    // six are a, U+FFFD, b, U+00FC, c, U+FFFD.
    ASSERT_EQ(mixed.length(), 6u);
    EXPECT_EQ(mixed[0], 'a');
    EXPECT_EQ(mixed[1], wxUniChar(0xFFFD));
    EXPECT_EQ(mixed[3], wxUniChar(0xFC));
    EXPECT_EQ(mixed[5], wxUniChar(0xFFFD));
    // Overlong forms and surrogates are not characters.
    EXPECT_EQ(kvl_from_utf8("\xc0\xaf"), wxString(L"\uFFFD\uFFFD"));
    EXPECT_EQ(kvl_from_utf8("\xed\xa0\x80").length(), 3u);
}

TEST(ConvertMuparser, EvaluatesArithmetic)
{
    struct row {
        const char* expr;
        bool ok;
        double value;
    };
    const row rows[] = {
        {"2*3+1", true, 7},    {"(1+2)^2", true, 9}, {"sin(0)+_pi", true, 3.14159265358979},
        {"sqrt(16)", true, 4}, {"1.5*2", true, 3},   {"2*(", false, 0},
        {"abc", false, 0},     {"", false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expr);
        // A failed evaluation must leave the output alone, which the -1 makes visible.
        double v = -1;
        EXPECT_EQ(kvl_muparser_eval(r.expr, v), r.ok);
        if (r.ok)
            EXPECT_NEAR(v, r.value, 1e-9);
        else
            EXPECT_EQ(v, -1);
    }
}

// The float text fields of the transformation dialogs, on a real text control.
class ConvertFloatField : public ConvertTest {
protected:
    void SetUp() override
    {
        ConvertTest::SetUp();
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        m_frame = new wxFrame(nullptr, wxID_ANY, "float field");
        m_ctrl = new wxTextCtrl(m_frame, wxID_ANY);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a skipped SetUp too, and m_frame is then still null.
        if (m_frame)
            m_frame->Destroy();
        // Destroy() only marks a top-level window for later deletion; handling events here lets
        // that happen before the configuration is released.
        kvl_test::pump_events();
        ConvertTest::TearDown();
    }
    void set(const char* text, long caret)
    {
        // ChangeValue sends no wxEVT_TEXT, unlike SetValue. The caret is placed afterwards because
        // new text moves it.
        m_ctrl->ChangeValue(text);
        m_ctrl->SetInsertionPoint(caret);
    }
    bool key(int code)
    {
        wxKeyEvent ev(wxEVT_KEY_DOWN);
        ev.m_keyCode = code;
        // The handler is called directly with a hand-made event, so neither keyboard focus nor the
        // event loop matters.
        return textctrl_with_float_handle_char(m_ctrl, ev);
    }

    wxFrame* m_frame = nullptr;
    wxTextCtrl* m_ctrl = nullptr;
};

TEST_F(ConvertFloatField, ArrowKeysStepTheDigitAtTheCaret)
{
    struct row {
        const char* text;
        long caret;
        int key;
        bool handled;
        const char* after;
        long caret_after;
    };
    // The step is ten to the power of the point's position minus the caret's: in "12.000000" caret
    // 1 gives 10, in "1.500000" caret 3 gives 0.01. When a minus sign appears or goes, the caret
    // moves along with its digit. Text without a decimal point or with trailing characters is
    // refused and left as it is.
    const row rows[] = {
        {"1.500000", 1, WXK_UP, true, "2.500000", 1},
        {"1.500000", 3, WXK_UP, true, "1.510000", 3},
        {"1.500000", 2, WXK_DOWN, true, "1.400000", 2},
        {"12.000000", 1, WXK_UP, true, "22.000000", 1},
        {"1.500000", 0, WXK_UP, true, "2.500000", 1}, // the caret counts as at least 1
        {"0.500000", 1, WXK_DOWN, true, "-0.500000", 2},
        {"-0.500000", 2, WXK_UP, true, "0.500000", 1},
        {"1.500000", 1, WXK_RETURN, true, "1.500000", 1},
        {"1.500000", 1, 'A', false, "1.500000", 1},
        {"15", 1, WXK_UP, false, "15", 1},
        {"abc", 1, WXK_UP, false, "abc", 1},
        {"1.5x", 1, WXK_UP, false, "1.5x", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.text << " caret " << r.caret << " key " << r.key);
        set(r.text, r.caret);
        EXPECT_EQ(key(r.key), r.handled);
        EXPECT_EQ(m_ctrl->GetValue(), r.after);
        EXPECT_EQ(m_ctrl->GetInsertionPoint(), r.caret_after);
    }
}

TEST_F(ConvertFloatField, EnterEvaluatesArithmetic)
{
    struct row {
        const char* text;
        bool evaluated;
        const char* after;
    };
    // Results are written with up to six significant digits, hence "3.14159" and "1e+07". A failed
    // or infinite result leaves the text alone.
    const row rows[] = {
        {"2*3+1", true, "7"},
        {"_pi", true, "3.14159"},
        {"1e7*1", true, "1e+07"},
        {"0.5/4", true, "0.125"},
        {"2*(", false, "2*("},
        {"1/0", false, "1/0"},
        {"nonsense", false, "nonsense"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        set(r.text, 1);
        EXPECT_EQ(textctrl_with_float_handle_enter(m_ctrl), r.evaluated);
        EXPECT_EQ(m_ctrl->GetValue(), r.after);
        EXPECT_EQ(m_ctrl->GetInsertionPoint(), 1);
    }
}

TEST_F(ConvertFloatField, TextAndFloatBothWays)
{
    struct row {
        const char* text;
        float expected;
    };
    const row rows[] = {{"2.5", 2.5f}, {"-0.125", -0.125f}, {"1e3", 1000.0f}, {"abc", 7.0f}, {"2.5x", 7.0f},
                        {"nan", 7.0f}, {"1e400", 7.0f},     {"1e39", 7.0f},   {"", 7.0f}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // The 7 must survive each rejected text. "1e39" is a valid double but too large for a
        // float, so it is rejected like "abc".
        float v = 7.0f;
        m_ctrl->ChangeValue(r.text);
        textctrl_to_float(v, m_ctrl);
        EXPECT_EQ(v, r.expected);
    }

    // set() raises no text event, so the counter sees only the change made by float_to_textctrl.
    int changes = 0;
    m_ctrl->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++changes; });
    set("0", 1);
    float_to_textctrl(1.5f, m_ctrl);
    EXPECT_EQ(m_ctrl->GetValue(), "1.500000");
    EXPECT_EQ(m_ctrl->GetInsertionPoint(), 1);
    EXPECT_EQ(changes, 1); // the dialog listens for the change
}

TEST_F(ConvertTest, DurationsKeepTheDecimalPointInACommaLocale)
{
    kvl_test::comma_numeric_locale comma;
    if (!comma.ok())
        KVL_SKIP_OR_FAIL("cannot build a locale with a decimal comma");
    // Makes sure the comma is really in force; otherwise the checks below would pass without
    // proving anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(convert_string_to_long("1.5s"), 1500);
    EXPECT_EQ(convert_string_to_long("1.5 h"), 5400000);
    // The comma is no decimal sign here even though the locale says so.
    EXPECT_EQ(convert_string_to_long("1,5s"), 0);
    double v = 0;
    EXPECT_TRUE(kvl_muparser_eval("1.5*3", v));
    EXPECT_EQ(v, 4.5);
}

TEST_F(ConvertFloatField, FieldsKeepTheDecimalPointInACommaLocale)
{
    kvl_test::comma_numeric_locale comma;
    if (!comma.ok())
        KVL_SKIP_OR_FAIL("cannot build a locale with a decimal comma");
    float v = 0;
    m_ctrl->ChangeValue("2.25");
    textctrl_to_float(v, m_ctrl);
    EXPECT_EQ(v, 2.25f);
    float_to_textctrl(0.5f, m_ctrl);
    EXPECT_EQ(m_ctrl->GetValue(), "0.500000");

    set("1.500000", 3);
    // A step both parses and formats the text, so a locale-dependent call on either side would
    // show up here.
    EXPECT_TRUE(key(WXK_UP));
    EXPECT_EQ(m_ctrl->GetValue(), "1.510000");

    set("1.5*3", 0);
    EXPECT_TRUE(textctrl_with_float_handle_enter(m_ctrl));
    EXPECT_EQ(m_ctrl->GetValue(), "4.5");
}

} // namespace
