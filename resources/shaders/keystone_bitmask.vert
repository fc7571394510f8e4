// Keystone mask pass: the host element's mesh; its texture coordinates are
// mask pixels, so the mask follows the warped host.
#version 120

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
