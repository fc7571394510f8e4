// The 3D element's output: the object as the projector camera sees it.
// Texture coordinates are the mesh's own, or with use_texture_projector the
// UV projector's planar projection of the world position.
#version 150 compatibility

uniform mat4 proj_matrix;
uniform mat4 view_matrix_inverse;
uniform float use_texture_projector;

out vec2 content_uv;

void main()
{
    vec4 in_eye = gl_ModelViewMatrix * gl_Vertex;
    if (use_texture_projector > 0.5) {
        vec4 p = proj_matrix * (view_matrix_inverse * in_eye);
        content_uv = p.w != 0.0 ? p.xy / p.w : p.xy;
    } else {
        content_uv = gl_MultiTexCoord0.xy;
    }
    gl_Position = gl_ProjectionMatrix * in_eye;
}
