/*
 * Turns a vertex format number into a readable name, for example for log messages, by indexing a
 * fixed table.
 */
#include "core/render/resources/vertex_format.h"

// The position in the table is the format number, so entries cannot be reordered: "2+LM+Bump" sits
// at 24 + 12 + 8 = 44.
const char* const vertex_format_names[kVertexFormatCount] = {
    "D",           "D+Weights",           "DC",           "DC+Weights",
    "D+Normal",    "D+Normal+Weights",    "DC+Normal",    "DC+Normal+Weights",
    "D+Bump",      "D+Bump+Weights",      "DC+Bump",      "DC+Bump+Weights",
    "LM",          "LM+Weights",          "LMC",          "LMC+Weights",
    "LM+Normal",   "LM+Normal+Weights",   "LMC+Normal",   "LMC+Normal+Weights",
    "LM+Bump",     "LM+Bump+Weights",     "LMC+Bump",     "LMC+Bump+Weights",
    "2+D",         "2+D+Weights",         "2+DC",         "2+DC+Weights",
    "2+D+Normal",  "2+D+Normal+Weights",  "2+DC+Normal",  "2+DC+Normal+Weights",
    "2+D+Bump",    "2+D+Bump+Weights",    "2+DC+Bump",    "2+DC+Bump+Weights",
    "2+LM",        "2+LM+Weights",        "2+LMC",        "2+LMC+Weights",
    "2+LM+Normal", "2+LM+Normal+Weights", "2+LMC+Normal", "2+LMC+Normal+Weights",
    "2+LM+Bump",   "2+LM+Bump+Weights",   "2+LMC+Bump",   "2+LMC+Bump+Weights",
    "TEMP",
};

const char* vertex_format_name(int32_t format) {
    // The number is signed, so both ends are tested: 48 gives "TEMP", while -1 and 49 give an
    // empty string that can still be printed.
    if (format < 0 || format >= kVertexFormatCount) return "";
    return vertex_format_names[format];
}
