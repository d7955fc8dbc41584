#!/usr/bin/env python3
"""Builds the gameplay scene (content/scenes/gameplay.json) and the templates it uses: the
city, the player cars and characters, the levels and the heads-up display.

    python3 tools/build_gameplay.py

The output is committed; rerun this after changing the layout."""
import build_city as city
import build_models
import build_race
import build_roads as roads
import build_rules as rules
import settings_ui
from scenegen import (button, call, canvas, comp, image, instance, label, mesh, obj, panel, part, rect, ref, refs,
                      text, ui, write)

G = "controller"  # id of the gameplay controller's object
WHITE = (1, 1, 1, 1)
DARK = (0.05, 0.07, 0.10, 0.82)
BLUE = (0.15, 0.45, 0.85, 0.95)
GREEN = (0.15, 0.65, 0.30, 0.95)
RED = (0.80, 0.18, 0.15, 0.95)
ORANGE = (0.95, 0.55, 0.10, 0.95)
GREY = (0.25, 0.27, 0.30, 0.85)
SOLID_GREY = (0.25, 0.27, 0.30, 1)  # for panels over the driving screen, which must not show through


def gcall(op, arg=None):
    return call(G, op, arg, component="GameplayScript_Handler")


def icall(op, arg=None):
    return call("input", op, arg, component="InputSystem")


def show(id_, on=True):
    return call(id_, "set_active", on, component="SceneObject")


# Heads-up display --------------------------------------------------------------------------

def loading_screen():
    return panel("LoadingScreen", rect(stretch=0), 
                 label("Title", "KERBSIDE", rect((0.5, 0.62), size=(900, 140)), size=96, color=(1, 0.85, 0.3, 1)),
                 label("Hint", "Loading the city...", rect((0.5, 0.45), size=(900, 50)), size=30),
                 ui("Bar", rect((0.5, 0.32), size=(640, 26)),
                    ui("Fill", rect(stretch=3), id="loadingFill",
                       comps=[image((1, 0.75, 0.2, 1), "rounded", fill_method="horizontal", fill_amount=0)]),
                    comps=[image((1, 1, 1, 0.2), "rounded")]),
                 id="loadingScreen", color=(0.04, 0.05, 0.08, 1), sprite="white", active=False)


def objective_dialog():
    return panel("ObjectiveDialog", rect((0.5, 0.55), size=(760, 300)),
                 label("Heading", "OBJECTIVE", rect((0.5, 1), (0, -34), (700, 50)), size=34, color=(1, 0.85, 0.3, 1)),
                 label("Text", "", rect((0.5, 0.5), (0, 5), (680, 150)), size=28, id="objText"),
                 shortcut(button("Ok", rect((0.5, 0), (0, 44), (200, 64)), "OK", id="objOk", active=False, color=GREEN,
                        on_click=[show("objDialoug", False), gcall("playButtonSound"), gcall("showVEXControls"),
                                  gcall("showButtons")]), "Submit"),
                 id="objDialoug", color=DARK, active=False)


def message(name, id_, caption, color=DARK, y=0.72):
    return panel(name, rect((0.5, y), size=(620, 80)), label("Text", caption, rect(stretch=6), size=30),
                 id=id_, color=color, active=False)


def shortcut(element, name):
    """The element's button also answers the named input button (a key and a gamepad button), for
    players who have neither a touch screen nor a mouse: the UI focus skips the driving screen."""
    element["components"].append(comp("ButtonShortcut", button=name))
    return element


def car_setting_buttons():
    return ui("CarSetup", rect(stretch=0),
              shortcut(button("EngineStart", rect((0.5, 0.22), size=(260, 90)), "START ENGINE", id="engineStartbtn", color=GREEN,
                              on_click=[call("carsSetting", "CarStart", component="CarsSetting"), gcall("EngineStartMessage")]),
                       "Car Setup"),
              shortcut(button("SeatBelt", rect((0.5, 0.22), size=(260, 90)), "FASTEN BELT", id="seatBeltBtn", color=ORANGE,
                              active=False,
                              on_click=[call("carsSetting", "SeatBelt", component="CarsSetting"), gcall("SeatBeltStartMessage")]),
                       "Car Setup"),
              shortcut(button("Drive", rect((0.5, 0.22), size=(260, 90)), "DRIVE", id="engineKillVexBtn", color=BLUE, active=False,
                              on_click=[call("carsSetting", "ShowwCarController", component="CarsSetting"),
                                        show("engineKillVexBtn", False)]),
                       "Car Setup"),
              ui("BeltOn", rect((0, 1), (40, -216), (180, 44), pivot=(0, 1)), label("Text", "BELT ON", rect(stretch=2), size=24),
                 id="carSeatBelt", active=False, comps=[image((0.15, 0.65, 0.3, 0.9), "rounded")]),
              id="engineOnOffPanel")


def driving_controls():
    """Throttle, brake, hand brake, steering (buttons or wheel), reverse, horn and camera."""
    arrows = ui("ArrowKeys", rect(stretch=0), 
                button("Left", rect((0, 0), (40, 40), (150, 150), pivot=(0, 0)), "<", text_size=64,
                       on_down=[icall("Steer", False)], on_up=[icall("SteerRelease")]),
                button("Right", rect((0, 0), (210, 40), (150, 150), pivot=(0, 0)), ">", text_size=64,
                       on_down=[icall("Steer", True)], on_up=[icall("SteerRelease")]),
                id="arrowKeys")
    wheel = ui("SteeringWheel", rect((0, 0), (40, 30), (260, 260), pivot=(0, 0)), id="sWheel", active=False,
               comps=[image((1, 1, 1, 0.9), "wheel"), comp("DragArea", mode="rotate", max_angle=180, return_speed=540),
                      comp("SteeringWheel")])
    pedals = [
        button("Throttle", rect((1, 0), (-40, 40), (150, 220), pivot=(1, 0)), "GAS", color=GREEN,
               on_down=[icall("Throttle")], on_up=[icall("CarRacePressedUp"), icall("ThrottleRelease")]),
        button("Brake", rect((1, 0), (-210, 40), (140, 150), pivot=(1, 0)), "BRAKE", color=RED,
               on_down=[gcall("CarBreakPressedDown"), icall("Brake", True)],
               on_up=[gcall("CarBreakPressedUp"), icall("Brake", False)]),
        button("HandBrake", rect((1, 0), (-370, 40), (120, 100), pivot=(1, 0)), "HAND", color=GREY, text_size=22,
               on_down=[icall("Brake", True)], on_up=[icall("Brake", False)]),
        button("Reverse", rect((1, 0), (-40, 280), (110, 70), pivot=(1, 0)), "R", color=WHITE, sprite="reverse_off", id="reverseBtn",
               on_click=[icall("ToggleReversing")]),
    ]
    # The car's own buttons live with the driving controls, so on foot they are hidden with them.
    car_buttons = [
        button("Camera", rect((1, 1), (-130, -50), (70, 70)), "CAM", id="cameraBtn", color=GREY, text_size=20,
               on_click=[call("input", "NextCam", component="CameraManager")]),
        button("Horn", rect((1, 0), (-160, 280), (110, 70), pivot=(1, 0)), "HORN", id="hornBtn", color=GREY, text_size=22,
               on_down=[call("input", "HornOn", component="VehicleHorn")], on_up=[call("input", "HornOff", component="VehicleHorn")]),
    ]
    return ui("VexControllerBtn", rect(stretch=0), arrows, wheel, *pedals, *car_buttons, id="vexControllerBtn")


