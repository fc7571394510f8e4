/*
 * Drives the rich-text editor frame by synthetic events and then reads its fields, its background
 * and the styles in its text control. The fixture builds a fresh frame, and the helpers send
 * Enter, button, menu and update events, which are handled before the helper returns, so a test
 * can check the result at once. Static hooks on the editor class replace the modal colour and
 * formatting dialogs and the focus query: a runner fills in the dialog's data and returns the id
 * of the button that would have closed it. These hooks outlive a test, so TearDown has to clear
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/toolbar.h>

#include "gl_cache_fixture.h"
#include "media/kvl_cachedrichtext.h"
#include "media/kvl_dialog_richtexteditor.h"
#include "text_style_fixture.h"

namespace {

using editor_t = kvl_dialog_richtexteditor;

class RichTextEditor : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        kvl_test::fix_text_style();
        gl_cache_fixture::SetUp();
        // Leaves m_editor null, which TearDown allows for. The test bodies use the pointer
        // unchecked and rely on googletest leaving out the body after a skip or a fatal failure in
        // SetUp.
        if (!m_gl.ok())
            return;
        m_editor = new editor_t(nullptr, "Text Editor", wxID_ANY, wxDefaultPosition, wxSize(800, 600));
        // Reads m_focus at the time of the call, so a test can move the focus between two commands
        // by assigning the member.
        editor_t::focus_lookup = [this]() { return m_focus; };
    }
    void TearDown() override
    {
        // The focus hook captures this fixture, so it must be gone before the fixture is.
        editor_t::focus_lookup = nullptr;
        editor_t::colour_runner = nullptr;
        editor_t::format_runner = nullptr;
        if (m_editor)
            m_editor->Destroy();
        // Destroy only queues a top-level window for deletion. Pumping here lets that happen while
        // the base fixture is still set up.
        kvl_test::pump_events();
        gl_cache_fixture::TearDown();
    }

    // Sends an event as the toolkit does: to the control, from where it climbs to the frame.
    void enter_in(wxTextCtrl* field, const wxString& typed)
    {
        // ChangeValue sends no text event, so whatever the editor does comes from the Enter event
        // below.
        field->ChangeValue(typed);
        wxCommandEvent e(wxEVT_TEXT_ENTER, field->GetId());
        e.SetEventObject(field);
        field->GetEventHandler()->ProcessEvent(e);
    }
    void click(int id)
    {
        // Goes straight to the frame, without a button being pressed. An id that nobody handles is
        // not reported; it shows only as an unchanged state.
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(m_editor);
        m_editor->ProcessEvent(e);
    }
    void command(int id)
    {
        wxCommandEvent e(wxEVT_MENU, id);
        e.SetEventObject(m_editor);
        m_editor->ProcessEvent(e);
    }
    // Returns the event with the handler's answers in it. If no handler takes it, GetChecked and
    // GetSetEnabled stay false.
    wxUpdateUIEvent update(int id)
    {
        wxUpdateUIEvent e(id);
        e.SetEventObject(m_editor);
        m_editor->ProcessEvent(e);
        return e;
    }
    // Puts a paragraph end between the lines but none after the last. A paragraph end takes one
    // position: "abc", "def" puts a to c at 0-2, the end at 3 and d to f at 4-6.
    void write_paragraphs(std::initializer_list<const char*> lines)
    {
        wxRichTextCtrl* rt = m_editor->m_richText;
        rt->Clear();
        bool first = true;
        for (const char* l : lines) {
            if (!first)
                rt->Newline();
            first = false;
            rt->WriteText(l);
        }
        // Writing leaves the insertion point at the end. Commands that act on the current
        // paragraph would otherwise hit the last one.
        rt->SetInsertionPoint(0);
    }
    // GetStyle gives the combined style seen on screen, so unstyled text answers with the values
    // of the base style.
    wxRichTextAttr style_at(long pos, long flags)
    {
        wxRichTextAttr a;
        a.SetFlags(flags);
        m_editor->m_richText->GetStyle(pos, a);
        return a;
    }

    // As a member it exists before SetUp and until after TearDown, so it covers the editor's whole
    // life.
    kvl_singleton_ref<kvl_config> m_conf;
    // Not owned through this pointer: wx deletes the frame after Destroy.
    editor_t* m_editor = nullptr;
    wxWindow* m_focus = nullptr;
};

TEST_F(RichTextEditor, StartsWithWidth400OpaqueWhiteAndNoOwner)
{
    EXPECT_EQ(m_editor->GetRenderWidth(), 400);
    EXPECT_EQ(m_editor->m_widthField->GetValue(), "400");
    EXPECT_EQ(m_editor->GetBackground(), wxColour(255, 255, 255, 255));
    EXPECT_EQ(m_editor->m_opacityField->GetValue(), "100 %");
    EXPECT_EQ(m_editor->m_owner, nullptr);
    EXPECT_EQ(m_editor->m_richText->GetId(), 132);
    EXPECT_EQ(m_editor->m_widthField->GetId(), 135);
    EXPECT_EQ(m_editor->m_opacityField->GetId(), 137);
    EXPECT_EQ(m_editor->m_applyButton->GetId(), wxID_OK);
    EXPECT_EQ(m_editor->m_closeButton->GetId(), wxID_CANCEL);
    ASSERT_NE(m_editor->GetMenuBar(), nullptr);
    EXPECT_EQ(m_editor->GetMenuBar()->GetMenuCount(), 2u);
    ASSERT_NE(m_editor->GetToolBar(), nullptr);
    // The count includes separators and embedded controls, so adding one of those changes it too.
    EXPECT_EQ(m_editor->GetToolBar()->GetToolsCount(), 19u);
}

TEST_F(RichTextEditor, OpacityFieldTakesPercentagesFromZeroToHundred)
{
    // Alpha is the percentage of 255, rounded: 50 gives 127.5 and so 128, 33 gives 84.15 and so
    // 84. An accepted entry is rewritten in whole per cent: 12.5 gives alpha 32, which is 12.55 %
    // and shows as 13 %. Blanks are ignored even between digits. A refused entry stays in the
    // field as typed.
    const struct {
        const char* typed;
        int alpha; // -1: unchanged
        const char* shown;
    } rows[] = {
        {"50", 128, "50 %"},   {"50 %", 128, "50 %"}, {"5 0", 128, "50 %"}, {"33", 84, "33 %"},
        {"100", 255, "100 %"}, {"0", 0, "0 %"},       {"12.5", 32, "13 %"}, {"101", -1, "101"},
        {"-1", -1, "-1"},      {"half", -1, "half"},  {"", -1, ""},         {"50x", -1, "50x"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        // Alpha 200 is no row's expected result, so a refused entry can be told from an accepted
        // one.
        m_editor->SetBackground(wxColour(10, 20, 30, 200));
        enter_in(m_editor->m_opacityField, r.typed);
        const wxColour bg = m_editor->GetBackground();
        EXPECT_EQ(bg.Alpha(), r.alpha < 0 ? 200 : r.alpha);
        EXPECT_EQ(wxColour(bg.Red(), bg.Green(), bg.Blue()), wxColour(10, 20, 30));
        EXPECT_EQ(m_editor->m_opacityField->GetValue(), r.shown);
    }
}

TEST_F(RichTextEditor, WidthFieldSizesTheTextAreaOnlyForANewPositiveWidth)
{
    const int s = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
    // GetMetric returns -1 where the platform has no such value, which would make the expected
    // widths a pixel short.
    const int border = std::max(wxSystemSettings::GetMetric(wxSYS_BORDER_X), 0);
    // "400" is a valid number but already the current width, so it is ignored like the malformed,
    // non-positive and overflowing entries.
    for (const char* ignored : {"0", "-20", "12a", "400", "", "99999999999999"}) {
        SCOPED_TRACE(ignored);
        enter_in(m_editor->m_widthField, ignored);
        EXPECT_EQ(m_editor->GetRenderWidth(), 400);
        EXPECT_EQ(m_editor->m_widthField->GetValue(), ignored);
    }

    enter_in(m_editor->m_widthField, "1200");
    EXPECT_EQ(m_editor->GetRenderWidth(), 1200);
    EXPECT_EQ(m_editor->m_richText->GetMinSize().x, 1200 + s);
    // The frame's minimum has a floor of 700. With a 16 pixel scroll bar and a border of 1, width
    // 1200 needs 1233, while width 300 needs only 333 and so gets 700.
    EXPECT_EQ(m_editor->GetMinSize().x, std::max(700, 1200 + 2 * s + border));
    EXPECT_GE(m_editor->GetSize().x, 1200 + 2 * s + border);

    enter_in(m_editor->m_widthField, "300");
    EXPECT_EQ(m_editor->GetRenderWidth(), 300);
    EXPECT_EQ(m_editor->m_richText->GetMinSize().x, 300 + s);
    EXPECT_EQ(m_editor->GetMinSize().x, 700);
    EXPECT_EQ(m_editor->m_widthField->GetValue(), "300");
}

TEST_F(RichTextEditor, ColourChoiceKeepsTheOpacityAndCancelKeepsAll)
{
    enter_in(m_editor->m_opacityField, "50");
    editor_t::colour_runner = [](wxColourDialog& d) {
        // Custom colours are numbered 0 to 15, so this is the last slot, filled before the dialog
        // runs.
        EXPECT_EQ(d.GetColourData().GetCustomColour(15), wxColour(240, 240, 240));
        // This colour has alpha 255 of its own; the 128 expected below must come from the opacity
        // set before.
        d.GetColourData().SetColour(wxColour(255, 0, 0));
        return int(wxID_OK);
    };
    click(editor_t::id_background_colour);
    EXPECT_EQ(m_editor->GetBackground(), wxColour(255, 0, 0, 128));
    EXPECT_EQ(m_editor->m_opacityField->GetValue(), "50 %");

    editor_t::colour_runner = [](wxColourDialog& d) {
        // Green is stored although the dialog is cancelled, so the editor has to go by the
        // returned id and not by the colour data.
        d.GetColourData().SetColour(wxColour(0, 255, 0));
        return int(wxID_CANCEL);
    };
    click(editor_t::id_background_colour);
    EXPECT_EQ(m_editor->GetBackground(), wxColour(255, 0, 0, 128));
}

TEST_F(RichTextEditor, BlackOnWhiteRecolorsAllTextAsOneUndoStep)
{
    write_paragraphs({"abc", "def"});
    wxRichTextAttr red;
    red.SetTextColour(wxColour(200, 0, 0));
    m_editor->m_richText->SetStyle(wxRichTextRange(0, m_editor->m_richText->GetLastPosition()), red);
    m_editor->SetBackground(wxColour(20, 20, 20, 100));

    click(editor_t::id_black_on_white);
    // Position 1 is the b of the first paragraph and 5 the e of the second, so both paragraphs are
    // checked.
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_TEXT_COLOUR).GetTextColour(), wxColour(0, 0, 0));
    EXPECT_EQ(style_at(5, wxTEXT_ATTR_TEXT_COLOUR).GetTextColour(), wxColour(0, 0, 0));
    EXPECT_EQ(m_editor->GetBackground(), wxColour(255, 255, 255, 255));
    EXPECT_EQ(m_editor->m_opacityField->GetValue(), "100 %");
    EXPECT_EQ(m_editor->m_richText->GetValue(), "abc\ndef");

    m_editor->m_richText->Undo();
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_TEXT_COLOUR).GetTextColour(), wxColour(200, 0, 0));
    EXPECT_EQ(style_at(5, wxTEXT_ATTR_TEXT_COLOUR).GetTextColour(), wxColour(200, 0, 0));
    // The undo takes back the text colours only; the background stays as the button set it.
    EXPECT_EQ(m_editor->GetBackground(), wxColour(255, 255, 255, 255));

    click(editor_t::id_white_on_black);
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_TEXT_COLOUR).GetTextColour(), wxColour(255, 255, 255));
    EXPECT_EQ(m_editor->GetBackground(), wxColour(0, 0, 0, 255));
}

TEST_F(RichTextEditor, ApplyTakesUnconfirmedFieldsAndTellsTheOwner)
{
    kvl_cachedrichtext owner;
    owner.getMediaText(_("New Richtext Do Not Show Dialog"));
    kvl_dialog_richtexteditor* own = owner.editor();
    ASSERT_NE(own, nullptr);
    own->m_richText->SetValue("applied words");
    // No Enter follows in either field, so Apply itself has to read them.
    own->m_widthField->ChangeValue("640");
    own->m_opacityField->ChangeValue("50");
    // Sent by hand because click() addresses m_editor, which has no owner.
    wxCommandEvent e(wxEVT_BUTTON, wxID_OK);
    own->ProcessEvent(e);
    EXPECT_EQ(own->GetRenderWidth(), 640);
    EXPECT_EQ(own->GetBackground().Alpha(), 128);
    EXPECT_EQ(owner.get_background().Alpha(), 128);
    EXPECT_TRUE(owner.document().Contains("applied words"));
    // Apply hands over the background and the text, but the owner is expected to keep its own
    // width of 400.
    EXPECT_EQ(owner.get_render_width(), 400);
}

TEST_F(RichTextEditor, WithoutAnOwnerApplyAndCloseDoNothing)
{
    m_editor->m_opacityField->ChangeValue("10");
    click(wxID_OK);
    // 10 % would give an alpha near 26, so 255 shows that the field was not even taken over.
    EXPECT_EQ(m_editor->GetBackground().Alpha(), 255);
    // A forced close cannot be vetoed, but a frame goes away only if its close handler destroys
    // it. This one has to stay.
    m_editor->Close(true);
    click(wxID_CANCEL);
    kvl_test::pump_events();
    EXPECT_FALSE(m_editor->IsBeingDeleted());
}

TEST_F(RichTextEditor, ParagraphStepsChangeOneAttributeByTheirTable)
{
    // Indents move by 100 and stop at 0, so 50 becomes 0. Paragraph spacing moves by 20, but a
    // value below 20 is left alone, so 10 stays 10. Line spacing is set outright in tenths of a
    // line, with 0 stored for normal.
    const struct {
        const char* name;
        int command;
        long flag;
        int before;
        int after;
    } rows[] = {
        {"indent less to zero", editor_t::id_format_indent_less, wxTEXT_ATTR_LEFT_INDENT, 50, 0},
        {"indent less at zero", editor_t::id_format_indent_less, wxTEXT_ATTR_LEFT_INDENT, 0, 0},
        {"indent less by 100", editor_t::id_format_indent_less, wxTEXT_ATTR_LEFT_INDENT, 250, 150},
        {"indent more", editor_t::id_format_indent_more, wxTEXT_ATTR_LEFT_INDENT, 250, 350},
        {"spacing less below 20", editor_t::id_format_paragraph_spacing_less, wxTEXT_ATTR_PARA_SPACING_AFTER,
         10, 10},
        {"spacing less", editor_t::id_format_paragraph_spacing_less, wxTEXT_ATTR_PARA_SPACING_AFTER, 40, 20},
        {"spacing more", editor_t::id_format_paragraph_spacing_more, wxTEXT_ATTR_PARA_SPACING_AFTER, 0, 20},
        {"normal line spacing", editor_t::id_format_linespacing_single, wxTEXT_ATTR_LINE_SPACING, 20, 0},
        {"1.5 line spacing", editor_t::id_format_linespacing_half, wxTEXT_ATTR_LINE_SPACING, 10, 15},
        {"double line spacing", editor_t::id_format_linespacing_double, wxTEXT_ATTR_LINE_SPACING, 10, 20},
    };
    // Any flag other than the two tested counts as line spacing, as in the chain of setters below.
    auto value = [](const wxRichTextAttr& a, long flag) {
        if (flag == wxTEXT_ATTR_LEFT_INDENT)
            return int(a.GetLeftIndent());
        if (flag == wxTEXT_ATTR_PARA_SPACING_AFTER)
            return a.GetParagraphSpacingAfter();
        return a.GetLineSpacing();
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        write_paragraphs({"first", "second"});
        wxRichTextAttr start;
        if (r.flag == wxTEXT_ATTR_LEFT_INDENT)
            start.SetLeftIndent(r.before, 30);
        else if (r.flag == wxTEXT_ATTR_PARA_SPACING_AFTER)
            start.SetParagraphSpacingAfter(r.before);
        else
            start.SetLineSpacing(r.before);
        m_editor->m_richText->SetStyle(wxRichTextRange(0, m_editor->m_richText->GetLastPosition()), start);
        m_editor->m_richText->SetInsertionPoint(1);
        command(r.command);
        // "first" takes positions 0-4 and "second" 6-11, so 1 and 8 lie in different paragraphs.
        const wxRichTextAttr got = style_at(1, r.flag);
        EXPECT_EQ(value(got, r.flag), r.after);
        // The rows start with a sub-indent of 30, which a changed indent must reset to 0. The row
        // that stays at 0 is left out.
        if (r.flag == wxTEXT_ATTR_LEFT_INDENT && r.after != r.before)
            EXPECT_EQ(got.GetLeftSubIndent(), 0);
        // Only the paragraph at the insertion point changed.
        EXPECT_EQ(value(style_at(8, r.flag), r.flag), r.before);
    }
}

TEST_F(RichTextEditor, IndentMoreOverASelectionTakesTheInsertionPointsIndent)
{
    write_paragraphs({"one", "two", "three"});
    wxRichTextCtrl* rt = m_editor->m_richText;
    wxRichTextAttr a;
    a.SetLeftIndent(100, 0);
    rt->SetStyle(wxRichTextRange(0, 2), a);
    a.SetLeftIndent(300, 0);
    rt->SetStyle(wxRichTextRange(4, rt->GetLastPosition()), a);
    rt->SetSelection(0, rt->GetLastPosition());
    rt->SetInsertionPoint(1);
    // SetInsertionPoint drops the selection, so it is made again.
    rt->SetSelection(0, rt->GetLastPosition());
    // Read back rather than assumed, as selecting may move the insertion point. From 100 all
    // paragraphs must reach 200, from 300 all 400; adding 100 to each one's own indent would give
    // 200, 400, 400 and fail.
    const long at = rt->GetInsertionPoint();
    const long expected = style_at(at, wxTEXT_ATTR_LEFT_INDENT).GetLeftIndent() + 100;
    command(editor_t::id_format_indent_more);
    for (long pos : {1L, 5L, 9L})
        EXPECT_EQ(style_at(pos, wxTEXT_ATTR_LEFT_INDENT).GetLeftIndent(), expected) << pos;
}

TEST_F(RichTextEditor, UndoGoesToTheFocusedControl)
{
    write_paragraphs({"typed"});
    m_editor->m_richText->SetInsertionPointEnd();
    m_editor->m_richText->WriteText(" more");
    ASSERT_EQ(m_editor->m_richText->GetValue(), "typed more");

    m_focus = m_editor->m_widthField;
    command(wxID_UNDO);
    // With the width field reported as focused, the undo must not reach the text.
    EXPECT_EQ(m_editor->m_richText->GetValue(), "typed more");

    m_focus = m_editor->m_richText;
    command(wxID_UNDO);
    EXPECT_EQ(m_editor->m_richText->GetValue(), "typed");

    // Formatting commands reach the frame's own handlers whatever has the focus.
    m_focus = m_editor->m_widthField;
    m_editor->m_richText->SelectAll();
    command(editor_t::id_format_bold);
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_FONT_WEIGHT).GetFontWeight(), wxFONTWEIGHT_BOLD);
}

TEST_F(RichTextEditor, MenuItemsShowTheirCheckMarks)
{
    write_paragraphs({"words here"});
    wxRichTextCtrl* rt = m_editor->m_richText;
    rt->SetSelection(0, 5);
    EXPECT_FALSE(update(editor_t::id_format_bold).GetChecked());
    command(editor_t::id_format_bold);
    command(editor_t::id_format_italic);
    command(editor_t::id_format_align_centre);
    // The end is exclusive, so this covers "words" at 0-4. Selecting again makes the checks
    // independent of what the commands left selected.
    rt->SetSelection(0, 5);
    EXPECT_TRUE(update(editor_t::id_format_bold).GetChecked());
    EXPECT_TRUE(update(editor_t::id_format_italic).GetChecked());
    EXPECT_FALSE(update(editor_t::id_format_underline).GetChecked());
    EXPECT_TRUE(update(editor_t::id_format_align_centre).GetChecked());
    EXPECT_FALSE(update(editor_t::id_format_align_left).GetChecked());
    rt->SetSelection(6, 10);
    EXPECT_FALSE(update(editor_t::id_format_bold).GetChecked());

    rt->Clear();
    for (int id : {editor_t::id_format_font, editor_t::id_format_paragraph, editor_t::id_format_content}) {
        const wxUpdateUIEvent e = update(id);
        // GetSetEnabled is true only if a handler called Enable, so an unhandled event fails here.
        // The text is empty at this point, and the dialogs must still be on offer.
        EXPECT_TRUE(e.GetSetEnabled() && e.GetEnabled()) << id;
    }
}

TEST_F(RichTextEditor, FormattingDialogAppliesTheChosenStyle)
{
    wxRichTextCtrl* rt = m_editor->m_richText;
    auto choose_bold = [](wxRichTextFormattingDialog& d) {
        d.GetAttributes().SetFontWeight(wxFONTWEIGHT_BOLD);
        return int(wxID_OK);
    };
    // Without a selection: the whole text and what is typed afterwards.
    write_paragraphs({"all of it"});
    editor_t::format_runner = choose_bold;
    command(editor_t::id_format_font);
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_FONT_WEIGHT).GetFontWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(style_at(7, wxTEXT_ATTR_FONT_WEIGHT).GetFontWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(rt->GetDefaultStyleEx().GetFontWeight(), wxFONTWEIGHT_BOLD);

    // With one: only the selection, and the typing style.
    rt->SetDefaultStyle(wxRichTextAttr());
    write_paragraphs({"part only"});
    // The first part left bold as the typing style. Without the reset above, the new text would be
    // bold throughout and the check after the command would prove nothing.
    ASSERT_NE(style_at(7, wxTEXT_ATTR_FONT_WEIGHT).GetFontWeight(), wxFONTWEIGHT_BOLD);
    rt->SetSelection(0, 4);
    command(editor_t::id_format_font);
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_FONT_WEIGHT).GetFontWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_NE(style_at(7, wxTEXT_ATTR_FONT_WEIGHT).GetFontWeight(), wxFONTWEIGHT_BOLD);

    // Paragraph settings from the paragraph dialog, undone in one step.
    write_paragraphs({"para"});
    editor_t::format_runner = [](wxRichTextFormattingDialog& d) {
        d.GetAttributes().SetLeftIndent(200, 0);
        return int(wxID_OK);
    };
    command(editor_t::id_format_paragraph);
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_LEFT_INDENT).GetLeftIndent(), 200);
    rt->Undo();
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_LEFT_INDENT).GetLeftIndent(), 0);

    // Cancel changes nothing.
    editor_t::format_runner = [](wxRichTextFormattingDialog& d) {
        // The indent is changed before cancelling, so an editor that ignored the returned id would
        // show 500.
        d.GetAttributes().SetLeftIndent(500, 0);
        return int(wxID_CANCEL);
    };
    command(editor_t::id_format_content);
    EXPECT_EQ(style_at(1, wxTEXT_ATTR_LEFT_INDENT).GetLeftIndent(), 0);
}

} // namespace
