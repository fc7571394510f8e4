// The formula editor of a route on its own, filled without being shown: the
// sliders a formula opens with and the formula the sliders make, the check
// while typing (only with /routeediting/ updatewhiletyping, applying only
// what checks while the box is ticked), the box written at once, the
// favourites stored and loaded again, and nothing called once its route is gone.
#include "dialogs/kvl_routedialog.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "widgets/frame_fixture.h"

using kvl_frametest::probe;

namespace {

// Each test builds the editor from h, whose check and apply callbacks write every formula they are
// given into checked and applied. Building an editor may already call both, so a test that looks
// at later calls clears the two vectors first. The events a user would cause are made by hand and
// processed at once, which lets a test look at the result on the next line without an event loop.
class RouteDialog : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        // The base comes before the display check because gtest calls TearDown even for a skipped
        // test, and TearDown always ends in the base's own.
        FrameTest::SetUp();
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        route = make();
        h.formula = "x";
        h.route = kvl_wptr<kvl_widget>(route);
        // A check that takes formulas ending in "x" only.
        h.check = [this](const wxString& f) -> wxString {
            // Recorded before the answer is formed, so refused formulas count as checked too.
            checked.push_back(f);
            return f.EndsWith("x") ? wxString(kvl_routedialog::syntax_ok_text) : wxString("Unexpected end");
        };
        h.apply = [this](const wxString& f) { applied.push_back(f); };
    }
    void TearDown() override
    {
        // run_modal is static and may hold a lambda with references to a finished test's locals,
        // so it must not outlive the test.
        kvl_routedialog::run_modal = nullptr;
        FrameTest::TearDown();
    }
    kvl_routedialog::hooks with_formula(const wxString& f)
    {
        // A copy, so h keeps "x". The copied callbacks still capture this fixture and record into
        // the same two vectors.
        kvl_routedialog::hooks k = h;
        k.formula = f;
        return k;
    }
    std::vector<std::string> stored_favourites()
    {
        std::vector<std::string> out;
        // Held as a local element because e and the attribute texts point into it. They are copied
        // into strings before it goes.
        const TiXmlElement section = (*conf)->getXMLElement("/routeediting/");
        for (const TiXmlElement* e = section.FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char* x = e->Attribute("expression");
            // Attribute returns null for a missing attribute, and a std::string must not be built
            // from null.
            out.push_back(std::string(e->Value()) + ":" + (x ? x : "(none)"));
        }
        return out;
    }
    static std::vector<wxString> items(const wxComboBox* c)
    {
        std::vector<wxString> out;
        for (unsigned i = 0; i < c->GetCount(); ++i)
            out.push_back(c->GetString(i));
        return out;
    }
    // The slider is moved first and the event sent after it with the same value, so a handler
    // finds one position whether it asks the slider or the event.
    void scroll(kvl_routedialog& d, wxSlider* s, int value)
    {
        s->SetValue(value);
        wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, s->GetId(), value, wxHORIZONTAL);
        e.SetEventObject(s);
        s->GetEventHandler()->ProcessEvent(e);
        (void)d;
    }
    // A command event travels up to the parent windows, so a handler bound in the dialog is
    // reached as well. The event's int stays 0: for a checkbox it reads as unticked whatever the
    // box shows, and the box itself has to be set beforehand.
    static void click(wxWindow* w, wxEventType type)
    {
        wxCommandEvent e(type, w->GetId());
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    }

    probe* route = nullptr;
    kvl_routedialog::hooks h;
    std::vector<wxString> checked, applied;
};

// Compared character by character with the list and the stored favourites, so the run of blanks
// before the comment counts.
const wxString builtin_pass = "1.0 * x                         // the simplest - just pass";
const wxString builtin_negative = "1.0 - x                         // the negative";

} // namespace

