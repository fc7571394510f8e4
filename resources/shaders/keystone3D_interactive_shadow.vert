// The shadow map: the object's depth as the light sees it.
#version 150 compatibility

uniform mat4 bias_depth_matrix;
uniform mat4 view_matrix_inverse;

void main()
{
    gl_Position = bias_depth_matrix * (view_matrix_inverse * (gl_ModelViewMatrix * gl_Vertex));
}
