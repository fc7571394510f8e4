#pragma once
// A script's handle on one widget, found by its remote-control address when
// `kvl.widget` made it; the handle is taken once and empties when the widget
// goes. Held by the heap through shared ownership and freed when its script
// object is collected. Main thread only.
#include <wx/string.h>

#include "duktape/kvl_duktape.h"
#include "io/kvl_dukbind.h"
#include "widgets/kvl_ptr.h"

class kvl_widget;

class duk_proxy_widget {
public:
    explicit duk_proxy_widget(const kvl_wptr<kvl_widget>& target) : widget(target) {}
    duk_proxy_widget(const duk_proxy_widget&) = delete;
    duk_proxy_widget& operator=(const duk_proxy_widget&) = delete;

    static const kvl_duk::class_info info;
    // The six methods; no script-visible constructor.
    static void register_class(duk_context* heap);

    bool isvalid() const;
    float getValue() const;
    void setValue(float x) const;
    void animate(double start, double end, double duration, double step, int behaviour) const;
    wxString getStringValue() const;
    void setStringValue(const wxString& text) const;
    // Not visible to scripts: the value in the widget's real range.
    void setWidgetRealValue(double x) const;

    kvl_wptr<kvl_widget> widget;
};
