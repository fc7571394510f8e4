// The playlist creation wizard built and driven without being shown modally:
// its fresh state, the type table through its event table (drops taken or
// refused by the real drop target's own calls), text files of every encoding
// and line end read into the field, the lines taken back, drops of files of
// every kind and the text file chooser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/dnd.h>

#include "dialogs/kvl_dialog_preload2playlist.h"
#include "dialogs/kvl_text_file_lines.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_question.h"

namespace fs = std::filesystem;

namespace {

// The field's text in a fresh wizard. It has one line feed between its two lines and none at the
// end, so read_textlines() gives two entries for it.
const wxString starting_text = wxString::FromUTF8("Drop .txt file here. Every line will be on slide.\n"
                                                  "Use Semicolon ';' for multiline - slides.");

// Binary mode writes the bytes as given, so a CR or LF in a test file is not translated on the way
// to the disk. An existing file is emptied first. The stream is a temporary that closes at the end
// of the statement, so the file is complete when the caller goes on to read it.
void write_bytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The path's bytes are taken as UTF-8, so names used for test files have to be ASCII or valid
// UTF-8.
wxString wx(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

class PlaylistWizardForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before a window is built. If the test ends here, TearDown() still runs with d
        // null, which is why it tests the pointer.
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // Takes the place of the message box: the text goes to `asked` as "message | caption" and
        // the answer is OK at once, so a refused drop cannot leave a test waiting for an operator.
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long) {
            asked.push_back(message + " | " + caption);
            return int(wxID_OK);
        };
        // The dialog has no parent that would delete it, so TearDown() has to destroy it. The
        // title given here is not the one the first test expects: the form sets its own.
        d = new kvl_dialog_preload2playlist(nullptr, wxID_ANY, "Preload to Playlist");
    }
    void TearDown() override
    {
        // Both hooks outlive the fixture, and the functions put into them capture the fixture or
        // the locals of a test. They are cleared here so that a later test cannot call into an
        // object that is gone.
        kvl_messagebox_hook = nullptr;
        kvl_dialog_preload2playlist::run_file_dialog = nullptr;
        if (d)
            d->Destroy();
        // Destroy() on a top-level window only queues it for deletion, so events are pumped to
        // give that deletion its turn before the next test starts.
        kvl_test::pump_events();
    }
    // The operator picks a type: the radio box's event through the table.
    void pick_type(int type)
    {
        // SetSelection() sends no event, so the event is built by hand below. The selection is set
        // first, so that a handler finds the same number in the control and in the event.
        d->radio_box_wizard_type->SetSelection(type);
        wxCommandEvent e(wxEVT_RADIOBOX, kvl_dialog_preload2playlist::id_wizard_type);
        e.SetInt(type);
        e.SetEventObject(d->radio_box_wizard_type);
        d->GetEventHandler()->ProcessEvent(e);
    }
    // Files dropped as the toolkit hands them to the field's target: the drag
    // over it first, then the drop itself.
    bool drop(const std::vector<fs::path>& files)
    {
        // Keeps the toolkit's order: the drag over has to be accepted, then the drop, and only
        // then are the file names handed on. With the preload type the drag over gives wxDragNone,
        // so this returns false and OnDropFiles() is not reached.
        wxDropTarget* target = d->text_ctrl_lines->GetDropTarget();
        if (target != d->droptarget || target->OnDragOver(4, 4, wxDragCopy) == wxDragNone || !target->OnDrop(4, 4))
            return false;
        wxArrayString names;
        for (const fs::path& f : files)
            names.Add(wx(f));
        return d->droptarget->OnDropFiles(4, 4, names);
    }
    wxString field() const { return d->text_ctrl_lines->GetValue(); }

    kvl_dialog_preload2playlist* d = nullptr;
    // One "message | caption" entry for each message box, in the order they came up.
    std::vector<wxString> asked;
    kvl_test::temp_dir dir;
};

