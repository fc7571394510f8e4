// The media settings form built, operated and read back without being shown:
// its pages and fixed controls, the switches and text style handlers that
// store at once, the live device list and the per-device form against a
// scripted opener, the virtual sender grid with its Add and remove, the sender
// queries, the colour and font choosers, and the supertitle preview painted
// into a memory context.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "dialogs/kvl_dialog_livedevice_settings.h"
#include "dialogs/kvl_dialogmedia.h"
#include "dialogs/kvl_mediaclasstextdialog.h"
#include "dialogs/kvl_preview_text_wxpanel.h"
#include "media/kvl_cachedtext.h"
#include "media/kvl_textdrawing.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"

namespace {

wxArrayString strings(const std::vector<const char*>& items)
{
    wxArrayString list;
    for (const char* e : items)
        list.Add(wxString::FromUTF8(e));
    return list;
}

// Reads the configuration directly and not the form's rows, so a test sees what was really stored.
// The entries are turned into UTF-8 std::strings to compare them with plain literals.
std::vector<std::string> stored_senders()
{
    const wxArrayString list = kvl_singleton_ref<kvl_config>()->getStringArray(
        kvl_dialogmedia::senders_section, kvl_dialogmedia::senders_key, wxArrayString());
    std::vector<std::string> out;
    for (const wxString& e : list)
        out.push_back(e.utf8_string());
    return out;
}

// Replaces the whole stored list. A form that is already open shows it only after
// rebuild_virtual_senders().
void store_senders(const std::vector<const char*>& entries)
{
    kvl_singleton_ref<kvl_config>()->setStringArray(kvl_dialogmedia::senders_section,
                                                    kvl_dialogmedia::senders_key, strings(entries));
}

class MediaForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // Held for the whole test, while the helpers above take short references of their own. If
        // the test is skipped before this line, `conf` stays empty and config() must not be used.
        conf.emplace();
    }
    void TearDown() override
    {
        // The form goes first and the configuration last, so the configuration is still held while
        // the form is being destroyed. The hooks between them are cleared because tests put
        // functions into them that refer to their own locals.
        if (form)
            form->Destroy();
        kvl_dialog_livedevice_settings::run_modal = nullptr;
        kvl_dialogmedia::choose_colour = nullptr;
        kvl_dialogmedia::choose_font = nullptr;
        kvl_messagebox_hook = nullptr;
        conf.reset();
    }
    // Builds the form from what is stored at this moment, so a test sets its keys before calling
    // it. A second call destroys the form of the first, and a reference from that first call must
    // not be used any more.
    kvl_dialogmedia& make()
    {
        if (form)
            form->Destroy();
        form = new kvl_dialogmedia(nullptr, wxID_ANY, "given title");
        return *form;
    }
    kvl_config& config() { return *conf->get(); }
    // The default -12345 is a value no test expects, so a key that was not stored cannot be
    // mistaken for a stored one.
    long stored_long(const char* section, const char* key) { return long(config().getLong(section, key, -12345)); }
    std::string live(long row, int column)
    {
        return form->list_live_devices->GetItemText(row, column).utf8_string();
    }

    // Declared before `conf`, so it is set up before the configuration is taken and taken down
    // after it.
    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    kvl_dialogmedia* form = nullptr;
};

// ---- the form

