#pragma once

#include <map>
#include <string>
#include <vector>

// Shader packages: data container files whose entries are shader token
// streams, one per key. The demo's packages hold the real programs of
// shader_programs.h, assembled; the synthetic ones, for tests, give every
// shader of one profile the same small token stream with a real constant table.

// The keys of a complete package, as the engine's shader set reads them.
std::vector<std::string> complete_shader_package_keys();

// The token stream of the key's profile (its leading "vs_2_0", "ps_2_a" ...):
// a vertex shader with a world-view-projection matrix, fog boundaries, time
// and two bone matrices, or a pixel shader with a diffuse sampler, the fog
// colour and the main colour. Keys of the model families (dynamic and water)
// also get the transforms, colours, texture-transform, light, falloff and
// shadow constants and the light-map, normal, specular and light-texture samplers their passes set.
std::string synthetic_shader_bytecode(const std::string& key);

// The file bytes of a package of these keys, sorted by name in byte order,
// each entry with the synthetic bytecode of its profile.
std::string shader_package_bytes(std::vector<std::string> keys);
// The same with the entries of some keys holding the given bytes instead.
std::string shader_package_bytes(std::vector<std::string> keys,
                                 const std::map<std::string, std::string>& replaced);

// A complete package whose first rain-map pixel shader (other than the render
// one) holds a model pixel shader's bytecode, so that it carries the model
// constants (the rain trace's base among them); empty when a key is missing.
std::string package_with_model_rain_shader();

// The file bytes of a package of these keys holding the demo's programs
// (with the receivers' shadow code or without it), sorted by name in byte
// order; false with the reason when a key has no program or its text does
// not assemble.
bool demo_shader_package_bytes(std::vector<std::string> keys, std::string& bytes, std::string& error,
                               bool shadows = true);

// Writes the package file of the demo's programs; false with a reason when
// it cannot be made or written.
bool write_shader_package(const std::string& path, const std::vector<std::string>& keys, std::string& error,
                          bool shadows = true);