TEST_F(PlaylistWizardForm, AFreshWizardStandsAtThePreloadTypeWithTheDefaults)
{
    EXPECT_EQ(d->GetTitle(), "Playlist Creation Wizard");
    // The ids are written as numbers and not through the dialog's constants, so that renumbering a
    // constant makes the test fail.
    EXPECT_EQ(d->radio_box_wizard_type->GetId(), 7000);
    EXPECT_EQ(d->button_open_txt->GetId(), 7003);
    EXPECT_EQ(d->button_open_txt->GetLabel(), "...");
    ASSERT_EQ(d->radio_box_wizard_type->GetCount(), 2u);
    EXPECT_EQ(d->radio_box_wizard_type->GetString(0), "Preload to Playlist");
    EXPECT_EQ(d->radio_box_wizard_type->GetString(1), "Text to Playlist");
    EXPECT_EQ(d->radio_box_wizard_type->GetSelection(), 0);
    EXPECT_EQ(d->label_heading->GetLabel(), "Create Playlist from Preload");
    EXPECT_FALSE(d->text_ctrl_lines->IsEnabled());
    EXPECT_EQ(field(), starting_text);
    EXPECT_FALSE(d->button_open_txt->IsEnabled());
    EXPECT_TRUE(d->spin_start_preload->IsEnabled());
    EXPECT_TRUE(d->spin_amount->IsEnabled());
    EXPECT_TRUE(d->checkbox_clear_playlist->GetValue());

    // One number field with its expected range and first value. The name appears in a failure's
    // message, as the loop goes on after a wrong row.
    struct spin_row {
        const char* name;
        wxSpinCtrl* spin;
        int min, max, value;
    };
    const spin_row spins[] = {
        {"column", d->spin_playlist_column, 1, 100, 1}, {"start", d->spin_start_preload, 1, 20, 1},
        {"amount", d->spin_amount, 0, 20, 20},          {"delay", d->spin_start_delay, 0, 1000000, 0},
        {"fade in", d->spin_fade_in, 0, 1000000, 1000}, {"fade out", d->spin_fade_out, 0, 1000000, 1000},
    };
    for (const spin_row& r : spins) {
        EXPECT_EQ(r.spin->GetMin(), r.min) << r.name;
        EXPECT_EQ(r.spin->GetMax(), r.max) << r.name;
        EXPECT_EQ(r.spin->GetValue(), r.value) << r.name;
    }
    EXPECT_EQ(d->choice_loop_mode->GetStringSelection(), "Onestop");
    ASSERT_EQ(d->radio_box_fade_mode->GetCount(), 4u);
    EXPECT_EQ(d->radio_box_fade_mode->GetStringSelection(), "Manual Crossfade");
    EXPECT_EQ(d->radio_box_fade_mode->GetString(3), "Manual Crossfade, End loop");
    EXPECT_EQ(d->button_create->GetId(), wxID_OK);
    EXPECT_EQ(d->button_create->GetLabel(), "Create");
    EXPECT_EQ(d->button_cancel->GetId(), wxID_CANCEL);
    EXPECT_EQ(d->GetDefaultItem(), d->button_create);
    EXPECT_EQ(d->text_ctrl_lines->GetToolTipText(),
              "Drop text file here. One slide per line.\nMore text settings in 'media'");
    // The default dialog style is made of several bits. Masking before the comparison demands that
    // they are all set and lets the dialog have further style bits.
    EXPECT_EQ(d->GetWindowStyleFlag() & wxDEFAULT_DIALOG_STYLE, long(wxDEFAULT_DIALOG_STYLE));

    // Create on the text type without touching the text: its two lines.
    pick_type(kvl_dialog_preload2playlist::type_text);
    // ASSERT stops the test on a wrong count, so that the index 1 in the next line is not read
    // from a shorter list.
    ASSERT_EQ(d->read_textlines(), 2);
    EXPECT_EQ(d->textlines[1], "Use Semicolon ';' for multiline - slides.");
}

