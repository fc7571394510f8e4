#pragma once
// Transport and window buttons: plain buttons that draw a small vector glyph
// over their box. Play, pause and play/pause keep an on/off state that flips
// on each release; the textured button shows a GL texture instead.
#include <GL/glew.h>

#include <cstdint>

#include <wx/gdicmn.h>

#include "widgets/kvl_button.h"

// The virtual bases here are aligned like the widget, so their subobjects sit
// where their types say.
class alignas(64) kvl_toggleable_playbutton_base : public virtual kvl_button {
public:
    kvl_toggleable_playbutton_base();
    ~kvl_toggleable_playbutton_base() override;
    // Only a value of 0 counts: it flips the state and sends the released
    // notice; any other value is ignored, so a remote 1 then 0 flips once.
    void setValue(float v) override;
    using kvl_button::setValue;
    // A release flips the state before the owner hears of it.
    void pointer_callback(ZEIGERSTATUS& zs) override;

    uint8_t toggled = 1; // owners read and may write it
};

class alignas(64) kvl_playbutton : public virtual kvl_toggleable_playbutton_base {
public:
    kvl_playbutton();
    ~kvl_playbutton() override;
    // The play triangle while not toggled or arrow_only, else the stop square.
    void render() override;
    void setAlwaysArrow(unsigned char a) { arrow_only = a; }
    void render_base() { kvl_button::render(); }
    void render_triangle();
    void render_square();

    uint8_t arrow_only = 0;
};

class alignas(64) kvl_pausebutton : public virtual kvl_toggleable_playbutton_base {
public:
    kvl_pausebutton();
    ~kvl_pausebutton() override;
    void render() override;
};

// Play triangle while toggled, pause bars otherwise; one shared state.
class kvl_playpausebutton : public virtual kvl_playbutton, public virtual kvl_pausebutton {
public:
    kvl_playpausebutton();
    ~kvl_playpausebutton() override;
    void render() override;
};

class kvl_stepfirstbutton : public kvl_button {
public:
    ~kvl_stepfirstbutton() override;
    void render() override;
};

class kvl_stepprevbutton : public kvl_button {
public:
    ~kvl_stepprevbutton() override;
    void render() override;
};

class kvl_stepnextbutton : public kvl_button {
public:
    ~kvl_stepnextbutton() override;
    void render() override;
};

class kvl_skiptonextbutton : public kvl_button {
public:
    ~kvl_skiptonextbutton() override;
    void render() override;
};

class kvl_maximizebutton : public kvl_button {
public:
    ~kvl_maximizebutton() override;
    void render() override;
};

class kvl_arrowbutton : public kvl_button {
public:
    // 0 up, 1 down, 2 right, 3 left
    explicit kvl_arrowbutton(int32_t direction);
    ~kvl_arrowbutton() override;
    void render() override;

    int32_t direction;
};

// Drawn through its own render operations; the scene's render() draws nothing.
class kvl_texturedbutton : public kvl_button {
public:
    ~kvl_texturedbutton() override;
    void render() override {}
    // The box inset by 0.1, textured from (0, 0) to extent with the bound texture.
    void render(wxRealPoint extent);
    // The same with texture (0: the texture the caller has bound).
    void render(unsigned int texture, wxRealPoint extent);
};
