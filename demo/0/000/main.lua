-- The demo's whole game: say hello, read a game variable, import a picture,
-- enter a room to a chime, change its sky and lamp, show its screen, begin
-- its quest and ask its screen actions, play with its
-- crates, list the animations, switch the camera and test two rectangles,
-- look at the NPC its waypoints placed, let the figure walk a while, make
-- it the main character and send it to a waypoint through the room's
-- trigger box, play the room's dialog with its subtitles, save the game,
-- list the saves, load the save back, play two camera shots to music faded
-- in, hand the camera to the automatic camera, move the figure into its
-- other area as the music fades out, and leave.
-- Escape during the tour skips the rest of it.
-- With a display (DEMO_STAY=1, set by `make run`) the player then stays in
-- the room: the keys walk the figure, the grave accent opens and closes the
-- console, Escape opens the pause menu (resume, save, load, quit), Alt+Enter
-- fills the display and gives the window back, and closing the window leaves.
-- Scenes and saved games load only from posted calls, so each step posts the
-- next one.

function system_script_precompilation()
    log("Demo scripts loaded: ", _VERSION)
end

function system_reset()
    demo_events = 0
    log("Demo reset")
end

function game_start()
    if os.getenv("DEMO_STAY") == "1" then
        log("Hello from the demo. It plays a tour of the room by itself (Escape skips it), then hands you the figure and stays until you quit.")
    else
        log("Hello from the demo. It plays a tour of the room by itself, saving and loading a game on the way, and quits when the tour is over.")
    end
    log(globals:get("demo.greeting").value)
    -- A loose picture beside the game becomes a texture, once: its name is then taken.
    log("Badge imported: ", tostring(world:importExternalTexture("textures/demo_badge.png")))
    game.onStartProgress = "demo_on_start_progress"
    game.onInitialize = "demo_on_initialize"
    game.onFinishProgress = "demo_on_finish_progress"
    game.onStartReload = "demo_on_start_reload"
    game.onFinishReload = "demo_on_finish_reload"
    demo_bind_keys()
    demo_listen_for_skip()
    -- Runs on the main loop's next idle pass, not now.
    sendEvent("demo_on_greeting", "posted from game_start", 1)
    sendEvent("demo_enter_room")
    log("Greeting posted")
end

-- A queued call: its arguments arrive as texts.
function demo_on_greeting(text, count)
    demo_events = demo_events + 1
    log("Event handled: ", text, " (", count, "), events so far: ", demo_events)
end

-- W, A, S and D walk beside the arrows that game.ini binds; the pointer's
-- moves reach a handler from the next frame on.
function demo_bind_keys()
    input:set_custom_action("move_forward", "btn_keyboard_W")
    input:set_custom_action("strafe_left", "btn_keyboard_A")
    input:set_custom_action("move_back", "btn_keyboard_S")
    input:set_custom_action("strafe_right", "btn_keyboard_D")
    log("Forward keys: ", table.concat(input:get_custom_action_buttons("move_forward"), ", "))
    input:reset_pointer_limits()
    input:register_handler(input.pointer_moved, "demo_on_pointer_moved")
end

function demo_on_pointer_moved(x, y, dx, dy)
    log("Pointer moved to ", x, ", ", y, " by ", dx, ", ", dy)
    input:unregister_handler(input.pointer_moved, "demo_on_pointer_moved")
end

-- Control is blocked and given back, as a cut scene would.
function demo_play_with_the_input()
    input:set_block_control(true)
    log("Control blocked: ", tostring(input:is_blocked_control()))
    input:set_block_control(false)
    log("Control blocked: ", tostring(input:is_blocked_control()))
end

function demo_on_start_progress()
    log("Loading starts")
end

function demo_on_initialize()
    log("Loading: scene data next")
end

function demo_on_finish_progress()
    log("Loading done")
end

-- A new display mode (Alt+Enter) makes the graphics again.
function demo_on_start_reload()
    log("Graphics reload starts")
end

function demo_on_finish_reload()
    log("Graphics reloaded")
end

function demo_enter_room()
    if game:load("demo_room") then
        log("Entered scene [", game.scene, "]")
        demo_room_entered = true
        demo_listen_for_skip()
        if demo_tour_skipped then
            demo_hand_over()
            return
        end
        demo_ring_the_chime()
        demo_play_with_the_input()
        demo_change_the_room()
        demo_show_the_screen()
        demo_begin_the_quest()
        demo_play_with_the_crates()
        demo_list_animations()
        demo_cameras()
        demo_intersect()
        demo_build_the_menu()
        demo_look_at_the_npc("enters the room")
        demo_arm_the_door()
        demo_walk()
    else
        log("Could not enter the room")
        world:quitGame()
    end
end

-- A chime on the Effect channel, played once: the sound device deletes it
-- once it has rung out (or a load releases it first), and its stop event
-- tells.
function demo_ring_the_chime()
    local chime = soundManager:gPlay(SoundManager.Effect, "chime", "demo_chime")
    if not chime then
        log("No chime: sound is off")
        return
    end
    log(string.format("Chime [%s] rings for %.1f s", chime:name(), chime:duration()))
    chime:setEvent(onStop, "demo_on_chime_stop")
end

function demo_on_chime_stop(sound)
    log("onStop: chime [", sound:name(), "] rang out")
end

-- Music on its channel, faded in over two seconds by its envelope: the sound
-- device starts it as the envelope rises, and stops it when the envelope
-- has faded out.
function demo_start_the_music()
    local music = soundManager:gCreate(SoundManager.Music, "tune", "demo_tune")
    if not music then
        log("No music: sound is off")
        return
    end
    music:setEvent(onPlay, "demo_on_music_play")
    music:setEvent(onStop, "demo_on_music_stop")
    music.blend:start(0, 2)
    music.blend:run()
    log(string.format("Music [%s] of %.1f s fades in", music:name(), music:duration()))
end

-- True when there was music to fade out; without sound there is none to ask for.
function demo_fade_out_the_music()
    local music = nil
    if soundManager:gTest(SoundManager.Music, "tune") then
        music = soundManager:gGet(SoundManager.Music, "tune")
    end
    if music then
        music.blend:finish(0, 0.5)
        log("Music [", music:name(), "] fades out")
    end
    return music ~= nil
end

function demo_on_music_play(sound)
    log("onPlay: music [", sound:name(), "] starts")
end

function demo_on_music_stop(sound)
    log("onStop: music [", sound:name(), "] stopped")
    demo_music_playing = false
    demo_leave_when_ready()
end

-- Evening and clouds, the sky hidden and shown again, and the lamp off when
-- the room has it.
function demo_change_the_room()
    world.light = World.Evening
    world.weather = World.Clouds
    world.sky = false
    world.sky = true
    log("Sky: light ", world.light, ", weather ", world.weather, ", shown ", tostring(world.sky))
    local lamp_name = "demo_room.lamp01"
    local lamp = world:get_light(lamp_name)
    if lamp then
        lamp:hide(0)
        log("Lamp [", lamp_name, "] of class ", lamp:classof(), " hidden")
    else
        log("No lamp [", lamp_name, "] in this room")
    end
end