TEST_F(MediaForm, ShowsSevenPagesWithItsOwnTitleAndKeepsTheFlashControls)
{
    kvl_dialogmedia& f = make();
    EXPECT_EQ(f.GetTitle(), "Media Settings");
    const std::vector<std::string> pages = {"Video",          "Image Sequence", "Images", "Live Devices",
                                            "Streaming",      "Supertitle Text", "PDF"};
    // ASSERT, because the loop indexes the pages by the expected list.
    ASSERT_EQ(f.notebook->GetPageCount(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(f.notebook->GetPageText(i).utf8_string(), pages[i]);
    // Out of the notebook, yet filled like the others.
    EXPECT_EQ(f.notebook->FindPage(f.page_flash), wxNOT_FOUND);
    EXPECT_EQ(f.checkbox_open_flash->GetId(), kvl_dialogmedia::id_open_flash);
    EXPECT_TRUE(f.checkbox_open_flash->GetValue());
    EXPECT_FALSE(f.radiobox_flash_handler->IsEnabled());
    EXPECT_EQ(f.slider_aslimit->GetMax(), 100);

    // The ids are written out as numbers, so that a renumbered constant is noticed. 7010, the
    // preview panel, is missing here and is checked after the loop.
    const std::map<int, wxWindow*> ids = {
        {6999, f.checkbox_open_avi},        {7000, f.checkbox_open_flash},   {7001, f.radiobox_flash_handler},
        {7002, f.slider_aslimit},           {7003, f.checkbox_image_sequences}, {7004, f.checkbox_open_images},
        {7005, f.checkbox_open_live},       {7006, f.list_live_devices},     {7007, f.checkbox_virtual_open},
        {7008, f.spin_capture_width},       {7009, f.spin_capture_height},   {7011, f.button_text_font},
        {7012, f.button_text_fg},           {7013, f.button_text_bg},        {7014, f.button_text_outline_colour},
        {7015, f.checkbox_outline},         {7016, f.checkbox_outline_fast}, {7017, f.spin_outline_width},
        {7018, f.spin_anchor_v},            {7019, f.radiobox_valignment},   {7020, f.radiobox_halignment},
        {7021, f.spin_anchor_h},            {7022, f.button_pdf_cache},
    };
    for (const auto& [id, window] : ids)
        EXPECT_EQ(window->GetId(), id);
    EXPECT_EQ(static_cast<wxWindow*>(f.panel_text_preview)->GetId(), 7010);
    // Shown as the platform does not have them: hidden.
    for (wxWindow* hidden : {static_cast<wxWindow*>(f.checkbox_prefer_external),
                             static_cast<wxWindow*>(f.checkbox_hardware_acceleration),
                             static_cast<wxWindow*>(f.checkbox_spout_receive),
                             static_cast<wxWindow*>(f.checkbox_visionrgb_dma),
                             static_cast<wxWindow*>(f.checkbox_syphon_server),
                             static_cast<wxWindow*>(f.checkbox_pure_internal),
                             static_cast<wxWindow*>(f.button_text_fg)})
        EXPECT_FALSE(hidden->IsShown()) << hidden->GetLabel();
    // These two are disabled as well as hidden.
    EXPECT_FALSE(f.checkbox_spout_receive->IsEnabled());
    EXPECT_FALSE(f.checkbox_visionrgb_dma->IsEnabled());
    // Ranges.
    const std::vector<std::tuple<wxSpinCtrl*, int, int>> ranges = {
        {f.spin_preloaded_decoders, 0, 2},    {f.spin_capture_width, 1, 4096}, {f.spin_outline_width, 0, 5},
        {f.spin_layer_pos, 1, 8},             {f.spin_track_pos, 1, 4},        {f.spin_line_spacing, 50, 500},
        {f.spin_standard_time, 0, 100000000}, {f.spin_anchor_v, -4096, 4096},  {f.spin_pdf_dpi, 72, 600},
    };
    for (const auto& [spin, least, most] : ranges) {
        EXPECT_EQ(spin->GetMin(), least);
        EXPECT_EQ(spin->GetMax(), most);
    }
    // The centre has index 2 in the vertical choice but index 1 in the horizontal one. The stored
    // alignment numbers follow these indices, so the same number means different things for the
    // two directions.
    EXPECT_EQ(f.radiobox_valignment->GetString(2), "Center");
    EXPECT_EQ(f.radiobox_halignment->GetString(1), "Center");
    EXPECT_EQ(f.combo_virtual_sender->GetValue(), "/kvl/render");
}

TEST_F(MediaForm, TheConstructorShowsTheStoredOpenFlagsAndCreatesTheirKeys)
{
    // Stored before make(), since it is the constructor that reads the keys. Each value differs
    // from what the form shows without it: open flags that are on and the first handler.
    config().setBool("/media/images/", "open", false);
    config().setLong("/media/swf/", "handler", 1);
    config().setBool("/media/virtual/", "open", false);
    kvl_dialogmedia& f = make();
    EXPECT_FALSE(f.checkbox_open_images->GetValue());
    EXPECT_EQ(f.radiobox_flash_handler->GetSelection(), 1);
    EXPECT_FALSE(f.checkbox_virtual_open->GetValue());
    // The test has not stored these keys. Reading 1 and not the helper's default shows that
    // building the form created them.
    for (const char* section : {"/media/avi/", "/media/swf/", "/media/imagesequences/", "/media/live/"})
        EXPECT_EQ(stored_long(section, "open"), 1) << section;

    // A handler beyond the choices shows the first and stays stored as it was.
    config().setLong("/media/swf/", "handler", 5);
    // This replaces the form, so `f` above now refers to the old one and the checks go through
    // `form`.
    make();
    EXPECT_EQ(form->radiobox_flash_handler->GetSelection(), 0);
    EXPECT_EQ(stored_long("/media/swf/", "handler"), 5);
}

TEST_F(MediaForm, EachSwitchStoresItsKeyAtOnce)
{
    kvl_dialogmedia& f = make();
    struct row {
        wxCheckBox* box;
        // The handlers are called directly through member pointers, so this test does not depend
        // on the event table.
        void (kvl_dialogmedia::*handler)(wxCommandEvent&);
        const char* section;
    };
    const row rows[] = {
        {f.checkbox_open_avi, &kvl_dialogmedia::OnOpenAvi, "/media/avi/"},
        {f.checkbox_open_flash, &kvl_dialogmedia::OnOpenFlash, "/media/swf/"},
        {f.checkbox_image_sequences, &kvl_dialogmedia::OnLoadImageSequences, "/media/imagesequences/"},
        {f.checkbox_open_images, &kvl_dialogmedia::OnOpenImages, "/media/images/"},
        {f.checkbox_open_live, &kvl_dialogmedia::OnOpenLiveDevices, "/media/live/"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.section);
        // Off comes first because building the form has already stored the flag as 1: switching it
        // on first would prove nothing.
        for (const bool value : {false, true}) {
            r.box->SetValue(value);
            wxCommandEvent event(wxEVT_CHECKBOX, r.box->GetId());
            (f.*r.handler)(event);
            EXPECT_EQ(stored_long(r.section, "open"), value ? 1 : 0);
            // The handler lets the event go on to further handlers after storing.
            EXPECT_TRUE(event.GetSkipped());
        }
    }
    f.radiobox_flash_handler->SetSelection(1);
    wxCommandEvent radio(wxEVT_RADIOBOX, kvl_dialogmedia::id_flash_handler);
    f.OnChooseFlashHandler(radio);
    EXPECT_EQ(stored_long("/media/swf/", "handler"), 1);

    // The virtual output switch leads the capture size fields.
    for (const bool value : {false, true}) {
        // Both directions are tried, so the size fields must follow the switch back on as well as
        // off.
        f.checkbox_virtual_open->SetValue(value);
        wxCommandEvent event(wxEVT_CHECKBOX, kvl_dialogmedia::id_virtual_open);
        f.OnStartAndRegisterVirtualDevice(event);
        EXPECT_EQ(stored_long("/media/virtual/", "open"), value ? 1 : 0);
        EXPECT_EQ(f.spin_capture_width->IsEnabled(), value);
        EXPECT_EQ(f.spin_capture_height->IsEnabled(), value);
    }
}

TEST_F(MediaForm, TheTextStyleControlsStoreAtOnceThroughTheEventTable)
{
    kvl_dialogmedia& f = make();
    // Sends the event through the form's table, where it is matched by type and control id. A
    // number field's handler takes a wxSpinEvent, so that type gets an event object of its own
    // class and not a plain command event.
    const auto send = [&](wxEventType type, wxWindow* control) {
        if (type == wxEVT_SPINCTRL) {
            wxSpinEvent event(type, control->GetId());
            event.SetEventObject(control);
            f.ProcessWindowEvent(event);
        } else {
            wxCommandEvent event(type, control->GetId());
            event.SetEventObject(control);
            f.ProcessWindowEvent(event);
        }
    };
    f.checkbox_outline->SetValue(true);
    send(wxEVT_CHECKBOX, f.checkbox_outline);
    f.checkbox_outline_fast->SetValue(true);
    send(wxEVT_CHECKBOX, f.checkbox_outline_fast);
    f.spin_outline_width->SetValue(4);
    send(wxEVT_SPINCTRL, f.spin_outline_width);
    // The two anchors get different values, one of them negative, so that swapped keys or a lost
    // sign would show below.
    f.spin_anchor_v->SetValue(-17);
    send(wxEVT_SPINCTRL, f.spin_anchor_v);
    f.spin_anchor_h->SetValue(33);
    send(wxEVT_SPINCTRL, f.spin_anchor_h);
    f.radiobox_valignment->SetSelection(2);
    send(wxEVT_RADIOBOX, f.radiobox_valignment);
    f.radiobox_halignment->SetSelection(0);
    send(wxEVT_RADIOBOX, f.radiobox_halignment);
    EXPECT_EQ(stored_long("/media/text/", "create_outline"), 1);
    EXPECT_EQ(stored_long("/media/text/", "create_outline_fast"), 1);
    EXPECT_EQ(stored_long("/media/text/", "outline_width"), 4);
    EXPECT_EQ(stored_long("/media/text/", "text_anchorV"), -17);
    EXPECT_EQ(stored_long("/media/text/", "text_anchorH"), 33);
    EXPECT_EQ(stored_long("/media/text/", "text_Valignment"), 2);
    EXPECT_EQ(stored_long("/media/text/", "text_Halignment"), 0);
}

// ---- the choosers

TEST_F(MediaForm, AChosenColourIsStoredForItsRoleAndACancelledOneStoresNothing)
{
    kvl_dialogmedia& f = make();
    struct row {
        const char* role;
        void (kvl_dialogmedia::*handler)(wxCommandEvent&);
        // Asks for the role's current colour from the text drawing side and not from the form, so
        // the check covers what the preview and the output would use.
        wxColour (*get)();
    };
    const row rows[] = {
        {"text", &kvl_dialogmedia::OnTextChooseFGColor, &kvl_cachedtext::get_current_text_fg_color},
        {"background", &kvl_dialogmedia::OnTextChooseBGColor, &kvl_cachedtext::get_current_text_bg_color},
        {"outline", &kvl_dialogmedia::OnTextChooseOutlineColor, &kvl_cachedtext::get_current_text_outline_color},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.role);
        const wxColour before = r.get();
        wxColour offered;
        kvl_dialogmedia::choose_colour = [&](wxWindow*, const wxColour& current) -> std::optional<wxColour> {
            offered = current;
            return std::nullopt;
        };
        wxCommandEvent event;
        (f.*r.handler)(event);
        EXPECT_EQ(offered, before);
        EXPECT_EQ(r.get(), before);
        kvl_dialogmedia::choose_colour = [](wxWindow*, const wxColour&) -> std::optional<wxColour> {
            return wxColour(12, 34, 56);
        };
        (f.*r.handler)(event);
        EXPECT_EQ(r.get(), wxColour(12, 34, 56));
    }
}

TEST_F(MediaForm, TheFontChooserStoresItsFontAndColourOnlyOnOk)
{
    kvl_dialogmedia& f = make();
    const wxColour colour_before = kvl_cachedtext::get_current_text_fg_color();
    // Called for its effect alone: whatever a first query of the font writes into the
    // configuration is there before font_string is read, so the comparison after the cancel sees
    // the handler's doing only.
    kvl_cachedtext::get_current_font();
    const wxString font_before = config().getString("/media/text/", "font_string", "");
    // An empty optional is the chooser's cancel. Font and colour come back as a pair, so they are
    // taken or dropped together.
    kvl_dialogmedia::choose_font = [](wxWindow*, const wxFont&, const wxColour&)
        -> std::optional<std::pair<wxFont, wxColour>> { return std::nullopt; };
    wxCommandEvent event;
    f.OnTextChooseFont(event);
    EXPECT_EQ(kvl_cachedtext::get_current_text_fg_color(), colour_before);
    EXPECT_EQ(config().getString("/media/text/", "font_string", ""), font_before);

    const wxFont chosen(wxFontInfo(23).FaceName("Sans"));
    kvl_dialogmedia::choose_font = [&](wxWindow*, const wxFont&, const wxColour&)
        -> std::optional<std::pair<wxFont, wxColour>> { return std::make_pair(chosen, wxColour(200, 100, 0)); };
    f.OnTextChooseFont(event);
    EXPECT_EQ(kvl_cachedtext::get_current_text_fg_color(), wxColour(200, 100, 0));
    // The point size is compared and not the face name, as the system may use another face for
    // "Sans".
    EXPECT_EQ(kvl_cachedtext::get_current_font().GetPointSize(), 23);
}

// ---- the preview

// The bounding box of the pixels that differ from `background`.
wxRect drawn_box(const wxImage& image, const wxColour& background)
{
    // The box starts inside out, with the left and top edges at the image's size and the right and
    // bottom at -1. The first differing pixel sets all four. If there is none, x1 stays negative
    // and the result is an empty rectangle.
    int x0 = image.GetWidth(), y0 = image.GetHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) != background.Red() || image.GetGreen(x, y) != background.Green() ||
                image.GetBlue(x, y) != background.Blue()) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // The edges are inclusive, hence the + 1: columns 3 to 5 are a width of 3.
    return x1 < 0 ? wxRect() : wxRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

