#pragma once
// The protocol every settings command of the main window follows: the
// interface password gate, the frame-drawing stop for the forms that need it,
// the form built and filled from the configuration (a missing key is created
// with its default even when the form is cancelled), its refresh step, its
// remembered place, the modal run, and on OK only the place and the keys
// written back in the launcher's order. The launchers themselves
// (kvl_settings_launchers) say which keys, which defaults, which order and
// what applies at once. Main thread only.
#include <functional>
#include <string>

#include <wx/dialog.h>
#include <wx/string.h>

#include "app/kvl_form_fields.h"
#include "utils/kvl_runlock_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"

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
        // What the form does when it goes may depend on how it ended.
        form.SetReturnCode(answer);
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
