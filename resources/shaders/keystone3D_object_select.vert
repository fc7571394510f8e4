// 3D object picking: positions only, through the fixed-function matrices.
#version 120

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
