/*
 * Defines the console switch, whose body only discards its argument.
 */
#include "ui/wx/kvl_iodialog.h"

void kvl_IOdialog::js_showconsole(bool show)
{
    (void)show;
}