TEST_F(PlaylistWizardForm, TheTypeDecidesHeadingControlsFocusAndDrops)
{
    const fs::path txt = dir.path() / "slides.txt";
    write_bytes(txt, "one\ntwo\n");
    struct row {
        int type;
        const char* heading;
        bool text_side; // field and "..." enabled, start and amount disabled, drops taken
    };
    // The wizard starts on the preload type, so these rows switch to text, back to preload and to
    // text again. The last row shows that going back did not leave a control in the wrong state.
    const row rows[] = {
        {kvl_dialog_preload2playlist::type_text, "Create Playlist from Textfile", true},
        {kvl_dialog_preload2playlist::type_preload, "Create Playlist from Preload", false},
        {kvl_dialog_preload2playlist::type_text, "Create Playlist from Textfile", true},
    };
    // Only this test shows the window: the keyboard focus checked at the end of the loop cannot go
    // to a field in a hidden dialog.
    d->Show();
    // Kept to compare with after each switch. Refusing drops has to come from the target's own
    // answer, not from taking the target away or setting another one.
    kvl_filedroptarget* const target = d->droptarget;
    int step = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(step++);
        // A marker text. What is found in the field later tells whether the switch or the drop
        // changed it.
        d->text_ctrl_lines->ChangeValue("kept");
        pick_type(r.type);
        EXPECT_EQ(d->label_heading->GetLabel(), r.heading);
        EXPECT_EQ(d->text_ctrl_lines->IsEnabled(), r.text_side);
        EXPECT_EQ(d->button_open_txt->IsEnabled(), r.text_side);
        EXPECT_EQ(d->spin_start_preload->IsEnabled(), !r.text_side);
        EXPECT_EQ(d->spin_amount->IsEnabled(), !r.text_side);
        EXPECT_EQ(field(), "kept") << "switching neither clears nor fills the field";
        EXPECT_EQ(d->droptarget, target) << "one target for the form's life";
        EXPECT_EQ(d->droptarget->OnDragOver(1, 1, wxDragCopy), r.text_side ? wxDragCopy : wxDragNone);
        EXPECT_EQ(drop({txt}), r.text_side);
        // In the text rows the drop replaced the marker by the file's two lines. In the preload
        // row drop() stopped at the drag over, so the marker is still there.
        EXPECT_EQ(field(), r.text_side ? "one\ntwo\n" : "kept");
        // The focus may arrive with later events, so they are pumped until it is there or the wait
        // gives up. The preload row is left out because its field is disabled.
        if (r.text_side)
            EXPECT_TRUE(kvl_test::wait_until([&] {
                kvl_test::pump_events();
                return wxWindow::FindFocus() == d->text_ctrl_lines;
            }));
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(PlaylistWizardForm, TextFilesOfEveryEncodingAndLineEndFillTheField)
{
    // The UTF-16 byte order marks are put in front by the rows themselves, as u16() below writes
    // the text alone.
    const std::string u16le_bom = "\xff\xfe", u16be_bom = "\xfe\xff";
    // Splits each 16-bit unit into two bytes, the high one first for big endian: U+00E9 becomes 00
    // E9, or E9 00 for little endian. The braces build strings of exactly two characters, so zero
    // bytes are kept.
    const auto u16 = [](const std::u16string& s, bool big) {
        std::string b;
        for (char16_t c : s) {
            const char hi = char(c >> 8), lo = char(c & 0xff);
            b += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return b;
    };
    // Unlike u16() this one writes the mark too. The length 4 is needed because the marks contain
    // zero bytes, at which a plain literal would end. The little endian mark begins with FF FE,
    // the same two bytes as the UTF-16 one, so a reader must tell the longer mark apart first.
    const auto u32 = [](const std::u32string& s, bool big) {
        std::string b = big ? std::string("\0\0\xfe\xff", 4) : std::string("\xff\xfe\0\0", 4);
        // Takes the four bytes of a character by shifting: big endian by 24, 16, 8 and 0, little
        // endian the other way round. U+20AC comes out as 00 00 20 AC or AC 20 00 00.
        for (char32_t c : s)
            for (int i = 0; i < 4; ++i)
                b += char(c >> (8 * (big ? 3 - i : i)));
        return b;
    };
    struct row {
        const char* name;
        // A std::string and not a C string, because several rows contain zero bytes.
        std::string bytes;
        const char* field; // UTF-8
    };
    // Some literals are split in two because a hex escape would swallow a following letter such as
    // "e" or "b". A file that is not valid UTF-8 throughout is read as ISO-8859-1 as a whole: C3
    // A9 20 E9 gives "Ã© é", not "é" twice. The lone surrogate D800 and the NUL turn into U+FFFD,
    // and a last line without a terminator gets one in the field.
    const row rows[] = {
        {"UTF-8 without mark", "Gr\xc3\xbc\xc3\x9f" "e\nzwei\n", "Grüße\nzwei\n"},
        {"UTF-8 with mark", "\xef\xbb\xbf" "a\xe2\x82\xac\nb", "a€\nb\n"},
        {"UTF-16 LE", u16le_bom + u16(u"caf\u00e9\r\n\U0001D11E", false), "café\n𝄞\n"},
        {"UTF-16 BE", u16be_bom + u16(u"caf\u00e9\nx", true), "café\nx\n"},
        {"UTF-32 LE", u32(U"\u20ac 1\n2", false), "€ 1\n2\n"},
        {"UTF-32 BE", u32(U"\u20ac 1\n2", true), "€ 1\n2\n"},
        {"ISO-8859-1 accents", "caf\xe9 cr\xe8me\n", "café crème\n"},
        {"mixed: not all UTF-8 is read as ISO-8859-1", "\xc3\xa9 \xe9\n", "Ã© é\n"},
        {"CR", "a\rb\r", "a\nb\n"},
        {"CR LF with an empty line", "a\r\n\r\nb\r\n", "a\n\nb\n"},
        {"no final terminator", "a\nb", "a\nb\n"},
        {"a NUL is no character a field holds", std::string("a\0b", 3), "a\xef\xbf\xbd" "b\n"},
        {"broken UTF-16 surrogate", u16le_bom + u16(u"x", false) + std::string("\x00\xd8", 2), "x\xef\xbf\xbd\n"},
        {"empty", "", ""},
    };
    // The wizard starts on the preload type with the field disabled. The rows load straight
    // through read_txt_file() without picking the text type, so the field is enabled by hand.
    d->text_ctrl_lines->Enable();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path p = dir.path() / "in.txt";
        write_bytes(p, r.bytes);
        // The marker matters most for the empty file: its row expects an empty field, so loading
        // nothing has to clear what was there.
        d->text_ctrl_lines->ChangeValue("before");
        d->read_txt_file(wx(p));
        EXPECT_EQ(field().utf8_string(), r.field);
    }

    // A missing file and a file above 16 MiB leave the field as it was.
    kvl_test::log_capture log;
    // From here on the log is caught, so that the refusal of the large file can be looked up in it
    // afterwards.
    kvl_test::log_capture::scope catching(log);
    d->text_ctrl_lines->ChangeValue("before");
    d->read_txt_file(wx(dir.path() / "missing.txt"));
    EXPECT_EQ(field(), "before");
    const fs::path big = dir.path() / "big.txt";
    // The comma expression creates the file first, because resize_file() needs one that exists,
    // and then stretches it to one byte above the limit without writing that much data.
    fs::resize_file((write_bytes(big, "x"), big), kvl_text_file_lines::max_file_bytes + 1);
    d->read_txt_file(wx(big));
    EXPECT_EQ(field(), "before");
    bool refused = false;
    // The code and the file name must stand in the same record, so a message about the missing
    // file does not count as the refusal.
    for (const auto& rec : log.take())
        refused = refused || (rec.text.StartsWith("PL104:") && rec.text.Contains("big.txt"));
    EXPECT_TRUE(refused) << "the refusal is reported with its code";
}

// A plain TEST without the fixture: loading lines needs neither a dialog nor a display.
TEST(TextFileLines, TheSizeLimitHoldsAtSixteenMebibytes)
{
    kvl_test::temp_dir dir;
    const fs::path p = dir.path() / "edge.txt";
    write_bytes(p, "x");
    std::vector<wxString> lines;
    fs::resize_file(p, kvl_text_file_lines::max_file_bytes);
    EXPECT_EQ(kvl_text_file_lines::load(wx(p), lines), kvl_text_file_lines::load_result::ok);
    // The stretched file is an "x" followed by zero bytes. With no line end among them it is a
    // single line with one character for each byte, which the length below confirms.
    ASSERT_EQ(lines.size(), 1u) << "NULs are no line ends";
    EXPECT_EQ(lines[0].length(), kvl_text_file_lines::max_file_bytes);
    fs::resize_file(p, kvl_text_file_lines::max_file_bytes + 1);
    // `lines` still holds the line of the load before, so finding it empty afterwards shows that a
    // refused load clears the caller's list.
    EXPECT_EQ(kvl_text_file_lines::load(wx(p), lines), kvl_text_file_lines::load_result::too_large);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(kvl_text_file_lines::load(wx(dir.path()), lines), kvl_text_file_lines::load_result::cannot_open)
        << "a folder is no text file";
}

TEST_F(PlaylistWizardForm, TheLinesAreTakenAsTheFieldShowsThem)
{
    struct row {
        const char* name;
        const char* text;
        std::vector<std::string> lines;
    };
    // A break ends a line and does not start another. In "a\n\n" the first break ends "a" and the
    // second ends an empty line, which makes two entries; "a\nb\nc\n" gives three, just as it does
    // without the last break.
    const row rows[] = {
        {"three typed lines", "a\nb\nc", {"a", "b", "c"}},
        {"a final line break adds no line", "a\nb\nc\n", {"a", "b", "c"}},
        {"an empty line inside stays", "a\n\nb", {"a", "", "b"}},
        {"an empty last line before the final break stays", "a\n\n", {"a", ""}},
        {"empty field", "", {}},
        {"';' and trailing blanks are kept", "  x;y  \n", {"  x;y  "}},
        {"a pasted CR LF is one break", "a\r\nb", {"a", "b"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        d->text_ctrl_lines->ChangeValue(wxString::FromUTF8(r.text));
        // An entry from before, which the count below must not include: read_textlines() has to
        // start from an empty list.
        d->textlines.Add("left over");
        ASSERT_EQ(d->read_textlines(), int(r.lines.size()));
        for (size_t i = 0; i < r.lines.size(); ++i)
            EXPECT_EQ(d->textlines[i].utf8_string(), r.lines[i]) << i;
    }

    // A loaded file of three lines, the second empty, gives three entries.
    const fs::path p = dir.path() / "three.txt";
    // The whole way from file to field to entries: the three terminators give three entries, with
    // the empty one in the middle.
    write_bytes(p, "first\n\nthird\n");
    d->read_txt_file(wx(p));
    EXPECT_EQ(field(), "first\n\nthird\n");
    ASSERT_EQ(d->read_textlines(), 3);
    EXPECT_EQ(d->textlines[1], "");
}

TEST_F(PlaylistWizardForm, DropsLoadOnlyTheFirstTxtFile)
{
    // folder.txt has the right ending but is a directory, so the ending alone does not decide
    // whether something is loaded.
    const fs::path a = dir.path() / "a.txt", b = dir.path() / "b.txt", caps = dir.path() / "C.TXT",
                   picture = dir.path() / "p.png", folder = dir.path() / "folder.txt";
    write_bytes(a, "from a\n");
    write_bytes(b, "from b\n");
    write_bytes(caps, "capitals\n");
    write_bytes(picture, "\x89PNG\r\n");
    fs::create_directory(folder);
    // The notice in the form the message box hook records it, message and caption joined.
    const wxString refused = "File must be a text file (*.txt) | Not supported";
    struct row {
        const char* name;
        std::vector<fs::path> files;
        const char* field;
        std::vector<wxString> asked;
    };
    // The first name alone decides: a picture followed by a text file is refused, not searched for
    // the text file. The ending is compared with its case, so C.TXT gets the notice. A folder and
    // a missing file change nothing and bring up no notice.
    const row rows[] = {
        {"a text file", {a}, "from a\n", {}},
        {"two files: the first", {b, a}, "from b\n", {}},
        {"TXT in capitals", {caps}, "kept", {refused}},
        {"a picture", {picture}, "kept", {refused}},
        {"a folder", {folder}, "kept", {}},
        {"a name that is gone", {dir.path() / "gone.txt"}, "kept", {}},
        {"a picture first, a text file second", {picture, a}, "kept", {refused}},
    };
    // Without the text type drop() would return false at the drag over and no row would reach the
    // file check.
    pick_type(kvl_dialog_preload2playlist::type_text);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        d->text_ctrl_lines->ChangeValue("kept");
        asked.clear();
        // The drop counts as taken even when its file is refused. The outcome shows in the field
        // and in the notices.
        EXPECT_TRUE(drop(r.files)) << "the text type takes drops";
        EXPECT_EQ(field(), r.field);
        EXPECT_EQ(asked, r.asked);
    }

    // Text typed after a load stays until the next load replaces it.
    d->text_ctrl_lines->ChangeValue("typed");
    // The load replaces the typed text as a whole and does not append to it.
    ASSERT_TRUE(drop({a}));
    EXPECT_EQ(field(), "from a\n");
}

TEST_F(PlaylistWizardForm, TheChooserLoadsWhatIsChosenAndACancelChangesNothing)
{
    const fs::path p = dir.path() / "chosen.txt";
    write_bytes(p, "x\ny\n");
    struct row {
        const char* name;
        int answer;
        wxString chosen;
        const char* field;
    };
    // The cancelled row hands over a usable path as well, so the handler has to go by the answer
    // and not just by whether a path came back.
    const row rows[] = {
        {"cancelled", wxID_CANCEL, wx(p), "kept"},
        {"OK without a path", wxID_OK, wxString(), "kept"},
        {"OK with a file", wxID_OK, wx(p), "x\ny\n"},
    };
    pick_type(kvl_dialog_preload2playlist::type_text);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        wxString message, wildcard;
        // Stands in for the modal chooser and returns the row's answer and path. It refers to
        // locals of this round, so it is set anew in each round and cleared in TearDown().
        kvl_dialog_preload2playlist::run_file_dialog = [&](wxFileDialog& chooser, wxString& chosen) {
            message = chooser.GetMessage();
            wildcard = chooser.GetWildcard();
            chosen = r.chosen;
            return r.answer;
        };
        d->text_ctrl_lines->ChangeValue("kept");
        wxCommandEvent click(wxEVT_BUTTON, kvl_dialog_preload2playlist::id_open_txt);
        click.SetEventObject(d->button_open_txt);
        d->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(message, "Load txt file");
        EXPECT_EQ(wildcard, "*.txt");
        EXPECT_EQ(field(), r.field);
    }
}

} // namespace