-- The room's sprite screen: shown, its sign shown and hidden again, and the
-- first crate left out of the room while the screen is up.
function demo_show_the_screen()
    local screen_name = "screen01"
    local screen = world:sprite(screen_name)
    if not screen then
        log("No screen [", screen_name, "] in this room")
        return
    end
    screen:show(0)
    log("Screen [", screen_name, "] of class ", screen:classof(), " shown with ", screen:element_count(),
        " elements")
    for i = 0, screen:element_count() - 1 do
        local element = screen:element_name(i)
        log("  element [", element, "] shown ", tostring(screen:element_visible(element)))
    end
    log("Sign shown: ", tostring(screen:element_show("sign", 0)), ", again: ",
        tostring(screen:element_show("sign", 0)), ", hidden: ", tostring(screen:element_hide("sign", 0)))
    log("Crate [crate01] hidden by the screen: ", tostring(screen:object_visible("crate01", false)),
        ", listed: ", screen:object_count(), " [", screen:object_name(0), "]")
end

-- The quest "demo" begins and the box is opened, each pushing its commands,
-- which a run request serves. The box may be opened (action 0), so on the
-- room's screen of actions, selected next, it is the topmost action found
-- where the screen's picture shows the box. The selection is cleared again:
-- the room is seen through its cameras, not as that screen.
function demo_begin_the_quest()
    log("Quest [demo] begins: ", tostring(quest:begin("demo")), ", event [start]: ",
        tostring(quest:event("start")))
    log("Quest commands run: ", tostring(quest:run()))
    quest:setAction("demo", "box", 0)
    log("Quest object [box] opened: ", tostring(quest:action("box", "open")))
    log("Quest commands run: ", tostring(quest:run()))
    actions.screen = "screen01"
    log("Screen actions of [", actions.screen, "]: ", actions:layer_count(), " action(s), first [",
        actions:layer_name(1), "], test ", actions:test(demo_screen_box_x, demo_screen_box_y))
    actions.screen = ""
end

-- The quest command "note": its text and the object it acts on.
function quest_note()
    log("Quest note: ", quest.arg1, " (object [", quest.object, "])")
end

-- The second crate's element hidden and shown again, its smoke let go, and an
-- aim point of the first crate aligned at it.
function demo_play_with_the_crates()
    local crate = world:object("crate02")
    if not crate then
        log("No crate [crate02] in this room")
        return
    end
    log("Crate [", crate:object_name(), "] of class ", crate:classof(), " (model ", crate:model_name(),
        ") with ", crate:element_count(), " element(s) and ", crate:action_count(), " action(s)")
    local element = crate:element_name(0)
    crate:element_hide(element, 0)
    log("  element [", element, "] hidden: shown ", tostring(crate:element_visible(element)))
    crate:element_show(element, 0)
    log("  element [", element, "] shown again: shown ", tostring(crate:element_visible(element)))
    local smoke = world:particle("crate02.smoke")
    if smoke then
        smoke.pause = false
        log("Smoke [crate02.smoke] of class ", smoke:classof(), " paused ", tostring(smoke.pause))
    end
    log("Aim point [aim_crate01] aligned at [crate02]: ", tostring(world:alignAim("aim_crate01", "crate02")))
    log("Crate [crate01] has an aim point: ", tostring(world:testObjectAim("crate01")))
    log("Crate [crate02] stands on the path grid: ", tostring(crate:isOnPathGrid()))
end

-- The free-flying camera, then the game's camera, and back to flying for the
-- rest of the visit; the camera's effect turned on and off again.
function demo_cameras()
    world.camera = World.Observer
    log("Camera mode: ", world.camera, " (fly)")
    world.camera = World.Game
    log("Camera mode: ", world.camera, " (game)")
    world.camera = World.Observer
    log("Camera mode: ", world.camera, " (fly again)")
    log("Camera effect [crazy] on: ", tostring(world:camera_effect("crazy")))
    log("Camera effect [none], the effect off: ", tostring(world:camera_effect("none")))
end

-- Two 10-wide rectangles: 15 apart they meet, since the widths count as half
-- extents; 25 apart they do not.
function demo_intersect()
    for _, box in ipairs({intersect.box1, intersect.box2}) do
        box.y = 0
        box.width = 10
        box.height = 10
        box.angle = 0
    end
    intersect.box1.x = 0
    for _, gap in ipairs({15, 25}) do
        intersect.box2.x = gap
        log("Rectangles 10 wide, ", gap, " apart, intersect: ", tostring(intersect:testBox2Box()))
    end
end

-- A small menu of still frames over the room, loaded from the table
-- "demo.menu" of the globals: a panel on the screen's wall picture fading in
-- with smoke rising from it, a button on the sign's picture, and a box with a
-- body that falls once the still frames' gravity pulls down the screen. The
-- script adds a caption in the console font and a clip. The pointer is put on
-- the button, whose onMouseOver reports it; nothing clicks.
function demo_build_the_menu()
    log("Menu loaded from [demo.menu]: ", tostring(globals:get("demo.menu"):image_Create()))
    local panel = stillframe:get("menu")
    local button = stillframe:get("menu.button")
    local caption = stillframe:create("menu.caption")
    caption.order = 2
    caption.auto = true
    local laid_out = caption:setText("Demo menu", 1, "console")
    -- A child keeps the offset it had from its parent when attached: the
    -- caption is put on the panel, centred near its top, first.
    caption.x = panel.x + (panel.width - caption.width) / 2
    caption.y = panel.y + 8
    caption:attachImage(panel)
    log("Menu caption in the console font: ", tostring(laid_out), ", on the panel: ",
        tostring(caption.x >= panel.x and caption.x + caption.width <= panel.x + panel.width))
    log("Menu fading in: ", tostring(panel:testEffect(Image.Show)))
    local clip = stillframe:create("menu.clip")
    clip.x, clip.y, clip.width, clip.height = 480, 420, 64, 48
    clip.order = 2
    clip:attachImage(panel)
    clip:setEvent(onAction, "demo_menu_clip_over")
    log("Menu clip plays: ", tostring(clip:setVideo("menu_clip")))
    log("Menu built: ", stillframe:count(), " items, the name [menu] taken: ", tostring(stillframe:test("menu")))
    log("Button box from intersect: ", tostring(intersect.box1:setup(button, 5, 5)), ", ",
        intersect.box1.width, " x ", intersect.box1.height)
    local box = stillframe:get("menu.box")
    demo_box_top = box.y
    log("Menu box: simulated ", tostring(box.physics_enable), ", dynamic ", tostring(box.physics_dynamic))
    stillframe:setGravity(0, -500)
    demo_box_looks = 0
    demo_after(0.3, "demo_menu_box_fell")
    input:set_pointer(512, 384)
end

-- Long frames step the still frames' physics less than the game time they
-- take, so the box is looked at again on later frames, 20 times at most.
function demo_menu_box_fell()
    -- A skipped tour takes the menu away.
    if not stillframe:test("menu.box") then
        return
    end
    local box = stillframe:get("menu.box")
    local fell = box.y > demo_box_top + 5
    demo_box_looks = demo_box_looks + 1
    if not fell and demo_box_looks < 20 then
        -- Posted: a timer made in its own handler would count this frame again.
        sendEvent("demo_menu_box_look_again")
        return
    end
    log("Menu box fell down the screen: ", tostring(fell))