def indicator_buttons():
    return ui("Indicators", rect(stretch=0),
              shortcut(button("LeftIndicator", rect((0.5, 1), (-120, -50), (110, 70)), "<<", id="leftIndicatorBtn", color=ORANGE,
                              on_click=[icall("LeftIndicators"), gcall("LeftIndicator"), show("leftIndicatorOnImage"),
                                        show("rightIndicatorOnImage", False)]),
                       "Indicate Left"),
              shortcut(button("RightIndicator", rect((0.5, 1), (120, -50), (110, 70)), ">>", id="rightIndicatorBtn", color=ORANGE,
                              on_click=[icall("RightIndicators"), gcall("RightIndicator"), show("rightIndicatorOnImage"),
                                        show("leftIndicatorOnImage", False)]),
                       "Indicate Right"),
              ui("LeftOn", rect((0.5, 1), (-200, -50), (40, 40)), id="leftIndicatorOnImage", active=False,
                 comps=[image((0.2, 1, 0.3, 1), "arrow", uv_scale=[-1, 1])]),
              ui("RightOn", rect((0.5, 1), (200, -50), (40, 40)), id="rightIndicatorOnImage", active=False,
                 comps=[image((0.2, 1, 0.3, 1), "arrow")]))


def no_focus(element):
    """The element as a canvas of its own inside the HUD, whose buttons the keyboard focus skips."""
    element["components"].append(comp("Canvas", keyboard_focus=False))
    return element


def hud_buttons():
    """The driving buttons hidden as a group during cut scenes (gpButtons)."""
    return [
        # Escape pauses from the keyboard; a focus ring would sit on this button while driving.
        no_focus(button("Pause", rect((1, 1), (-50, -50), (70, 70)), "II", id="pauseBtn", color=GREY,
                        on_click=[gcall("pauseGameDialoug")])),
    ]


def status_bar():
    return ui("Status", rect(stretch=0),
              ui("Health", rect((0.5, 1), (0, -135), (300, 22)),
                 ui("Fill", rect(stretch=2), comps=[image((0.2, 0.85, 0.3, 1), "rounded", fill_method="horizontal", fill_amount=1)]),
                 id="carHealth", comps=[image((0, 0, 0, 0.5), "rounded")]),
              ui("TimeBar", rect((0, 1), (40, -40), (300, 50), pivot=(0, 1)),
                 label("TimerText", "Time Left: 00:00", rect(stretch=4), size=26, id="timerText", align="middle_left"),
                 id="timeBar", active=False, comps=[image((0, 0, 0, 0.45), "rounded")]),
              label("Countdown", "", rect((0.5, 0.78), size=(300, 120)), size=96, id="countdownText", active=False,
                    color=(1, 0.9, 0.3, 1)),
              ui("Speedometer", rect((0.5, 0.6), size=(420, 70)),
                 label("Caption", "Engine on", rect((0, 0.5), (24, 0), (180, 50), pivot=(0, 0.5)), size=26, align="middle_left"),
                 label("Speed", "0 km/h", rect((1, 0.5), (-24, 0), (200, 60), pivot=(1, 0.5)), size=38, id="speedoMeterText",
                       align="middle_right", bold=True),
                 id="speedoMeter", active=False,
                 comps=[image(DARK, "rounded", raycast_target=False), comp("DrivingReadout", speedText=ref("speedoMeterText"))]),
              dashboard(),
              panel("SpeedWarning", rect((0.5, 0.82), size=(480, 70)), label("Text", "Slow down! The limit here is 72 km/h", rect(stretch=4), size=26),
                    id="warningImage", color=RED, active=False),
              ui("CarSpeedo", rect((0.5, 0.9), size=(120, 60)), label("Text", "72", rect(stretch=2), size=40), id="carSpeedoMeter",
                 active=False, comps=[image((0.8, 0.1, 0.1, 0.9), "circle")]),
              ui("Happy", rect((0.5, 0.5), size=(180, 180)), label("Face", ":)", rect(stretch=0), size=110, color=(0.1, 0.4, 0.1, 1)),
                 id="happyReaction", active=False, comps=[image((0.3, 0.9, 0.3, 0.9), "circle")]),
              ui("Sad", rect((0.5, 0.5), size=(180, 180)), label("Face", ":(", rect(stretch=0), size=110, color=(0.4, 0.05, 0.05, 1)),
                 id="sadReaction", active=False, comps=[image((0.95, 0.35, 0.3, 0.9), "circle")]),
              message("FollowLine", "followLineMessage", "Follow the marked line"),
              message("SeatBeltMessage", "seatBeltMessage", "Seat belt fastened", color=(0.1, 0.45, 0.2, 0.9)),
              message("EngineStartMessage", "engineStartMessage", "Engine on - drive carefully", color=(0.1, 0.45, 0.2, 0.9)),
              panel("EngineOff", rect((0.5, 0.3), size=(300, 80)),
                    button("Button", rect(stretch=4), "ENGINE OFF", color=RED, on_click=[gcall("EngineOff")]),
                    id="engineOffPanel", active=False),
              ui("FuelRefill", rect((0.5, 0.4), size=(500, 40)),
                 label("Caption", "Refuelling...", rect((0.5, 1), (0, 28), (500, 40)), size=26),
                 ui("Fill", rect(stretch=3), id="fuelFill", comps=[image((1, 0.8, 0.2, 1), "rounded", fill_method="horizontal", fill_amount=0)]),
                 id="fuelRefillLoading", active=False,
                 comps=[image((0, 0, 0, 0.5), "rounded"), comp("Slider", min_value=0, max_value=1, value=0, fill={"id": "fuelFill"},
                                                             interactable=False)]),
              label("Finger", "Tank full: drive on!", rect((0.5, 0.35), size=(400, 60)), size=36, id="fingerImage", active=False),
              ui("CoinsParticles", rect((0.5, 0.5), size=(10, 10)), id="coinsParticles", active=False),
              ui("Fade", rect(stretch=0), id="fadeImage", active=False, comps=[image((0, 0, 0, 0.6))]))


def dashboard():
    """The speed and the coin balance, on a dark plate so the white text reads by day and night.
    It takes no presses, so the controls under it stay usable."""
    return ui("Dashboard", rect((0, 1), (40, -100), (230, 104), pivot=(0, 1)),
              label("Speed", "0 km/h", rect((0, 1), (18, -8), (200, 48), pivot=(0, 1)), size=36, id="dashSpeed",
                    align="middle_left", bold=True),
              ui("Coin", rect((0, 0), (18, 14), (30, 30), pivot=(0, 0)), comps=[image((1, 0.8, 0.2, 1), "circle", raycast_target=False)]),
              label("Coins", "0", rect((0, 0), (58, 8), (160, 42), pivot=(0, 0)), size=30, id="dashCoins", align="middle_left"),
              id="dashboard",
              comps=[image(DARK, "rounded", raycast_target=False),
                     comp("DrivingReadout", speedText=ref("dashSpeed"), coinsText=ref("dashCoins"))])


def pause_and_settings():
    pause = panel("PauseScreen", rect(stretch=0),
                  label("Title", "PAUSED", rect((0.5, 0.78), size=(600, 90)), size=64),
                  button("Resume", rect((0.5, 0.58), size=(320, 80)), "RESUME", color=GREEN, on_click=[gcall("resumeGameplay")]),
                  button("Settings", rect((0.5, 0.45), size=(320, 80)), "SETTINGS", on_click=[gcall("OpenSettingPanel")]),
                  button("Restart", rect((0.5, 0.32), size=(320, 80)), "RESTART", color=SOLID_GREY, on_click=[gcall("restartGame")]),
                  button("Home", rect((0.5, 0.19), size=(320, 80)), "HOME", color=SOLID_GREY, on_click=[gcall("home")]),
                  id="pauseScreen", color=(0, 0, 0, 0.7), sprite="white", active=False)
    # Full screen, like the pause screen it replaces, so nothing of the driving screen shows
    # through or takes presses while it is up.
    card, component = settings_card()
    settings = panel("SettingsPanel", rect(stretch=0), card, id="settingPanel", color=(0, 0, 0, 0.7), sprite="white", active=False)
    settings["components"].append(component)
    return [pause, settings]


