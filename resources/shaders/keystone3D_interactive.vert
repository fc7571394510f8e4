// The 3D Setup view's object: lit by light 0, its preview texture placed by
// the mesh's coordinates or the UV projector, with the shadow map's
// coordinates of the world position.
#version 150 compatibility

uniform mat4 bias_depth_matrix;
uniform mat4 proj_matrix;
uniform mat4 view_matrix_inverse;
uniform float use_texture_projector;

out vec2 content_uv;
out vec4 shadow_coord;
out float diffuse;

void main()
{
    vec4 in_eye = gl_ModelViewMatrix * gl_Vertex;
    vec4 world = view_matrix_inverse * in_eye;
    if (use_texture_projector > 0.5) {
        vec4 p = proj_matrix * world;
        content_uv = p.w != 0.0 ? p.xy / p.w : p.xy;
    } else {
        content_uv = gl_MultiTexCoord0.xy;
    }
    shadow_coord = bias_depth_matrix * world;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 l = normalize(gl_LightSource[0].position.xyz);
    diffuse = abs(dot(n, l));
    gl_Position = gl_ProjectionMatrix * in_eye;
}
