#version 150 compatibility
// Declarations of Shadertoy-style fragment shaders. GLSL 1.50 is close to the language those
// shaders are written in: texture(), texelFetch(), round(), inverse() and friends are built in.
#extension GL_ARB_shader_bit_encoding : enable

uniform vec3 iResolution;           // output size in pixels (z is 1)
uniform float iTime;                // seconds
uniform float iTimeDelta;           // seconds since the previous frame
uniform int iFrame;                 // frame number from 0
uniform float iFrameRate;           // frames per second
uniform float iChannelTime[4];      // seconds, per channel
uniform vec3 iChannelResolution[4]; // channel sizes in pixels (z is 1)
uniform vec4 iMouse;                // xy while pressed, zw where the press began (pixels)
uniform vec4 iDate;                 // year, month, day, seconds into the day
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform sampler2D iChannel2;
uniform sampler2D iChannel3;

varying vec2 fragmentTextureCoordinate;