def settings_card():
    """The menus' settings card and its SettingsPanel: the scheme buttons also switch the driving
    controls at once (their marks are the controller's two scheme markers), and a row turns the
    sound on and off."""
    click = gcall("playButtonSound")
    sound = settings_ui.left_row("Sound", "SOUND", [("SoundOn", "ON"), ("SoundOff", "OFF")],
                                 [[gcall("SoundOn")], [gcall("SoundOff")]], click)
    return settings_ui.settings_card(
        "Card", "settingPanel", click, [gcall("CloseSettingPanel")], mark_prefix="gp",
        scheme_calls=[[gcall("SteerWheelControllers")], [gcall("LeftRightControllers")], [gcall("TiltModeController")]],
        scheme_mark_ids=["steerWheelControllerBtn", "leftRightControllersBtn", None], left_extra=sound)


def cut_scene_ui():
    return [
        button("SkipCutScene", rect((1, 0), (-40, 40), (200, 70), pivot=(1, 0)), "SKIP >>", id="btnSkipCutScene", active=False,
               color=GREY, on_click=[gcall("skipButtonPressed"),
                                     *[call(f"level{i}", "skipCutSceneHandler", component="LevelModel_Handler")
                                       for i in cut_scene_levels()],
                                     show("btnSkipCutScene", False)]),
        label("CutSceneText", "A look round the neighbourhood", rect((0.5, 0.12), size=(900, 60)), size=34, id="cutScenesText",
              active=False),
        panel("TrafficInstructions", rect((0.5, 0.5), size=(760, 320)),
              label("Text", "Indicate before every turn, stop at red lights and keep to the line.\nStart the engine, fasten your belt, then drive.",
                    rect(stretch=30), size=28),
              shortcut(button("Ok", rect((0.5, 0), (0, 44), (200, 64)), "OK", color=GREEN,
                     on_click=[show("trafficInstructions", False), gcall("ObjectiveDialoug")]), "Submit"),
              id="trafficInstructions", color=DARK, active=False),
        panel("InstructionPanel", rect((0.5, 0.5), size=(600, 200)), label("Text", "Instructions", rect(stretch=20), size=28),
              id="instructionPanel", color=DARK, active=False),
    ]


def result_panels():
    """The result screens and reward panels, with the buttons of the level outcome. A reward panel
    is offered first on the early levels; CONTINUE takes the player on to the counted coins."""
    def result(name, id_, title, color, *extra):
        return panel(name, rect(stretch=0), label("Title", title, rect((0.5, 0.75), size=(800, 100)), size=72, color=color),
                     *extra, id=id_, color=(0, 0, 0, 0.75), sprite="white", active=False)

    def home_button():
        return button("Home", rect((0, 1), (50, -50), (150, 64), pivot=(0, 1)), "HOME", color=GREY, on_click=[gcall("home")])

    def offer(name, id_, caption, *actions):
        continue_btn = button("Continue", rect((0.5, 0), (0, 46), (240, 64)), "CONTINUE", color=GREY,
                              on_click=[gcall("playButtonSound"), show(id_, False), show("completeScreen")])
        return panel(name, rect((0.5, 0.5), size=(700, 360)), label("Text", caption, rect((0.5, 0.72), size=(640, 120)), size=36),
                     *actions, continue_btn, id=id_, color=DARK, active=False)

    complete = result("CompleteScreen", "completeScreen", "LEVEL COMPLETE", (1, 0.85, 0.3, 1),
                      label("Coins", "0", rect((0.5, 0.55), size=(400, 80)), size=60, id="coinsTextField"),
                      label("WatchVideoTemp", "Counting your coins...", rect((0.5, 0.4), size=(500, 60)), size=28,
                            id="watchVideoTemp"),
                      button("Next", rect((0.5, 0.25), (200, 0), (260, 80)), "NEXT", id="nextLevel", active=False, color=GREEN,
                             on_click=[gcall("next")]),
                      button("Restart", rect((0.5, 0.25), (-200, 0), (260, 80)), "RESTART", id="restartBtn", active=False,
                             color=GREY, on_click=[gcall("restartGame")]),
                      button("WatchVideo", rect((0.5, 0.12), size=(320, 60)), "VIDEO: +50 COINS", id="watcgVideoBtn", active=False,
                             color=BLUE, text_size=22, on_click=[gcall("RewardedVideoCoins")]),
                      home_button())
    failed = result("FailedScreen", "failedScreen", "LEVEL FAILED", (1, 0.35, 0.3, 1),
                    button("Restart", rect((0.5, 0.35), (-160, 0), (260, 80)), "RESTART", color=GREEN, on_click=[gcall("restartGame")]),
                    button("Home", rect((0.5, 0.35), (160, 0), (260, 80)), "HOME", color=GREY, on_click=[gcall("home")]))
    offers = [
        offer("CharacterUnlock", "characterUnlockPanel", "A new character is yours!",
              button("Unlock", rect((0.5, 0.47), size=(320, 70)), "GET CHARACTER", color=GREEN, on_click=[gcall("UnlockCharacter")])),
        offer("CarUnlock", "carUnlockPanel", "A new car is yours!",
              button("Unlock", rect((0.5, 0.47), size=(320, 70)), "GET CAR", color=GREEN, on_click=[gcall("UnlockCar")])),
        offer("CoinsReward", "coinsRewardPanel", "Bonus coins for a clean drive!"),
        offer("WatchVideoPanel", "watchVideoPanel", "Watch a video for 50 coins?",
              button("Watch", rect((0.5, 0.47), size=(320, 70)), "WATCH VIDEO", color=BLUE,
                     on_click=[show("completeScreen"), gcall("RewardedVideoCoins")])),
        panel("ExtraTimeOffer", rect((0.5, 0.5), size=(620, 380)),
              label("Text", "Out of time! Watch a video for extra time?", rect((0.5, 0.8), size=(560, 90)), size=30),
              ui("Spinner", rect((0.5, 0.45), size=(150, 150)), id="spinnerImage",
                 comps=[image((1, 0.8, 0.2, 1), "ring", fill_method="radial360", fill_origin=2, fill_amount=0)]),
              button("Watch", rect((0.5, 0), (0, 50), (300, 64)), "WATCH VIDEO", color=BLUE, on_click=[gcall("VideoRewarded")]),
              id="rewardedAd", color=DARK, active=False),
        panel("ParkingLoading", rect((0.5, 0.3), size=(500, 40)),
              ui("Fill", rect(stretch=3), id="parkFill", comps=[image((0.3, 0.8, 1, 1), "rounded", fill_method="horizontal", fill_amount=0)]),
              id="parkingLading", active=False,
              ),
    ]
    return [with_interstitial(complete), with_interstitial(failed), *offers]


def with_interstitial(panel_):
    """An interstitial 0.2 s after the panel opens, each time it opens."""
    panel_["components"].append(comp("IntersialAddCalling"))
    return panel_


def walker_view_controls():
    """The on-foot view's controls: a drag over the right of the screen looks around (the walker
    lends it to the pointer axes), and VIEW switches the character between first and third person.
    The button asks each playable character; only the one walking acts on it."""
    look = ui("LookArea", comp("UiRect", anchor_min=[0.4, 0], anchor_max=[1, 1], pivot=[0.5, 0.5],
                                anchored_position=[0, 0], size_delta=[0, 0]),
              id="walkerLook", comps=[comp("DragArea", mode="move", max_distance=1000, return_speed=100000)])
    switch = button("View", rect((1, 0), (-60, 170), (160, 80), pivot=(1, 0)), "VIEW", id="walkerViewBtn", color=BLUE,
                    text_size=24, on_click=[call(f"char{i}", "ChangeView", component="ES_UniversalCharacterController")
                                            for i in range(4)])
    return look, switch