TEST_F(MediaForm, ThePreviewPlacesTheSampleByAlignmentAndAnchor)
{
    // Plain blue behind white text without an outline: a pixel that is not exactly this blue
    // belongs to the text, including its smoothed edges.
    const wxColour background(0, 0, 255);
    kvl_cachedtext::set_current_text_bg_color(background);
    kvl_cachedtext::set_current_text_fg_color(wxColour(255, 255, 255));
    config().setBool("/media/text/", "create_outline", false);
    // Where the text sits inside the sample (the alignment also places the
    // text within its own bitmap), read from the sample alone.
    const auto sample_box = [&](int& w, int& h) {
        wxString text = kvl_preview_text_wxpanel::sample_text();
        wxMemoryDC sample_dc;
        unsigned long pixels = 0;
        wxSize size;
        const wxBitmap sample = render_into_wxdc(sample_dc, text, pixels, size);
        // A bitmap must not stay selected in a memory context while it is converted to an image,
        // so it is released first.
        sample_dc.SelectObject(wxNullBitmap);
        w = sample.GetWidth();
        h = sample.GetHeight();
        // A bitmap that is not valid gives an empty box, which the ASSERT below reports as a
        // sample without text.
        return sample.IsOk() ? drawn_box(sample.ConvertToImage(), background) : wxRect();
    };
    int w = 0, h = 0;
    ASSERT_FALSE(sample_box(w, h).IsEmpty()) << "the sample drew no text";
    // The panel is larger than the sample by 101 and 61 pixels, so that each alignment leads to
    // another place. Horizontally the sample starts at 0 on the left, at 50 centred (101 / 2 in
    // whole numbers) and at 101 on the right; vertically at 0, 30 and 61.
    const wxSize panel(w + 101, h + 61);

    struct row {
        long halign, valign, anchor_h, anchor_v;
        int x, y; // the sample's origin
    };
    // The anchor is added to the place the alignment gives: centred with an anchor of 10 the
    // sample starts at 50 + 10 = 60. An alignment of 5 is no choice and counts as left and top, so
    // the anchors 7 and 9 are the origin themselves. The last row pushes the sample out of the
    // panel to the left.
    const row rows[] = {
        {1, 1, 0, 0, (panel.x - w) / 2, panel.y - h},
        {0, 0, 0, 0, 0, 0},
        {2, 2, 0, 0, panel.x - w, (panel.y - h) / 2},
        {5, 5, 7, 9, 7, 9},
        {1, 0, 10, 3, (panel.x - w) / 2 + 10, 3},
        {0, 0, -4096, 0, -4096, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.halign << "/" << r.valign << " " << r.anchor_h << "/" << r.anchor_v);
        // No form is built here: paint() takes the alignment and anchors from the configuration,
        // so storing them is enough.
        config().setLong("/media/text/", "text_Halignment", r.halign);
        config().setLong("/media/text/", "text_Valignment", r.valign);
        config().setLong("/media/text/", "text_anchorH", r.anchor_h);
        config().setLong("/media/text/", "text_anchorV", r.anchor_v);
        int sw = 0, sh = 0;
        // Measured again for each row, because the alignment also moves the text within the
        // sample's own bitmap.
        const wxRect inside = sample_box(sw, sh);
        // The expected origins were computed from the first size, so they hold only while the
        // alignment leaves the size as it is.
        ASSERT_EQ(wxSize(sw, sh), wxSize(w, h));
        wxBitmap target(panel.x, panel.y, 24);
        {
            // The context lives in a block of its own, so it lets go of the bitmap before the
            // conversion to an image below.
            wxMemoryDC dc(target);
            kvl_preview_text_wxpanel::paint(dc, panel);
        }
        const wxImage painted = target.ConvertToImage();
        const wxRect box = drawn_box(painted, background);
        // The sample ends at or before the panel's left edge, so nothing of it may show. The
        // background must be painted all the same.
        if (r.x + w <= 0) {
            EXPECT_TRUE(box.IsEmpty()) << "the sample moved out of view still shows";
            EXPECT_EQ(wxColour(painted.GetRed(0, 0), painted.GetGreen(0, 0), painted.GetBlue(0, 0)), background);
            continue;
        }
        // The text's edge is the sample's origin plus the text's offset inside it. Where that is
        // negative, the first visible pixel is at 0.
        EXPECT_EQ(box.GetLeft(), std::max(0, r.x + inside.GetLeft()));
        EXPECT_EQ(box.GetTop(), std::max(0, r.y + inside.GetTop()));
    }
}

