/*
 * Checks kvl_cachedtext, whose media all draw into one static texture of one static size. Because
 * of that sharing a picture has to be read straight after its own loadFrameIntoTexture, which
 * show() does; ink() then reduces it to the bounds of the pure white pixels. Placement tests write
 * their settings first and call open_text afterwards, since the text is laid out there. The other
 * tests cover names and the registry, the factory, the stored form of line breaks, OSC and XML,
 * mostly without looking at pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/debug.h>

#include "gl_cache_fixture.h"
#include "media/kvl_cachedtext.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_operator_request.h"
#include "support/kvl_test_osc.h"
#include "text_style_fixture.h"
#include "widgets/kvl_ptr.h"

namespace {

using kvl_test::set_text_setting;

// Wide enough for two letters to move about in, narrow enough that a line of forty must overflow.
constexpr int render_w = 200;
constexpr int render_h = 60;

struct box {
    // The limits start reversed so that the first pixel sets all four through min and max. A
    // single pixel gives x1 == x0, which is not empty.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive; empty when x1 < x0
    bool empty() const { return x1 < x0; }
};

class CachedText : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        kvl_test::set_render_size(render_w, render_h);
        kvl_test::fix_text_style();
        gl_cache_fixture::SetUp();
    }

    // Opens a medium as the cache would and gives it its text. On return the picture is laid out
    // and pending but not uploaded.
    std::unique_ptr<kvl_cachedtext> open_text(const wxString& text)
    {
        auto m = std::make_unique<kvl_cachedtext>();
        // openVerifyInit overwrites its argument with the made-up name, so it gets a copy and
        // setMediaText still receives the plain text.
        wxString name = text;
        EXPECT_TRUE(m->openVerifyInit(&name));
        m->setMediaText(text);
        return m;
    }

    // The shared texture after the media filled it, rows bottom-up.
    static std::vector<uint8_t> show(kvl_cachedtext& m)
    {
        int io = 0;
        m.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
        // Each medium must answer with the shared texture, not one of its own; the read below
        // relies on that.
        EXPECT_EQ(GLuint(io), kvl_cachedtext::base_texture);
        return kvl_test::read_texture(kvl_cachedtext::base_texture, kvl_cachedtext::rendersize.x,
                                      kvl_cachedtext::rendersize.y);
    }

    // Where pixels exactly of the text colour (white) are.
    static box ink(const std::vector<uint8_t>& px)
    {
        box b;
        const int w = kvl_cachedtext::rendersize.x, h = kvl_cachedtext::rendersize.y;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                // Only full white counts. Blended pixels at glyph edges are left out, so the box
                // can be slightly smaller than the text, and tests compare with bounds or a few
                // pixels of tolerance.
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x);
                    b.y1 = std::max(b.y1, y);
                }
            }
        return b;
    }

    kvl_singleton_ref<kvl_config> m_conf;
};

TEST_F(CachedText, NamesAreMadeUpUniqueAndKeptWhenTheyCarryThePrefix)
{
    kvl_cachedtext probe;
    wxString first = "Hello";
    ASSERT_TRUE(probe.openVerifyInit(&first));
    ASSERT_TRUE(first.StartsWith("(kvl_text)Hello"));
    unsigned long n = 0;
    // The prefix has 10 characters and Hello has 5, so the number starts at 15. Should it be 7,
    // then 8 is registered below and the second medium must get 9.
    ASSERT_TRUE(first.Mid(15).ToULong(&n));

    // A name that a loaded show already holds is skipped.
    const wxString taken = wxString::Format("(kvl_text)Hello%lu", n + 1);
    set_registry_entry(taken, &probe);
    kvl_cachedtext second;
    wxString name = "Hello";
    EXPECT_TRUE(second.openVerifyInit(&name));
    // The entry points at a local medium, so it is removed before anything else looks through the
    // registry.
    set_registry_entry(taken, nullptr);
    EXPECT_EQ(name, wxString::Format("(kvl_text)Hello%lu", n + 2));
    EXPECT_EQ(second.sourcefile.GetFullPath(), name);

    // A "/" in the text is part of the name, not a folder.
    kvl_cachedtext slash;
    // Ends in a digit and has a dot and a slash, so treating it as a path would split it. With the
    // prefix present it is kept whole and gets no number.
    wxString path = "(kvl_text)a/b.c7";
    ASSERT_TRUE(slash.openVerifyInit(&path));
    EXPECT_EQ(path, "(kvl_text)a/b.c7");
    EXPECT_EQ(slash.sourcefile.GetFullPath(), "(kvl_text)a/b.c7");
    EXPECT_EQ(slash.getType(), mediatype_text);
    EXPECT_EQ(slash.width, unsigned(render_w));
    EXPECT_EQ(slash.height, unsigned(render_h));
    EXPECT_EQ(slash.framecount, 1u);
    EXPECT_FLOAT_EQ(slash.frameduration.load(), 10000.0f);
    EXPECT_FALSE(slash.can_select_layer_and_track());
}

TEST_F(CachedText, TheFactoryOpensTextNamesAndNewTexts)
{
    // Neither the dots nor the png-like ending may matter: the prefix alone decides the type, and
    // the name must not be shortened to y.png3. Opening it again has to return the same object
    // from the registry.
    kvl_cached_media* loaded = m_cache->openMedia("(kvl_text)x/../y.png3", 0, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getType(), mediatype_text);
    EXPECT_EQ(loaded->sourcefile.GetFullPath(), "(kvl_text)x/../y.png3");
    EXPECT_EQ(m_cache->openMedia("(kvl_text)x/../y.png3", 0, 0), loaded);

    kvl_test::temp_dir dir;
    // Only the name is built and no file is written. The extension is enough to choose the type,
    // in capitals too, and the text starts empty.
    const wxString file = wxString::FromUTF8((dir.path() / "title.KVLTEXT").string());
    kvl_cached_media* by_ext = m_cache->openMedia(file, 0, 0);
    ASSERT_NE(by_ext, nullptr);
    EXPECT_EQ(by_ext->getType(), mediatype_text);
    EXPECT_EQ(static_cast<kvl_cachedtext*>(by_ext)->stored_text(), "");

    kvl_operator_request asked;
    // Stands in for the entry dialog: it writes the typed text into value, and true means the
    // operator confirmed.
    kvl_cachedtext::entry_dialog_hook = [](wxString& value) {
        value = "two\nlines";
        return true;
    };
    kvl_cached_media* typed = m_cache->openMedia(_("New text"), 0, 0);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(static_cast<kvl_cachedtext*>(typed)->stored_text(), "two;lines");
    // The medium is registered under its made-up name and not under the menu text, so this name
    // finds it again while the menu text asks for another new one.
    const wxString registered = typed->sourcefile.GetFullPath();
    EXPECT_TRUE(registered.StartsWith("(kvl_text)two;lines"));
    EXPECT_EQ(m_cache->openMedia(registered, 0, 0), typed);

    kvl_cachedtext::entry_dialog_hook = [](wxString&) { return false; };
    // A cancelled dialog must leave no half-made entry behind, so the registry size is compared as
    // well as the null result.
    const size_t before = kvl_globalmediacache::p_smartmedia.size();
    EXPECT_EQ(m_cache->openMedia(_("New text"), 0, 0), nullptr);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.size(), before);
    // The hook is static and would otherwise answer for later tests.
    kvl_cachedtext::entry_dialog_hook = nullptr;
}

// The conversion is not fully reversible: a semicolon the operator typed is stored as it is and
// comes back as a line break. A carriage return is left in place, so a\r\nb is stored as a\r;b and
// still returns unchanged. Both functions work on the string in place.
TEST_F(CachedText, StoredFormTurnsLineBreaksIntoSemicolons)
{
    const struct {
        const char* typed;
        const char* stored;
        const char* edited;
    } rows[] = {
        {"one\ntwo", "one;two", "one\ntwo"},
        {"a;b", "a;b", "a\nb"},
        {"a\r\nb", "a\r;b", "a\r\nb"},
        {"", "", ""},
    };
    for (const auto& r : rows) {
        wxString s = wxString::FromUTF8(r.typed);
        kvl_cachedtext::textinput_encode(s);
        EXPECT_EQ(s, wxString::FromUTF8(r.stored)) << r.typed;
        kvl_cachedtext::textinput_decode(s);
        EXPECT_EQ(s, wxString::FromUTF8(r.edited)) << r.typed;
    }
}

// Rows are bottom-up, so y counts from the lower edge. Horizontally 0 is left, 1 centre and 2
// right; vertically 0 is top, 1 bottom and 2 middle. The vertical anchor moves text down from the
// top but up from the bottom or middle: with H = 60 and h = 20, top and anchor 10 give y = 30,
// middle and anchor 3 give y = 23.
TEST_F(CachedText, PlacementFollowsAlignmentAndAnchorsInTheSharedTexture)
{
    const struct {
        long halign, valign, anchor_h, anchor_v;
        // expected lower left corner from the texture size W x H and text size w x h
        int (*x)(int W, int w);
        int (*y)(int H, int h);
    } rows[] = {
        {1, 1, 0, 0, [](int W, int w) { return W / 2 - w / 2; }, [](int, int) { return 0; }},
        {0, 1, 0, 0, [](int, int) { return 0; }, [](int, int) { return 0; }},
        {2, 1, 0, 0, [](int W, int w) { return W - w; }, [](int, int) { return 0; }},
        {0, 0, 0, 10, [](int, int) { return 0; }, [](int H, int h) { return H - h - 10; }},
        {0, 2, 7, 3, [](int, int) { return 7; }, [](int H, int h) { return 3 + H / 2 - h / 2; }},
        {2, 1, -20, 5, [](int W, int w) { return W - w - 20; }, [](int, int) { return 5; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.halign << "/" << r.valign << " " << r.anchor_h << "," << r.anchor_v);
        set_text_setting("text_Halignment", r.halign);
        set_text_setting("text_Valignment", r.valign);
        set_text_setting("text_anchorH", r.anchor_h);
        set_text_setting("text_anchorV", r.anchor_v);
        auto m = open_text("IH");
        ASSERT_TRUE(m->has_pending_pixels());
        // The text size comes from the medium, so the expected corner does not depend on the
        // metrics of the installed font.
        const int w = m->placed_rect().width, h = m->placed_rect().height;
        ASSERT_GT(w, 0);
        ASSERT_LT(w, render_w);
        const box b = ink(show(*m));
        ASSERT_FALSE(b.empty());
        const int x = r.x(render_w, w), y = r.y(render_h, h);
        // The placed rectangle is cut at the texture's edge and so does not start below 0, while
        // the ink is compared with the unclamped corner.
        EXPECT_EQ(m->placed_rect().x, std::max(x, 0));
        EXPECT_EQ(m->placed_rect().y, std::max(y, 0));
        EXPECT_GE(b.x0, x);
        EXPECT_LT(b.x1, x + w);
        EXPECT_GE(b.y0, y);
        EXPECT_LT(b.y1, y + h);
        EXPECT_FALSE(m->has_pending_pixels());
    }
}

TEST_F(CachedText, TextWiderThanTheTextureIsCutAtItsEdges)
{
    const wxString wide = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    // Centred: the middle part fills the texture from edge to edge.
    auto centred = open_text(wide);
    // The rectangle starts at 0 even though the centred text would begin left of it: the part
    // outside is skipped. The two pixels of tolerance allow for blended glyph edges.
    const box c = ink(show(*centred));
    EXPECT_EQ(centred->placed_rect().x, 0);
    EXPECT_LE(c.x0, 2);
    EXPECT_GE(c.x1, render_w - 3);

    // Left with an anchor: starts there and is cut at the right edge.
    set_text_setting("text_Halignment", 0);
    // The anchor shifts the start to column 30; up to four columns more are granted for the blank
    // margin before the first letter.
    set_text_setting("text_anchorH", 30);
    auto left = open_text(wide);
    const box l = ink(show(*left));
    EXPECT_GE(l.x0, 30);
    EXPECT_LE(l.x0, 34);
    EXPECT_GE(l.x1, render_w - 3);
}

// The toolkit's failed assertions while in scope, recorded instead of its
// modal dialog, as the program's own handler logs and goes on: the drawing
// then carries on past the failure as it does in a show.
class toolkit_assertions {
public:
    // wxSetAssertHandler returns the handler it replaces, so one call both installs the recorder
    // and saves what the destructor puts back. The list is emptied for each new object.
    toolkit_assertions() : m_before(wxSetAssertHandler(&record)) { failed().clear(); }
    ~toolkit_assertions() { wxSetAssertHandler(m_before); }
    toolkit_assertions(const toolkit_assertions&) = delete;
    toolkit_assertions& operator=(const toolkit_assertions&) = delete;

    // The handler is a plain function without access to an object, so the list is static and
    // shared. Only one object should be in scope at a time, as a second would empty the first
    // one's list.
    static std::vector<std::string>& failed()
    {
        static std::vector<std::string> conditions;
        return conditions;
    }

private:
    // Returning normally lets the toolkit code go on after the failed condition.
    static void record(const wxString&, int, const wxString&, const wxString& cond, const wxString&)
    {
        failed().push_back(cond.utf8_string());
    }
    wxAssertHandler_t m_before;
};

// Lines at 40 pt of 300 characters (about 8 700 pixels), 600 (17 400: past
// the canvas bound of 16384) and 3000 (87 000: past the toolkit's largest
// surface, 32767 a side). Each shows the part its placement gives, in glyphs
// from edge to edge: placed left its start (the same pixels at every
// length), centred its middle, right its end. Unbounded, the toolkit made no
// surface for the longest and the band stayed black; bounded to the
// toolkit's own limit, the words reaching its last columns were dropped.
TEST_F(CachedText, ALineLongerThanTheLargestSurfaceShowsThePartItsPlacementGives)
{
    m_conf->setString("/media/text/", "font_string", "DejaVu Sans 40");
    constexpr int strip = 40; // narrower than any gap of the line's glyphs at 40 pt
    std::vector<uint8_t> left_start;
    for (const size_t length : {size_t(300), size_t(600), size_t(3000)}) {
        wxString line;
        // Appends ten characters at a time, then cuts to one short and adds an X, giving exactly
        // the wanted length. At 300 the cut removes a trailing space, so the line ends in a
        // visible letter and right alignment has ink to show at the edge.
        while (line.length() < length)
            line += "Korvalith ";
        line.Truncate(length - 1);
        line += "X";
        for (const long halign : {0L, 1L, 2L}) {
            SCOPED_TRACE(testing::Message() << length << " characters, alignment " << halign);
            set_text_setting("text_Halignment", halign);
            // Must exist before open_text, because the long line is drawn in there. Being local to
            // the loop body, it starts each case with an empty list.
            const toolkit_assertions assertions;
            auto m = open_text(line);
            EXPECT_TRUE(toolkit_assertions::failed().empty()) << toolkit_assertions::failed().front();
            ASSERT_TRUE(m->has_pending_pixels());
            EXPECT_LE(m->placed_rect().width, 32767);
            const std::vector<uint8_t> px = show(*m);
            const box b = ink(px);
            ASSERT_FALSE(b.empty()) << "no glyph shows";
            // Glyphs across the whole width: no stretch of it is left blank.
            for (int x0 = 0; x0 + strip <= render_w; x0 += strip / 2) {
                // Strips of 40 columns start every 20, at 0, 20 and so on to 160. They overlap, so
                // a blank stretch of 59 columns or more contains a whole strip wherever it begins.
                bool any = false;
                for (int y = 0; y < render_h && !any; ++y)
                    for (int x = x0; x < x0 + strip && !any; ++x) {
                        const uint8_t* p = &px[(size_t(y) * render_w + size_t(x)) * 4];
                        any = p[0] == 255 && p[1] == 255 && p[2] == 255;
                    }
                EXPECT_TRUE(any) << "no glyph in columns " << x0 << " to " << x0 + strip - 1;
            }
            if (halign == 0) {
                EXPECT_LE(b.x0, 12) << "the start is not at the left edge";
                // The 300-character line comes first and serves as the reference; the longer ones
                // must match it byte for byte over the whole texture, not just in their bounds.
                if (left_start.empty()) {
                    left_start = px;
                } else {
                    EXPECT_TRUE(px == left_start) << "the start differs from the shorter line's";
                }
            }
            if (halign == 1) {
                EXPECT_LE(b.x0, 12);
                EXPECT_GE(b.x1, render_w - 13);
            }
            if (halign == 2) {
                EXPECT_GE(b.x1, render_w - 12) << "the end is not at the right edge";
            }
        }
    }
}

TEST_F(CachedText, ReplaysItsUploadAndTwoTextsEachShowTheirOwn)
{
    set_text_setting("text_Halignment", 0);
    auto narrow = open_text("I");
    auto wide = open_text("WWWWWW");
    // Both media are prepared before either is shown, so the second upload cannot rely on having
    // been made last. By the second round nothing is pending, and the texture still holds the
    // other text until the request redraws it.
    const box a = ink(show(*narrow));
    const box b = ink(show(*wide));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_GT(b.x1 - b.x0, 3 * (a.x1 - a.x0));
    // The recordings replay: each texture read right after its own request.
    EXPECT_EQ(ink(show(*narrow)).x1, a.x1);
    EXPECT_EQ(ink(show(*wide)).x1, b.x1);
}

TEST_F(CachedText, ZeroBackgroundAlphaKeepsOnlyExactInkOpaque)
{
    // Before the first text media: the clearing image takes it too.
    set_text_setting("text_bg_alpha", 0);
    auto m = open_text("#ff0000red white");
    const std::vector<uint8_t> px = show(*m);
    // A pixel that is exactly the text colour must be opaque and any other fully transparent. Red
    // letters therefore lose their alpha but keep their colour values, which is how the loop can
    // still find them.
    bool any_white = false, any_red = false;
    for (size_t i = 0; i < px.size(); i += 4) {
        const bool white = px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255;
        if (white) {
            any_white = true;
            EXPECT_EQ(px[i + 3], 255);
        } else {
            EXPECT_EQ(px[i + 3], 0) << "at " << i / 4;
            any_red = any_red || (px[i] > 200 && px[i + 1] == 0);
        }
    }
    // The code's words are not the text colour: they come out transparent.
    EXPECT_FALSE(any_white);
    EXPECT_TRUE(any_red);
}

TEST_F(CachedText, LaterRenderSizeChangesLeaveTheSharedTextureAlone)
{
    auto first = open_text("a");
    // The size of the shared texture is fixed once the first text exists. A later change of
    // setting reaches the new medium's width of 100 but not the texture, which stays at its first
    // size.
    const wxSize made = kvl_cachedtext::rendersize;
    m_conf->setLong("/windows/out/", "rendersizeX", 100);
    m_conf->setLong("/windows/out/", "rendersizeY", 30);
    set_text_setting("text_Valignment", 0);
    auto second = open_text("b");
    EXPECT_EQ(kvl_cachedtext::rendersize, made);
    EXPECT_EQ(second->width, 100u);
    // Top placement counts from the texture's own top row.
    const box b = ink(show(*second));
    ASSERT_FALSE(b.empty());
    // Had the placement used the new height of 30, the text would sit 30 rows lower in the 60-row
    // texture than expected here.
    EXPECT_EQ(second->placed_rect().y, made.y - second->placed_rect().height);
    EXPECT_GT(b.y0, made.y - second->placed_rect().height - 1);
}

// An id passed to osccallback must be the first argument of the message, and settext with a string
// must follow it. Anything else returns zero and leaves the old text, including a missing id,
// other letter case and a number in place of the string. An accepted text is stored in its
// semicolon form.
TEST_F(CachedText, SettextIsHandledOnlyInItsOneForm)
{
    const struct {
        const char* name;
        const char* id;
        void (*fill)(osc::OutboundPacketStream&);
        bool handled;
        const char* text;
    } rows[] = {
        {"plain", "",
         [](osc::OutboundPacketStream& s) {
             s << "settext"
               << "Hi\nthere";
         },
         true, "Hi;there"},
        {"after the id", "clip7",
         [](osc::OutboundPacketStream& s) {
             s << "clip7"
               << "settext"
               << "Yo";
         },
         true, "Yo"},
        {"id expected but missing", "clip7",
         [](osc::OutboundPacketStream& s) {
             s << "settext"
               << "Yo";
         },
         false, "old"},
        {"other case", "",
         [](osc::OutboundPacketStream& s) {
             s << "SetText"
               << "x";
         },
         false, "old"},
        {"no text", "", [](osc::OutboundPacketStream& s) { s << "settext"; }, false, "old"},
        {"number for text", "", [](osc::OutboundPacketStream& s) { s << "settext" << 5; }, false, "old"},
        {"no arguments", "", [](osc::OutboundPacketStream&) {}, false, "old"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = open_text("old");
        kvl_test::osc_message msg("/korvalith/clip/media", r.fill);
        EXPECT_EQ(m->osccallback(*msg.message, wxString::FromUTF8(r.id)) != 0, r.handled);
        EXPECT_EQ(m->stored_text(), wxString::FromUTF8(r.text));
        // Holds for refused messages too: the picture of the old text has not been uploaded yet
        // and must not be lost.
        EXPECT_TRUE(m->has_pending_pixels());
    }
}

TEST_F(CachedText, MediaTextElementRoundTrips)
{
    auto m = open_text(wxString::FromUTF8("Zw\u00f6lf\nline"));
    TiXmlElement parent("media");
    // A foreign element goes in first, so save() has to append its own behind it and load() has to
    // search by name instead of taking the first child.
    parent.InsertEndChild(TiXmlElement("Other"));
    m->save(parent);
    const TiXmlElement* e = parent.LastChild()->ToElement();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Value(), "MediaText");
    // The attribute holds UTF-8 and the semicolon form. The escape ends after b6 because the
    // following l is not a hexadecimal digit.
    EXPECT_STREQ(e->Attribute("Text"), "Zw\xc3\xb6lf;line");

    auto back = open_text("before");
    back->load(parent, 0);
    EXPECT_EQ(back->stored_text(), m->stored_text());
    // The display name follows the loaded text, not the name given at opening.
    EXPECT_EQ(back->getDisplayName(), m->stored_text());

    // Neither a parent without the element nor an element without the Text attribute may clear the
    // text already held.
    TiXmlElement none("media");
    back->load(none, 0);
    TiXmlElement bare("media");
    bare.InsertEndChild(TiXmlElement("MediaText"));
    back->load(bare, 0);
    EXPECT_EQ(back->stored_text(), m->stored_text());
}

} // namespace