def walker_controls():
    # Its own canvas without the keyboard focus: the arrows walk here, they never move a focus.
    look, switch = walker_view_controls()
    return ui("WalkerControls", rect(stretch=0), look, switch,
              ui("Stick", rect((0, 0), (60, 60), (200, 200), pivot=(0, 0)),
                 ui("Knob", rect((0.5, 0.5), size=(90, 90)), id="walkerStickKnob", comps=[image((1, 1, 1, 0.6), "circle")]),
                 id="walkerStick", comps=[image((1, 1, 1, 0.25), "circle"),
                                          comp("DragArea", mode="move", max_distance=80, visual={"id": "walkerStickKnob"})]),
              shortcut(button("EnterCar", rect((1, 0), (-60, 60), (160, 90), pivot=(1, 0)), "GET IN", id="carEnterbtn", active=False,
                              color=GREEN, on_click=[call("carEnterExit", "CarEnter", component="CarEnterExit")]),
                       "Enter Exit"),
              id="walkerCanvasControl", comps=[comp("Canvas", keyboard_focus=False)])


def exit_car_button():
    """Part of the driving controls: it shows once the fade of getting in is over."""
    return shortcut(button("ExitCar", rect((1, 1), (-210, -50), (120, 70)), "GET OUT", id="carExitbtn", active=False, color=ORANGE,
                           text_size=20, on_click=[call("carEnterExit", "CarExit", component="CarEnterExit")]),
                    "Enter Exit")


def hud():
    # The driving controls are a canvas of their own without the keyboard focus: the arrows drive
    # there, they never move a focus. The panels above them keep it.
    vex = ui("VexControls", rect(stretch=0), car_setting_buttons(), driving_controls(), indicator_buttons(), exit_car_button(),
             id="vexCanvasControl", comps=[comp("Canvas", keyboard_focus=False)])
    return canvas("HUD", vex, walker_controls(), status_bar(), *hud_buttons(), *cut_scene_ui(), objective_dialog(),
                  *pause_and_settings(), *result_panels(), loading_screen(), id="hud")


# Levels ------------------------------------------------------------------------------------

def spawn(name, id_, x, z, yaw):
    return obj(name, id=id_, pos=(x, 0.6, z), rot=(0, yaw, 0))


LEVELS = [
    # objective, start (x, z, yaw), timed seconds or 0, cut scene seconds or 0, target score. Each
    # objective says what the level's route in build_rules.ROUTES holds.
    ("Start the engine, fasten your seat belt and drive north. Indicate right at the first junction.",
     (city.street_x(1) + 1.8, city.street_z(0) + 12, 0), 0, 0, 37.8),
    ("Drive past the petrol station, keep clear of the roadworks, then indicate right at the lights.",
     (city.street_x(3) + 1.8, city.street_z(1) + 8, 0), 0, 6, 55),
    ("Beat the clock: straight across three junctions, then right at the top. Wait at every red light.",
     (city.street_x(0) + 1.8, city.street_z(0) + 8, 0), 150, 0, 70),
    ("Watch the countdown at the lights and wait while they are red, then indicate left and turn left.",
     (city.street_x(3) - 1.8, city.street_z(4) - 10, 180), 0, 0, 80),
    ("Low on fuel: stop at the green pump bay and switch the engine off to refuel, then turn left and right for the finish.",
     (city.street_x(3) + 1.8, city.street_z(0) + 8, 0), 0, 0, 85),
    ("Turn left, then right at the next lights, and pass the roadworks on the kerb.",
     (city.street_x(1) - 1.8, city.street_z(2) + 40, 180), 0, 5, 90),
    ("Mind your speed on the long avenue: a warning shows from 72 km/h. Three junctions straight on, then right.",
     (city.street_x(4) - 1.8, city.street_z(4) - 10, 180), 0, 0, 95),
    ("Against the clock: straight on, left, then right, past the roadworks. Indicate at every turn.",
     (city.street_x(0) + 8, city.street_z(3) - 1.8, 90), 120, 0, 100),
    ("Turn right, cross the next junction, then turn right again. Stop at every red light.",
     (city.street_x(2) - 1.8, city.street_z(0) + 40, 180), 0, 0, 110),
    ("The grand tour against the clock: five junctions, three turns, every light obeyed.",
     (city.street_x(0) + 8, city.street_z(1) - 1.8, 90), 150, 6, 130),
]
LOADING_SECONDS = 3   # how long the gameplay's loading screen shows
FUEL_LEVEL = 4        # the city level with the fuel stop; its finish waits for the tank to fill
PUMP_ZS = (city.street_z(1) + 20, city.street_z(1) + 28)  # the pumps: 0 for the fuel level, 1 beside level 1's road
PUMP_X = city.street_x(3) + city.ROAD / 2 + 1.6            # on the pavement east of the street


def petrol_station():
    """Two pumps on the pavement beside the street both level 1 and the fuel level take, each with
    its spray of fuel vapour (the gameplay controller's petrolPumpParticles)."""
    pumps = []
    for k, pz in enumerate(PUMP_ZS):
        pumps.append(obj(f"Pump{k}",
                         part("Body", "box", [0.85, 0.15, 0.12, 1], (0, 0.95, 0), (0.7, 1.6, 0.5)),
                         part("Screen", "box", [0.9, 0.95, 1, 1], (-0.36, 1.35, 0), (0.02, 0.3, 0.35), emissive=[0.6, 0.8, 1, 1],
                              emissive_intensity=0.6),
                         part("Hose", "cylinder", [0.1, 0.1, 0.1, 1], (-0.38, 0.9, 0.15), (0.06, 0.4, 0.06)),
                         obj("Particles", id=f"pumpParticles{k}", pos=(-0.5, 1.2, 0), rot=(-60, 270, 0),
                             comps=[comp("ParticleEffect", rate=14, lifetime=1.2, speed=1.2, spread=25, size=0.12, size_end=0.45,
                                         color=[0.75, 0.95, 1, 0.55], color_end=[0.85, 1, 1, 0], gravity=-0.05, drag=0.6)]),
                         pos=(PUMP_X, city.KERB, pz), comps=[city.static_box((0.7, 1.9, 0.5), (0, 0.95, 0))]))
    canopy = part("Canopy", "box", [0.95, 0.95, 0.9, 1], (PUMP_X + 0.6, 4.2, sum(PUMP_ZS) / 2), (3.2, 0.3, 14),
                  emissive=[0.9, 0.9, 0.8, 1], emissive_intensity=0.15)
    sign = part("Sign", "box", [0.1, 0.6, 0.3, 1], (PUMP_X + 0.6, 4.7, sum(PUMP_ZS) / 2), (3.0, 0.5, 4))
    return obj("PetrolStation", *pumps, canopy, sign)


# The car tutorial of the first city level ----------------------------------------------------

TUT = "tutorial"  # id of the CarTutorial's object


def tcall(op):
    return call(TUT, op, component="CarTutorial")


def icon(name, sprite, color, pos=(0, 0), size=(90, 90), rot=None, flip=False):
    """A picture element of an illustration, drawn from the UI's own shapes."""
    o = ui(name, rect((0.5, 0.5), pos, size), comps=[image(color, sprite, raycast_target=False,
                                                            **({"uv_scale": [-1, 1]} if flip else {}))])
    if rot is not None:
        o["rotation"] = [0, 0, rot]
    return o


def key_cap(name, caption, color, pos, size=(110, 70)):
    """A picture of one of the driving screen's buttons, as the player will find it."""
    return ui(name, rect((0.5, 0.5), pos, size), label("Text", caption, rect(stretch=2), size=26),
              comps=[image(color, "rounded", raycast_target=False)])


def illustration(name, id_, caption, *pictures):
    return panel(name, rect((0.5, 0.6), size=(620, 270)),
                 label("Caption", caption, rect((0.5, 1), (0, -36), (580, 50)), size=28, color=(1, 0.9, 0.45, 1)),
                 ui("Picture", rect((0.5, 0.5), (0, -25), (580, 180)), *pictures),
                 id=id_, color=DARK, active=False)


def step_row(name, id_, caption, op):
    """The button that runs the next step, and a way out of the lesson beside it."""
    return ui(name, rect((0.5, 0.34), size=(540, 80)),
              shortcut(button("Next", rect((0, 0.5), (0, 0), (380, 80), pivot=(0, 0.5)), caption, color=BLUE,
                     on_click=[show(id_, False), tcall(op)]), "Submit"),
              button("Skip", rect((1, 0.5), (0, 0), (140, 80), pivot=(1, 0.5)), "SKIP", color=GREY, on_click=[tcall("SkipTutorial")]),
              id=id_, active=False)


