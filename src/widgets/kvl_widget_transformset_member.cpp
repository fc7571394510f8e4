#include "widgets/kvl_widget_transformset_member.h"

#include <cmath>
#include <vector>

kvl_widget_transformset_member::kvl_widget_transformset_member() = default;

kvl_widget_transformset_member::~kvl_widget_transformset_member()
{
    transformwidgets_clear();
}

void kvl_widget_transformset_member::transformwidgets_add(kvl_wptr<kvl_widget_transformset_member> w)
{
    if (kvl_widget_transformset_member* m = w.get()) {
        auto it = transformwidgets.find(m->runtime_id);
        if (it == transformwidgets.end())
            transformwidgets.emplace(m->runtime_id, w);
        else if (it->second.get() != m)
            it->second = w; // the entry of a deleted widget that had this id
    }
    check_transformset();
}

void kvl_widget_transformset_member::transformwidgets_remove(kvl_wptr<kvl_widget_transformset_member> w)
{
    if (kvl_widget_transformset_member* m = w.get()) {
        auto it = transformwidgets.find(m->runtime_id);
        if (it != transformwidgets.end() && it->second.get() == m)
            transformwidgets.erase(it);
    }
    check_transformset();
}

void kvl_widget_transformset_member::transformwidgets_set(
    std::set<kvl_wptr<kvl_widget_transformset_member>> s)
{
    transformwidgets.clear();
    for (const auto& h : s)
        if (kvl_widget_transformset_member* m = h.get())
            transformwidgets.insert_or_assign(m->runtime_id, h);
    check_transformset();
}

void kvl_widget_transformset_member::transformwidgets_clear()
{
    transformwidgets.clear();
}

void kvl_widget_transformset_member::check_transformset()
{
    const kvl_wptr<kvl_widget_transformset_member> self(this);
    // Our own id also drops an entry of a deleted widget that had it before us.
    transformwidgets.erase(runtime_id);
}

void kvl_widget_transformset_member::setValue(float v)
{
    // A value that is not a number (or infinite) is not a distance to move the
    // others by: it would leave their requested values unusable for every
    // later move. The base makes it 0 (or the nearest end); only that lands.
    if (!std::isfinite(v)) {
        kvl_widget::setValue(v);
        requested_value = static_cast<float>(value);
        return;
    }

    if (!transformwidgets.empty() && global_do_forward && !forwarding_in_progress) {
        const float d = v - getValue();
        struct forwarding_mark {
            forwarding_mark() { forwarding_in_progress = true; }
            ~forwarding_mark() { forwarding_in_progress = false; }
        } mark;
        // Over a copy: a member's setValue may reach code that regroups the
        // widgets and so changes this set while it is walked.
        std::vector<kvl_wptr<kvl_widget_transformset_member>> members;
        members.reserve(transformwidgets.size());
        for (const auto& [id, h] : transformwidgets)
            members.push_back(h);
        // A member deleted meanwhile reads empty here.
        for (const auto& h : members)
            if (kvl_widget_transformset_member* m = h.get())
                m->setValue(m->requested_value + d);
    }

    requested_value = v;
    kvl_widget::setValue(v);
}