TEST_F(RouteDialog, HasItsControlsAndChecksTheFormulaItOpensWith)
{
    // The title given here and the style 0 do not show up in the dialog: it names itself and has a
    // close box all the same.
    kvl_routedialog d(nullptr, wxID_ANY, "whatever the opener says", h, wxDefaultPosition, wxDefaultSize, 0);
    EXPECT_EQ(d.GetTitle(), "Expression Editor");
    EXPECT_TRUE(d.HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(d.label_explanation->GetId(), 6999);
    EXPECT_EQ(d.combo_expression->GetId(), 7000);
    EXPECT_EQ(d.text_syntax->GetId(), 7001);
    EXPECT_EQ(d.button_ok_favourite->GetId(), 7002);
    EXPECT_EQ(d.button_ok->GetId(), wxID_OK);
    EXPECT_EQ(d.button_cancel->GetId(), wxID_CANCEL);
    EXPECT_EQ(d.button_ok_favourite->GetLabel(), "OK + add to favourites");
    EXPECT_FALSE(d.text_syntax->IsEditable());
    EXPECT_EQ(d.slider_base->GetMin(), 0);
    EXPECT_EQ(d.slider_base->GetMax(), 1000);
    EXPECT_EQ(d.slider_range->GetMax(), 1000);
    EXPECT_EQ(items(d.combo_expression), (std::vector<wxString>{builtin_pass, builtin_negative}));
    EXPECT_TRUE(d.checkbox_update_while_typing->GetValue());
    // The formula is put into the field after the route is attached: it is
    // checked and applied again unchanged.
    EXPECT_EQ(d.get_formula(), "x");
    EXPECT_EQ(checked, (std::vector<wxString>{"x"}));
    EXPECT_EQ(applied, (std::vector<wxString>{"x"}));
    EXPECT_EQ(d.get_status(), "Syntax Ok.");
}

// A slider stands at 1000 times its number, held to 0..1000. "sin(0.1 + 0.2*x)" gives 100 and 200,
// "2 + 3*x" would give 2000 and 3000 and ends at 1000 for both. A formula without such a term
// opens with both sliders in the middle, at 500.
TEST_F(RouteDialog, AFormulaOpensWithTheSlidersOfItsFirstBasePlusRangeTerm)
{
    struct row {
        const char* formula;
        int base, range;
    };
    // In "-0.3 + 0.4*x" the sign belongs to the base, so -300 is held at 0. In "0.2 - 0.5*x" the
    // minus stands between the terms and the range stays 500.
    const row rows[] = {
        {"0.25 + 0.5*x", 250, 500},
        {"1.0 * x", 500, 500},
        {"1.0 - x", 500, 500},
        {"2 + 3*x", 1000, 1000},
        {"sin(0.1 + 0.2*x)", 100, 200},
        {"0.2 - 0.5*x", 200, 500}, // the sign between is not used
        {"0.2 + -0.5*x", 200, 0},  // a negative range shows at the lower end
        {"-0.3 + 0.4*x", 0, 400},
        {"x // 0.1 + 0.3*x", 100, 300}, // the comment is searched too
        {".5 + .25 *x", 500, 250},
        {"0.5 + 0.5 * x", 500, 500}, // no blank allowed between * and x: no match
        {"", 500, 500},
    };
    for (const row& r : rows) {
        kvl_routedialog d(nullptr, wxID_ANY, "", with_formula(r.formula));
        EXPECT_EQ(d.slider_base->GetValue(), r.base) << r.formula;
        EXPECT_EQ(d.slider_range->GetValue(), r.range) << r.formula;
    }
    // No match is reported as nullopt, not as 500 and 500, so a caller can tell it from a formula
    // that really gives the middle.
    EXPECT_EQ(kvl_routedialog::sliders_for_formula("0.5 + 0.5 * x"), std::nullopt);
    // Numbers far beyond the sliders end at them, without overflow.
    EXPECT_EQ(kvl_routedialog::sliders_for_formula("123456789012 + 1*x"),
              std::make_optional(std::make_pair(1000, 1000)));
}

// Moving one slider writes both numbers, the other one taken from where its slider stands. The
// editor opens at 100 and 200, so moving the base to 250 gives "0.250 + 0.200*x" and the sin()
// around the term is lost.
TEST_F(RouteDialog, TheSlidersReplaceTheWholeTextAndItIsChecked)
{
    kvl_routedialog d(nullptr, wxID_ANY, "", with_formula("sin(0.1 + 0.2*x)"));
    checked.clear();
    applied.clear();
    struct row {
        bool base;
        int value;
        const char* text;
    };
    // The rows build on each other: each expects the position the other slider was left at by an
    // earlier row, so they cannot be reordered.
    const row rows[] = {
        {true, 250, "0.250 + 0.200*x"},   {false, 750, "0.250 + 0.750*x"}, {true, 0, "0.000 + 0.750*x"},
        {false, 1000, "0.000 + 1.000*x"}, {true, 1, "0.001 + 1.000*x"},
    };
    for (const row& r : rows) {
        scroll(d, r.base ? d.slider_base : d.slider_range, r.value);
        EXPECT_EQ(d.get_formula(), r.text);
        // back() on an empty vector is undefined, so the test stops here if nothing was recorded.
        ASSERT_FALSE(checked.empty());
        EXPECT_EQ(checked.back(), r.text);
        ASSERT_FALSE(applied.empty());
        EXPECT_EQ(applied.back(), r.text);
    }
    // Values outside the sliders are held to 0..1000 before they are written with three decimals:
    // -5 becomes 0.000 and 4000 becomes 1.000.
    EXPECT_EQ(kvl_routedialog::formula_for_sliders(-5, 4000), "0.000 + 1.000*x");
}

// The configuration flag decides whether typing is checked at all, and the box only whether a
// formula that checks is applied as well. With the flag off, a ticked box applies nothing.
TEST_F(RouteDialog, ChecksWhileTypingAndAppliesOnlyWhatChecksWhileTheBoxIsTicked)
{
    kvl_routedialog d(nullptr, wxID_ANY, "", h);
    checked.clear();
    applied.clear();
    struct row {
        bool flag; // /routeediting/ updatewhiletyping
        bool box;  // the box in the editor
        const char* typed;
        const char* status;
        bool checked, applied;
    };
    // All rows run in one editor. "4 *" is not checked, so the status still shows the result of "3
    // * x" from the row before.
    const row rows[] = {
        {true, true, "2 *", "Unexpected end", true, false},
        {true, true, "2 * x", "Syntax Ok.", true, true},
        {true, false, "3 * x", "Syntax Ok.", true, false},
        {false, true, "4 *", "Syntax Ok.", false, false}, // the status keeps its text
        {false, false, "5 * x", "Syntax Ok.", false, false},
    };
    for (const row& r : rows) {
        (*conf)->setBool("/routeediting/", "updatewhiletyping", r.flag);
        // Setting a checkbox from code sends no event, so the flag just written stays as it is and
        // the two can differ, as in the third row.
        d.checkbox_update_while_typing->SetValue(r.box);
        const size_t c = checked.size(), a = applied.size();
        // SetValue on the combo box sends a text event as typing does, and the check runs inside
        // this call.
        d.combo_expression->SetValue(r.typed);
        EXPECT_EQ(d.get_status(), r.status) << r.typed;
        EXPECT_EQ(checked.size() > c, r.checked) << r.typed;
        EXPECT_EQ(applied.size() > a, r.applied) << r.typed;
    }
}

TEST_F(RouteDialog, TheBoxIsWrittenAtOnceAndKeptAfterCancel)
{
    {
        kvl_routedialog d(nullptr, wxID_ANY, "", h);
        kvl_routedialog::run_modal = [&](kvl_routedialog& dlg) {
            dlg.checkbox_update_while_typing->SetValue(false);
            click(dlg.checkbox_update_while_typing, wxEVT_CHECKBOX);
            // Read while the editor is still open, so the write cannot come from closing it. The
            // default of true makes a missing entry fail here.
            EXPECT_FALSE((*conf)->getBool("/routeediting/", "updatewhiletyping", true));
            return int(wxID_CANCEL);
        };
        EXPECT_EQ(kvl_routedialog::run(d), wxID_CANCEL);
    }
    EXPECT_FALSE((*conf)->getBool("/routeediting/", "updatewhiletyping", true));
    checked.clear();
    // The stored false is read on opening: the box comes up unticked and the formula is put into
    // the field without a check.
    kvl_routedialog again(nullptr, wxID_ANY, "", with_formula("2 * x"));
    EXPECT_FALSE(again.checkbox_update_while_typing->GetValue());
    EXPECT_TRUE(checked.empty());
    // The capital K tells the two texts apart: a check that succeeds shows "Syntax Ok." instead.
    EXPECT_EQ(again.get_status(), "Syntax OK"); // the starting text, never checked
}

TEST_F(RouteDialog, FavouritesAreStoredWithTheTextAndComeBackInOrder)
{
    (*conf)->setBool("/routeediting/", "updatewhiletyping", true);
    const wxString stage = wxString::FromUTF8("x * 0.5 // Bühne");
    {
        kvl_routedialog d(nullptr, wxID_ANY, "", h);
        d.combo_expression->SetValue("x*x");
        click(d.button_ok_favourite, wxEVT_BUTTON);
        // The dialog was never run modally, yet the button leaves its return code at OK.
        EXPECT_EQ(d.GetReturnCode(), wxID_OK);
    }
    // The first favourite added also stores the two built-in formulas. Once the section holds a
    // favourite the list is taken from there alone, so they would otherwise be missing the next
    // time.
    EXPECT_EQ(stored_favourites(),
              (std::vector<std::string>{"favourite:" + builtin_pass.utf8_string(),
                                        "favourite:" + builtin_negative.utf8_string(), "favourite:x*x"}));
    // The section's attribute stays beside the favourites.
    EXPECT_TRUE((*conf)->getBool("/routeediting/", "updatewhiletyping", false));
    {
        checked.clear();
        kvl_routedialog d(nullptr, wxID_ANY, "", h);
        EXPECT_EQ(items(d.combo_expression), (std::vector<wxString>{builtin_pass, builtin_negative, "x*x"}));
        // Filling the list must not count as typing, or its entries would be checked too.
        EXPECT_EQ(checked, (std::vector<wxString>{"x"})); // the formula only, once
        d.combo_expression->SetValue(stage);
        click(d.button_ok_favourite, wxEVT_BUTTON);
    }
    kvl_routedialog d(nullptr, wxID_ANY, "", h);
    EXPECT_EQ(items(d.combo_expression),
              (std::vector<wxString>{builtin_pass, builtin_negative, "x*x", stage}));
    // Texts are kept as UTF-8 in the file.
    EXPECT_EQ(stored_favourites().back(), "favourite:x * 0.5 // B\xc3\xbchne");
}

TEST_F(RouteDialog, TheListStartsAtTheFirstFavouriteAndTakesEveryElementAfterIt)
{
    TiXmlElement section("routeediting");
    // InsertEndChild stores a copy of the element, so the local one may go. A null expression
    // leaves the attribute out.
    const auto child = [&](const char* name, const char* expression) {
        TiXmlElement e(name);
        if (expression)
            e.SetAttribute("expression", expression);
        section.InsertEndChild(e);
    };
    struct row {
        const char* what;
        std::vector<std::pair<const char*, const char*>> children;
        std::vector<wxString> list;
    };
    // In the last row "note" comes before the first favourite and is passed over, while "other"
    // comes after it and is taken in spite of its name. It has no expression and shows as an empty
    // entry.
    const row rows[] = {
        {"none stored", {}, {builtin_pass, builtin_negative}},
        {"only other elements", {{"note", "y"}}, {builtin_pass, builtin_negative}},
        {"a favourite after another element",
         {{"note", "y"}, {"favourite", "x*2"}, {"other", nullptr}, {"favourite", "x"}},
         {"x*2", "", "x"}},
    };
    for (const row& r : rows) {
        // The same element serves all rows, so the children of the row before have to go first.
        section.Clear();
        for (const auto& [name, expression] : r.children)
            child(name, expression);
        (*conf)->setChildrenToChildrenFrom("/routeediting/", section);
        kvl_routedialog d(nullptr, wxID_ANY, "", h);
        EXPECT_EQ(items(d.combo_expression), r.list) << r.what;
        // Whatever the list holds, the field shows the route's formula and not the first entry.
        EXPECT_EQ(d.get_formula(), "x") << r.what;
    }
}

TEST_F(RouteDialog, CallsNothingOnceTheRouteIsGone)
{
    kvl_routedialog d(nullptr, wxID_ANY, "Expression Editor", h);
    checked.clear();
    applied.clear();
    // The route goes while the editor stays open with its hooks still set. Only the hooks' pointer
    // to the route can tell the editor to stop calling them.
    owned.erase(route);
    reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(route));
    reg->clear_widgets_marked_for_deletion();
    d.combo_expression->SetValue("2 * x");
    scroll(d, d.slider_base, 100);
    EXPECT_TRUE(checked.empty());
    EXPECT_TRUE(applied.empty());
    // Still the result from opening the editor: with no route, neither typing nor a slider changes
    // the status.
    EXPECT_EQ(d.get_status(), "Syntax Ok.");
}