// ---- live devices

TEST_F(MediaForm, TheLiveListShowsEachNameWithItsStateAndSizes)
{
    // A device's section is its name in lower case with other characters as underscores, and with
    // "dev_" in front if it starts with a digit: "2 Cam" is stored under dev_2_cam.
    config().setString("/media/live/korvalith_01", "opening_state", "unknown");
    config().setString("/media/live/dev_2_cam", "opening_state", "known");
    config().setLong("/media/live/dev_2_cam", "size_w", 0);
    config().setLong("/media/live/dev_2_cam", "fps", 25);
    kvl_dialogmedia& f = make();
    EXPECT_EQ(f.list_live_devices->GetColumnCount(), 5);
    EXPECT_EQ(f.list_live_devices->GetItemCount(), 0);
    // Filling with no names leaves the five columns as they are. Filling again must not add a
    // second set of them.
    f.fill_live_devices(strings({}));
    EXPECT_EQ(f.list_live_devices->GetColumnCount(), 5);
    EXPECT_EQ(f.list_live_devices->GetItemCount(), 0);

    f.fill_live_devices(strings({"Korvalith_01", "NDI:Studio (Cam 1)", "2 Cam", "Other"}));
    ASSERT_EQ(f.list_live_devices->GetItemCount(), 4);
    // Sizes that are not stored show 1280, 720 and 30, and a stored width of 0 shows as "-".
    // Korvalith_01 is listed as known although "unknown" is stored for it. The NDI name has a text
    // in place of its three numbers.
    const std::vector<std::vector<std::string>> rows = {
        {"Korvalith_01", "known", "1280", "720", "30"},
        {"NDI:Studio (Cam 1)", "unknown", "(NDI Dynamic)", "(NDI Dynamic)", "(NDI Dynamic)"},
        {"2 Cam", "known", "-", "720", "25"},
        {"Other", "unknown", "1280", "720", "30"},
    };
    for (long row = 0; row < 4; ++row)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(live(row, c), rows[size_t(row)][size_t(c)]) << row << " " << c;
    const char* headers[] = {"Device name", "State", "Size X", "Size Y", "FPS"};
    const int widths[] = {200, 80, 50, 50, 50};
    for (int c = 0; c < 5; ++c) {
        wxListItem column;
        // The mask tells GetColumn() which parts of the item to fill in. Without it the header
        // text would not be fetched.
        column.SetMask(wxLIST_MASK_TEXT);
        f.list_live_devices->GetColumn(c, column);
        EXPECT_EQ(column.GetText(), headers[c]);
        EXPECT_EQ(f.list_live_devices->GetColumnWidth(c), widths[c]);
    }
    // A leading digit has one section, the one the capture reads.
    EXPECT_FALSE(config().getXMLElement("/media/live/").FirstChildElement("2_cam"));
    // An XML element name cannot begin with a digit, which is why the section needs its prefix.
    EXPECT_EQ(config().getString("/media/live/dev_2_cam", "opening_state", ""), "known");
}

