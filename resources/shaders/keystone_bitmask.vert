// Keystone mask pass: the mask element's mesh carries the geometry only; the
// fragment stage samples both textures at its own window position.
#version 120

void main()
{
    gl_Position = ftransform();
}
