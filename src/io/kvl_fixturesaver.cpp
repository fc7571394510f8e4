/*
 * Passes the full path chosen in the base class's file dialogs to the fixture, and refills the
 * dialog, if there is one, after a successful load. Without a fixture both directions return
 * false; neither pointer is owned.
 */
#include "io/kvl_fixturesaver.h"

#include <wx/intl.h>

#include "io/kvl_dialogdmxgrabber.h"
#include "io/kvl_dmxfixture.h"

kvl_fixturesaver::kvl_fixturesaver(kvl_dmxfixture* fixture_, kvl_dialogdmxgrabber* dialog_)
    : kvl_filesaveable("fixture", "*.kvl_dmx_fixture", wxGetTranslation("Select a Fixture File")),
      fixture(fixture_), dialog(dialog_)
{
}

bool kvl_fixturesaver::saveToFile(wxFileName file)
{
    return fixture && fixture->save(file.GetFullPath());
}

bool kvl_fixturesaver::openFromFile(wxFileName file)
{
    if (!fixture || !fixture->load(file.GetFullPath()))
        return false;
    if (dialog)
        dialog->fixture2dialog();
    return true;
}
