// 3D object picking: every covered pixel holds the colour of the object's id.
#version 120

uniform vec4 picking_color;

void main()
{
    gl_FragColor = picking_color;
}
