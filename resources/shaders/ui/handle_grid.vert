// The split bar's grip: plain geometry; the pattern comes from the window
// position in the fragment stage.
#version 120

void main()
{
    gl_Position = ftransform();
}
