-- The demo's whole game: say hello and follow the window's activation.

function system_script_precompilation()
end

function system_reset()
end

function game_start()
    log("Hello from the demo. Close the window or press Ctrl+C to leave.")
end

function game_window_ncactivate(active)
    log("Window active: " .. tostring(active))
end

-- The close button asks the scripts; this game simply ends.
function game_close_window()
    log("Close requested")
    world:quitGame()
end
