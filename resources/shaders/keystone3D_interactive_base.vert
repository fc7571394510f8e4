// The ground of the 3D Setup view: the chessboard, with the shadow map's
// coordinates of the world position.
#version 150 compatibility

uniform mat4 bias_depth_matrix;
uniform mat4 view_matrix_inverse;

out vec2 checker_uv;
out vec4 shadow_coord;

void main()
{
    vec4 in_eye = gl_ModelViewMatrix * gl_Vertex;
    shadow_coord = bias_depth_matrix * (view_matrix_inverse * in_eye);
    checker_uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_ProjectionMatrix * in_eye;
}
