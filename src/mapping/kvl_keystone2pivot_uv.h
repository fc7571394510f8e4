#pragma once
// The texture-coordinate twin of a keystone pivot: dragged in the UV view, its
// translation is the pivot's texture coordinate (u, v). It reports to its
// owner pivot (callback id uv_report_id). Owned by the pivot as a member; main
// thread only.
#include "widgets/kvl_ptr.h"
#include "widgets/kvl_selectablepivot.h"

class kvl_keystone2pivot;

class kvl_keystone2pivot_uv : public kvl_selectablepivot<kvl_keystone2pivot_uv> {
public:
    static constexpr int uv_report_id = 8;

    kvl_keystone2pivot_uv();
    ~kvl_keystone2pivot_uv() override;

    // Press and release select the twin among the UV twins, then the drag.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Marks the owner's element mesh for rebuilding; no report. Throws "Null
    // pointer" without an owner.
    void notify_changing() override;

    kvl_wptr<kvl_keystone2pivot> owner;
};
