// The script engine: the names scripts see, their contexts, the compile
// step, the entry points the mapping core runs, the text forms, the console
// and status line, native failures, the heap's renewal and start, and the
// bounds every call runs under.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "io/js_test_fixture.h"
#include "io/kvl_jsengine.h"
#include "utils/kvl_log.h"

namespace {

using kvl_test::script_test;

using ScriptEngine = script_test;

TEST_F(ScriptEngine, ScriptsSeeTheKvlObjectAndOutputFunctionsAndNothingElseOfTheEngine)
{
    // Each expression runs as a top-level script of its own, and its printed result is compared.
    struct probe {
        const char* expression;
        // typeof binds tighter than +, so a sum of several typeof results prints as one run of
        // words without spaces.
        const char* printed;
    };
    const std::vector<probe> probes = {
        {"typeof kvl", "object"},
        {"typeof print_console", "function"},
        {"typeof print_statusline", "function"},
        {"typeof kvl.dmx + typeof kvl.send_osc + typeof kvl.widget + typeof kvl.grabber", "functionfunctionfunctionfunction"},
        {"typeof kvl.width + typeof kvl.framecounter", "numbernumber"},
        {"typeof kvl.widget('/kvl/none').isvalid", "function"},
        {"typeof kvl.grabber('none').getData", "function"},
        // The constructor stays on the heap's own global; the proxies have none.
        {"typeof duk_proxy_kvl", "undefined"},
        {"typeof duk_proxy_widget", "undefined"},
        {"typeof duk_proxy_grabber", "undefined"},
        // No module loader, engine internals or extras.
        {"typeof require", "undefined"},
        {"typeof Duktape", "undefined"},
        {"typeof CBOR", "undefined"},
        {"typeof TextEncoder", "undefined"},
        {"typeof performance", "undefined"},
        {"typeof Math.sin + typeof JSON.stringify", "functionfunction"},
    };
    for (const probe& p : probes) {
        SCOPED_TRACE(p.expression);
        EXPECT_EQ(top_level(wxString("print_console(") + p.expression + ")"), wxString(p.printed) + "\n");
    }
}

TEST_F(ScriptEngine, TheKvlObjectCannotBeMadeAndItsPropertiesCannotBeAssigned)
{
    // The name is missing from the script's globals, so the lookup fails before any construction.
    // These checks compare only the start of the report, up to the error type, because the rest is
    // the engine's own wording.
    EXPECT_TRUE(top_level("var k = new duk_proxy_kvl();").StartsWith("javascript compile error: ReferenceError"));
    EXPECT_TRUE(top_level("'use strict'; kvl.width = 5;").StartsWith("javascript compile error: TypeError"));
    // Also in sloppy code, where a setter-less property would stay silent.
    EXPECT_TRUE(top_level("kvl.height = 5;").StartsWith("javascript compile error: TypeError"));
    // A method on an object without its native part.
    EXPECT_TRUE(top_level("kvl.dmx.call({}, 0, 1);").StartsWith("javascript compile error: TypeError"));
    // dmx refuses a call with one argument, and widget refuses a number where its name belongs
    // instead of converting it to text.
    EXPECT_TRUE(top_level("kvl.dmx(0);").StartsWith("javascript compile error: TypeError"));
    EXPECT_TRUE(top_level("kvl.widget(5);").StartsWith("javascript compile error: TypeError"));
    // Surplus arguments are ignored, and the result comes back as a number, hence the six
    // decimals.
    EXPECT_EQ(top_level("print_console(kvl.dmx(0, 1, 'extra'))"), "0.000000\n");
}

TEST_F(ScriptEngine, ScriptsHaveTheirOwnGlobalsAndShareTheOneKvlObject)
{
    // The top level runs while the script is added, so kvl.shared is set before any frame. Both
    // scripts declare x: with common globals the second would overwrite the first, and "first"
    // would not be printed.
    handler->add_script(1, 1, "[no receiver]", "var x = 'first'; kvl.shared = 'from first';"
                                               "function on_always() { print_console(x); }");
    handler->add_script(1, 2, "[no receiver]", "var x = 'second';"
                                               "function on_always() { print_console(x + ' ' + kvl.shared); }");
    // Drops whatever compiling printed, so the next read holds the output of the frame alone.
    take_console();
    frame();
    const wxString out = take_console();
    // Checked with Contains because the order of the two on_always calls is not part of the test.
    EXPECT_TRUE(out.Contains("first\n")) << out;
    EXPECT_TRUE(out.Contains("second from first\n")) << out;
}

TEST_F(ScriptEngine, CompileFindsTheEntryPointsTheScriptDefinesEvenAfterAnError)
{
    struct row {
        const char* script;
        // The expected flags follow from the names left in the script's globals. Function
        // declarations are hoisted, so on_repeat exists although the script throws right after it;
        // a syntax error defines nothing at all.
        bool trigger, repeat, always;
    };
    const std::vector<row> rows = {
        {"function on_trigger(v) {}", true, false, false},
        {"function on_repeat() { return 0; }", false, true, false},
        {"function on_always() {}", false, false, true},
        // Whatever the value, as long as the name is there.
        {"var on_trigger = 1; var on_always = null;", true, false, true},
        {"function on_repeat() {} throw new Error('late');", false, true, false},
        {"syntax error here (", false, false, false},
        {"", false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.script);
        // Clears the line of the previous row, so that lines_of(3, 4) finds exactly one.
        handler->clear_table();
        handler->add_script(3, 4, "[no receiver]", r.script);
        const std::vector<t_eventmap> lines = handler->lines_of(3, 4);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].has_on_trigger, r.trigger);
        EXPECT_EQ(lines[0].has_on_repeat, r.repeat);
        EXPECT_EQ(lines[0].has_on_always, r.always);
        // A script that fails to compile still gets a context and an entry in scripts. Only an
        // empty text gets neither.
        EXPECT_EQ(lines[0].context != nullptr, *r.script != '\0');
        EXPECT_EQ(handler->scripts.size(), *r.script ? 1u : 0u);
    }
}

