#pragma once
// What the route tests share: routes made by the input mapping's maker, as
// the application installs it, and the boxes they show recorded and answered
// as unattended instead of shown. Both are put back when the scope ends.
// Owned by the test fixture; main thread only.
#include <vector>

#include <wx/string.h>

#include "io/kvl_route.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_routebase.h"

class route_test_scope {
public:
    route_test_scope() : m_saved_maker(kvl_routebase::maker)
    {
        kvl_routebase::maker = kvl_route::maker();
        kvl_messagebox_hook = [this](const wxString& m, const wxString& caption, long style) {
            messages.push_back(m);
            captions.push_back(caption);
            styles.push_back(style);
            return kvl_unattended_answer(style);
        };
    }
    ~route_test_scope()
    {
        kvl_messagebox_hook = nullptr;
        kvl_routebase::maker = m_saved_maker;
    }
    route_test_scope(const route_test_scope&) = delete;
    route_test_scope& operator=(const route_test_scope&) = delete;

    // The boxes shown, in order: text, caption and style.
    std::vector<wxString> messages, captions;
    std::vector<long> styles;

private:
    kvl_route_maker m_saved_maker;
};
