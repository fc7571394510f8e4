// Object picking: every covered pixel gets the colour that encodes the object's
// number, unlit and untextured, so the framebuffer holds its bytes exactly.
#version 120

uniform vec4 picking_color;

void main()
{
    gl_FragColor = picking_color;
}