TEST_F(ScriptEngine, OnTriggerGetsTheReceiversValueOrUnsetAndArmsOnRepeatForTheSameFrame)
{
    // Creates the widget whose value on_trigger receives. The second script's receiver is never
    // created.
    make("/kvl/test/fader");
    // on_repeat prints n, lowers it and returns the new n plus 0.5. From n = 3 the frames print 3,
    // 2, 1 and return 2.5, 1.5, 0.5.
    handler->add_script(1, 1, "/kvl/test/fader",
                        "var n = 0; function on_trigger(v) { print_console('trigger ' + v); n = 3; }"
                        "function on_repeat() { print_console('repeat ' + n); n = n - 1; return n + 0.5; }");
    handler->add_script(1, 2, "/kvl/test/none", "function on_trigger(v) { print_console('none ' + v); }");
    take_console();
    handler->batchevent(1, 1, kvl_test::set_event(0.25f));
    handler->batchevent(1, 2, kvl_test::set_event(0.75f));
    frame();
    // The event sets the fader to 0.25 and the script gets that value. Without a receiver it gets
    // -33, not the 0.75 that was sent. on_repeat already runs in the frame of the trigger.
    EXPECT_EQ(take_console(), "trigger 0.25\nnone -33\nrepeat 3\n");
    frame();
    frame();
    // 1.5 keeps it, 0.5 (read as an integer) ends it.
    EXPECT_EQ(take_console(), "repeat 2\nrepeat 1\n");
    // The 0.5 returned in the third frame counted as 0, so the fourth frame has nothing to run.
    frame();
    EXPECT_EQ(take_console(), "");
}

TEST_F(ScriptEngine, EntryPointErrorsAreReportedWithTheirPrefixAndTheScriptStaysActive)
{
    // on_trigger is the number 1: compile finds the name, so the call is attempted and fails as a
    // TypeError. on_always throws in its first two frames and prints in the third, which shows
    // that it is still being called.
    handler->add_script(1, 1, "[no receiver]",
                        "var on_trigger = 1;"
                        "function on_repeat() { throw new Error('r'); }"
                        "var k = 0; function on_always() { k++; if (k < 3) throw new Error('a' + k); print_console('ok'); }");
    take_console();
    handler->batchevent(1, 1, kvl_test::set_event(1));
    frame();
    const wxString first = take_console();
    EXPECT_TRUE(first.StartsWith("on_trigger() error: TypeError")) << first;
    // The on_repeat report carries no line break, so "on_always()" follows directly after its text
    // "Error: r". The comparison depends on this.
    EXPECT_TRUE(first.Contains("\non_repeat() error: Error: ron_always() error: Error: a1\n")) << first;
    frame();
    // on_repeat is missing here: its throw ended the repetition, while on_always was called again.
    EXPECT_EQ(take_console(), "on_always() error: Error: a2\n");
    frame();
    EXPECT_EQ(take_console(), "ok\n");
}