// One run of the device form: what it was shown, then the operator's moves.
struct device_form_script {
    // This and the next members are filled in by the run; `pick`, `width` and `answer` tell it
    // what to do.
    wxString state_shown;
    // The -1 stays if the form was not opened at all. A 0 would not tell, as a form for an NDI
    // device really shows 0.
    int width_shown = -1, height_shown = -1, fps_shown = -1;
    // Starts as true, so that only a run that finds the sizes hidden can make it false.
    bool sizes_shown = true;
    std::string numeric_locale;
    // Left empty, the operator does not touch the state, which is not the same as picking the one
    // already shown.
    std::optional<wxString> pick;
    std::optional<int> width;
    int answer = wxID_OK;
};

// The hook keeps a reference to `s`, so the script has to outlive the runs made with it. Assigning
// a new script to the same variable resets both the moves and what was noted.
void script_device_form(device_form_script& s)
{
    kvl_dialog_livedevice_settings::run_modal = [&s](kvl_dialog_livedevice_settings& form) {
        // What the form shows is noted before a move changes it.
        s.state_shown = form.state();
        s.width_shown = form.spin_width->GetValue();
        s.height_shown = form.spin_height->GetValue();
        s.fps_shown = form.spin_fps->GetValue();
        s.sizes_shown = form.spin_width->IsShown();
        s.numeric_locale = std::setlocale(LC_NUMERIC, nullptr);
        if (s.pick) {
            // Selecting alone does not run the form's handler for a pick, so its event is sent
            // right after it.
            form.select_state(*s.pick);
            wxCommandEvent picked(wxEVT_CHOICE, form.choice_state->GetId());
            form.ProcessWindowEvent(picked);
        }
        if (s.width)
            form.spin_width->SetValue(*s.width);
        return s.answer;
    };
}

