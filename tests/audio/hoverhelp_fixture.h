#pragma once
// A real main canvas whose hover help goes to the bottom-left panel in
// kvl_widget::lu, through the writer the application installs.
#include "widgets/scene_fixture.h"

#include "audio/kvl_linksunten.h"
#include "widgets/kvl_hoverhelp.h"

namespace kvl_hoverhelptest {

class panel_scene : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        kvl_hoverhelp_hook = &kvl_linksunten::show_hover_help;
    }
    void TearDown() override
    {
        kvl_hoverhelp_hook = nullptr;
        scene::TearDown();
    }
};

} // namespace kvl_hoverhelptest