def tutorial_canvas():
    """The lesson's panels, drawn under the heads-up display so the loading screen and the
    objective cover them; only the first city level holds it."""
    green, white, red = (0.3, 0.9, 0.4, 1), (1, 1, 1, 1), (1, 0.25, 0.2, 1)
    # Above the horn and reverse buttons, below the pause and camera buttons.
    start = panel("UpperRightPanel", rect((1, 0.66), (-30, 0), (300, 230), pivot=(1, 0.5)),
                  label("Title", "NEW TO DRIVING?", rect((0.5, 1), (0, -30), (280, 40)), size=26, color=(1, 0.85, 0.3, 1)),
                  button("Learn", rect((0.5, 0.5), (0, 2), (260, 64)), "LEARN CONTROLS", color=GREEN, text_size=24,
                         on_click=[tcall("CarMove")]),
                  button("Skip", rect((0.5, 0), (0, 36), (160, 46)), "SKIP", color=GREY, text_size=22,
                         on_click=[tcall("SkipTutorial")]),
                  id="upperRightPanel", color=DARK)
    pictures = [
        illustration("CarForward", "carForward", "Hold GAS to drive forward",
                     key_cap("Gas", "GAS", GREEN, (-120, 0), (110, 150)), icon("Arrow", "arrow", green, (60, 0), (120, 120), rot=90)),
        illustration("CarHandBreak", "carhandBreak", "Hold HAND to pull the hand brake",
                     key_cap("Hand", "HAND", GREY, (-120, 0), (120, 90)), icon("Ring", "ring", red, (60, 0), (120, 120)),
                     label("P", "P", rect((0.5, 0.5), (60, 0), (100, 100)), size=64, color=red, bold=True)),
        illustration("CarReverse", "carReverse", "Tap R for reverse, then hold GAS",
                     key_cap("R", "R", WHITE, (-170, 0), (90, 70)), key_cap("Gas", "GAS", GREEN, (-50, 0), (110, 150)),
                     icon("Arrow", "arrow", white, (110, 0), (120, 120), rot=-90)),
        illustration("CarTurnRight", "carTurnRight", "Hold > to steer right",
                     key_cap("Right", ">", BLUE, (-150, 0), (110, 110)), icon("Wheel", "wheel", white, (0, 0), (120, 120), rot=-30),
                     icon("Arrow", "arrow", green, (150, 0), (120, 100))),
        illustration("CarTurnLeft", "carTurnLeft", "Hold < to steer left",
                     key_cap("Left", "<", BLUE, (150, 0), (110, 110)), icon("Wheel", "wheel", white, (0, 0), (120, 120), rot=30),
                     icon("Arrow", "arrow", green, (-150, 0), (120, 100), flip=True)),
    ]
    lights = ui("CarsLight", rect((0, 1), (40, -268), (200, 44), pivot=(0, 1)),
                icon("LampL", "circle", red, (-70, 0), (22, 22)), icon("LampR", "circle", red, (-42, 0), (22, 22)),
                label("Text", "BRAKE LIGHTS", rect((0.5, 0.5), (36, 0), (130, 40)), size=18),
                id="carsLight", active=False, comps=[image(DARK, "rounded", raycast_target=False)])
    rows = [step_row("HandBreakStep", "handBreak", "NEXT: HAND BRAKE", "CarBreak"),
            step_row("ReverseStep", "carBreakbtn", "NEXT: REVERSE", "CarMoveBack"),
            step_row("TurnRightStep", "turnRightbtn", "NEXT: TURN RIGHT", "CarTurnRight_Func"),
            step_row("TurnLeftStep", "turnleftbtn", "NEXT: TURN LEFT", "CarTurnLeft_Func")]
    done = panel("LessonDone", rect((0.5, 0.55), size=(660, 230)),
                 label("Heading", "LESSON DONE", rect((0.5, 1), (0, -34), (600, 50)), size=32, color=(1, 0.85, 0.3, 1)),
                 label("Text", "Now start the engine, fasten your seat belt and drive.", rect((0.5, 0.5), (0, 8), (600, 60)), size=26),
                 shortcut(button("Ok", rect((0.5, 0), (0, 42), (200, 64)), "OK", color=GREEN,
                        on_click=[show("objectiveDialogue", False), show("carsLight", False), show("engineOnOffPanel")]), "Submit"),
                 id="objectiveDialogue", color=DARK, active=False)
    return obj("TutorialCanvas", start, *pictures, lights, *rows, done, comps=[comp("Canvas", sort_order=-1)])


def car_tutorial():
    return obj("CarTutorial", tutorial_canvas(), id=TUT, comps=[comp(
        "CarTutorial", upperRightPanel=ref("upperRightPanel"), engineOnOffPanel=ref("engineOnOffPanel"),
        carForward=ref("carForward"), carhandBreak=ref("carhandBreak"), carsLight=ref("carsLight"),
        carReverse=ref("carReverse"), carTurnRight=ref("carTurnRight"), carTurnLeft=ref("carTurnLeft"),
        handBreak=ref("handBreak"), carBreakbtn=ref("carBreakbtn"), turnRightbtn=ref("turnRightbtn"),
        turnleftbtn=ref("turnleftbtn"), objectiveDialogue=ref("objectiveDialogue"))])


def cut_scene_levels():
    return [i for i, level in enumerate(LEVELS) if level[3]]


def city_levels():
    levels = []
    for i, (objective, (x, z, yaw), timed, cut, score) in enumerate(LEVELS):
        lid = f"level{i}"
        # The character waits on the pavement to the car's right, clear of the camera behind it.
        cx, cz = rules.at((x, z), rules.HEADINGS[int(yaw) % 360], 0, city.ROAD / 2 - rules.LANE + 1.5)
        children = [spawn("PlayerSpawn", f"{lid}_car", x, z, yaw), spawn("CharacterSpawn", f"{lid}_char", cx, cz, yaw)]
        fields = dict(primaryObjective=objective, targetScore=score, scoreSpeed=20, playerSpawn=ref(f"{lid}_car"),
                      characterSpawn=ref(f"{lid}_char"), timerScript=ref(f"{lid}_timer"), isTimeOn=timed > 0, timeAloted=float(timed))
        children.append(obj("Timer", id=f"{lid}_timer", active=False, comps=[comp("TimerScript")]))
        children += rules.city_level_rules(i, (x, z, yaw), gated_finish="levelFiveFinish" if i == FUEL_LEVEL else None)
        if i == 0:
            children.append(car_tutorial())
        if cut:
            fields.update(containsCutScene=True, cutSceneDuration=float(cut))
            # A glide down the street from high behind the start to just ahead of it, over the
            # road so no building stands in the way; it waits out the loading screen first.
            hx, hz = rules.HEADINGS[int(yaw) % 360]
            pts = [[x - 35 * hx, 24, z - 35 * hz], [x + 5 * hx, 12, z + 5 * hz], [x + 22 * hx, 5, z + 22 * hz]]
            children.append(obj("CutSceneCamera", id=f"{lid}_cutSceneCamera", pos=tuple(pts[0]), comps=[
                comp("Camera", depth=10, fov=55),
                comp("CutScenePath", delay=float(LOADING_SECONDS), duration=float(cut), points=pts,
                     target=[x + 60 * hx, 0, z + 60 * hz]),
            ]))
        levels.append(obj(f"Level{i}", *children, id=lid, active=False, comps=[comp("LevelModel_Handler", **fields)]))
    # The traffic lights' lamps glow under the night sky, as the city's do.
    return obj("CityModeLevels", *levels, id="cityModeLevels", active=False, comps=[comp("DayNight", toggle_key="")])


