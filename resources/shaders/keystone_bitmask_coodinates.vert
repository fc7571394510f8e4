// Mask coordinates: the host element's surface with its texture coordinates
// in mask pixels.
#version 120

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
