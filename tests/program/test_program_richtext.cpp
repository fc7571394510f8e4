// The real program and a rich text on a place: its editor opened from the
// place's panel ("Edit Richtext"), a click into the empty text, letters typed
// on the keyboard, Apply, and the show saved with Ctrl+S holds the letters in
// the order they were typed.
#include "program_fixture.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

namespace {

// Control grey of the clip panel's combos, and the white of the text area.
const kvl_test::rgba combo_grey{115, 115, 115, 255};
const kvl_test::rgba text_white{255, 255, 255, 255};

// The text of every <text> element of a rich-text document, in order; nothing
// when the document does not parse.
std::optional<std::string> document_letters(const std::string& document)
{
    TiXmlDocument doc;
    doc.Parse(document.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error() || !doc.RootElement())
        return std::nullopt;
    std::string out;
    std::function<void(const TiXmlElement&)> walk = [&](const TiXmlElement& e) {
        if (e.ValueStr() == "text" && e.GetText())
            out += e.GetText();
        for (const TiXmlElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement())
            walk(*c);
    };
    walk(*doc.RootElement());
    return out;
}

// The rich-text document the saved show's preload holds for its first
// place; nothing while there is none.
std::optional<std::string> saved_document(const fs::path& show)
{
    wxFFileInputStream in(wxString::FromUTF8(show.string()));
    if (!in.IsOk())
        return std::nullopt;
    wxZipInputStream zip(in);
    std::unique_ptr<wxZipEntry> e;
    while (e.reset(zip.GetNextEntry()), e) {
        if (e->GetInternalName() != "kvl_saved.kvlpreload")
            continue;
        std::string bytes;
        char buf[4096];
        while (zip.Read(buf, sizeof buf).LastRead() > 0)
            bytes.append(buf, zip.LastRead());
        TiXmlDocument doc;
        doc.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
        TiXmlHandle root(doc.RootElement());
        const TiXmlElement* rich = root.FirstChildElement("clipdescription")
                                       .FirstChildElement("Clip")
                                       .FirstChildElement("media")
                                       .FirstChildElement("MediaRichText")
                                       .ToElement();
        if (const char* text = rich ? rich->Attribute("Text") : nullptr)
            return std::string(text);
        return std::nullopt;
    }
    return std::nullopt;
}

// The topmost large patch of combo grey in the editor (the canvas's left
// half): the rich-text combo, the first of the open panel's rows on screen.
std::optional<pixel_box> first_combo(const kvl_test::screen_picture& canvas)
{
    std::optional<pixel_box> top;
    for (const pixel_box& b :
         patches(canvas, [](const kvl_test::rgba& c) { return near(c, combo_grey, 2); })) {
        const bool wide =
            b.cx() < canvas.w / 2 && (b.x2 - b.x1) > canvas.w / 6 && (b.y2 - b.y1) > canvas.h / 10;
        if (wide && (!top || b.y1 < top->y1))
            top = b;
    }
    return top;
}

// A left click at a point of the screen over the window; whether the pointer
// came to be there.
bool click_at(Display* d, Window w, int rx, int ry)
{
    if (!pointer_over(d, w, rx, ry))
        return false;
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return true;
}

TEST_F(ProgramStart, LettersTypedIntoANewRichTextStayInTheirOrder)
{
    kvl_test::udp_peer reply_peer;
    const fs::path show = home.path() / "shows" / "poster.kvl";
    fs::create_directories(show.parent_path());
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"><editor last_active_tab=\"0\"/></misc><out sizeX=\"320\" sizeY=\"180\" "
                            "posX=\"1560\" posY=\"820\"/></windows>",
                        loopback_osc(free_udp_port(), reply_peer.port(), 0));
    ASSERT_TRUE(write_show(show, preload_places({"(kvl_richtext)Poster"}),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    // A click on the place opens its panel; "Edit Richtext" there opens the
    // editor on the empty text.
    Window editor = 0;
    for (int attempt = 0; attempt < 5 && !editor; ++attempt) {
        kvl_test::display_lock exclusive;
        kvl_test::screen_picture canvas = grab_canvas(p);
        if (canvas.w == 0)
            continue;
        std::optional<pixel_box> combo = first_combo(canvas);
        if (!combo) {
            const pixel_box cell = place_cell(canvas, 0);
            if (cell.n == 0 || !click_canvas(p, cell.cx(), cell.y1 + (cell.y2 - cell.y1) / 3))
                continue;
            canvas = grab_canvas(p);
            combo = first_combo(canvas);
        }
        if (!combo || !click_canvas(p, combo->cx(), combo->cy()))
            continue;
        editor = wait_for_window(disp.d, run.pid(), "Text Editor", 10s);
    }
    ASSERT_NE(editor, 0u) << "the place's panel opened no rich-text editor";

    // Into the text area (the editor's largest white), the letters on the
    // keyboard, one key at a time, until they are drawn there.
    const std::string typed = "Grau";
    XWindowAttributes a;
    std::optional<pixel_box> area;
    {
        kvl_test::display_lock exclusive;
        XRaiseWindow(disp.d, editor);
        ASSERT_TRUE(XGetWindowAttributes(disp.d, editor, &a));
        kvl_test::wait_until(
            [&] {
                const kvl_test::screen_picture s = kvl_test::grab_window(disp.d, editor, a.width, a.height);
                for (const pixel_box& b :
                     patches(s, [](const kvl_test::rgba& c) { return near(c, text_white, 0); }))
                    if (b.n > 20000 && (!area || b.n > area->n))
                        area = b;
                return area.has_value();
            },
            5s);
        ASSERT_TRUE(area) << "the editor shows no text area";
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(disp.d, editor, DefaultRootWindow(disp.d), area->cx(), area->cy(), &rx, &ry,
                              &child);
        ASSERT_TRUE(click_at(disp.d, editor, rx, ry)) << "the click did not reach the text area";
        press_keys(disp.d, editor, {XK_Shift_L, XK_g});
        type_text(disp.d, editor, typed.substr(1));
        const auto inked = [&] {
            const kvl_test::screen_picture s = kvl_test::grab_window(disp.d, editor, a.width, a.height);
            int dark = 0;
            for (int y = area->y1; y <= area->y2 && s.w; ++y)
                for (int x = area->x1; x <= area->x2; ++x)
                    dark += s.at(x, y).g < 128;
            return dark > 20;
        };
        ASSERT_TRUE(kvl_test::wait_until(inked, 10s)) << "the typed letters are not drawn in the text area";
    }

    // Applied and saved with the show (Ctrl+S), the document holds the
    // letters as typed.
    std::optional<std::string> document;
    const auto letters_saved = [&] {
        document = saved_document(show);
        return document && !document_letters(*document).value_or("").empty();
    };
    for (int attempt = 0; attempt < 3 && !letters_saved(); ++attempt) {
        {
            kvl_test::display_lock exclusive;
            // Apply: the left one of the two buttons centred under the text area.
            int rx = 0, ry = 0;
            Window child = 0;
            XTranslateCoordinates(disp.d, editor, DefaultRootWindow(disp.d), a.width / 2 - 40,
                                  (area->y2 + a.height) / 2, &rx, &ry, &child);
            if (!click_at(disp.d, editor, rx, ry))
                continue;
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_s});
        }
        kvl_test::wait_until(letters_saved, 10s);
    }
    ASSERT_TRUE(document) << "the saved show holds no rich text";
    EXPECT_EQ(document_letters(*document), typed) << *document;
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
