/*
 * Fills light sets from two kinds of input: source text, scanned for section and key words, and
 * packed blocks holding a fixed-size binary record. The writer and the record reader go through
 * the fields in the same order, and overwriting relies on this: it writes the current values to
 * memory, lays the new bytes over them and reads the result back. Values that either input lacks
 * therefore keep what the set already held.
 */
#include "core/scene/light_set.h"

#include <algorithm>
#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "core/foundation/string_utils.h"

namespace {

int32_t write_color(DataStream& stream, const Vector3& color) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, color.x))) return total;
    if (!add_count(total, write_value(stream, color.y))) return total;
    add_count(total, write_value(stream, color.z));
    return total;
}

// Eighteen values, six colours of three; read_light_block must list the colours in this same
// order, or the record is read back into the wrong ones.
int32_t write_light_block(DataStream& stream, const LightSetBlock& block) {
    int32_t total = 0;
    for (const Vector3* color :
         {&block.global, &block.main, &block.ambient, &block.diffuse, &block.specular, &block.env}) {
        if (!add_count(total, write_color(stream, *color))) return total;
    }
    return total;
}

void read_color(DataStream& stream, Vector3& color) {
    read_value(stream, color.x);
    read_value(stream, color.y);
    read_value(stream, color.z);
}

void read_light_block(DataStream& stream, LightSetBlock& block) {
    for (Vector3* color :
         {&block.global, &block.main, &block.ambient, &block.diffuse, &block.specular, &block.env})
        read_color(stream, *color);
}

// A source text, lowered, with the number scanner of the light-set sources.
class SourceText {
public:
    // The text is lowered once here and the searches are exact, so section and key words must be
    // passed in lower case.
    explicit SourceText(std::string text) : text_(std::move(text)) { lower_ascii_in_place(text_); }

    // Where the value of the key begins: after the first key that follows the
    // section word's first occurrence; npos when either is missing.
    size_t value_start(const char* section, const char* key) const {
        const size_t found = text_.find(section);
        if (found == std::string::npos) return found;
        // The search starts past the section word: in "exterior ambient 10" it starts at 8, finds
        // the key at 9 and returns 16.
        const size_t key_at = text_.find(key, found + std::strlen(section));
        if (key_at == std::string::npos) return key_at;
        return key_at + std::strlen(key);
    }

    // Digits, "." and "," make the number; line ends and blanks end it once it
    // has begun; anything else, the minus sign included, is passed over.
    float number(size_t& position) const {
        // From "-12 34" the first call collects "12" and leaves the position on the blank, so the
        // next call goes on to "34".
        std::string collected;
        for (; position < text_.size(); ++position) {
            const char c = text_[position];
            if ((c >= '0' && c <= '9') || c == '.' || c == ',') {
                collected += c;
            } else if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
                if (!collected.empty()) break;
            }
        }
        return parse_float(collected.c_str());
    }

    void read_number(const char* section, const char* key, float& value) const {
        size_t position = value_start(section, key);
        if (position != std::string::npos) value = number(position);
    }

    void read_color(const char* section, const char* key, Vector3& color) const {
        size_t position = value_start(section, key);
        if (position == std::string::npos) return;
        // The shared position carries each call on to the next number; "255 0 51" gives 1, 0 and
        // 0.2.
        color.x = number(position) / 255.0f;
        color.y = number(position) / 255.0f;
        color.z = number(position) / 255.0f;
    }

    // Each colour is searched from the section word again, so the keys may stand in any order
    // within the section.
    void read_block(const char* section, LightSetBlock& block) const {
        read_color(section, "ambient", block.ambient);
        read_color(section, "diffuse", block.diffuse);
        read_color(section, "specular", block.specular);
        read_color(section, "env", block.env);
        read_color(section, "global", block.global);
        read_color(section, "main", block.main);
    }

private:
    std::string text_;
};

}  // namespace

LightSet::LightSet(const char* name) : name(name) {}

int32_t LightSet::write(DataStream& stream) const {
    int32_t total = 0;
    // The name takes its full capacity whatever its length, which keeps the offsets of the later
    // fields fixed.
    if (!add_count(total, stream.write(name.c_str(), static_cast<int32_t>(Name128::kCapacity)))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    if (!add_count(total, write_light_block(stream, exterior))) return total;
    if (!add_count(total, write_light_block(stream, interior))) return total;
    for (float value : {shadow_power, shadow_density, shadow_length, shadow_softness}) {
        if (!add_count(total, write_value(stream, value))) return total;
    }
    add_count(total, write_color(stream, shadow_color));
    return total;
}

// A short input replaces only the front of the record: with just Name128::kCapacity bytes the name
// changes and the rest stays. Input beyond kRecordSize is ignored.
void LightSet::overwrite(const uint8_t* bytes, int32_t size) {
    MemoryStream image;
    // The copy below may fill kRecordSize bytes, so the image must hold a complete record first.
    if (write(image) != kRecordSize) return;
    if (bytes && size > 0)
        std::memcpy(image.buffer(), bytes, static_cast<size_t>(std::min(size, kRecordSize)));

    image.set_position(0);
    char name_field[Name128::kCapacity];
    image.read(name_field, static_cast<int32_t>(sizeof(name_field)));
    // The copied bytes may fill the whole field without a terminator.
    name_field[sizeof(name_field) - 1] = '\0';
    name.assign(name_field);
    read_value(image, flags);
    read_light_block(image, exterior);
    read_light_block(image, interior);
    for (float* value : {&shadow_power, &shadow_density, &shadow_length, &shadow_softness})
        read_value(image, *value);
    ::read_color(image, shadow_color);
}

void LightSet::read_source(std::string text) {
    const SourceText source(std::move(text));
    source.read_block("exterior", exterior);
    source.read_block("interior", interior);
    source.read_number("shadow", "power", shadow_power);
    source.read_number("shadow", "density", shadow_density);
    source.read_number("shadow", "length", shadow_length);
    source.read_color("shadow", "color", shadow_color);
    // The short key also matches "softness", as the number scanner passes over the remaining
    // letters.
    source.read_number("shadow", "soft", shadow_softness);
}

bool read_compiled_light_set(MemoryStream& packed, LightSet& record) {
    // Overwriting replaces the name with the one in the block, so the caller's name is kept here
    // and put back afterwards.
    const Name128 name = record.name;
    MemoryStream block;
    if (read_stream_block(true, -1, packed, block) < 0 || block.size() <= 0)
        return log_error("Invalid data format in [%s]", name.c_str());
    record.overwrite(block.buffer(), block.size());
    // Set after the overwrite, which takes the flags from the block and would drop this bit.
    record.flags |= LightSet::kLoadedFromPackages;
    record.name = name;
    return true;
}
