// The shadow map: depth only.
#version 150 compatibility

void main()
{
    gl_FragColor = vec4(1.0);
}
