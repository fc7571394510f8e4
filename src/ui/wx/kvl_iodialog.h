#pragma once
// The IO mapping form. For now only its JavaScript console switch, which the
// main window's menu reaches; the form and its console come with the IO
// mapping editor. Main thread only.

class kvl_IOdialog {
public:
    // Shows or hides the one JavaScript console. Does nothing yet: there is
    // no console to show.
    static void js_showconsole(bool show);
};