TEST_F(MediaForm, TheDeviceFormOpensThroughTheOpenerAndStoresTheSizes)
{
    kvl_dialogmedia& f = make();
    // `open` is what the scripted opener holds open, `opened` the order in which it had to open
    // something, and `fails` makes further openings go wrong.
    std::set<wxString> open;
    std::vector<wxString> opened;
    bool fails = false;
    f.open_live_device = [&](const wxString& name) {
        // This comes before the check of `fails`: a device that is already open stays usable and
        // is not noted a second time.
        if (open.count(name))
            return true;
        if (fails)
            return false;
        opened.push_back(name);
        open.insert(name);
        return true;
    };
    f.fill_live_devices(strings({"Cam A", "Cam B"}));
    // setlocale() with a null pointer only asks. The answer is copied into a string because a
    // later call may overwrite the text it points to.
    const std::string numeric_before = std::setlocale(LC_NUMERIC, nullptr);

    // Opens.
    device_form_script s;
    s.pick = "known";
    s.width = 640;
    script_device_form(s);
    // The argument is the row in the list, here "Cam A". The call returns after the scripted run
    // has closed the form, so the row and the keys can be checked right away.
    f.toggle_live_device(0);
    EXPECT_EQ(s.state_shown, "unknown");
    EXPECT_EQ(s.width_shown, 1280);
    EXPECT_EQ(s.fps_shown, 30);
    EXPECT_EQ(s.numeric_locale, numeric_before) << "the form changed the numeric locale";
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), numeric_before);
    EXPECT_EQ(live(0, kvl_dialogmedia::col_state), "known");
    EXPECT_EQ(live(0, kvl_dialogmedia::col_size_x), "640");
    EXPECT_EQ(stored_long("/media/live/cam_a", "size_w"), 640);
    // The height was not touched, yet OK stores it too, with the 720 the form showed.
    EXPECT_EQ(stored_long("/media/live/cam_a", "size_h"), 720);
    EXPECT_EQ(opened, std::vector<wxString>{"Cam A"});

    // Already open: known again, not opened twice.
    s = {};
    // No pick is made, so OK confirms the state as shown.
    script_device_form(s);
    f.toggle_live_device(0);
    EXPECT_EQ(s.state_shown, "known");
    EXPECT_EQ(live(0, kvl_dialogmedia::col_state), "known");
    EXPECT_EQ(opened.size(), 1u);

    // Fails, then shows "fail"; OK without a pick then makes it unknown.
    fails = true;
    s = {};
    s.pick = "known";
    // `fails` is on now and Cam B has not been opened before, so this opening goes wrong although
    // the operator picked "known".
    script_device_form(s);
    f.toggle_live_device(1);
    EXPECT_EQ(live(1, kvl_dialogmedia::col_state), "fail");
    s = {};
    script_device_form(s);
    f.toggle_live_device(1);
    // The form can show "fail" when it opens, but this is not a state the operator can choose.
    // Confirmed with OK, it becomes "unknown".
    EXPECT_EQ(s.state_shown, "fail");
    EXPECT_EQ(live(1, kvl_dialogmedia::col_state), "unknown");

    // Cancel changes neither the row nor the configuration.
    s = {};
    s.pick = "known";
    // A width that must not reach the configuration: the section of Cam B keeps the 1280 from the
    // runs confirmed before.
    s.width = 99;
    s.answer = wxID_CANCEL;
    script_device_form(s);
    f.toggle_live_device(1);
    EXPECT_EQ(live(1, kvl_dialogmedia::col_state), "unknown");
    EXPECT_EQ(stored_long("/media/live/cam_b", "size_w"), 1280);

    // Without an opener nothing opens.
    f.open_live_device = nullptr;
    // A new name in a new list, so row 0 now has a state that owes nothing to the openings above.
    f.fill_live_devices(strings({"Cam C"}));
    s = {};
    s.pick = "known";
    script_device_form(s);
    f.toggle_live_device(0);
    EXPECT_EQ(live(0, kvl_dialogmedia::col_state), "fail");
}

