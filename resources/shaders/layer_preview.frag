// Layer preview: the clip texture as the layer places it, at the layer's
// opacity; outside the media transparent black unless the wrap repeats.
#version 120
uniform sampler2D layer_texture;
uniform float opacity;
varying vec2 clip_coordinate;

void main()
{
    vec4 c = texture2D(layer_texture, clip_coordinate);
    gl_FragColor = vec4(c.rgb, c.a * opacity);
}