PARK_X, PARK_Z = city.SIZE / 2, -60  # the car park's centre, south of the city
BAY_XS = [PARK_X - 21 + 6 * k for k in range(8)]  # bay centres along each row
ROW_Z = {"N": PARK_Z + 12, "S": PARK_Z - 12}       # bay centres across each row
LINE_COLOR = [0.95, 0.95, 0.9, 1]

# The parking levels, easiest first: the target bay (row, bay index), the bays taken by parked
# cars beside it (their centre shifted towards the target by `squeeze` metres, which narrows the
# gap), whether the car has to reverse in, the cones (x, z offsets from the lot's centre), the
# spawn (x, z offsets, yaw), the objective, the time limit and the target score.
PARKING = [
    dict(bay=("N", 4), parked=[2, 6, 7], squeeze=0, reverse=False, cones=[], spawn=(-20, -2, 90), time=0, score=40,
         objective="Walk to the car, get in and park it in the yellow bay."),
    dict(bay=("N", 5), parked=[3, 4, 6, 7], squeeze=0, reverse=False, spawn=(-20, -2, 90), time=0, score=50,
         cones=[(-8, -5.5), (-4, -5.5), (0, -5.5), (4, -5.5)],
         objective="Park between the two cars in the yellow bay without touching them or the cones."),
    dict(bay=("S", 2), parked=[0, 1, 3, 4], squeeze=0.4, reverse=False, spawn=(-22, 2, 90), time=90, score=60,
         cones=[(-14, 5.5), (-10, 5.5), (-6, 5.5), (2, -3.5), (2, 5.5)],
         objective="A tighter bay on the far row: turn in between the cars before the time runs out."),
    dict(bay=("N", 6), parked=[4, 5, 7], squeeze=0, reverse=True, spawn=(-24, 4, 90), time=0, score=70,
         cones=[(-10, 0.5), (-4, 0.5)],
         objective="Reverse in: drive past the yellow bay, turn away from it, then back straight into it."),
    dict(bay=("S", 5), parked=[3, 4, 6, 7], squeeze=0.6, reverse=True, spawn=(-24, -4, 90), time=120, score=90,
         cones=[(-14, -1.5), (-8, -1.5), (-14, -6.8), (-8, -6.8), (-2, -6.8)],
         objective="The hardest bay: reverse in between the two cars, through the cones, against the clock."),
]


def parking_lot():
    """A car park of its own (the city is off in parking mode): ground, marked bays, a fence,
    lamps, trees and shops round it. Each level adds its yellow bay, parked cars and cones."""
    x0, z0 = PARK_X, PARK_Z
    ground = obj("Ground", pos=(x0, -0.5, z0), layer=city.LAYER_ROAD, scale=(200, 1, 160), comps=[
        mesh("box", city.GRASS, texture="grass", scale=[50, 40], shadows=False), city.static_box((1, 1, 1))])
    pieces = [ground,
              part("Lot", "box", [0.26, 0.26, 0.28, 1], (x0, 0.005, z0), (60, 0.01, 40), texture="asphalt", shadows=False)]
    for k in range(9):
        pieces.append(part(f"Line{k}", "box", LINE_COLOR, (x0 - 24 + k * 6, 0.012, z0 + 12), (0.15, 0.01, 6), shadows=False))
        pieces.append(part(f"LineS{k}", "box", LINE_COLOR, (x0 - 24 + k * 6, 0.012, z0 - 12), (0.15, 0.01, 6), shadows=False))
    # A low fence round the lot keeps the car in; touching it counts as a hit. The level starts inside.
    for name, pos, size in [("FenceN", (x0, 0.5, z0 + 20.5), (61, 1, 0.3)), ("FenceS", (x0, 0.5, z0 - 20.5), (61, 1, 0.3)),
                            ("FenceW", (x0 - 30.5, 0.5, z0), (0.3, 1, 41)), ("FenceE", (x0 + 30.5, 0.5, z0), (0.3, 1, 41))]:
        pieces.append(obj(name, pos=pos, scale=size, tag="Barrier", comps=[mesh("box", [0.55, 0.57, 0.6, 1]), city.static_box((1, 1, 1))]))
    for k, lx in enumerate((-27, -9, 9, 27)):
        pieces.append(city.lamp(f"LampN{k}", x0 + lx, z0 + 19.5, 180))
        pieces.append(city.lamp(f"LampS{k}", x0 + lx, z0 - 19.5, 0))
    for k, (tx, tz) in enumerate([(-36, -14), (-38, 4), (-35, 16), (36, -12), (38, 2), (35, 17)]):
        pieces.append(instance("demo/Tree", name=f"Tree{k}", pos=(x0 + tx, 0, z0 + tz), scale=1.3,
                               components=[city.static_box((0.4, 3, 0.4), (0, 1.5, 0))]))
    for k, sx in enumerate((-24, -8, 8, 24)):
        pieces.append(instance("demo/Shop", name=f"Shop{k}", pos=(x0 + sx, 0, z0 + 34), rot=(0, 180, 0), scale=1.2,
                               components=[city.static_box((10, 7, 12), (0, 3.5, 0))]))
    return obj("ParkingLot", *pieces)


def cone(name, x, z):
    """A traffic cone: a hit costs health like any barrier."""
    return obj(name, part("Cone", "cylinder", [1, 0.45, 0.05, 1], (0, 0.38, 0), (0.34, 0.38, 0.34)),
               part("Band", "cylinder", [0.95, 0.95, 0.95, 1], (0, 0.5, 0), (0.36, 0.07, 0.36)),
               part("Base", "box", [0.15, 0.15, 0.15, 1], (0, 0.03, 0), (0.55, 0.06, 0.55)),
               tag="Barrier", pos=(x, 0, z), comps=[city.static_box((0.5, 0.8, 0.5), (0, 0.4, 0))])


def parking_route(level):
    """The route into the bay: along the aisle on the spawn's line, then a quarter circle towards
    the bay and straight in; when reversing in, the circle turns away from the bay to stop
    across the aisle in line with it, and the car backs in from there."""
    import math
    row, k = level["bay"]
    bx, bz = BAY_XS[k], ROW_Z[row]
    sx, sz = PARK_X + level["spawn"][0], PARK_Z + level["spawn"][1]
    toward = 1 if bz > sz else -1   # +z when the bay is north of the aisle line
    side = toward if not level["reverse"] else -toward
    radius = 6.0
    pts = [(sx, sz), (bx - radius, sz)]
    cx, cz = bx - radius, sz + side * radius
    for n in range(1, 7):
        a = (math.pi / 2) * n / 6
        pts.append((cx + radius * math.sin(a), cz - side * radius * math.cos(a)))
    if not level["reverse"]:
        pts.append((bx, bz))
        return pts, -1
    # On a little straight, so the car stands in line with the bay before it backs in.
    pts.append((bx, sz + side * (radius + 4)))
    reverse_from = len(pts) - 1
    pts.append((bx, sz + side * radius))
    pts.append((bx, bz))
    return pts, reverse_from


