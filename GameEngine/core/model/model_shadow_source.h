#pragma once

// Installs the models as the shadows' casters: their state, their boxes and
// the split pass that draws them.
void install_model_shadow_source();
