#pragma once

// The range a script's number is held to where it sizes memory or a loop.
// The name is the member or argument as scripts write it; the log names it.
struct ScriptNumberBound {
    const char* name;
    double low;
    double high;
};

// A number from a script, held within the bound into out; one that is not
// finite is refused and leaves out as it was. Either case is logged with
// the owner ("Image [menu]"). False only for a refusal.
bool bound_script_number(const ScriptNumberBound& bound, const char* owner, double value, double& out);
bool bound_script_number(const ScriptNumberBound& bound, const char* owner, double value, float& out);
