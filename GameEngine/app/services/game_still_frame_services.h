#pragma once

class StillFrameServices;

// What the still frames ask of the game: the current scene's objects by
// name, a model element's place on the virtual screen, and the virtual
// input's pointer.
StillFrameServices& game_still_frame_services();
