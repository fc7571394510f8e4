// Layer preview: the full-output quad, its texture coordinates carried through
// the layer's texture matrix to the clip texture.
#version 120
uniform mat4 layer_transform_matrix;
varying vec2 clip_coordinate;

void main()
{
    clip_coordinate = (layer_transform_matrix * gl_MultiTexCoord0).xy;
    gl_Position = ftransform();
}
