#pragma once

// Adds the script class "Object" to the script API.
void add_object_script_registration();