def parking_levels():
    x0, z0 = PARK_X, PARK_Z
    levels = []
    for i, level in enumerate(PARKING):
        lid = f"parking{i}"
        row, k = level["bay"]
        bx, bz = BAY_XS[k], ROW_Z[row]
        sx, sz, yaw = x0 + level["spawn"][0], z0 + level["spawn"][1], level["spawn"][2]
        # Parked cars back into their bays, facing the aisle.
        facing = 180 if row == "N" else 0
        pieces = [part("TargetBay", "box", [1, 0.8, 0.1, 1], (bx, 0.014, bz), (5.6, 0.01, 5.8), shadows=False,
                       emissive=[1, 0.7, 0.1, 1], emissive_intensity=0.3)]
        for n, pk in enumerate(level["parked"]):
            px = BAY_XS[pk]
            if abs(pk - k) == 1:
                px += level["squeeze"] * (1 if pk < k else -1)
            pieces.append(instance("demo/Car", name=f"ParkedCar{n}", pos=(px, 0, bz), rot=(0, facing, 0), tag="Barrier",
                                   components=[city.static_box((1.8, 1.4, 4.3), (0, 0.7, 0))]))
        for n, (cx, cz) in enumerate(level["cones"]):
            pieces.append(cone(f"Cone{n}", x0 + cx, z0 + cz))
        points, reverse_from = parking_route(level)
        fields = dict(primaryObjective=level["objective"], targetScore=level["score"], scoreSpeed=20, playerSpawn=ref(f"{lid}_car"),
                      characterSpawn=ref(f"{lid}_char"), timerScript=ref(f"{lid}_timer"), isTimeOn=level["time"] > 0,
                      timeAloted=float(level["time"]))
        levels.append(obj(f"ParkingLevel{i}", spawn("PlayerSpawn", f"{lid}_car", sx, sz, yaw),
                          # The character starts a little behind the car and to its right, so its
                          # camera sees the car ahead and a step to the left reaches the door.
                          spawn("CharacterSpawn", f"{lid}_char", *rules.at((sx, sz), rules.HEADINGS[yaw], -2.5, 3.5), yaw),
                          obj("Timer", id=f"{lid}_timer", active=False, comps=[comp("TimerScript")]),
                          obj("Bay", *pieces), rules.parking_spot(bx, bz), rules.route_object(points, reverse_from),
                          id=lid, active=False, comps=[comp("LevelModel_Handler", **fields)]))
    # Its lamps light up under the night sky, as the city's do.
    return obj("ParkingModeLevels", parking_lot(), *levels, car_enter_trigger("_parking"), id="parkingModeLevels", active=False,
               comps=[comp("DayNight", toggle_key="")])


# Where free mode parks the car: against the kerb, clear of the lane the traffic drives in
# (its centre is 1.75 m from the centre line, the kerb 5 m).
FREE_CAR = (city.street_x(2) + 4.05, city.street_z(2) + 12)


def free_mode():
    """The car waits parked at the kerb of a street; the player starts on the pavement beside it."""
    x, z = FREE_CAR
    player = obj("PlayerSpawn", id="playerSpawnPoint", pos=(x + 3.3, city.KERB, z), rot=(0, 0, 0))
    return obj("FreeMode", spawn("CarSpawn", "carSpawnPoint", x, z, 0), player, car_enter_trigger(), id="freeMode", active=False)


def car_enter_trigger(suffix=""):
    """The volume round the parked car in which the character is offered the enter button. It
    keeps to the car, so it waits wherever the car was left; the character gets out on the
    driver's (left) side. Free mode and parking mode each have one."""
    tid, sid = f"carEnterTrigger{suffix}", f"carExitSpawn{suffix}"
    return obj("CarEnterTrigger", obj("CarExitSpawn", id=sid, pos=(-2.4, 0.3, 0.4)), id=tid,
               comps=[comp("BoxCollider", is_trigger=True, size=[5.2, 2.6, 6.6], center=[0, 1.3, 0]),
                      comp("Rigidbody", is_kinematic=True, use_gravity=False),
                      comp("CarTrigger", carExitSpawn=ref(sid), carEnterTrigger=ref(tid), stayWithCar=True)])


def walker_rig():
    """The on-foot rig of free mode: the walker moves the active character tagged "Player" and
    places its own camera behind it."""
    camera = obj("WalkerCamera", id="walkerCamera", tag="MainCamera", active=False,
                 comps=[comp("Camera", fov=60, near=0.2, far=600), comp("AudioListener")])
    return obj("ThirdPersonController", camera, id="thirdspersonController", active=False,
               comps=[comp("ThirdPersonWalker", camera=ref("walkerCamera"), stick={"id": "walkerStick"}, look={"id": "walkerLook"},
                           characterController="ES_UniversalCharacterController")])


def notices():
    """One line over the result screens for buttons whose scene this build does not have yet."""
    return canvas("Notices", label("ComingSoon", "", rect((0.5, 0.06), size=(1100, 56)), size=30, id="comingSoonText",
                                   active=False, color=(1, 0.9, 0.45, 1)), order=50)


# Scene -------------------------------------------------------------------------------------

def controller():
    return obj("GameController", id=G, tag="GameController", comps=[comp(
        "GameplayScript_Handler",
        Levels=refs(*[f"level{i}" for i in range(len(LEVELS))]),
        ParkingLevels=refs(*[f"parking{i}" for i in range(len(PARKING))]),
        players=refs(*[f"player{i}" for i in range(4)]),
        characters=refs(*[f"char{i}" for i in range(4)]),
        skyBoxes=["sky_day", "sky_night"],
        env=ref("env"), envAI=ref("envAI"), cityModeLevels=ref("cityModeLevels"), parkingModeLevels=ref("parkingModeLevels"),
        freeMode=ref("freeMode"), carSpawnPoint=ref("carSpawnPoint"), playerSpawnPoint=ref("playerSpawnPoint"),
        petrolPumpParticles=refs("pumpParticles0", "pumpParticles1"),
        breakForce=400, loadingScreen=ref("loadingScreen"), loadingScreenDisplayTime=LOADING_SECONDS, LoadingImage=ref("loadingFill"), Isloading=True,
        objDialoug=ref("objDialoug"), objText=ref("objText"), ObjectiveOkbtn=ref("objOk"), instructionPanel=ref("instructionPanel"),
        trafficInstructions=ref("trafficInstructions"), btnSkipCutScene=ref("btnSkipCutScene"), skipCutScenes=refs(*[f"level{i}_cutSceneCamera" for i in cut_scene_levels()]),
        totalNumberofCutScnes=len(cut_scene_levels()), cutScenesText=ref("cutScenesText"),
        gpButtons=refs("pauseBtn", "cameraBtn", "hornBtn", "leftIndicatorBtn", "rightIndicatorBtn"),
        speedoMeter=ref("speedoMeter"), seatBeltMessage=ref("seatBeltMessage"), engineStartMessage=ref("engineStartMessage"),
        carSpeedoMeter=ref("carSpeedoMeter"), warningImage=ref("warningImage"), engineOffPanel=ref("engineOffPanel"),
        fuelRefillLoading=ref("fuelRefillLoading"), fingerImage=ref("fingerImage"), levelFiveFinish=ref("levelFiveFinish"),
        pauseScreen=ref("pauseScreen"), settingPanel=ref("settingPanel"), pauseBtn=ref("pauseBtn"),
        thirdspersonController=ref("thirdspersonController"), walkerCamera=ref("walkerCamera"),
        walkerCanvasControl=ref("walkerCanvasControl"), vexCanvasControl=ref("vexCanvasControl"),
        vexCamera=ref("vexCamera"), carEnterbtn=ref("carEnterbtn"), carExitbtn=ref("carExitbtn"), fadeImage=ref("fadeImage"),
        followLineMessage=ref("followLineMessage"), carHealth=ref("carHealth"), sadReaction=ref("sadReaction"),
        happyReaction=ref("happyReaction"), coinsParticles=ref("coinsParticles"), leftIndicatorOnImage=ref("leftIndicatorOnImage"),
        rightIndicatorOnImage=ref("rightIndicatorOnImage"), leftIndicatorBtn=ref("leftIndicatorBtn"),
        rightIndicatorBtn=ref("rightIndicatorBtn"), steerWheelControllerBtn=ref("steerWheelControllerBtn"),
        leftRightControllersBtn=ref("leftRightControllersBtn"), timeBar=ref("timeBar"), timerText=ref("timerText"),
        countdownText=ref("countdownText"), parkingLading=ref("parkingLading"),
        failedScreen=ref("failedScreen"), completeScreen=ref("completeScreen"), nextLevel=ref("nextLevel"),
        restartBtn=ref("restartBtn"), watchVideoTemp=ref("watchVideoTemp"), watcgVideoBtn=ref("watcgVideoBtn"),
        coinsTextField=ref("coinsTextField"), characterUnlockPanel=ref("characterUnlockPanel"), carUnlockPanel=ref("carUnlockPanel"),
        coinsRewardPanel=ref("coinsRewardPanel"), watchVideoPanel=ref("watchVideoPanel"), rewardedAd=ref("rewardedAd"),
        spinnerImage=ref("spinnerImage"), timeToBeAlotedAfterRewardedVideo=60, comingSoonText={"id": "comingSoonText"})])


