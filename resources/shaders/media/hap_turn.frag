#version 120
// A turned HAP frame: the coded texels as they are (a HAP Q frame stays
// scaled YCoCg for its own effect), read at their centres.
uniform sampler2D coded_slot;
void main()
{
    gl_FragColor = texture2D(coded_slot, gl_TexCoord[0].st);
}