TEST_F(MediaForm, TheDeviceFormHidesNdiSizesAndKeepsPicksWithinTheChoices)
{
    kvl_dialogmedia& f = make();
    // An opener that succeeds for whatever name it gets, so a row that is not "known" in this test
    // is not due to a failed opening.
    f.open_live_device = [](const wxString&) { return true; };
    f.fill_live_devices(strings({"NDI:Studio", "Cam", "Korvalith_01"}));

    device_form_script s;
    script_device_form(s);
    f.toggle_live_device(0);
    EXPECT_FALSE(s.sizes_shown);
    EXPECT_EQ(s.width_shown, 0) << "(NDI Dynamic) is no number";
    // OK stores the numbers of the hidden fields too, so the zeros reach the section and the row
    // then shows "0" where it had its NDI text.
    EXPECT_EQ(stored_long("/media/live/ndi_studio", "size_w"), 0);
    EXPECT_EQ(stored_long("/media/live/ndi_studio", "fps"), 0);
    EXPECT_EQ(live(0, kvl_dialogmedia::col_size_x), "0");
    EXPECT_EQ(live(0, kvl_dialogmedia::col_state), "unknown");

    // "fail" is no choice.
    s = {};
    s.pick = "fail";
    std::optional<wxString> after_pick;
    // A hook of its own, as the state has to be read after the pick's handler has run, which the
    // common script does not do. It ends with Cancel, so the row is left alone.
    kvl_dialog_livedevice_settings::run_modal = [&](kvl_dialog_livedevice_settings& form) {
        form.select_state("fail");
        wxCommandEvent picked(wxEVT_CHOICE, form.choice_state->GetId());
        form.ProcessWindowEvent(picked);
        after_pick = form.state();
        return int(wxID_CANCEL);
    };
    f.toggle_live_device(1);
    EXPECT_EQ(after_pick, "unknown");

    // The own camera stays known, with the notice.
    std::vector<wxString> notices;
    // Notes the message alone and answers OK, so that the notice does not wait for an operator.
    kvl_messagebox_hook = [&](const wxString& message, const wxString&, long) {
        notices.push_back(message);
        return int(wxID_OK);
    };
    s = {};
    s.pick = "unknown";
    script_device_form(s);
    // "unknown" is picked for the own camera and confirmed with OK, yet the row has to read
    // "known" afterwards.
    f.toggle_live_device(2);
    EXPECT_EQ(notices, std::vector<wxString>{"Disable Feedback in 'Streaming' Tab"});
    EXPECT_EQ(live(2, kvl_dialogmedia::col_state), "known");
}

// ---- virtual video senders

TEST_F(MediaForm, TheSenderGridShowsTheListAndStoresItBackInFullForm)
{
    // An entry is the address, then the NDI mark, with semicolons between the fields. The last two
    // have fewer semicolons than the full form and still get a row, even the one without an
    // address.
    store_senders({"/kvl/render;ndi;;", "/kvl/track/1;;;", "/kvl/indicator;;;", "/kvl/new;;", ";;"});
    kvl_dialogmedia& f = make();
    const auto rows = f.sender_rows();
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"/kvl/render", true}, {"/kvl/track/1", false}, {"/kvl/indicator", false}, {"/kvl/new", false}, {"", false}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first.utf8_string(), expected[i].first);
        EXPECT_EQ(rows[i].second->GetValue(), expected[i].second) << i;
    }
    const auto buttons = f.sender_remove_buttons();
    ASSERT_EQ(buttons.size(), 5u);
    // The remove buttons are numbered from 7999 in row order, so a button's id gives the row it
    // removes.
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->GetId(), 7999 + int(i));
    // The Spout box of every row is disabled.
    EXPECT_FALSE(f.grid_senders->GetItem(size_t(kvl_dialogmedia::sender_cells) + 2)->GetWindow()->IsEnabled());

    rows[1].second->SetValue(true);
    // Ticking a box stores nothing by itself. This call writes the rows back, and the short
    // entries come out in full: "/kvl/new;;" as "/kvl/new;;;" and ";;" as ";;;".
    f.store_virtual_senders();
    EXPECT_EQ(stored_senders(), (std::vector<std::string>{"/kvl/render;ndi;;", "/kvl/track/1;ndi;;",
                                                         "/kvl/indicator;;;", "/kvl/new;;;", ";;;"}));
    // The rows are made anew from the stored list, so the pointers in `rows` must not be used
    // after this.
    f.rebuild_virtual_senders();
    EXPECT_EQ(f.sender_rows().size(), 5u);
    EXPECT_TRUE(f.sender_rows()[1].second->GetValue());

    store_senders({});
    f.rebuild_virtual_senders();
    EXPECT_TRUE(f.sender_rows().empty());
    // With no sender left the grid still has one row of cells, its header. The cells of the first
    // sender therefore start at index sender_cells.
    EXPECT_EQ(f.grid_senders->GetItemCount(), size_t(kvl_dialogmedia::sender_cells));
}

TEST_F(MediaForm, AddAppendsTheTextAsItIsAndKeepsTheNdiBoxesChecked)
{
    store_senders({"/kvl/render;;;"});
    kvl_dialogmedia& f = make();
    // Ticked but not stored. Adding an entry has to take this over into the list before the rows
    // are built again.
    f.sender_rows()[0].second->SetValue(true);
    wxCommandEvent add(wxEVT_BUTTON, wxID_ADD);
    f.combo_virtual_sender->SetValue("");
    f.ProcessWindowEvent(add);
    f.combo_virtual_sender->SetValue("/kvl/render");
    // Adding first stores the rows in full form and then appends the text with two semicolons. The
    // first click leaves ";;" at the end. This second one rewrites it as ";;;" and appends
    // "/kvl/render;;", which stays short until the next store.
    f.ProcessWindowEvent(add);
    // Written at once: a Cancel of the form keeps it.
    EXPECT_EQ(stored_senders(), (std::vector<std::string>{"/kvl/render;ndi;;", ";;;", "/kvl/render;;"}));
    ASSERT_EQ(f.sender_rows().size(), 3u);
    EXPECT_TRUE(f.sender_rows()[0].second->GetValue());
    EXPECT_EQ(f.sender_rows()[1].first, "");
    // The address is in the list twice, but only its first entry has the mark, and the result is a
    // set.
    EXPECT_EQ(kvl_dialogmedia::get_ndi_sinks(), std::set<std::string>{"/kvl/render"});
}

