/*
 * Drives kvl_cachedrichtext through its life as a medium: naming, loading and saving XML, layout,
 * upload to a GL texture, OSC commands, the editor window and cloning. Most tests build a document
 * with a real rich text control, wrap it in a MediaRichText element, load it and then look at the
 * sizes, the texture or the saved form. A load only leaves pixels pending; loadFrameIntoTexture
 * uploads them and clears that flag, so pixel checks come after it. The fixture diverts message
 * boxes into a list, and pumps events at the end because destroyed windows are deleted at idle
 * time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/frame.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/sstream.h>

#include "gl_cache_fixture.h"
#include "media/kvl_cachedrichtext.h"
#include "media/kvl_dialog_richtexteditor.h"
#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_osc.h"
#include "text_style_fixture.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {

// Differs from the 400 by 300 a new medium starts with, so the factor test below can tell the
// output size from the media size.
constexpr int render_w = 320;
constexpr int render_h = 240;

// A document as the editor saves it, with one paragraph per line.
wxString document(const std::vector<wxString>& lines, const wxString& face = "DejaVu Sans")
{
    // The frame is only a parent for the control and is not shown. Destroy() deletes it together
    // with the control, so neither is deleted by hand.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "document");
    auto* ctrl = new wxRichTextCtrl(frame, wxID_ANY);
    ctrl->SetFont(wxFont(wxFontInfo(14).FaceName(face)));
    for (size_t i = 0; i < lines.size(); ++i) {
        // The break goes between lines, not after each one: three entries give three paragraphs
        // and no empty fourth.
        if (i)
            ctrl->Newline();
        ctrl->WriteText(lines[i]);
    }
    wxString out;
    wxStringOutputStream stream(&out, wxConvUTF8);
    // Saving through the control's own buffer yields the XML form with its font attributes, which
    // load() and settext are then given as they are.
    ctrl->GetBuffer().SaveFile(stream, wxRICHTEXT_TYPE_XML);
    frame->Destroy();
    return out;
}

// Fixture with fixed output size and text style. Boxes the media would raise land in m_boxes, so a
// test can demand that there were none or compare the exact text.
class CachedRichText : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        // Size and style are set before the base fixture starts, so that whatever it builds finds
        // them already in place.
        kvl_test::set_render_size(render_w, render_h);
        kvl_test::fix_text_style();
        gl_cache_fixture::SetUp();
        // Answers in place of a modal dialog, which would block the run waiting for a click. The
        // entry is caption, a bar, then message. The hook holds this fixture's pointer and so must
        // not outlive the test.
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long) {
            m_boxes.push_back(caption + "|" + message);
            return int(wxID_OK);
        };
    }
    void TearDown() override
    {
        // Cleared first, so that a box raised during the rest of the teardown no longer writes
        // into this fixture.
        kvl_messagebox_hook = nullptr;
        gl_cache_fixture::TearDown();
        kvl_test::pump_events();
    }

    // Builds the parent element that load() expects, with the settings on its child. Sizes and
    // text go in unchecked, so tests can store values that the editor would not write.
    static TiXmlElement stored(int width, int height, const char* background, const wxString& text)
    {
        TiXmlElement parent("media");
        TiXmlElement e("MediaRichText");
        e.SetAttribute("RenderWidth", width);
        e.SetAttribute("RenderHeight", height);
        e.SetAttribute("Background", background);
        e.SetAttribute("Text", text.utf8_str().data());
        // InsertEndChild stores a copy of the element, so all attributes must be set before this
        // call; later changes to e would not reach the parent.
        parent.InsertEndChild(e);
        return parent;
    }

    kvl_singleton_ref<kvl_config> m_conf;
    std::vector<wxString> m_boxes;
};

TEST_F(CachedRichText, StartsAt400By300WithNothingPending)
{
    kvl_cachedrichtext m;
    EXPECT_EQ(m.getType(), mediatype_richtext);
    EXPECT_TRUE(m.is_editable());
    EXPECT_EQ(m.getDisplayName(), "Rich Text");
    EXPECT_EQ(m.get_render_width(), 400);
    EXPECT_EQ(m.get_render_height(), 300);
    EXPECT_EQ(m.get_background(), wxColour(255, 255, 255, 255));
    ASSERT_NE(m.get_texture(), 0u);
    EXPECT_EQ(kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, m.get_texture()), wxSize(400, 300));
    EXPECT_FALSE(m.has_pending_pixels());
    // Starts from -1 so that a call leaving the value alone fails. Even with nothing pending the
    // medium must hand out its texture.
    int io = -1;
    m.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
    EXPECT_EQ(GLuint(io), m.get_texture());
}

// A made-up name is the prefix, the given path and a number. The number is read from the first
// medium instead of being assumed, because media built by earlier tests move it. If the first gets
// 7 and 8 is then registered, the second must come out with 9.
TEST_F(CachedRichText, NamesAreMadeUpOnceAndNeverTakeARegisteredOne)
{
    kvl_cachedrichtext a;
    wxString path = "/shows/a.kvlrichtext";
    ASSERT_TRUE(a.openVerifyInit(&path));
    ASSERT_TRUE(path.StartsWith("(kvl_richtext)/shows/a.kvlrichtext"));
    unsigned long n = 0;
    ASSERT_TRUE(path.Mid(wxString("(kvl_richtext)/shows/a.kvlrichtext").size()).ToULong(&n));
    EXPECT_EQ(a.sourcefile.GetFullPath(), path);
    EXPECT_EQ(a.width, 400u);
    EXPECT_EQ(a.framecount, 1u);
    EXPECT_FLOAT_EQ(a.frameduration.load(), 1000.0f);

    const wxString taken = wxString::Format("(kvl_richtext)/shows/a.kvlrichtext%lu", n + 1);
    set_registry_entry(taken, &a);
    kvl_cachedrichtext b;
    wxString again = "/shows/a.kvlrichtext";
    EXPECT_TRUE(b.openVerifyInit(&again));
    EXPECT_EQ(again, wxString::Format("(kvl_richtext)/shows/a.kvlrichtext%lu", n + 2));

    // The editor's name: the constructed count, past a name a show holds.
    const wxString next =
        wxString::Format("(kvl_richtext)%ld", long(kvl_cachedrichtext::constructed_counter));
    set_registry_entry(next, &a);
    const wxString name = b.getMediaText(_("New Richtext Do Not Show Dialog"));
    // Both entries point at a medium on the stack, so they are taken out again before it goes out
    // of scope.
    set_registry_entry(next, nullptr);
    set_registry_entry(taken, nullptr);
    EXPECT_TRUE(name.StartsWith("(kvl_richtext)"));
    EXPECT_NE(name, next);
    // A name once made is kept: another request, even with a different argument, returns it and
    // does not draw a new number.
    EXPECT_EQ(b.getMediaText("something else"), name);

    kvl_cachedrichtext c;
    // A name that already carries the prefix comes from a saved show and must stay as it is,
    // without a further number, or the show could not find its medium again.
    wxString kept = "(kvl_richtext)12";
    ASSERT_TRUE(c.openVerifyInit(&kept));
    EXPECT_EQ(kept, "(kvl_richtext)12");
}

TEST_F(CachedRichText, SavesItsAttributesInOrderAndLoadsTheLaidOutHeight)
{
    kvl_cachedrichtext m;
    // The stored height is far too large on purpose: load() keeps the width of 203 but takes the
    // height from the layout of three lines. The alpha of 0.502 times 255 is about 128, the value
    // expected below.
    TiXmlElement in = stored(203, 9999, "rgba(255, 0, 0, 0.502)", document({"one", "two", "three"}));
    m.load(in, 0);
    EXPECT_EQ(m.get_render_width(), 203);
    EXPECT_LT(m.get_render_height(), 9999);
    EXPECT_GT(m.get_render_height(), 20);
    EXPECT_EQ(m.get_background(), wxColour(255, 0, 0, 128));
    EXPECT_TRUE(m.has_pending_pixels());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, m.get_texture()),
              wxSize(203, m.get_render_height()));

    TiXmlElement out("media");
    m.save(out);
    const TiXmlElement* e = out.FirstChildElement("MediaRichText");
    ASSERT_NE(e, nullptr);
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    // Compared as a vector, not a set, so a changed order of the attributes fails too.
    EXPECT_EQ(names, (std::vector<std::string>{"RenderWidth", "RenderHeight", "Background", "Text"}));
    EXPECT_EQ(std::string(e->Attribute("RenderHeight")), std::to_string(m.get_render_height()));

    kvl_cachedrichtext back;
    // Loading what was just saved must give the same document character for character, so repeated
    // saving does not alter a show.
    back.load(out, 0);
    EXPECT_EQ(back.document(), m.document());
    EXPECT_EQ(back.get_render_width(), 203);
    EXPECT_EQ(back.get_background(), m.get_background());

    // Nothing stored: nothing changes and nothing is drawn.
    kvl_cachedrichtext untouched;
    TiXmlElement none("media");
    untouched.load(none, 0);
    EXPECT_FALSE(untouched.has_pending_pixels());
    EXPECT_EQ(untouched.get_render_height(), 300);
}

// With three bytes a pixel a row of 203 is 609 bytes, while GL's default unpack alignment of 4
// would step 612. Each row would then slip by one pixel, which shows up in the rightmost column.
TEST_F(CachedRichText, UploadsTheBackgroundAndTextAtAWidthNotAMultipleOfFour)
{
    kvl_cachedrichtext m;
    TiXmlElement in = stored(203, 10, "rgb(0, 0, 255)", document({"WWW"}));
    m.load(in, 0);
    int io = 0;
    m.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
    EXPECT_FALSE(m.has_pending_pixels());
    const int w = m.get_render_width(), h = m.get_render_height();
    const std::vector<uint8_t> px = kvl_test::read_texture(GLuint(io), w, h);
    // The right column and the bottom row are background (nothing shifted by a row pitch).
    for (int y = 0; y < h; ++y) {
        // Last pixel of row y, four bytes each. For w = 203 and y = 1 that is (203 + 202) * 4 =
        // 1620.
        const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(w - 1)) * 4];
        ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 255, 255}))
            << "row " << y;
    }
    // The background has blue at 255 and black letters have it at 0, so a blue value under 100
    // marks a pixel that is mostly letter.
    size_t dark = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i + 2] < 100)
            ++dark;
    EXPECT_GT(dark, 10u); // the black letters
}

TEST_F(CachedRichText, StoredSizesBelowOneAndTextThatIsNotXmlStillRender)
{
    const struct {
        int width;
        const char* text;
    } rows[] = {{0, "plain words"}, {-40, "<broken"}, {1, ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.width);
        kvl_cachedrichtext m;
        // The height is negative in each row as well. Whatever is stored, width and height must
        // end at 1 or more, since a texture needs both.
        TiXmlElement in = stored(r.width, -3, "white", wxString::FromUTF8(r.text));
        m.load(in, 0);
        EXPECT_GE(m.get_render_width(), 1);
        EXPECT_GE(m.get_render_height(), 1);
        EXPECT_NE(m.get_texture(), 0u);
        EXPECT_GE(m.width, 1u);
    }
    // Text that does not parse must not stop a show with a dialog.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CachedRichText, MissingFacesAreReportedOnceEachInOrder)
{
    kvl_cachedrichtext m;
    // Two faces the system lacks, one used twice, and one it has.
    const wxString doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<richtext version=\"1.0.0.0\" xmlns=\"http://www.wxwidgets.org\">"
        "<paragraphlayout fontpointsize=\"12\" fontface=\"DejaVu Sans\">"
        "<paragraph fontface=\"Zz Missing B\"><text fontface=\"Zz Missing A\">b</text></paragraph>"
        "<paragraph><text fontface=\"Zz Missing B\">x</text></paragraph>"
        "</paragraphlayout></richtext>";
    TiXmlElement in = stored(300, 100, "white", doc);
    m.load(in, 0);
    // One box for the whole load, not one per face. Missing B comes first in the document, on the
    // paragraph itself, yet A leads the list: the order is sorted, not that of appearance.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "Error|ME004 Fonts for Rich Text missing\n\nZz Missing A\nZz Missing B");

    std::set<wxString> faces;
    TiXmlDocument parsed;
    parsed.Parse(doc.utf8_str().data());
    // The walk collects faces from paragraph and text elements as well as the layout, installed or
    // not; the set folds the repeated one. Leaving out the installed faces is a separate step, as
    // DejaVu Sans is here but not in the box.
    kvl_cachedrichtext::get_used_fonts(*parsed.FirstChildElement(), faces);
    EXPECT_EQ(faces, (std::set<wxString>{"DejaVu Sans", "Zz Missing A", "Zz Missing B"}));
}

TEST_F(CachedRichText, TooWideForTheGlLimitIsClampedAndKept)
{
    const int limit = get_gl_max_texture_size();
    ASSERT_GT(limit, 0);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    kvl_cachedrichtext m;
    // One pixel over the limit is the smallest width that has to be clamped. The clamped width
    // replaces the stored one, so the next save writes the limit and not limit + 1.
    TiXmlElement in = stored(limit + 1, 10, "white", document({"x"}));
    m.load(in, 0);
    EXPECT_EQ(m.get_render_width(), limit);
    bool reported = false;
    for (const auto& r : log.records())
        reported = reported || r.text.Contains("ME003: Richtext: the resulting rendered text is too large");
    EXPECT_TRUE(reported);
    TiXmlElement out("media");
    m.save(out);
    EXPECT_EQ(std::string(out.FirstChildElement()->Attribute("RenderWidth")), std::to_string(limit));
}

// With an id given, the message must carry that id first and then the command; without one the
// command comes first. The command is case-sensitive and needs a string after it. A refused
// message leaves both document and pending flag of the new medium untouched.
TEST_F(CachedRichText, SettextReplacesTheDocumentOnlyInItsOneForm)
{
    const wxString doc = document({"from osc"});
    // The fill functions capture this string by reference and pass its pointer on, so it has to
    // outlive the messages built in the loop.
    const std::string doc8 = doc.utf8_string();
    const struct {
        const char* name;
        const char* id;
        std::function<void(osc::OutboundPacketStream&)> fill;
        bool handled;
    } rows[] = {
        {"plain", "", [&](osc::OutboundPacketStream& s) { s << "settext" << doc8.c_str(); }, true},
        {"after the id", "c1",
         [&](osc::OutboundPacketStream& s) {
             s << "c1"
               << "settext" << doc8.c_str();
         },
         true},
        {"number", "", [](osc::OutboundPacketStream& s) { s << "settext" << 5; }, false},
        {"alone", "", [](osc::OutboundPacketStream& s) { s << "settext"; }, false},
        {"capitals", "", [&](osc::OutboundPacketStream& s) { s << "SETTEXT" << doc8.c_str(); }, false},
        {"number first", "", [](osc::OutboundPacketStream& s) { s << 1 << "settext"; }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_cachedrichtext m;
        kvl_test::osc_message msg("/korvalith/layer/1/clip/media", r.fill);
        EXPECT_EQ(m.osccallback(*msg.message, wxString::FromUTF8(r.id)) != 0, r.handled);
        EXPECT_EQ(m.document(), r.handled ? doc : wxString());
        EXPECT_EQ(m.has_pending_pixels(), r.handled);
    }
}

TEST_F(CachedRichText, EditorHandsOverApplyAndCloseAndTakesTheConfiguredBackground)
{
    kvl_cachedrichtext m;
    TiXmlElement in = stored(400, 10, "black", document({"first"}));
    m.load(in, 0);
    ASSERT_EQ(m.get_background(), wxColour(0, 0, 0));
    // The loaded background is black, so finding white after the editor is made proves that the
    // configured default replaces the medium's own colour at that point.
    m_conf->setString("/media/richtext/", "default_background_of_richtext", "white");

    // This one argument creates the editor without showing it, which lets the test work on its
    // controls directly.
    m.getMediaText(_("New Richtext Do Not Show Dialog"));
    kvl_dialog_richtexteditor* editor = m.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->IsShown());
    EXPECT_EQ(editor->m_owner, &m);
    EXPECT_EQ(m.get_background(), wxColour(255, 255, 255));
    EXPECT_EQ(editor->GetBackground(), wxColour(255, 255, 255));
    EXPECT_EQ(editor->m_richText->GetValue(), "first");
    EXPECT_TRUE(m.has_pending_pixels());

    // Apply: the control's content and the editor's background come over.
    editor->m_richText->SetValue("second");
    editor->SetBackground(wxColour(10, 20, 30, 128));
    // The callback is called by hand with the kind the dialog would send, so no button press or
    // event loop is involved. The width of 400 must survive the new content.
    KVL_CALLBACK apply;
    apply.kind = kvl_dialog_richtexteditor::kind_apply;
    m.callback(apply);
    EXPECT_TRUE(m.document().Contains("second"));
    EXPECT_EQ(m.get_background(), wxColour(10, 20, 30, 128));
    EXPECT_EQ(m.get_render_width(), 400);

    KVL_CALLBACK close;
    close.kind = kvl_dialog_richtexteditor::kind_close;
    m.callback(close);
    EXPECT_EQ(m.editor(), nullptr);
    // After the close the medium has dropped its editor pointer, so a late apply must find null
    // and leave the document alone.
    const wxString kept = m.document();
    m.callback(apply); // no editor: nothing happens
    EXPECT_EQ(m.document(), kept);
    kvl_test::pump_events();
}

TEST_F(CachedRichText, CloneCopiesDocumentWidthAndBackground)
{
    kvl_widget::mc = m_cache.get();
    kvl_cachedrichtext m;
    TiXmlElement in = stored(250, 10, "rgb(1, 2, 3)", document({"copy me"}));
    m.load(in, 0);
    kvl_cached_media* copy = m.clone();
    // Reset before the first ASSERT: a failing one returns from the test at once and would leave
    // the static pointing at this fixture's cache.
    kvl_widget::mc = nullptr;
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getType(), mediatype_richtext);
    auto* c = static_cast<kvl_cachedrichtext*>(copy);
    EXPECT_NE(c, &m);
    EXPECT_EQ(c->document(), m.document());
    EXPECT_EQ(c->get_render_width(), 250);
    EXPECT_EQ(c->get_background(), wxColour(1, 2, 3));
    ASSERT_NE(c->editor(), nullptr);
    EXPECT_FALSE(c->editor()->IsShown());
}

TEST_F(CachedRichText, TranslationFactorsScaleByMediaAndRenderSize)
{
    kvl_cachedrichtext m;
    wxString name = "factors";
    ASSERT_TRUE(m.openVerifyInit(&name));
    // Works out as (400 * 2 + 320) * 0.5 / 320 = 1.75 across and (300 * -1 + 240) * 0.5 / 240 =
    // -0.125 down.
    const wxRealPoint f = m.getMediaTranslationFactorXY(2.0f, -1.0f);
    EXPECT_FLOAT_EQ(float(f.x), (400.0f * 2.0f + float(render_w)) * 0.5f / float(render_w));
    EXPECT_FLOAT_EQ(float(f.y), (300.0f * -1.0f + float(render_h)) * 0.5f / float(render_h));
}

} // namespace

namespace {

TEST_F(CachedRichText, AnEditorOutlivingItsMediaNoLongerReachesIt)
{
    // Held by pointer so that the medium can be deleted in mid-test while its editor window still
    // exists.
    auto m = std::make_unique<kvl_cachedrichtext>();
    m->getMediaText(_("New Richtext Do Not Show Dialog"));
    kvl_dialog_richtexteditor* editor = m->editor();
    ASSERT_NE(editor, nullptr);
    m.reset();
    // The window goes at the next idle time; a close request before that
    // must not call the deleted media.
    EXPECT_EQ(editor->m_owner, nullptr);
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, editor->GetId());
    close.SetEventObject(editor);
    // ProcessEvent runs the handlers at once, before any idle time, so both the close and the OK
    // press reach the window while it still waits for deletion.
    editor->ProcessEvent(close);
    wxCommandEvent apply(wxEVT_BUTTON, wxID_OK);
    editor->ProcessEvent(apply);
    kvl_test::pump_events();
}

} // namespace
