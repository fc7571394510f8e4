/*
 * Lets the user select and drag the texture-coordinate point, and has the owner pivot mark its
 * element's mesh while the point moves.
 */
#include "mapping/kvl_keystone2pivot_uv.h"

#include <stdexcept>

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"

kvl_keystone2pivot_uv::kvl_keystone2pivot_uv() = default;

kvl_keystone2pivot_uv::~kvl_keystone2pivot_uv()
{
    owner.release();
    ensure_be_deselected();
}

void kvl_keystone2pivot_uv::pointer_callback(ZEIGERSTATUS& zs)
{
    // Selected before the base class sees the event, as in the pivot itself.
    if (zs.state == kvl_zs::press || zs.state == kvl_zs::release)
        ensure_be_selected(1);
    kvl_pivot::pointer_callback(zs);
}

void kvl_keystone2pivot_uv::notify_changing()
{
    kvl_keystone2pivot* p = owner.get();
    if (!p)
        throw std::runtime_error("Null pointer");
    p->trigger_parent_element_mesh_vao_update();
}