def input_rig():
    """The vehicle input with its horn and camera switcher on one object. It starts on the
    on-screen controls and follows the device used last (keys or screen), so one build drives
    on a phone and on a desktop. Reverse squares the corners of its button."""
    return obj("VehicleInput", id="input", comps=[
        comp("InputSystem", controllType="Keyboard", autoSwitch=True, speedf=3, reverseImage={"id": "reverseBtn"},
             reverseOnSprite="white", reverseOffSprite="rounded", steeringWheel={"id": "sWheel"},
             sWheel=ref("sWheel"), arrowKeys=ref("arrowKeys")),
        comp("AudioSource", clip="synth/horn", loop=True, play_on_awake=False, volume=0.8),
        comp("VehicleHorn"),
        comp("CameraManager", camera=ref("vexCamera"), inCarOffset=list(build_models.EYE)),
    ])


# Road traffic ------------------------------------------------------------------------------

AI_CAR_TEMPLATES = ["Traffic/AICar", "Traffic/AICar_Hatchback", "Traffic/AICar_Van", "Traffic/AICar_Taxi", "Traffic/AICar_Bus", "Traffic/AICar_Sports"]
AI_CAR_COUNT = 10        # the traffic's default pool size
AI_CLEAR_OF_SPAWNS = 45  # metres between an AI car's start and every place the player starts
AI_CAR_SPACING = 30      # metres between two AI cars at the start
AI_OVERTAKE = True       # the cars overtake where the network marks it (the car template says they do not)


def pedestrians():
    """The pavements' people: the node chains and crossings, and the pooled crowd that walks them
    around the player, in city levels and free mode."""
    return [instance("Pedestrians/CityPaths", name="CityPaths"), instance("Pedestrians/Crowd", name="Crowd")]


def road_network():
    """The city's road node network and junction lights, under the city so that they exist in
    city levels and free mode only."""
    return [instance("Roads/CityRoads", name="CityRoads", overrides=[
                {"path": f"Node{n}", "id": f"ai_target{n}"} for n in ai_target_nodes()]),
            instance("Roads/CityLights", name="CityLights")]


def ai_start_nodes():
    """The lane nodes the AI cars start on: inner nodes of a lane (never the last before a
    junction, where a car would start inside a light's volume), far from every spawn of the
    player and from each other, picked in a fixed order spread over the network."""
    nodes = roads.build_network()
    keep_clear = [(x, z) for _, (x, z, _), *_ in LEVELS] + [FREE_CAR]
    keep_clear += [(city.street_x(1) + 1.8, 12 + 8 * i) for i in range(4)]  # where the player cars wait
    picked = []
    # A stride coprime with the node count walks the whole list in a spread-out order.
    stride = 37
    for step in range(len(nodes)):
        n = (step * stride) % len(nodes)
        node = nodes[n]
        if not 1 <= node["k"] <= roads.NODES_PER_LANE - 2:
            continue
        x, _, z = node["pos"]
        if any(((x - cx) ** 2 + (z - cz) ** 2) ** 0.5 < AI_CLEAR_OF_SPAWNS for cx, cz in keep_clear):
            continue
        if any(((x - nodes[m]["pos"][0]) ** 2 + (z - nodes[m]["pos"][2]) ** 2) ** 0.5 < AI_CAR_SPACING for m in picked):
            continue
        picked.append(n)
        if len(picked) == AI_CAR_COUNT:
            break
    assert len(picked) == AI_CAR_COUNT, "not enough free lane nodes for the AI cars"
    return picked


def ai_target_nodes():
    """The node each AI car drives to first: the one after its start node."""
    nodes = roads.build_network()
    return [nodes[n]["next"] for n in ai_start_nodes()]


def road_traffic(templates=None, pool_size=AI_CAR_COUNT):
    """The traffic under its root "AI" (the controller switches it on with the city): the
    spawner fills its pool from the car templates (kept switched off in a holder) and switches
    pooled cars on at spawn points it derives from the road nodes at start, around the car the
    player drives. Every car carries the crash check that takes it out of play when it turns
    over or is stuck out of sight."""
    templates = templates or AI_CAR_TEMPLATES
    kept = [instance(t, name=t.split("/")[-1], id=f"aiCarTemplate{k}", components=[comp("ESCheckForCrashState")],
                     overrides=[{"components": [{"type": "ESVehicleAI", "fields": {"IgnoreOverTake": not AI_OVERTAKE}}]}])
            for k, t in enumerate(templates)]
    spawner = comp("ESSpawnManager", _spawntype="AutoGenerated", vehicles=[ref(f"aiCarTemplate{k}") for k in range(len(kept))],
                   MotorBikes=[], MaxAllowedVehicles=pool_size, Pvehicles=ref("envAI"),
                   # Every lane's middle node is a spawn point (the others lie within a light's
                   # exclusion radius); the cage's query spans a car length either way.
                   Iteration=1, BoxSize=[2, 2, 4])
    return obj("AI", obj("TrafficTemplates", *kept, active=False), id="envAI", active=False, comps=[spawner])


def player_settings():
    """The player's settings, for a run that starts here: a copy that finds them live (from the
    start-up scene's services or a menu) removes itself."""
    return obj("GameSettings", comps=[comp("GameSettings")])


def traffic_tracking():
    """The one tracker that measures every AI car under the root "AI" and every pooled pedestrian
    each physics step. It starts with the city, after the pedestrian spawner has filled its pool."""
    return obj("AITracking", id="aiTracking", comps=[comp("ES_AI_Multi_thread")])


def scene():
    players = [instance(f"cars/car{i}", id=f"player{i}", pos=(city.street_x(1) + 1.8, 0.6, 12 + 8 * i)) for i in range(4)]
    # Each character walks relative to the on-foot rig's camera.
    chars = [instance(f"characters/character{i}", id=f"char{i}", pos=(city.street_x(1) - 3, 0.15, 12 + 3 * i),
                      overrides=[{"components": [{"type": "ES_UniversalCharacterController",
                                                  "fields": {"ThirdCam": {"id": "walkerCamera"}}}]}])
             for i in range(4)]
    sun = obj("Sun", rot=(50, 30, 0), comps=[comp("Light", type="directional", intensity=1, shadows=True)])
    camera = obj("VexCamera", id="vexCamera", tag="MainCamera", pos=(city.street_x(1), 4, 2), comps=[
        comp("Camera", fov=60, near=0.2, far=600), comp("AudioListener"),
        comp("CockpitView", cameraManager={"id": "input"}, bodyLayer=build_models.LAYER_PLAYER_BODY)])
    settings = obj("CarsSetting", id="carsSetting", comps=[
        comp("CarsSetting", enabled=False, engineStartbtn=ref("engineStartbtn"), engineKillVexBtn=ref("engineKillVexBtn"),
             seatBeltBtn=ref("seatBeltBtn"), carSeatBelt=ref("carSeatBelt"), vexControllerBtn=ref("vexControllerBtn"))])
    return {"name": "gameplay", "objects": [
        player_settings(), controller(), input_rig(), settings, obj("CarEnterExit", id="carEnterExit", comps=[comp("CarEnterExit")]), sun, camera,
        obj("Env", city.city(), petrol_station(), *road_network(), *pedestrians(), traffic_tracking(), id="env", active=False),
        build_race.with_racers(road_traffic()),
        city_levels(), parking_levels(), build_race.with_race(free_mode()), walker_rig(),
        obj("Players", *players, comps=[comp("DayNight", toggle_key="")]), obj("Characters", *chars), hud(), notices()]}


def main():
    build_models.main()
    write("scenes/gameplay.json", scene())


if __name__ == "__main__":
    main()