TEST_F(ScriptEngine, PrintConsoleWritesTheTextFormOfEachValue)
{
    struct row {
        const char* argument;
        // Numbers print with six decimals and strings as they are; other values print as a word in
        // square brackets. The empty argument makes a call without arguments, which prints as
        // undefined. The surrogate pair in the last row must come out as one character.
        const char* text;
    };
    const std::vector<row> rows = {
        {"0.5", "0.500000"},       {"-2", "-2.000000"},         {"true", "[true]"},   {"false", "[false]"},
        {"", "[undefined]"},       {"null", "[null]"},          {"[1, 2]", "[object]"},
        {"function () {}", "[object]"}, {"'x y'", "x y"},       {"Uint8Array.allocPlain(2)", "[buffer]"},
        {"'\\u00fc\\u20ac\\ud83d\\ude00'", "\u00fc\u20ac\U0001F600"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argument);
        EXPECT_EQ(top_level(wxString("print_console(") + r.argument + ")"), wxString::FromUTF8(r.text) + "\n");
    }
}

TEST_F(ScriptEngine, ScriptTextIsReadAsUtf8WhateverTheLocale)
{
    // A script with characters beyond ASCII, under the C locale of a service.
    const char* old = setlocale(LC_CTYPE, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    const std::string saved = old ? old : "C";
    setlocale(LC_CTYPE, "C");
    const wxString out = top_level(wxString::FromUTF8("print_console('Grüße \u20ac ' + 'ü'.length)"));
    // Restored before the comparison, so the locale is back whatever the result.
    setlocale(LC_CTYPE, saved.c_str());
    // The length of 1 shows that the two UTF-8 bytes of the letter were read as one character. It
    // prints as "1" without decimals because it was joined to a string first.
    EXPECT_EQ(out, wxString::FromUTF8("Grüße \u20ac 1\n"));
}

TEST_F(ScriptEngine, PrintStatuslineSetsTheInformationLineInBrackets)
{
    std::vector<wxString> lines;
    // The slot refers to the local vector, so it must not be called once this test has ended; it
    // is cleared further down.
    kvl_iobase::services.status_line = [&](const wxString& t) { lines.push_back(t); };
    top_level("print_statusline('x'); print_statusline(0.5); print_statusline()");
    // The value takes the same text form as on the console and is then framed by "[ " and " ]", so
    // undefined ends up in two pairs of brackets.
    EXPECT_EQ(lines, (std::vector<wxString>{"[ x ]", "[ 0.500000 ]", "[ [undefined] ]"}));
    // Without the panel's slot nothing happens and nothing fails.
    kvl_iobase::services.status_line = nullptr;
    EXPECT_EQ(top_level("print_statusline('y'); print_console('after')"), "after\n");
}

TEST_F(ScriptEngine, NativeFailureInAFrameEndCallStopsThatScriptForGood)
{
    // A C++ exception thrown below a script call must not pass through the engine. It comes back
    // as a script error with the text of what() after "native failure: ".
    kvl_iobase::services.status_line = [](const wxString&) { throw std::runtime_error("panel gone"); };
    handler->add_script(1, 1, "/kvl/test/lamp", "function on_always() { print_statusline('x'); }");
    handler->add_script(1, 2, "[no receiver]", "function on_always() { print_console('other'); }");
    take_console();
    frame();
    // A script's own throw leaves on_always active, but a native failure stops it and names the
    // line by its keys and receiver. The other script must still run in the same frame.
    const wxString out = take_console();
    EXPECT_TRUE(out.Contains("on_always() error: Error: native failure: panel gone\n")) << out;
    EXPECT_TRUE(out.Contains("Javascript error, stop execution\n")) << out;
    EXPECT_TRUE(out.Contains("IO076: Script stopped: Scripted 1/1 -> /kvl/test/lamp\n")) << out;
    EXPECT_TRUE(out.Contains("other\n")) << out;
    frame();
    EXPECT_EQ(take_console(), "other\n");
    // The entry is found through the context its line holds. Clearing has_on_always there is what
    // keeps later frames from calling it.
    for (const auto& [ctx, entry] : handler->scripts)
        if (handler->lines_of(1, 1)[0].context == ctx)
            EXPECT_FALSE(entry.has_on_always);
}

TEST_F(ScriptEngine, RenewalEndsEveryContextAndRecompilesEveryTableAtOnce)
{
    // A second handler whose table no show or dialog reloads.
    kvl_test::script_handler other("other");
    // The text printed at top level shows when this table is compiled again, without a frame being
    // needed.
    other.add_script(5, 5, "[no receiver]", "print_console('other top'); function on_always() { print_console('other'); }");
    handler->add_script(1, 1, "[no receiver]", "var n = 0; function on_always() { print_console('mine ' + (++n)); }");
    frame();
    void* old_context = handler->lines_of(1, 1)[0].context;
    // The generation rises by one with each renewal, so a holder of a context can tell that it
    // belongs to an earlier heap.
    const uint64_t generation = kvl_iobase::js_heap_generation();
    take_console();

    kvl_iobase::js_global_recreate_and_set_kvl_object();

    EXPECT_EQ(kvl_iobase::js_heap_generation(), generation + 1);
    // Read before any frame: both tables are recompiled inside the call itself. The first script
    // prints nothing at its top level, so only the other handler's line follows the notice.
    EXPECT_EQ(take_console(), "Javascript engine re-init triggered, kvl object re-created\nother top\n");
    // Exactly one entry for each handler: the new context replaces the old one and is not added
    // beside it.
    ASSERT_EQ(handler->scripts.size(), 1u);
    ASSERT_EQ(other.scripts.size(), 1u);
    // Fresh contexts: the counter starts again, and no old context runs
    // (under ASan a stale one would read freed memory).
    frame();
    const wxString out = take_console();
    // The frame before the renewal had already counted to 1, so a surviving global would print
    // "mine 2" here.
    EXPECT_TRUE(out.Contains("mine 1\n")) << out;
    EXPECT_TRUE(out.Contains("other\n")) << out;
    (void)old_context;
}

TEST_F(ScriptEngine, NoTopLevelRunsBeforeCompilingStarts)
{
    // A fresh heap as at a start: the last handler goes, a first one comes.
    handler.reset();
    // With the last handler gone the heap is gone too, and compiling has to be started again.
    EXPECT_EQ(kvl_iobase::kvl_js_duk_context, nullptr);
    EXPECT_FALSE(kvl_iobase::js_compiling());
    take_console();
    handler = std::make_unique<kvl_test::script_handler>();
    // The first handler brings the heap back, but compiling stays off until js_start_compiling is
    // called.
    EXPECT_NE(kvl_iobase::kvl_js_duk_context, nullptr);
    handler->add_script(1, 1, "[no receiver]", "print_console('top'); function on_always() { print_console('frame'); }");
    frame();
    // Neither "top" nor "frame" appears: the script waits in the table without a context, so the
    // frame finds nothing to call.
    EXPECT_EQ(take_console(), "Javascript engine re-init triggered, kvl object re-created\n");
    EXPECT_TRUE(handler->scripts.empty());

    // Compiles the waiting lines at once, which is why "top" is printed before the next frame.
    kvl_iobase::js_start_compiling();
    EXPECT_EQ(take_console(), "top\n");
    frame();
    EXPECT_EQ(take_console(), "frame\n");
}

TEST_F(ScriptEngine, CellsMakeTheirOwnContextsFromTheHeap)
{
    // A context for a script that belongs to no handler line. It still sees the kvl object but has
    // globals of its own.
    duk_context* cell = kvl_iobase::duk_create_scriptcontext();
    ASSERT_NE(cell, nullptr);
    take_console();
    const kvl_js_result r = kvl_js_engine::eval(cell, "var mine = 2; print_console(typeof kvl + mine)");
    EXPECT_TRUE(r.ok);
    // typeof gives a string, so + joins the 2 to it as text and not as a number with six decimals.
    EXPECT_EQ(take_console(), "object2\n");
}

// ---- bounds

TEST_F(ScriptEngine, EndlessTopLevelIsStoppedAtTheBudgetAndTheNextScriptRuns)
{
    // What the script printed before the stop is kept, and the timeout is reported like any other
    // error of the compile step.
    const wxString out = top_level("print_console('before'); for (;;) {}");
    EXPECT_EQ(out, "before\njavascript compile error: RangeError: execution timeout\n");
    // A catch in the script does not keep it going: the check fires again.
    EXPECT_EQ(top_level("try { while (true) {} } catch (e) { for (;;) {} }"),
              "javascript compile error: RangeError: execution timeout\n");
    // The budget belongs to one call, so the next script starts with a full one.
    EXPECT_EQ(top_level("print_console('next')"), "next\n");
}

TEST_F(ScriptEngine, EndlessOnTriggerIsThatCallsErrorAndFramesGoOn)
{
    // n is 1 after the first event and 2 after the second, so the loop never ends by itself in
    // either call.
    handler->add_script(1, 1, "[no receiver]",
                        "var n = 0; function on_trigger(v) { n++; while (n > 0) {} }");
    handler->add_script(1, 2, "[no receiver]", "function on_always() { print_console('tick'); }");
    take_console();
    handler->batchevent(1, 1, kvl_test::set_event(1));
    frame();
    // The timeout ends only this call. The frame goes on to on_always of the other script.
    EXPECT_EQ(take_console(), "on_trigger() error: RangeError: execution timeout\ntick\n");
    handler->batchevent(1, 1, kvl_test::set_event(1));
    frame();
    frame();
    // Two frames but one error: the event is used up by the first. That it fails again also shows
    // that a timeout in on_trigger does not switch the script off.
    EXPECT_EQ(take_console(), "on_trigger() error: RangeError: execution timeout\ntick\ntick\n");
}

TEST_F(ScriptEngine, EndlessOnAlwaysIsStoppedForGoodAndNamed)
{
    // The keys 7/8 and the receiver return in the IO076 line, which tells the operator which line
    // was stopped.
    handler->add_script(7, 8, "/kvl/test/loop", "function on_always() { for (;;) {} }");
    handler->add_script(1, 2, "[no receiver]", "function on_always() { print_console('tick'); }");
    take_console();
    frame();
    const wxString out = take_console();
    // Three reports in a fixed order: the error, the stop and the name of the line. The tick is
    // checked apart from them, since it may come before or after.
    EXPECT_TRUE(out.Contains("on_always() error: RangeError: execution timeout\n"
                             "Javascript error, stop execution\n"
                             "IO076: Script stopped: Scripted 7/8 -> /kvl/test/loop\n"))
        << out;
    EXPECT_TRUE(out.Contains("tick\n")) << out;
    for (int i = 0; i < 3; ++i)
        frame();
    // Another attempt at the endless loop would print its error between the ticks, so three bare
    // ticks prove it was not called again.
    EXPECT_EQ(take_console(), "tick\ntick\ntick\n");
}

TEST_F(ScriptEngine, EndlessOnRepeatIsStoppedForGood)
{
    // The empty on_trigger is there for the event to call; the trigger is what arms on_repeat.
    handler->add_script(1, 1, "[no receiver]", "function on_trigger(v) {} function on_repeat() { for (;;) {} }");
    take_console();
    handler->batchevent(1, 1, kvl_test::set_event(1));
    frame();
    const wxString out = take_console();
    // As with a plain error of on_repeat, no line break follows the text, so the stop notice is
    // joined to it.
    EXPECT_TRUE(out.StartsWith("on_repeat() error: RangeError: execution timeoutJavascript error, stop execution\n")) << out;
    frame();
    EXPECT_EQ(take_console(), "");
}

TEST_F(ScriptEngine, EndlessCellScriptIsStoppedAtTheBudget)
{
    duk_context* cell = kvl_iobase::duk_create_scriptcontext();
    ASSERT_NE(cell, nullptr);
    // Called directly on the engine, the error comes back in the result without the prefix that
    // the handler's reports carry.
    const kvl_js_result r = kvl_js_engine::eval(cell, "for (;;) {}");
    EXPECT_FALSE(r.ok);
    // Tells a stop at the time budget from an ordinary script error, which also leaves ok false.
    EXPECT_TRUE(r.overran);
    EXPECT_EQ(r.error, "RangeError: execution timeout");
    // The same context accepts another script after the stop.
    EXPECT_TRUE(kvl_js_engine::eval(cell, "var fine = 1;").ok);
}

TEST_F(ScriptEngine, RunawayRecursionAndAllocationAreScriptErrorsAndTheEngineStaysUsable)
{
    // The added 1 keeps the call out of tail position, so each level needs a frame of its own and
    // the depth must hit a limit.
    const wxString recursion = top_level("function f() { return f() + 1; } f();");
    EXPECT_TRUE(recursion.StartsWith("javascript compile error: RangeError")) << recursion;
    // Doubling reaches the heap's cap long before the time budget.
    const wxString strings = top_level("var s = 'xxxxxxxx'; for (;;) s = s + s;");
    // The string grows from 8 characters to over 8 million in 20 doublings, so memory runs out
    // within few steps and the exact error can be expected.
    EXPECT_EQ(strings, "javascript compile error: Error: alloc failed\n");
    const wxString arrays = top_level("var a = []; for (var i = 0;; i++) a.push([i, i, i, i]);");
    // Many small arrays grow slowly, so either the heap's cap or the time budget may come first.
    // Only the common prefix is checked.
    EXPECT_TRUE(arrays.StartsWith("javascript compile error: ")) << arrays;
    // Needs working memory again, so it shows that what the failed scripts had taken does not stay
    // in the way.
    EXPECT_EQ(top_level("var b = []; for (var i = 0; i < 1000; i++) b.push(i); print_console(b.length)"),
              "1000.000000\n");
}

} // namespace