TEST_F(MediaForm, RemovingTheMiddleOfThreeRowsRebuildsAfterTheClick)
{
    store_senders({"/kvl/a;;;", "/kvl/b;ndi;;", "/kvl/c;;;"});
    kvl_dialogmedia& f = make();
    // A tick in the last row that is not stored yet. It has to move along with its address when
    // the row above it is removed.
    f.sender_rows()[2].second->SetValue(true);
    wxButton* middle = f.sender_remove_buttons()[1];
    ASSERT_EQ(middle->GetId(), 8000);
    wxCommandEvent click(wxEVT_BUTTON, middle->GetId());
    click.SetEventObject(middle);
    // Sent from the button itself, from where it travels up to the form as a real click does. The
    // rows cannot be rebuilt inside this call: that would delete the button while its own event is
    // still being handled.
    middle->ProcessWindowEvent(click);
    // The list is written at once; the button that was clicked still exists.
    EXPECT_EQ(stored_senders(), (std::vector<std::string>{"/kvl/a;;;", "/kvl/c;ndi;;"}));
    EXPECT_EQ(middle->GetId(), 8000);
    EXPECT_EQ(f.sender_rows().size(), 2u);
    // Runs the rebuild that the click put off. After this `middle` belongs to a row that has been
    // replaced and must not be used.
    wxTheApp->ProcessPendingEvents();
    const auto buttons = f.sender_remove_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->GetId(), 7999);
    // The buttons are numbered anew: the row of "/kvl/c" had 8001 before and has 8000 now, in step
    // with its place in the list.
    EXPECT_EQ(buttons[1]->GetId(), 8000);
    EXPECT_EQ(f.sender_rows()[1].first, "/kvl/c");
    EXPECT_TRUE(f.sender_rows()[1].second->GetValue());
}

TEST_F(MediaForm, SenderQueriesTakeTheValidEntriesMarkedNdiInFieldTwo)
{
    struct row {
        const char* what;
        std::vector<const char*> entries;
        std::set<std::string> ndi;
    };
    // An entry counts if it has at least three semicolons, an address before the first one and
    // exactly "ndi" between the first and the second. So "/kvl/render;ndi;" is too short,
    // "/kvl/render;;ndi;" has the mark one field too late, and "/kvl/indicator;;;" just contains
    // the letters in its address.
    const row rows[] = {
        {"no list", {}, {}},
        {"the form's two example entries", {"/kvl/render;ndi;;", "/kvl/track/1;;;"}, {"/kvl/render"}},
        {"the same address twice", {"/kvl/render;ndi;;", "/kvl/render;ndi;;"}, {"/kvl/render"}},
        {"sorted by bytes, not list order",
         {"/kvl/track/2;ndi;;", "/kvl/render;ndi;;", "/kvl/layer/1;ndi;;"},
         {"/kvl/layer/1", "/kvl/render", "/kvl/track/2"}},
        {"an address holding the letters is no NDI entry", {"/kvl/indicator;;;"}, {}},
        {"\"ndi\" elsewhere than field 2", {"/kvl/render;;ndi;", "/kvl/render;ndix;;"}, {}},
        {"just added: two semicolons only", {"/kvl/render;ndi;", "/kvl/track/1;;"}, {}},
        {"nothing before the semicolons", {";ndi;;"}, {}},
        {"an empty address gives no sender", {";;ndi;;", ";ndi;;;"}, {}},
        {"not UTF-8 mangled", {"/kvl/b\xC3\xBChne;ndi;;"}, {"/kvl/b\xC3\xBChne"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The queries are called without a form and read the stored list, so replacing the list is
        // all the setup a row needs.
        store_senders(r.entries);
        EXPECT_EQ(kvl_dialogmedia::get_ndi_sinks(), r.ndi);
        // The yes or no answer has to agree with the set: true exactly when there is at least one
        // NDI address.
        EXPECT_EQ(kvl_dialogmedia::use_ndi_sender(), !r.ndi.empty());
        // None of the rows gives a Spout sender, whatever their fields hold.
        EXPECT_TRUE(kvl_dialogmedia::get_spout_sinks().empty());
        EXPECT_FALSE(kvl_dialogmedia::use_spout_sender());
    }
}

// ---- the unused text form

TEST_F(MediaForm, TheTextFormsUpdateButtonOnlyLetsTheClickGoOn)
{
    auto* text = new kvl_mediaclasstextdialog(nullptr, wxID_ANY, "ignored");
    // The title passed to the constructor is not used.
    EXPECT_EQ(text->GetTitle(), "dialog_1");
    EXPECT_EQ(text->GetSize(), wxSize(679, 570));
    EXPECT_EQ(text->button_update->GetId(), 6999);
    text->text_ctrl->SetValue("kept");
    wxCommandEvent click(wxEVT_BUTTON, kvl_mediaclasstextdialog::id_update);
    // The handler is called directly. Skipping the event is its one visible effect, and the text
    // in the field stays as it was.
    text->OnUpdate(click);
    EXPECT_TRUE(click.GetSkipped());
    EXPECT_EQ(text->text_ctrl->GetValue(), "kept");
    text->Destroy();
}

} // namespace
