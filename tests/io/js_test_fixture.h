#pragma once
// What the script tests share: a handler whose lines carry scripts, the
// widget registry, and the script console read from a mark on. The handler
// is the first of the test, so it makes the heap; compiling starts as the
// engine starts it once all its objects exist. Test thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "dialogs/kvl_IOdialog.h"
#include "io/kvl_iobase.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_test {

// Event texts "<keyA>/<keyB>".
class script_handler : public kvl_iobase {
public:
    explicit script_handler(const wxString& name = "scripted") : kvl_iobase(name, t_event::source_keyboard)
    {
        TiXmlElement empty("empty");
        reload(empty);
    }
    wxString get_name_of_handler() override { return "Scripted"; }
    wxString eventToString(int a, int b) override { return wxString::Format("%d/%d", a, b); }
    void stringToEvent(const wxString&, int*, int*) override {}

    // Appends a line with the script and loads the table (which compiles it).
    void add_script(int a, int b, const wxString& receiver, const wxString& script)
    {
        TiXmlElement t = getMap();
        TiXmlElement l("iomapline");
        l.SetAttribute("keyA", a);
        l.SetAttribute("keyB", b);
        l.SetAttribute("receiver", receiver.utf8_str());
        l.SetAttribute("type", 1);
        l.SetAttribute("script", script2xmlentry(script).utf8_str());
        t.InsertEndChild(l);
        reload(t);
    }
    void clear_table()
    {
        TiXmlElement empty("empty");
        reload(empty);
    }
};

// A widget at a static address that keeps the value it is given.
class value_widget : public kvl_widget {
public:
    explicit value_widget(const wxString& address) { setStatic(address); }
    kvl_wtype getType() override { return kvl_wt::slider; }
    wxString getStringValue() const override { return text; }
    void setStringValue(wxString s) override { text = s; }
    wxString text;
};

inline t_event set_event(float v)
{
    t_event e;
    e.value = v;
    e.raw = v;
    e.kind = t_event::kind_set;
    e.source = t_event::source_keyboard;
    return e;
}

class script_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        conf.emplace();
        reg = new kvl_widgetregistry();
        pointers.set(kvl_widget::mr, reg);
        set_frame_clock(1000);
        saved_hooks = kvl_iobase::services;
        mark = kvl_IOdialog::js_console_text().length();
        handler = std::make_unique<script_handler>();
        kvl_iobase::js_start_compiling();
    }
    void TearDown() override
    {
        handler.reset();
        kvl_iobase::services = saved_hooks;
        widgets.clear();
        reg->clear_widgets_marked_for_deletion();
        pointers.restore();
        delete reg;
        conf.reset();
        set_frame_clock(0);
    }
    // The console's text since the test began (or the last take).
    wxString console()
    {
        const wxString all = kvl_IOdialog::js_console_text();
        return all.Mid(std::min(mark, all.length()));
    }
    wxString take_console()
    {
        const wxString text = console();
        mark = kvl_IOdialog::js_console_text().length();
        return text;
    }
    // The console lines a script's top level prints.
    wxString top_level(const wxString& script)
    {
        take_console();
        handler->add_script(90, 90, "[no receiver]", script);
        const wxString out = take_console();
        handler->clear_table();
        return out;
    }
    value_widget& make(const wxString& address)
    {
        widgets.push_back(std::make_unique<value_widget>(address));
        return *widgets.back();
    }
    void frame() { kvl_iobase::process_events(); }

    temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services pointers;
    kvl_io_services saved_hooks;
    size_t mark = 0;
    std::vector<std::unique_ptr<value_widget>> widgets;
    std::unique_ptr<script_handler> handler;
};

} // namespace kvl_test