end

function demo_menu_box_look_again()
    demo_after(0.05, "demo_menu_box_fell")
end

function demo_menu_clip_over(clip)
    log("Menu clip [", clip:getName(), "] over")
end

function demo_menu_button_over(button)
    log("Menu button [", button:getName(), "] under the pointer")
end

-- The clips of the folder "shared" and their groups (a group is a name up to
-- its first full stop).
function demo_list_animations()
    log("Animations: ", animations:count(), " in ", animations:group_count(), " group(s)")
    for i = 0, animations:group_count() - 1 do
        log("  group [", animations:group_name(i), "]")
    end
    for i = 0, animations:count() - 1 do
        log("  animation [", animations:name(i), "]")
    end
end

-- The room's waypoints have a model place "npc01" of the NPC group
-- "strollers": the place made a model of the variant its group has for the
-- time of day, playing that variant's animation.
function demo_look_at_the_npc(when)
    local npc = world:object("npc01")
    if npc then
        log("NPC place [npc01] ", when, ": model [", npc:model_name(), "] animation [",
            tostring(npc:animation_name(0)), "]")
    else
        log("NPC place [npc01] ", when, ": no model")
    end
end

-- The room's trigger box "door" lies across the figure's way to "wp1": its
-- handlers hear the object that came or went, then the trigger.
function demo_arm_the_door()
    trigger.onEnter = "demo_on_door_enter"
    trigger.onLeave = "demo_on_door_leave"
    log("Trigger [door] found: ", tostring(trigger:test("door")), ", enabled: ",
        tostring(trigger:enable("door", true)), ", again: ", tostring(trigger:enable("door", true)))
end

function demo_on_door_enter(object, name)
    log("onEnter: ", object, " ", name)
end

function demo_on_door_leave(object, name)
    log("onLeave: ", object, " ", name)
end

-- The room's dialog, its subtitles logged as they come and go; once it is
-- over the game is saved.
function demo_talk()
    if demo_tour_skipped then
        return
    end
    log("Trigger [door] holds ", trigger:count("door"), " after the walk")
    local talk = dlg:createMain("demo.welcome")
    if not talk then
        log("No dialog [demo.welcome]")
        sendEvent("demo_save")
        return
    end
    talk.onStarted = "demo_on_dialog_started"
    talk.onSubtitleStarted = "demo_on_subtitle_started"
    talk.onSubtitleFinished = "demo_on_subtitle_finished"
    talk.onFinished = "demo_on_dialog_finished"
    demo_talk_dialog = talk
    log("Dialog [", dlg:obj_name(1), "] of ", dlg:phrase_count("demo.welcome"), " phrases plays: ",
        tostring(talk:play(1)))
end

function demo_on_dialog_started(dialog)
    log("Dialog [", dialog, "] started")
end

-- The subtitles of the voice lines: a still-frame text centred near the
-- bottom of the screen, light with a dark shadow on a dark band, so that it
-- reads on the light floor. Each stays while its line plays and, however
-- short the line, for as long as it takes to read at 15 characters a second.
demo_subtitles = {
    welcome01 = "Welcome to the demo room.",
    welcome02 = "Each voice line shows its subtitle while it plays.",
}
demo_subtitle_characters_per_second = 15

