#pragma once
// Loads and saves the fixture of the DMX grabber dialog as a fixture file,
// through the file dialogs of its kind ("fixture"), which remember the last
// fixture file and folder. Lives for one click; main thread only.
#include "widgets/kvl_filesaveable.h"

class kvl_dmxfixture;
class kvl_dialogdmxgrabber;

class kvl_fixturesaver : public kvl_filesaveable {
public:
    kvl_fixturesaver(kvl_dmxfixture* fixture, kvl_dialogdmxgrabber* dialog);
    ~kvl_fixturesaver() override = default;

    bool saveToFile(wxFileName file) override;
    // On success the dialog is refilled from the fixture; false when the
    // file did not load (the fixture unchanged).
    bool openFromFile(wxFileName file) override;

    kvl_dmxfixture* fixture;
    kvl_dialogdmxgrabber* dialog;
};
