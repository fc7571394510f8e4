#pragma once
// The protocol every settings command of the main window follows: the
// interface password gate, the frame-drawing stop for the forms that need it,
// the form built and filled from the configuration (a missing key is created
// with its default even when the form is cancelled), its refresh step, its
// remembered place, the modal run, and on OK only the place and the keys
// written back in the launcher's order. The launchers themselves
// (kvl_settings_launchers) say which keys, which defaults, which order and
// what applies at once. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include <wx/dialog.h>
#include <wx/string.h>

#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

class wxCheckBox;
class wxChoice;
class wxRadioBox;
class wxRadioButton;
class wxSlider;
class wxSpinCtrl;
class wxTextEntry;

// Holds kvl_frameclock::runlock for its lifetime when asked to: no frame is
// drawn meanwhile. Cleared on every way out, an exception included.
class kvl_runlock_scope {
public:
    explicit kvl_runlock_scope(bool hold);
    ~kvl_runlock_scope();
    kvl_runlock_scope(const kvl_runlock_scope&) = delete;
    kvl_runlock_scope& operator=(const kvl_runlock_scope&) = delete;

private:
    const bool m_hold;
};

// The keys of one form: each is read with its default into its control as it
// is added (so the fill order is the order of the calls) and written back from
// the control by store, in the order the launcher asks.
class kvl_form_fields {
public:
    explicit kvl_form_fields(kvl_config& conf) : m_conf(conf) {}
    kvl_form_fields(const kvl_form_fields&) = delete;
    kvl_form_fields& operator=(const kvl_form_fields&) = delete;

    // setBool from a check box.
    void check(const char* section, const char* key, bool def, wxCheckBox* box);
    // setBool from the first of a radio pair; `off` is the other button.
    void radio(const char* section, const char* key, bool def, wxRadioButton* on, wxRadioButton* off);
    // setLong from a spin control that shows the stored value + `shown_offset`.
    void number(const char* section, const char* key, int64_t def, wxSpinCtrl* spin, int shown_offset = 0);
    void number(const char* section, const char* key, int64_t def, wxSlider* slider);
    // setLong of a selection index; a stored index beyond the entries selects
    // the nearest entry.
    void selection(const char* section, const char* key, int64_t def, wxChoice* choice);
    void selection(const char* section, const char* key, int64_t def, wxRadioBox* box);
    // setString from a text field or the text of a combo box.
    void text(const char* section, const char* key, const wxString& def, wxTextEntry* field);
    // Any other pairing: `fill` runs now, `write` when the key is stored.
    void custom(const char* section, const char* key, const std::function<void(kvl_config&)>& fill,
                std::function<void(kvl_config&)> write);
    // A key whose write-back has no control of this table (the place, a
    // form's own store): `write` runs now, journalled like the others.
    void write(const char* section, const char* key, const std::function<void(kvl_config&)>& write);

    // Writes the key back from its control; a key never added is a launcher's
    // fault (std::logic_error).
    void store(const char* section, const char* key);
    // store for each key of `section`, in order.
    void store_all(const char* section, std::initializer_list<const char*> keys);

    kvl_config& conf() { return m_conf; }

    // Called after every write-back with its section and key. Tests journal.
    static inline std::function<void(const std::string& section, const std::string& key)> on_write;

private:
    void keep(const char* section, const char* key, std::function<void(kvl_config&)> write);

    kvl_config& m_conf;
    std::map<std::pair<std::string, std::string>, std::function<void(kvl_config&)>> m_writes;
};

// How a launcher runs its form.
struct kvl_launch_plan {
    wxString title;
    // The form's place is remembered under /dialog<position_name>/.
    const char* position_name;
    // runlock held from the gate to the end.
    bool stop_drawing = false;
    // Numbers written with a decimal point from the start of the write-back.
    bool numeric_locale = false;
};

class kvl_settings_launcher {
public:
    // What launch gives when the gate refused: no form was built.
    static constexpr int gate_refused = -1;

    // Runs a built form and gives the id it ended with. The default shows it
    // modally; tests fill, answer and read it back without showing it. An
    // empty function gives the default back.
    using t_modal_runner = std::function<int(wxDialog&)>;
    static void set_modal_runner(t_modal_runner runner);
    static int run_modal(wxDialog& form);

    // The whole protocol for one form. `fill(form, fields)` adds the keys and
    // runs the refresh step; `write(form, fields)` writes back after the
    // place, on OK only. Gives the form's answer, or gate_refused.
    template <class Form, class Fill, class Write>
    static int launch(const kvl_launch_plan& plan, Fill&& fill, Write&& write)
    {
        if (!pass_gate())
            return gate_refused;
        kvl_runlock_scope drawing(plan.stop_drawing);
        Form form(kvl_get_main_frame_as_window_ptr(), wxID_ANY, plan.title);
        // Released before the form goes.
        kvl_singleton_ref<kvl_config> conf;
        kvl_form_fields fields(*conf);
        fill(form, fields);
        form.Move(kvl_get_wxdialog_position(plan.position_name));
        const int answer = run_modal(form);
        if (answer == wxID_OK) {
            if (plan.numeric_locale)
                set_locale_numeric();
            store_position(fields, plan.position_name, form.GetPosition());
            write(form, fields);
        }
        return answer;
    }

    // The section a form's place is kept in: "/dialog" + name + "/".
    static std::string position_section(const char* position_name);

private:
    static bool pass_gate();
    static void store_position(kvl_form_fields& fields, const char* position_name, const wxPoint& place);
};