function demo_on_subtitle_started(dialog, group, line)
    log("Subtitle on: ", group, "\\", line)
    demo_subtitle_clear()
    local text = demo_subtitles[line] or line
    local subtitle = stillframe:create("demo.subtitle")
    subtitle.order = 51
    subtitle.x, subtitle.width = 32, 960
    subtitle.color:set(1, 1, 0.92)
    subtitle.shadow_color:set(0, 0, 0)
    subtitle.shadow_color.a = 1
    subtitle.shadow_dx, subtitle.shadow_dy = 2, 2
    subtitle:setText(text, 1.5, "console.center")
    subtitle.y = 720 - subtitle.height
    -- The band runs across the screen behind the lines, with a margin.
    local band = stillframe:create("demo.subtitle_band")
    band:set("procWhiteMap")
    band.color:set(0.03, 0.04, 0.06)
    band.color.a = 0.75
    band.order = 50
    band.x, band.y, band.width, band.height = 0, subtitle.y - 12, 1024, subtitle.height + 24
    demo_subtitle_line = line
    demo_subtitle_spoken = false
    demo_subtitle_read = false
    demo_timer("demo_subtitle_read", #text / demo_subtitle_characters_per_second, "demo_subtitle_read_out")
end

function demo_on_subtitle_finished(dialog, group, line)
    log("Subtitle off: ", group, "\\", line)
    if line == demo_subtitle_line then
        demo_subtitle_spoken_out()
    end
end

-- A line that could not play never says it ended: the dialog's end says so.
function demo_subtitle_spoken_out()
    demo_subtitle_spoken = true
    if demo_subtitle_read then
        demo_subtitle_clear()
    end
end

function demo_subtitle_read_out()
    demo_subtitle_read = true
    if demo_subtitle_spoken then
        demo_subtitle_clear()
    end
end

-- The subtitle and its band go, when they show.
function demo_subtitle_clear()
    for _, name in ipairs({"demo.subtitle", "demo.subtitle_band"}) do
        if stillframe:test(name) then
            stillframe:delete(name)
        end
    end
end

-- The global timer of the name, made or set again, calls the function after
-- the seconds of game time.
function demo_timer(name, seconds, call)
    local timers = timersAPI:getGlobal()
    local timer = timers:test(name) and timers:get(name) or timers:create(name, seconds)
    if timer then
        timer:set(seconds)
        timer:setEvent(onAction, call)
    end
end

-- The dialog's script command "note welcome".
function dlg_note(dialog, data, text)
    log("Dialog [", dialog, "] of [", data, "] notes: ", text)
end

function demo_on_dialog_finished(dialog)
    demo_subtitle_spoken_out()
    if demo_tour_skipped then
        return
    end
    log("Dialog [", dialog, "] finished, phrase ", dlg:get(dialog).phrase)
    sendEvent("demo_save")
end

-- The figure walks for a second and a half of game time; its footsteps reach
-- the model as animation events. Then the game is saved.
function demo_walk()
    local walker = world:object("walker01")
    if not walker then
        log("No figure [walker01] in this room")
        sendEvent("demo_save")
        return
    end
    log("Figure [", walker:object_name(), "] (model ", walker:model_name(), ") walks: ",
        tostring(walker:sequence("[walk]")))
    local timer = timersAPI:getGlobal():create("demo_walk", 1.5)
    if not timer then
        sendEvent("demo_save")
        return
    end
    timer:setEvent(onAction, "demo_walked")
end

function demo_walked()
    if demo_tour_skipped then
        return
    end
    local walker = world:object("walker01")
    if walker then
        log("Figure [walker01] after walking: ", walker:animation_count(), " animation(s), first [",
            tostring(walker:animation_name(0)), "], playing ", tostring(walker:anim_speed() ~= 0))
    end
    sendEvent("demo_walk_to_the_waypoint")
end

-- The figure gets a character controller, which takes it along the path
-- grid to the waypoint "wp1", and becomes the main character once there: a
-- main character's walking command blocks the keys, Escape's skip too. A
-- walking command clears the controller's handlers, so the arrival's handler
-- is set after it. Should the figure never arrive, a timer goes on to the save.
function demo_walk_to_the_waypoint()
    if demo_tour_skipped then
        return
    end
    local walker = world:object("walker01")
    if not walker then
        sendEvent("demo_save")
        return
    end
    log("Figure [walker01] gets a character controller: ", tostring(walker:add_control("character")))
    local control = walker:control()
    if not control then
        log("Figure [walker01] has no controller")
        sendEvent("demo_save")
        return
    end
    log("Controller of [walker01] is a ", control:classof(), ", goes to [wp1]: ",
        tostring(control:go2waypoint("wp1")))
    log("Arrival handler set: ", tostring(control:setEvent("onMoveDone", "demo_move_done")))
    demo_walk_over = false
    local timer = timersAPI:getGlobal():create("demo_walk_patience", 30)
    if timer then
        timer:setEvent(onAction, "demo_walk_given_up")
    end
end

function demo_move_done(event, model, target)
    if demo_walk_over or demo_tour_skipped then
        return
    end
    demo_walk_over = true
    timersAPI:getGlobal():delete("demo_walk_patience")
    log("Walk over: ", event, " ", model, " ", target)
    log(string.format("Figure [walker01] stands %.2f from [wp1]", world:distance2object("walker01", "wp1")))
    log("Figure [walker01] is the main character: ", tostring(world:setMainCharacter("walker01")))
    sendEvent("demo_talk")
end

function demo_walk_given_up()
    if demo_walk_over or demo_tour_skipped then
        return
    end
    demo_walk_over = true
    log(string.format("Figure [walker01] did not arrive: %.2f from [wp1]",
        world:distance2object("walker01", "wp1")))
    log("Figure [walker01] is the main character: ", tostring(world:setMainCharacter("walker01")))
    sendEvent("demo_talk")
end

-- The save's picture is taken by the fixed camera from the waypoint
-- "room.save", above the floor.
function demo_save()
    if demo_tour_skipped then
        return
    end
    world.camera = World.Fixed
    world:setCameraPose("room.save", 0)
    local name = demo_save_name()
    log("Game saved as [", name, "]: ", tostring(game:save(name)))
    sendEvent("demo_list_saves")
end

-- The save's name goes through the input box: the script edits a field that
-- shows "slot1" into the variable demo.save_name and applies it, as Enter
-- would. The validator runs at once; the finish call is queued.
function demo_save_name()
    local field = stillframe:create("save.name")
    field:setText("slot1", 1, "console")
    local name = globals:get("demo.save_name")
    unicode_edit.onValidateText = "demo_save_name_checked"
    unicode_edit.onFinish = "demo_save_name_done"
    unicode_edit.max_length = demo_longest_save_name
    log("Save name edited: ", tostring(unicode_edit:edit(field, name, false)))
    unicode_edit:apply()
    stillframe:delete(field)
    return name.value
end

function demo_save_name_checked()
    log("Save name checked")
end

function demo_save_name_done()
    log("Save name edit finished")
end

function demo_list_saves()
    if demo_tour_skipped then
        return
    end
    game:dir_build()
    local count = game:dir_count()
    log("Saves found: ", count)
    local date = globals:get("demo.save_date")
    local time = globals:get("demo.save_time")
    for i = 0, count - 1 do
        game:dir_date(i, date)
        game:dir_time(i, time)
        log("  save [", game:dir_name(i), "] of ", date.value, " ", time.value)
    end
    sendEvent("demo_restore")
end

function demo_restore()
    if demo_tour_skipped then
        return
    end
    if game:restore("slot1") then
        demo_listen_for_skip()
        log("Save [slot1] loaded into scene [", game.scene, "]")
        demo_look_around_the_restored_room()
    else
        log("Save [slot1] could not be loaded")
    end
    sendEvent("demo_camera_shots")
end

-- The saved room came back whole: its crates, the figure with its walk, the
-- lamp of the second crate and the screen are found by name. Then it rains, and night falls: the room's
-- lightmap variable for the night gives the second crate its texture set 1,
-- and the NPC place takes its group's variant for the night.
function demo_look_around_the_restored_room()
    for _, name in ipairs({"crate01", "crate02"}) do
        local crate = world:object(name)
        if crate then
            log("Restored crate [", crate:object_name(), "] with ", crate:element_count(), " element(s)")
        else
            log("Crate [", name, "] is missing after the restore")
        end
    end
    local walker = world:object("walker01")
    if walker then
        log("Restored figure [walker01] with ", walker:animation_count(), " animation(s)")
    end
    local lamp = world:get_light("crate02.lamp")
    log("Restored lamp [crate02.lamp]: ", tostring(lamp ~= nil))
    local screen = world:sprite("screen01")
    log("Restored screen [screen01]: ", tostring(screen ~= nil))
    log("Rain on: ", tostring(world:rain(true)))
    world.light = World.Night
    local crate = world:object("crate02")
    if crate then
        log("Night falls: crate [crate02] texture set ", crate.texture, " (lightmap.lm_demo_room.nighttime.clouds)")
    end
    demo_look_at_the_npc("at night")
end

-- A loaded game goes on in the camera mode the game ran in before the
-- restore; the flying camera first. Then
-- two shots of the room's camera waypoints: "shot_a" for half a second, then
-- "shot_b", turned 10 degrees, blending in over half a second and held for
-- half a second, posed once; the picture of "shot_a" fades out over it (the
-- "b" before the blend time). The stack then stops by itself and the camera
-- mode is applied again; a timer waits for that.
function demo_camera_shots()
    if demo_tour_skipped then
        return
    end
    world.camera = World.Observer
    log("Camera mode: ", world.camera, " (fly after the restore)")
    log("Camera shots played: ", tostring(game:camera("[0.5 shot_a] b0.5[0.5 .shot_b r10]")))
    demo_start_the_music()
    demo_after(0.75, "demo_camera_blend")
    demo_after(2.5, "demo_camera_shots_over")
end

-- Half-way through the blend the last picture of "shot_a" lies over "shot_b".
function demo_camera_blend()
    if demo_tour_skipped then
        return
    end
    log("Picture of the last shot fading over the new one: ", tostring(stillframe:test("camera_blend")))
end

-- Calls the function after the seconds of game time, or at once without a timer.
function demo_after(seconds, next_step)
    local timer = timersAPI:getGlobal():create(next_step, seconds)
    if timer then
        timer:setEvent(onAction, next_step)
    else
        sendEvent(next_step)
    end
end

-- The automatic camera takes over, over all of the room's areas: it looks at
-- the main character from the camera of the area the figure stands in, the
-- area "back" around [wp1].
function demo_camera_shots_over()
    if demo_tour_skipped then
        return
    end
    log("Camera shots over, camera mode ", world.camera)
    -- The pointer goes to the middle of the screen; the handler registered at
    -- the start hears of it.
    input:set_pointer(512, 384)
    world.camera_mask = "auto"
    world.camera = World.Auto
    log("Camera mode: ", world.camera, " (auto), mask [", world.camera_mask, "]")
    log("Figure [walker01] is the main character: ", tostring(world:setMainCharacter("walker01")))
    -- The figure is moved once the camera of its first area has been taken,
    -- and a second has passed, however long the frames take.
    demo_front_second_passed = false
    demo_front_area_seen = false
    demo_front_started = false
    demo_after_a_second_with_patience("demo_front")
end

-- Calls <step>_after_a_second in a second, and <step>_given_up in ten
-- seconds unless the timer "<step>_patience" is deleted first.
function demo_after_a_second_with_patience(step)
    demo_after(1, step .. "_after_a_second")
    local timer = timersAPI:getGlobal():create(step .. "_patience", 10)
    if timer then
        timer:setEvent(onAction, step .. "_given_up")
    end
end

function demo_front_after_a_second()
    demo_front_second_passed = true
    demo_front_when_ready()
end

function demo_front_when_ready()
    if demo_tour_skipped or demo_front_started or not demo_front_second_passed or not demo_front_area_seen then
        return
    end
    demo_front_started = true
    timersAPI:getGlobal():delete("demo_front_patience")
    demo_figure_to_the_front()
end

function demo_front_given_up()
    if demo_tour_skipped then
        return
    end
    if not demo_front_started then
        demo_front_started = true
        log("The figure goes to the front without the area camera's change")
        demo_figure_to_the_front()
    end
end

-- The figure is put back where it started, in the area "front": the
-- automatic camera changes to that area's camera. The music fades out. The
-- demo leaves a second later, once the music has stopped and the camera has
-- changed however long the frames take, or after ten seconds without them.
function demo_figure_to_the_front()
    if demo_tour_skipped then
        return
    end
    demo_music_playing = demo_fade_out_the_music()
    demo_second_passed = false
    demo_left = false
    local walker = world:object("walker01")
    demo_area_awaited = walker ~= nil
    if walker then
        log("Figure [walker01] put back at [wp0]: ", tostring(walker:teleport("wp0", 0)))
    end
    demo_after_a_second_with_patience("demo_leave")
end

function demo_leave_after_a_second()
    demo_second_passed = true
    demo_leave_when_ready()
end

function demo_leave_when_ready()
    if demo_tour_skipped or demo_left or not demo_second_passed or demo_music_playing or demo_area_awaited then
        return
    end
    demo_left = true
    timersAPI:getGlobal():delete("demo_leave_patience")
    demo_leave()
end

function demo_leave_given_up()
    if demo_tour_skipped then
        return
    end
    if not demo_left then
        demo_left = true
        log("The demo leaves without the music's end or the camera's change")
        demo_leave()
    end
end

-- The automatic camera's signal: the camera of the character's area changed.
function signal_area_camera_changed()
    local walker = world:object("walker01")
    log("Area camera changed, figure in an area: ", tostring(walker ~= nil and walker:isInCameraArea()))
    if demo_area_awaited then
        demo_area_awaited = false
        demo_leave_when_ready()
    elseif not demo_front_area_seen then
        demo_front_area_seen = true
        demo_front_when_ready()
    end
end

-- Asked every frame while a camera stack shows the main character: the demo
-- has no action zones to prepare.
function quest_action_az_pre_update()
end

-- The cursor points into another area than the camera's, or no longer does.
function signal_cursor_hint_enter()
    log("Cursor hint: another area")
end

function signal_cursor_hint_leave()
    log("Cursor hint: none")
end

-- ---- Skipping the tour ----

-- A scene's load drops the input's handlers: the tour listens again after each.
function demo_listen_for_skip()
    if not input:is_registered_handler(input.button_down, "demo_tour_on_key") then
        input:register_handler(input.button_down, "demo_tour_on_key")
    end
end

-- Escape during the tour skips the rest of it: the posted steps and timers
-- of the tour do nothing from then on, and the figure is handed over at the
-- next idle pass.
function demo_tour_on_key(button)
    if button ~= "btn_keyboard_escape" or demo_tour_skipped or demo_tour_over then
        return
    end
    demo_tour_skipped = true
    log("Tour skipped")
    sendEvent("demo_hand_over")
end

-- The menu the tour built over the room, with its parts.
demo_tour_items = {"menu.caption", "menu.clip", "menu.button", "menu.box", "menu"}

-- What the tour left running stops: the dialog with its subtitle, the
-- figure's walk to its waypoint, the music and the tour's menu; then the
-- tour's end. Before the room is there, entering it hands over instead.
function demo_hand_over()
    if demo_tour_over or not demo_room_entered then
        return
    end
    if demo_talk_dialog and demo_talk_dialog:isPlay() then
        demo_talk_dialog:stop()
    end
    demo_subtitle_clear()
    demo_fade_out_the_music()
    for _, name in ipairs(demo_tour_items) do
        if stillframe:test(name) then
            stillframe:delete(name)
        end
    end
    local walker = world:object("walker01")
    if walker then
        if not walker:control() then
            walker:add_control("character")
        end
        if walker:control() then
            walker:control():stay()
        end
        world:setMainCharacter("walker01")
        -- Out of the command mode its walk left it in: the keys move it.
        input:set_frame_listener(input.gta)
        input:block_movement(false)
    end
    demo_leave()
end

-- The night's stroller would walk on against the room's end wall. Its place
-- makes it anew, with its group's variant for the time of day, whenever it is
-- out of sight (behind the 2D screen), after each load and when the time of
-- day changes: from the tour's end on, every variant of the group stands.
function demo_npc_stands()
    for _, time in ipairs({"morning", "day", "evening", "nighttime"}) do
        globals:get("npcrandomization.demo_room.strollers." .. time .. ".anim.walker").value = "idle"
    end
    local npc = world:object("npc01")
    if npc then
        log("NPC place [npc01] stands still: ", tostring(npc:sequence("[idle]")))
    end
end

function demo_leave()
    demo_tour_over = true
    demo_npc_stands()
    input:unregister_handler(input.button_down, "demo_tour_on_key")
    if os.getenv("DEMO_STAY") == "1" then
        log("The tour is over: W, A, S and D (or the arrows) walk the figure, the grave accent opens the console, E the room's screen, Escape the menu, Alt+Enter switches between full screen and a window")
        demo_play()
        demo_screen_keys()
        return
    end
    -- The developer console shows the log in the "console" font; "\hello"
    -- and Enter run the command of console.ini, and the grave accent closes it.
    demo_open_console()
    log("The demo is over")
    world:quitGame()
end

-- ---- Play: the player's keys, the console and the pause menu ----

-- What a key does, by its button's name, in each mode of play; a mode
-- without a table ("name": the input box holds the keys) hears none. Each
-- key handler hears a bound key's action too, which no table names.
demo_keys = {
    play = {btn_keyboard_grave = "demo_open_console", btn_keyboard_escape = "demo_pause_open"},
    pause = {btn_keyboard_escape = "demo_pause_resume", btn_keyboard_R = "demo_pause_resume",
             btn_keyboard_S = "demo_pause_ask_name", btn_keyboard_L = "demo_pause_list_saves",
             btn_keyboard_Q = "demo_pause_quit"},
    saves = {btn_keyboard_escape = "demo_pause_show_menu", btn_keyboard_enter = "demo_pause_load_first",
             btn_keyboard_pgdown = "demo_pause_next_saves", btn_keyboard_right = "demo_pause_next_saves",
             btn_keyboard_pgup = "demo_pause_previous_saves", btn_keyboard_left = "demo_pause_previous_saves"},
}

-- The figure is the player's, seen by the third-person camera.
function demo_play()
    demo_mode = "play"
    world.camera = World.GTA
    input:register_handler(input.button_down, "demo_on_key")
end

function demo_on_key(button)
    -- The room's screen takes its own keys while it shows.
    if demo_screen_shown then
        return
    end
    local keys = demo_keys[demo_mode]
    local call = keys and keys[button]
    if call then
        _G[call]()
    end
end

-- The console takes the keys from the next one on; its own handler closes
-- it again on the grave accent.
function demo_open_console()
    input:set_event_handler(input.console)
    log("Console open: ", tostring(stillframe:test("console_input")))
end

-- The pause menu: a panel with four buttons, loaded from the table
-- "demo.pause" of the globals. While it is open the world's clock stands,
-- the figure keeps still and the mouse moves only the pointer, which shows:
-- the system's pointer stands in for the device's cursor, which nothing draws.
demo_pause_buttons = {["pause.resume"] = "demo_pause_resume", ["pause.save"] = "demo_pause_ask_name",
                      ["pause.load"] = "demo_pause_list_saves", ["pause.quit"] = "demo_pause_quit"}

function demo_pause_open()
    log("Pause menu loaded from [demo.pause]: ", tostring(globals:get("demo.pause"):image_Create()))
    demo_pause_centre_title()
    demo_mode = "pause"
    demo_pause_items = {}
    demo_cursor = setup:getCustomCursor()
    setup:setCustomCursor(0)
    world.pause = true
    input:block_movement(true)
    input:set_frame_listener(input.point_n_click)
end

-- The heading, centred over the buttons: laid out centred across their width.
function demo_pause_centre_title()
    local title = stillframe:get("pause_text")
    local button = stillframe:get("pause.resume")
    if not title or not button then
        return
    end
    title.x, title.width = button.x, button.width
    title:setText(locales:get("demo.pause.title"), 1, "console.center")
    title:attachImage(stillframe:get("pause"))
end

-- The text on one line at the size: the item as wide as the line is at size
-- 1, times the size (an automatic width counts the line at size 1, so a
-- larger size would wrap it).
function demo_one_line(item, text, size, font)
    item.auto = true
    item:setText(text, 1, font)
    local width = item.width
    item.auto = false
    item.width = math.ceil(width * size) + 1
    item:setText(text, size, font)
end

-- The text, or its longest start followed by "...", that fits the width on
-- one line in the font at size 1.
function demo_fit_text(text, width, font)
    local probe = stillframe:create("demo.fit_probe")
    probe.visible = false
    probe.auto = true
    local function fits(line)
        probe:setText(line, 1, font)
        return probe.width <= width
    end
    local fitted = text
    if not fits(text) then
        local length = #text
        repeat
            length = length - 1
            fitted = string.sub(text, 1, length) .. "..."
        until length == 0 or fits(fitted)
    end
    stillframe:delete(probe)
    return fitted
end

-- The menu's items go, and play goes on.
function demo_pause_resume()
    demo_pause_clear()
    for name in pairs(demo_pause_buttons) do
        demo_delete_item(name .. "_text")
        demo_delete_item(name)
    end
    demo_delete_item("pause_text")
    demo_delete_item("pause")
    world.pause = false
    setup:setCustomCursor(demo_cursor)
    input:set_frame_listener(input.gta)
    input:block_movement(false)
    demo_mode = "play"
    log("Pause menu closed")
end

function demo_pause_quit()
    log("Quit from the pause menu")
    sendEvent("demo_quit")
end

function demo_quit()
    world:quitGame()
end

-- A button lights while the pointer is over it; a click on it acts after the
-- frame, as its key does.
function demo_pause_button_over(button)
    button.color:set(0.3, 0.36, 0.5)
end

function demo_pause_button_out(button)
    button.color:set(0.16, 0.2, 0.3)
end

function demo_pause_button_down(button)
    local call = demo_pause_buttons[button:getName()]
    if call then
        sendEvent(call)
    end
end

-- A loaded game has taken every still frame with it already.
function demo_delete_item(name)
    if stillframe:test(name) then
        stillframe:delete(name)
    end
end

-- The items the menu made for its name field or its list of saves go.
function demo_pause_clear()
    demo_pause_name_stop()
    for _, name in ipairs(demo_pause_items or {}) do
        demo_delete_item(name)
    end
    demo_pause_items = {}
end

-- An item of the menu's own, in the panel; its name is kept for clearing.
function demo_pause_item(name, x, y, width, height, order)
    local item = stillframe:create(name)
    item.x, item.y, item.width, item.height, item.order = x, y, width, height, order
    item:attachImage(stillframe:get("pause"))
    table.insert(demo_pause_items, name)
    return item
end

function demo_pause_show_buttons(shown)
    for name in pairs(demo_pause_buttons) do
        for _, part in ipairs({name, name .. "_text"}) do
            local item = stillframe:get(part)
            if item then
                item.visible = shown
            end
        end
    end
end

-- Back from the name field or the list of saves.
function demo_pause_show_menu()
    demo_pause_clear()
    demo_pause_show_buttons(true)
    demo_mode = "pause"
end

-- The longest name a save can have.
demo_longest_save_name = 123
-- The width of the box's line, in pixels of the virtual screen.
demo_name_room = 276

-- Save: the name goes through the input box, which takes the keys: Enter
-- applies it (the validator runs, then the finish call is queued), Escape
-- gives it up (only the finish call). The input box edits a hidden line;
-- the box shows the part of it around the caret that fits, on one line,
-- looked at again every few hundredths of a second of real time (the
-- game's clock stands while the menu is open).
function demo_pause_ask_name()
    demo_pause_show_buttons(false)
    demo_pause_item("pause.name_label", 362, 250, 0, 0, 202):setText("Name of the save, then Enter:", 1, "console")
    local box = demo_pause_item("pause.name_box", 362, 290, 300, 44, 202)
    box:set("procWhiteMap")
    box.color:set(0.16, 0.2, 0.3)
    local field = demo_pause_item("pause.name", 374, 302, 0, 0, 203)
    field.auto = true
    field:setText("slot1", 1, "console")
    field.visible = false
    local shown = demo_pause_item("pause.name_shown", 374, 302, 0, 0, 203)
    shown.auto = true
    unicode_edit.onValidateText = "demo_pause_name_applied"
    unicode_edit.onFinish = "demo_pause_name_done"
    unicode_edit.max_length = demo_longest_save_name
    demo_name_applied = false
    demo_mode = "name"
    log("Save name asked: ", tostring(unicode_edit:edit(field, globals:get("demo.save_name"), false)))
    input:set_event_handler(input.inputbox)
    demo_name_line = nil
    demo_name_first = 1
    demo_pause_name_show()
    local timer = timersAPI:getGlobal():create_system("demo_name_shown", 0.02)
    if timer then
        timer.loop = true
        timer:setEvent(onAction, "demo_pause_name_show")
    end
end

-- The part of the edited line (caret included) that fits in the box; the
-- window moves sideways only as far as the caret needs.
function demo_pause_name_show()
    if not stillframe:test("pause.name_shown") then
        return
    end
    local shown = stillframe:get("pause.name_shown")
    local line = globals:get("demo.save_name").value
    if line == demo_name_line or line == "" then
        return
    end
    demo_name_line = line
    local caret = string.find(line, "|", 1, true) or #line
    local first = math.max(1, math.min(demo_name_first, caret))
    local last = #line
    local function fits(from, to)
        shown:setText(string.sub(line, from, to), 1, "console")
        return shown.width <= demo_name_room
    end
    -- Characters scrolled out on the left come back while the rest fits.
    while first > 1 and fits(first - 1, last) do
        first = first - 1
    end
    while not fits(first, last) and first < last do
        if last > caret then
            last = last - 1
        else
            first = first + 1
        end
    end
    demo_name_first = first
end

function demo_pause_name_stop()
    local timers = timersAPI:getGlobal()
    if timers:test("demo_name_shown") then
        timers:delete("demo_name_shown")
    end
end

function demo_pause_name_applied()
    demo_name_applied = true
end

-- The menu says whether the game was saved, or why the name was refused.
function demo_pause_name_done()
    input:set_event_handler(input.default)
    local typed = globals:get("demo.save_name")
    local name = typed.value
    local message
    if not demo_name_applied then
        log("Save given up")
    else
        -- The name as typed: a letter the game cannot write is refused too.
        local refused = game:check_save_name(typed)
        if refused ~= "" then
            log("Save name [", name, "] refused: ", refused)
            message = "Not saved: " .. refused
        else
            -- A save keeps the clock's pause; saved running, the game plays on when it is loaded.
            world.pause = false
            local saved = game:save(name)
            world.pause = true
            log("Game saved as [", name, "]: ", tostring(saved))
            message = saved and ("Saved as [" .. name .. "]") or ("Not saved: the game could not write [" .. name .. "]")
        end
    end
    demo_pause_show_menu()
    if message then
        demo_pause_item("pause.message", 342, 548, 360, 0, 202):setText(message, 1, "console")
    end
end

-- Load: the saved games, newest first, four to a page (one picture texture
-- a place), each with its picture, name, date and time; Page Down and Page
-- Up (or the arrows) turn the pages, a click on one loads it, Enter the
-- first of the page.
demo_saves_per_page = 4

-- The saves the engine found damaged while it listed them, by name: they
-- are listed after the others, and cannot be loaded.
demo_damaged_saves = {}

function game_broken_save_file(path)
    local name = string.match(path, "([^\\/]+)%.[jJ][pP][gG]$") or path
    if not demo_damaged_saves[name] then
        demo_damaged_saves[name] = true
        log("Damaged save [", name, "] left out of the saves")
    end
end

function demo_pause_list_saves()
    demo_pause_show_buttons(false)
    demo_damaged_saves = {}
    game:dir_build()
    demo_saves_page = 1
    demo_pause_show_saves()
    log("Saves listed: ", game:dir_count())
    local damaged = demo_damaged_list()
    if #damaged > 0 then
        log("Damaged saves listed: ", table.concat(damaged, ", "))
    end
    demo_mode = "saves"
end

function demo_damaged_list()
    local names = {}
    for name in pairs(demo_damaged_saves) do
        table.insert(names, name)
    end
    table.sort(names)
    return names
end

function demo_pause_next_saves()
    demo_saves_page = demo_saves_page + 1
    demo_pause_show_saves()
end

function demo_pause_previous_saves()
    demo_saves_page = demo_saves_page - 1
    demo_pause_show_saves()
end

-- The saves that load, newest first, then the damaged ones by name.
function demo_pause_show_saves()
    demo_pause_clear()
    local count = game:dir_count()
    local damaged = demo_damaged_list()
    local pages = math.max(1, math.ceil((count + #damaged) / demo_saves_per_page))
    demo_saves_page = math.max(1, math.min(demo_saves_page, pages))
    local first = (demo_saves_page - 1) * demo_saves_per_page
    demo_pause_item("pause.saves_label", 342, 210, 0, 0, 202):setText("Saved games, Enter loads the first:", 1, "console")
    local date = globals:get("demo.save_date")
    local time = globals:get("demo.save_time")
    demo_saves = {}
    for k = 0, math.min(count + #damaged - first, demo_saves_per_page) - 1 do
        local i = count - 1 - (first + k)
        local entry = demo_pause_item("pause.save" .. k, 332, 236 + k * 80, 360, 72, 202)
        entry:set("procWhiteMap")
        local text = demo_pause_item("pause.save" .. k .. "_text", 432, 248 + k * 80, 252, 0, 203)
        if i >= 0 then
            local name = game:dir_name(i)
            game:dir_date(i, date)
            game:dir_time(i, time)
            entry.color:set(0.16, 0.2, 0.3)
            entry:setEvent(onMouseOver, "demo_pause_button_over")
            entry:setEvent(onMouseOut, "demo_pause_button_out")
            entry:setEvent(onMouseDown, "demo_pause_save_down")
            local picture = demo_pause_item("pause.save" .. k .. "_picture", 336, 240 + k * 80, 85, 64, 203)
            if game:dir_map(i, k) then
                picture:set("procSaveScreenShot" .. k)
            end
            picture:attachImage(entry)
            -- A long name is cut so that name, date and time stay in the row.
            text:setText(demo_fit_text(name, text.width, "console") .. "\n" .. date.value .. "  " .. time.value,
                         1, "console")
            demo_saves[k + 1] = name
            log("  save [", name, "] of ", date.value, " ", time.value)
        else
            -- Nothing lights or loads on a click.
            entry.color:set(0.3, 0.12, 0.12)
            text:setText(demo_fit_text(damaged[-i], text.width, "console") .. "\nDamaged: it cannot be loaded",
                         1, "console")
        end
        text:attachImage(entry)
    end
    if pages > 1 then
        demo_pause_item("pause.saves_page", 342, 556, 360, 0, 202):setText(
            "Page " .. demo_saves_page .. " of " .. pages .. ", Page Down and Page Up turn", 1, "console")
    end
    log("Saves page ", demo_saves_page, " of ", pages)
end

function demo_pause_save_down(entry)
    local k = tonumber(string.match(entry:getName(), "^pause%.save(%d)$"))
    if k and demo_saves[k + 1] then
        sendEvent("demo_pause_load", demo_saves[k + 1])
    end
end

function demo_pause_load_first()
    for k = 1, demo_saves_per_page do
        if demo_saves[k] then
            sendEvent("demo_pause_load", demo_saves[k])
            return
        end
    end
end

-- The longest save name the load list's heading says whole.
demo_message_name_length = 24

-- A load replaces the room and takes every still frame with it, the menu's
-- too; play goes on in the loaded room, saved running. A save that cannot
-- be loaded leaves the game as it was: the menu stays and says so.
function demo_pause_load(name)
    world.pause = false
    if not game:restore(name) then
        world.pause = true
        log("Save [", name, "] could not be loaded")
        -- Said in place of the list's heading, until the page is shown again.
        if stillframe:test("pause.saves_label") then
            stillframe:get("pause.saves_label").visible = false
        end
        demo_delete_item("pause.message")
        -- One line, as wide as the list, so that it never reaches the first row.
        local shown = name
        if string.len(shown) > demo_message_name_length then
            shown = string.sub(shown, 1, demo_message_name_length - 3) .. "..."
        end
        demo_pause_item("pause.message", 342, 210, 350, 0, 202):setText(
            "Save [" .. shown .. "] could not be loaded", 1, "console")
        return
    end
    demo_pause_resume()
    log("Save [", name, "] loaded into scene [", game.scene, "]")
    world.camera = World.GTA
    world:setMainCharacter("walker01")
end

-- Alt+Enter: the game fills the display, its picture at the video settings'
-- resolution stretched over it, or goes back to its window.
function game_window_alt_enter()
    local windowed = not setup:getWindowMode()
    setup:setWindowMode(windowed)
    setup:apply()
    log("Window mode: ", windowed and "window" or "full screen", ", window made again: ",
        tostring(game:recreateWindow()))
end

-- The room's screen up close: E shows "screen01" as a 2D screen with its
-- screen actions; the action under the pointer is named beside it, a click
-- runs the action's quest action and shows what it did, and Escape puts the
-- screen away.
demo_screen_name = "screen01"
-- A point of the screen's picture on the closed box.
demo_screen_box_x, demo_screen_box_y = 512, 520
-- The quest action a click on each screen action runs.
demo_screen_clicks = {box = "open"}
-- What the pointer's label says over each screen action.
demo_screen_labels = {box = "Open the box"}
-- The label's text size: the subtitles', so that it reads over the picture.
demo_screen_label_size = 1.5
-- What a click on each screen action shows on the screen, and the sound it makes.
demo_screen_results = {box = {element = "box_open", sound = "demo_box_open"}}

function demo_screen_keys()
    input:register_handler(input.button_down, "demo_screen_on_button")
    log("E shows the room's screen")
end

-- Called with the button's action, when it has one, and with its name.
function demo_screen_on_button(button)
    if button == "btn_keyboard_E" then
        -- Only in play: not over the pause menu, the console or the name box.
        if demo_mode == "play" then
            demo_show_screen01()
        end
    elseif button == "btn_keyboard_escape" then
        demo_screen_close()
    elseif button == "btn_mouse_left" then
        demo_screen_click()
    end
end

-- The screen's sprite shown through the screen camera: the camera mode
-- "Sprite" shows the selected screen instead of the room: the room's wall
-- with the box, its sign above the box. The figure stands still meanwhile.
function demo_show_screen01()
    if demo_screen_shown then
        return
    end
    local screen = world:sprite(demo_screen_name)
    if not screen then
        log("No screen [", demo_screen_name, "] in this room")
        return
    end
    actions.screen = demo_screen_name
    demo_screen_camera = world.camera
    world.camera = World.Sprite
    screen:show(0)
    screen:element_show("sign", 0)
    input:block_movement(true)
    demo_screen_shown = true
    demo_screen_action = 0
    input:register_handler(input.pointer_moved, "demo_screen_on_pointer")
    log("Screen [", demo_screen_name, "] shown with ", actions:layer_count(), " action(s); Escape puts it away")
    demo_screen_point_at(input:get_pointer_x(), input:get_pointer_y())
end

function demo_screen_on_pointer(x, y)
    demo_screen_point_at(x, y)
end

-- The available action under the point is named beside it, light with a
-- dark shadow so that it reads on the light wall and on the box.
function demo_screen_point_at(x, y)
    local action = actions:test(x, y)
    -- An action whose result shows already does nothing more: no label.
    if action ~= 0 and demo_screen_done(actions:layer_name(action)) then
        action = 0
    end
    local hint = demo_screen_hint()
    if action == 0 then
        if hint then
            stillframe:delete(hint)
        end
        if demo_screen_action ~= 0 then
            log("Screen action [", actions:layer_name(demo_screen_action), "] left")
        end
        demo_screen_action = 0
        return
    end
    local name = actions:layer_name(action)
    if not hint then
        hint = stillframe:create("screen.hint")
        hint.order = 10
        hint.color:set(1, 1, 0.92)
        hint.shadow_color:set(0, 0, 0)
        hint.shadow_color.a = 1
        hint.shadow_dx, hint.shadow_dy = 2, 2
    end
    hint.x, hint.y = x + 16, y + 16
    if action ~= demo_screen_action then
        demo_one_line(hint, demo_screen_labels[name] or name, demo_screen_label_size, "console")
        log("Screen action [", name, "] under the pointer")
    end
    demo_screen_action = action
end

-- True when the action's result (the box opened) shows on the screen.
function demo_screen_done(name)
    local result = demo_screen_results[name]
    local screen = world:sprite(demo_screen_name)
    return result ~= nil and screen ~= nil and screen:element_visible(result.element)
end

-- The still frame naming the action under the pointer, or nil.
function demo_screen_hint()
    return stillframe:test("screen.hint") and stillframe:get("screen.hint") or nil
end

-- A click on an available action runs its quest action.
function demo_screen_click()
    if not demo_screen_shown then
        return
    end
    local action = actions:test(input:get_pointer_x(), input:get_pointer_y())
    if action == 0 then
        return
    end
    local name = actions:layer_name(action)
    if demo_screen_done(name) then
        return
    end
    local verb = demo_screen_clicks[name]
    log("Screen action [", name, "] clicked")
    if verb then
        quest:action(name, verb)
        quest:run()
    end
    local result = demo_screen_results[name]
    if result then
        local screen = world:sprite(demo_screen_name)
        log("Screen element [", result.element, "] shown: ",
            tostring(screen ~= nil and screen:element_show(result.element, 0)))
        demo_play_effect(name, result.sound)
    end
    -- The label goes with what the click did.
    demo_screen_point_at(input:get_pointer_x(), input:get_pointer_y())
end

-- An effect played once under the name, from its start again when it is
-- still playing.
function demo_play_effect(name, sound)
    if soundManager:gTest(SoundManager.Effect, name) then
        soundManager:gDelete(SoundManager.Effect, name)
    end
    log("Sound [", sound, "] plays: ", tostring(soundManager:gPlay(SoundManager.Effect, name, sound) ~= nil))
end

function demo_screen_close()
    if not demo_screen_shown then
        return
    end
    demo_screen_shown = false
    input:unregister_handler(input.pointer_moved, "demo_screen_on_pointer")
    local hint = demo_screen_hint()
    if hint then
        stillframe:delete(hint)
    end
    local screen = world:sprite(demo_screen_name)
    if screen then
        screen:hide(0)
    end
    world.camera = demo_screen_camera or World.GTA
    actions.screen = ""
    input:block_movement(false)
    log("Screen [", demo_screen_name, "] put away")
end

function game_window_ncactivate(active)
    log("Window active: " .. tostring(active))
end

-- The close button asks the scripts; this game simply ends.
function game_close_window()
    log("Close requested")
    world:quitGame()
end

-- The session ends from outside (a quit request or a signal): the game is
-- already on its way out.
function close_game_through_the_tack_manager()
    log("Closed from outside")
end
