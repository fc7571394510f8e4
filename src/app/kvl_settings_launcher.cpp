/*
 * Holds the parts of the launch protocol that do not depend on the form's type, leaving the
 * template in the header to call them in order.
 */
#include "app/kvl_settings_launcher.h"

#include "app/kvl_password_protector.h"

namespace {

kvl_settings_launcher::t_modal_runner g_runner;

} // namespace

void kvl_settings_launcher::set_modal_runner(t_modal_runner runner)
{
    g_runner = std::move(runner);
}

int kvl_settings_launcher::run_modal(wxDialog& form)
{
    return g_runner ? g_runner(form) : form.ShowModal();
}

std::string kvl_settings_launcher::position_section(const char* position_name)
{
    // The name "setup" gives "/dialogsetup/".
    return std::string("/dialog") + position_name + "/";
}

bool kvl_settings_launcher::pass_gate()
{
    return kvl_password_protector::pass_gate();
}

void kvl_settings_launcher::store_position(kvl_form_fields& fields, const char* position_name,
                                           const wxPoint& place)
{
    // Kept in a local because both lambdas refer to it; they must run before this function
    // returns.
    const std::string section = position_section(position_name);
    fields.write(section.c_str(), "posx", [&](kvl_config& c) { c.setLong(section, "posx", place.x); });
    fields.write(section.c_str(), "posy", [&](kvl_config& c) { c.setLong(section, "posy", place.y); });
}
