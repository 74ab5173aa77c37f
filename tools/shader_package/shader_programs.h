#pragma once

#include <string>
#include <utility>
#include <vector>

// The demo's shader programs: assembly texts made from a few templates, one
// program for every key of a complete shader package.
//
// Vertex programs transform by "mWorldViewProjection" (skinned through
// "mBones" first when the key has bones), pass the texture coordinates
// through "vTT0" (scale xy, offset zw) and leave the fog factor
// saturate(x - w * y) of "vFogBoundaries" in oFog, the device's fog blending
// it after the pixel program. Lit keys light per vertex: the diffuse factor
// in oD0, the specular factor in oD1. Pixel programs multiply the diffuse
// texture by the ambient and light colours. The full-screen, overlay, sky
// and rain programs read the textures and tap tables their passes bind.
//
// Each program's constant table names exactly the shader variables it reads;
// registers the render code writes by number (the sky's and the rain's
// colours from c0, the rain's phases from c40) are read without a name.

// The assembly text of a package key's program; empty for a key no template
// makes (an unknown profile or name). Without shadows the model programs
// carry no receiver's shadow code: no shadow constant, no atlas sampler.
std::string shader_program_text(const std::string& key, bool shadows = true);

// Every key of a complete package with its program text, in the order the
// shader set loads them.
std::vector<std::pair<std::string, std::string>> demo_shader_programs(bool shadows = true);
