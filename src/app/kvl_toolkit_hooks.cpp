#include "app/kvl_toolkit_hooks.h"

#include "audio/kvl_linksunten.h"
#include "io/kvl_osc.h"
#include "io/kvl_route.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_routebase.h"

void kvl_install_toolkit_hooks()
{
    kvl_oscreply::sink = &kvl_osc::widget_reply_sink();
    kvl_routebase::maker = kvl_route::maker();
    kvl_hoverhelp_hook = &kvl_linksunten::show_hover_help;
}

void kvl_clear_toolkit_hooks()
{
    kvl_hoverhelp_hook = nullptr;
    kvl_routebase::maker = {};
    kvl_oscreply::sink = nullptr;
}
