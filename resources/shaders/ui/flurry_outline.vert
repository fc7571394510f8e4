// The outline round the selected cells: plain geometry; the moving dashes
// come from the window position in the fragment stage.
#version 120

void main()
{
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}
