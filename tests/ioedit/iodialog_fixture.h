#pragma once
// The IO dialog built on a fresh home with stand-in input handlers for its
// sources (DMX and MIDI; the others have none), never shown modally: inner
// choosers and questions are answered through the dialog's and the widgets'
// seams. Test thread only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "dialogs/kvl_IOdialog.h"
#include "io/kvl_iobase.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"

namespace kvl_test {

struct holds_config {
    kvl_singleton_ref<kvl_config> conf;
};

// A handler whose events read "A:B"; the DMX one answers the re-index
// question as the DMX handler does.
class fake_handler : private holds_config, public kvl_iobase {
public:
    fake_handler(const wxString& name, bool dmx) : kvl_iobase(name, t_event::source_keyboard), m_dmx(dmx)
    {
        TiXmlElement empty("empty");
        reload(empty);
    }
    wxString get_name_of_handler() override { return getName(); }
    wxString eventToString(int a, int b) override { return wxString::Format("%d:%d", a, b); }
    void stringToEvent(const wxString& text, int* a, int* b) override
    {
        long x = 0, y = 0;
        const wxString left = text.BeforeFirst(':'), right = text.AfterFirst(':');
        if (left.ToLong(&x) && right.ToLong(&y)) {
            *a = int(x);
            *b = int(y);
        }
    }
    wxArrayString giveEventSuggestions() override
    {
        wxArrayString s;
        s.Add("7:7");
        s.Add("8:8");
        return s;
    }
    wxArrayString get_maps() override { return maps; }
    bool can_reindex_and_serve_dialog_traits(wxString& na, wxString& nb, wxRect& ra, wxRect& rb) override
    {
        if (!m_dmx)
            return false;
        na = "Universe Index";
        nb = "First DMX Channel";
        ra = wxRect(1, 4, 1, -1);
        rb = wxRect(1, 512, 1, 0);
        return true;
    }

    // Replaces the table by lines given as attribute lists.
    void set_lines(const std::vector<std::vector<std::pair<const char*, std::string>>>& lines)
    {
        TiXmlElement map("map");
        for (const auto& attrs : lines) {
            TiXmlElement l("iomapline");
            for (const auto& [k, v] : attrs)
                l.SetAttribute(k, v.c_str());
            map.InsertEndChild(l);
        }
        reload(map);
    }
    // The receivers of the table in the configuration, in order.
    std::vector<std::string> receivers()
    {
        std::vector<std::string> out;
        const TiXmlElement map = getMap();
        for (const TiXmlElement* l = map.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline"))
            out.push_back(l->Attribute("receiver") ? l->Attribute("receiver") : "(none)");
        return out;
    }

    wxArrayString maps;

private:
    bool m_dmx;
};

// Lines named by their receivers, keys 0:i.
inline std::vector<std::vector<std::pair<const char*, std::string>>> named_lines(std::vector<std::string> names)
{
    std::vector<std::vector<std::pair<const char*, std::string>>> out;
    int i = 0;
    for (const std::string& n : names)
        out.push_back({{"keyA", "0"}, {"keyB", std::to_string(i++)}, {"receiver", n}});
    return out;
}

class IODialogTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        home = std::make_unique<temp_home>();
        dmx = std::make_unique<fake_handler>("dmx", true);
        midi = std::make_unique<fake_handler>("midi", false);
        kvl_IOdialog::handler_of_source = [this](int source) -> kvl_iobase* {
            if (source == kvl_IOdialog::source_dmx)
                return dmx.get();
            if (source == kvl_IOdialog::source_midi)
                return midi.get();
            return nullptr;
        };
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long) {
            boxes.push_back((caption + "|" + message).utf8_string());
            return int(box_answer);
        };
    }
    void TearDown() override
    {
        dialog.reset();
        kvl_IOdialog::handler_of_source = nullptr;
        kvl_IOdialog::run_inner_modal = nullptr;
        kvl_IOdialog::run_chooser = nullptr;
        kvl_IOdialog::editor_access_probe = nullptr;
        kvl_messagebox_hook = nullptr;
        midi.reset();
        dmx.reset();
        home.reset();
    }
    // Opens on the source, as the dialog stored it last time (or on what is stored).
    static constexpr int as_stored = -1;
    kvl_IOdialog& open(int source = kvl_IOdialog::source_dmx)
    {
        if (source != as_stored) {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/io/dialogsettings/", "lastopen", source);
        }
        dialog = std::make_unique<kvl_IOdialog>(nullptr, wxID_ANY, "whatever the caller says");
        return *dialog;
    }
    // Ends the dialog as the launcher does: the answer, then destruction.
    void close_with(int answer)
    {
        dialog->SetReturnCode(answer);
        dialog.reset();
    }
    void press(int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        dialog->GetEventHandler()->ProcessEvent(click);
    }
    void choose_source(int source)
    {
        dialog->choice_source->SetSelection(source);
        wxCommandEvent e(wxEVT_CHOICE, kvl_IOdialog::id_source);
        e.SetInt(source);
        dialog->GetEventHandler()->ProcessEvent(e);
    }
    std::vector<std::string> row_receivers() const
    {
        std::vector<std::string> out;
        for (const auto& r : dialog->io_event_list)
            out.push_back(r->receiver.utf8_string());
        return out;
    }
    void select_only(const std::vector<long>& rows)
    {
        for (long i = 0; i < dialog->list_events->GetItemCount(); ++i)
            dialog->list_events->SetItemState(i, 0, wxLIST_STATE_SELECTED);
        dialog->selected_rows.clear();
        for (long r : rows)
            dialog->select_row(r);
    }

    std::unique_ptr<temp_home> home;
    std::unique_ptr<fake_handler> dmx, midi;
    std::unique_ptr<kvl_IOdialog> dialog;
    std::vector<std::string> boxes;
    int box_answer = wxID_OK;
};

} // namespace kvl_test
