-- The demo's whole game: say hello, read a game variable, show a posted
-- event at work and follow the window's activation.

function system_script_precompilation()
    log("Demo scripts loaded: ", _VERSION)
end

function system_reset()
    demo_events = 0
    log("Demo reset")
end

function game_start()
    log("Hello from the demo. Close the window or press Ctrl+C to leave.")
    log(globals:get("demo.greeting").value)
    -- Runs on the main loop's next idle pass, not now.
    sendEvent("demo_on_greeting", "posted from game_start", 1)
    log("Greeting posted")
end

-- A queued call: its arguments arrive as texts.
function demo_on_greeting(text, count)
    demo_events = demo_events + 1
    log("Event handled: ", text, " (", count, "), events so far: ", demo_events)
end

function game_window_ncactivate(active)
    log("Window active: " .. tostring(active))
end

-- The close button asks the scripts; this game simply ends.
function game_close_window()
    log("Close requested")
    world:quitGame()
end
