#!/usr/bin/env python3
"""Builds the front end's scenes: start-up with the privacy policy (content/scenes/startup.json),
the main menu (mainmenu.json), the level selection (levelselection.json) and the car and
character store (store.json).

    python3 tools/build_frontend.py

The level buttons are counted from the gameplay scene's levels and the store's cars and
characters come from the model list, so rerun this after changing either. The output is
committed."""
import build_gameplay as gameplay
import build_models as models
import settings_ui
from scenegen import button, call, canvas, comp, image, instance, label, obj, panel, part, rect, ref, refs, ui, write

GOLD = (1, 0.85, 0.3, 1)
DARK = (0.05, 0.07, 0.10, 0.85)
BLUE = (0.15, 0.45, 0.85, 0.95)
GREEN = (0.15, 0.65, 0.30, 0.95)
GREY = (0.25, 0.27, 0.30, 0.90)
SHADE = (0.02, 0.03, 0.05, 0.72)


def show(id_, on=True):
    return call(id_, "set_active", on, component="SceneObject")


def sky_camera(pos=(0, 1.6, -6), rot=(-8, 0, 0), extra=()):
    return obj("Camera", tag="MainCamera", pos=pos, rot=rot, comps=[comp("Camera", clear="sky"), comp("AudioListener"), *extra])


def title(y=0.6, size=120):
    return label("Name", "KERBSIDE", rect((0.5, y), size=(1000, 160)), size=size, color=GOLD, bold=True)


def coins(id_, anchor=(1, 1), pos=(-30, -30)):
    """The coin balance: a gold coin and the number, at the top right."""
    return panel("Coins", rect(anchor, pos, (230, 64), pivot=(1, 1)),
                 ui("Coin", rect((0, 0.5), (38, 0), (40, 40)), comps=[image(GOLD, "circle", raycast_target=False)]),
                 # Right of the coin and inside the panel (a rect's pivot is its anchor), so long balances stay on screen.
                 label("Value", "0", rect((0, 0.5), (86, 0), (128, 56)), size=34, id=id_, align="middle_right"),
                 color=DARK)


def loading_panel(id_, fill_id=None, hint="Loading..."):
    bar_fill = ui("Fill", rect(stretch=3), id=fill_id,
                  comps=[image(GOLD, "white", fill_method="horizontal", fill_amount=0 if fill_id else 1)])
    return panel("LoadingPanel", rect(stretch=0),
                 title(0.62, 96),
                 label("Hint", hint, rect((0.5, 0.45), size=(900, 50)), size=30),
                 ui("Bar", rect((0.5, 0.32), size=(640, 26)), bar_fill, comps=[image((1, 1, 1, 0.2), "rounded")]),
                 id=id_, color=(0.04, 0.05, 0.08, 1), sprite="white", active=False)


def message(name, id_, caption):
    return panel(name, rect((0.5, 0.27), size=(760, 70)), label("Text", caption, rect(stretch=6), size=26),
                 id=id_, color=(0.55, 0.12, 0.10, 0.92), active=False)


def modal(name, id_, box):
    """A dialog over a shade that covers the screen, so nothing behind it can be pressed."""
    return ui(name, rect(stretch=0), box, id=id_, active=False, comps=[image(SHADE, "white")])


# Decoration and the frame-rate readout ------------------------------------------------------

def fps_switch_row(click, y=48):
    """The switch of the frame-rate readout, in the settings card's bottom row left of PRIVACY POLICY."""
    caption = label("FpsValue", "OFF", rect(stretch=4), size=20, id="fpsSwitchCaption")
    switch = button("FpsSwitch", rect((0.5, 0), (-375, y), (120, 60)), None, color=GREY,
                    on_click=[click, call("fpsSwitch", "Toggle", component="ShowFpsSwitch")], children=[caption])
    switch["id"] = "fpsSwitch"
    switch["components"].append(comp("ShowFpsSwitch", caption={"id": "fpsSwitchCaption"}))
    return [label("FpsCaption", "SHOW FPS", rect((0.5, 0), (-515, y), (140, 60)), size=20, align="middle_left"), switch]


def fps_readout():
    """The average frame rate at the top left, shown when the settings switch is on."""
    readout = label("FpsReadout", "", rect((0, 0), (20, 20), (200, 36), pivot=(0, 0)), size=20, id="fpsReadout",
                    align="middle_left")
    readout["components"].append(comp("FPSDisplay", display_Text={"id": "fpsReadout"}))
    return readout


def menu_decoration():
    """A chevron band that scrolls under the mode tiles: UI pictures do not repeat, so it is a row
    of cells, each sliding its own chevron along."""
    cells = [ui(f"Cell{k}", rect((0.5, 0.5), ((k - 4.5) * 130, 0), (100, 28)), comps=[
        image((1, 1, 1, 0.3), "arrow", raycast_target=False), comp("Parallax", speed=-0.6, start=0.5)]) for k in range(10)]
    return ui("Chevrons", rect((0.5, 0.27), size=(1300, 28)), *cells)


def spinning_coin():
    """A gold coin turning in the sky over the street, between the heading and the mode tiles."""
    return obj("SpinningCoin", pos=(0, 7.2, 12), comps=[comp("Rotator", dir=[0, 1, 0], speed=60)], *[
        part("Face", "cylinder", list(GOLD), (0, 0, 0), (1.0, 0.1, 1.0), rot=(90, 0, 0), emissive=[0.5, 0.35, 0.05, 1],
             emissive_intensity=0.5)])


# Start-up ------------------------------------------------------------------------------------

POLICY_TEXT = ("Kerbside keeps your progress on this device and sends anonymous usage events so we can "
               "improve the game. Read the full privacy policy for what is collected and why. "
               "Accept it to start playing.")


def startup():
    policy = panel("PolicyPanel", rect((0.5, 0.2), size=(840, 380)),
                   label("Heading", "PRIVACY POLICY", rect((0.5, 1), (0, -40), (760, 50)), size=36, color=GOLD),
                   label("Text", POLICY_TEXT, rect((0.5, 0.58), (0, 0), (760, 140)), size=24),
                   button("Read", rect((0.5, 0), (-170, 54), (300, 70)), "READ THE POLICY", color=GREY, text_size=24,
                          on_click=[call("policy", "VisitWebsite", component="PolicyManager")]),
                   button("Accept", rect((0.5, 0), (170, 54), (300, 70)), "ACCEPT", color=GREEN,
                          on_click=[call("policy", "AcceptOurPrivacyPolicy", component="PolicyManager")]),
                   id="policyPanel", color=DARK, active=False)
    loading = ui("LoadingBar", rect((0.5, 0.3), size=(640, 90)),
                 label("Hint", "Loading...", rect((0.5, 1), (0, -20), (600, 40)), size=28),
                 ui("Bar", rect((0.5, 0), (0, 16), (640, 26)),
                    ui("Fill", rect(stretch=3), id="policyLoadingFill",
                       comps=[image(GOLD, "white", fill_method="horizontal", fill_amount=0)]),
                    comps=[image((1, 1, 1, 0.2), "rounded")]),
                 id="policyLoading", active=False)
    return {"name": "startup", "objects": [
        obj("Title", obj("Kerbside")),
        {"template": "Services/Services"},
        keeper(),
        sky_camera(),
        canvas("Canvas",
               title(0.87),
               label("Tagline", "Drive the city by the rules", rect((0.5, 0.675), size=(1000, 50)), size=30, effect="shadow"),
               policy, loading),
        obj("Policy", id="policy", comps=[comp("PolicyManager", PolicyPanel=ref("policyPanel"), loadingBar=ref("policyLoading"), loadingFill={"id": "policyLoadingFill"},
                                               url="https://kerbside.example.org/privacy-policy")]),
    ]}


# Main menu -----------------------------------------------------------------------------------

def mode_tile(name, x, caption, detail, color, on_click, lock_id=None, lock_text=None):
    kids = [label("Detail", detail, rect((0.5, 0), (0, 40), (240, 60)), size=20)]
    if lock_id:
        kids.append(ui("Lock", rect((0.5, 1), (0, -26), (200, 40)), label("Text", lock_text, rect(stretch=2), size=20),
                       id=lock_id, comps=[image((0.05, 0.05, 0.05, 0.85), "rounded", raycast_target=False)]))
    return button(name, rect((0.5, 0.56), (x, 0), (270, 230)), None, color=color, on_click=on_click,
                  children=[label("Label", caption, rect((0.5, 0.5), (0, 10), (250, 60)), size=34, bold=True), *kids])


def day_night(name, id_, heading, day_op, night_op):
    mb = lambda op: call("menu", op, component="ModeButtons")
    return modal(name, id_, panel("Box", rect((0.5, 0.5), size=(700, 330)),
                 label("Heading", heading, rect((0.5, 1), (0, -46), (640, 50)), size=34, color=GOLD),
                 button("Day", rect((0.5, 0.5), (-160, 0), (280, 110)), "DAY", color=(0.95, 0.65, 0.15, 0.95), text_size=34,
                        on_click=[mb(day_op)]),
                 button("Night", rect((0.5, 0.5), (160, 0), (280, 110)), "NIGHT", color=(0.20, 0.22, 0.50, 0.95), text_size=34,
                        on_click=[mb(night_op)]),
                 button("Back", rect((0.5, 0), (0, 46), (200, 56)), "BACK", color=GREY, on_click=[show(id_, False), mb("BackBtn")]),
                 color=(0.07, 0.09, 0.12, 0.97)))


def backdrop():
    """A street corner behind the menu, by day."""
    pieces = [part("Ground", "plane", [0.32, 0.48, 0.30, 1], (0, 0, 20), (80, 1, 80), shadows=False),
              part("Road", "box", [0.22, 0.22, 0.24, 1], (0, 0.01, 20), (10, 0.02, 80), texture="asphalt", shadows=False)]
    for k, (x, z, h, c) in enumerate([(-12, 18, 9, (0.75, 0.55, 0.45, 1)), (-13, 30, 14, (0.60, 0.62, 0.70, 1)),
                                      (12, 20, 11, (0.85, 0.80, 0.65, 1)), (14, 34, 17, (0.50, 0.55, 0.62, 1))]):
        pieces.append(part(f"Building{k}", "box", list(c), (x, h / 2, z), (8, h, 8)))
    return obj("Backdrop0", *pieces, id="backdrop0")


def keeper():
    """The player's settings, kept across scenes: the first copy survives the load, later ones
    tell it that a scene started and remove themselves."""
    return obj("GameSettings", comps=[comp("GameSettings")])


def analytics_row(click):
    """The player's analytics switch in the left column's last row: a caption and a button that
    shows and flips ON / OFF."""
    x, y = settings_ui.COLUMNS[0], settings_ui.ROWS[4]
    switch = button("AnalyticsSwitch", rect((0.5, 0.5), (x + 20, y), (140, 56)), color=GREY, text_size=settings_ui.OPTION_SIZE,
                    on_click=[click, call("analyticsSwitch", "Toggle", component="AnalyticsSwitch")],
                    children=[label("State", "ON", rect(stretch=0), size=settings_ui.OPTION_SIZE, id="analyticsState")],
                    id="analyticsSwitch")
    switch["components"].append(comp("AnalyticsSwitch", stateText={"id": "analyticsState"}))
    return [label("AnalyticsCaption", "ANALYTICS", rect((0.5, 0.5), (x - 175, y), (190, 50)), size=settings_ui.CAPTION_SIZE,
                  align="middle_left"),
            switch,
            label("AnalyticsHint", "usage events", rect((0.5, 0.5), (x + 175, y), (150, 48)), size=18, color=(1, 1, 1, 0.6))]


def settings_panel(click, mm):
    """The settings over a shade that covers the menu, with the privacy-policy page beside CLOSE."""
    privacy = button("Privacy", rect((0.5, 0), (-160, 48), (260, 60)), "PRIVACY POLICY", color=GREY, text_size=22,
                     on_click=[click, mm("OpenPrivacyLink")])
    card, component = settings_ui.settings_card("Box", "settingsDialoug", click, [click, mm("settingsDialougStatus", False)],
                                                left_extra=analytics_row(click), bottom=[*fps_switch_row(click), privacy])
    dialog = modal("SettingsDialog", "settingsDialoug", card)
    dialog["components"].append(component)
    return dialog


def main_menu():
    mb = lambda op: call("menu", op, component="ModeButtons")
    mm = lambda op, arg=None: call("menu", op, arg, component="MainMenu_Manager")
    click = mm("PlayButtonClickSound")
    tiles = ui("MainMenu", rect(stretch=0),
               mode_tile("CityMode", -435, "CITY", "Drive the levels by day or night", BLUE,
                         [click, mb("CityModeSelect"), show("cityModes")]),
               mode_tile("ParkingMode", -145, "PARKING", "Bring the car into its bay", (0.55, 0.30, 0.75, 0.95),
                         [click, mb("ParkingModeSelect")], "parkingLock", "LOCKED"),
               mode_tile("FreeMode", 145, "FREE RIDE", "Walk, drive and roam", GREEN, [click, mb("FreeModeSelect")]),
               mode_tile("MiniGame", 435, "MINI GAME", "A quick arcade run", (0.85, 0.45, 0.10, 0.95),
                         [click, mb("OneTouhGame")], "miniGameLock", "LOCKED"))
    bottom = [("Sound", "SOUND ON", [mm("SoundToggle")]), ("Rate", "RATE US", [click, mm("rateUsApp")]),
              ("MoreGames", "MORE GAMES", [click, mm("OpenMoreapps")]), ("FreeCoins", "+50 COINS", [click, mm("RewardedVideo")]),
              ("Settings", "SETTINGS", [click, mm("settingsDialougStatus", True)]), help_entry(click), ("Quit", "QUIT", [mm("Exitbtn")])]
    bar = []
    for k, (name, caption, calls) in enumerate(bottom):
        x = (k - (len(bottom) - 1) / 2) * 176
        if name == "Sound":
            bar.append(button(name, rect((0.5, 0), (x, 60), (166, 64)), None, color=GREY, on_click=[click, *calls], children=[
                ui("Icon", rect((0, 0.5), (20, 0), (22, 22)), id="soundIcon", comps=[image(GOLD, "circle", raycast_target=False)]),
                label("Label", caption, rect((0.5, 0.5), (17, 0), (124, 56)), size=18, id="soundCaption")]))
        else:
            bar.append(button(name, rect((0.5, 0), (x, 60), (166, 64)), caption, color=GREY, text_size=21, on_click=calls))
    settings = settings_panel(click, mm)
    manager = comp("MainMenu_Manager", loadingPanel=ref("loadingPanel"), LoadingBar={"id": "loadingFill"},
                   settingsDialoug=ref("settingsDialoug"), soundButton={"id": "soundIcon"}, soundOn="circle", SoundOff="ring",
                   soundCaption={"id": "soundCaption"}, parkingModeDayNight=ref("parkingModes"), cityModeDayNight=ref("cityModes"),
                   unlockLevelsMessage=ref("unlockLevelsMessage"), unlockOneTouchMessage=ref("unlockOneTouchMessage"),
                   UserCoinsText={"id": "coinsText"})
    ambient = obj("Ambient", id="ambient", comps=[comp("AudioSource", clip="synth/engine", loop=True, play_on_awake=False, volume=0.2)])
    return {"name": "mainmenu", "objects": [
        keeper(),
        obj("Menu", id="menu", comps=[manager, comp("ModeButtons", parkingLock=ref("parkingLock"), miniGameLock=ref("miniGameLock")),
                                      comp("LevelLoader", Levels=refs("backdrop0")), comp("MainMenu"),
                                      comp("SettingsLoader", AmbiantSound={"id": "ambient"})]),
        ambient,
        obj("Sun", rot=(50, 30, 0), comps=[comp("Light", type="directional", intensity=1, shadows=True)]),
        sky_camera((0, 3, 0), (-4, 0, 0), [comp("MenuCamera")]),
        backdrop(),
        spinning_coin(),
        canvas("Canvas",
               label("Title", "KERBSIDE", rect((0, 1), (40, -30), (420, 80), pivot=(0, 1)), size=64, color=GOLD, bold=True,
                     align="middle_left"),
               coins("coinsText"),
               label("Choose", "CHOOSE A MODE", rect((0.5, 0.83), size=(800, 50)), size=32, effect="shadow"),
               tiles, *bar,
               day_night("CityModes", "cityModes", "CITY: DAY OR NIGHT?", "CityDayMode", "CityNightMode"),
               day_night("ParkingModes", "parkingModes", "PARKING: DAY OR NIGHT?", "ParkingDayMode", "ParkingNightMode"),
               message("UnlockLevelsMessage", "unlockLevelsMessage", "Parking opens once you have finished three city levels."),
               message("UnlockOneTouchMessage", "unlockOneTouchMessage", "The mini game opens once you have finished two parking levels."),
               menu_decoration(), settings, loading_panel("loadingPanel", "loadingFill"), fps_readout()),
    ]}


# Level selection -----------------------------------------------------------------------------

def level_count(levels):
    """The levels of a gameplay level group: its children that carry a level model."""
    return sum(1 for c in levels.get("children", [])
               if any(k["type"] == "LevelModel_Handler" for k in c.get("components", [])))


def level_buttons(name, id_, count, active=True):
    per_row = 5
    buttons = []
    for i in range(count):
        row, col = divmod(i, per_row)
        in_row = min(per_row, count - row * per_row)
        x = (col - (in_row - 1) / 2) * 220
        # The lock lets presses through to its button, which ignores them while the level is locked.
        lock = ui("Lock", rect(stretch=0), label("Text", "LOCKED", rect((0.5, 0.25), size=(180, 40)), size=22),
                  comps=[image((0.02, 0.02, 0.03, 0.78), "rounded", raycast_target=False)])
        buttons.append(button(f"Level{i}", rect((0.5, 0.5), (x, 60 - row * 190), (200, 170)), None, color=BLUE,
                              on_click=[call("levelSelection", "PlayButtonClickSound", component="LevelSelection"),
                                        call("levelSelection", "selectLevel", i, component="LevelSelection")],
                              children=[lock, label("Label", f"LEVEL {i + 1}", rect((0.5, 0.6), size=(190, 60)), size=32, bold=True)]))
    return ui(name, rect(stretch=0), *buttons, id=id_, active=active)


def level_selection():
    city = level_count(gameplay.city_levels())
    parking = level_count(gameplay.parking_levels())
    ls = lambda op: call("levelSelection", op, component="LevelSelection")
    return {"name": "levelselection", "objects": [
        keeper(),
        obj("LevelSelection", id="levelSelection", comps=[comp(
            "LevelSelection", levelsParent=ref("cityLevels"), parkingLevelsParent=ref("parkingLevels"),
            UserCoinsText={"id": "coinsText"}, LevelSelectionPanel=ref("levelSelectionPanel"), dummyImage=ref("dummyImage"),
            loadingPanel=ref("loadingPanel"), titleText={"id": "titleText"}, loadingBar={"id": "levelsLoadingFill"})]),
        sky_camera(),
        canvas("Canvas",
               button("Back", rect((0, 1), (30, -30), (160, 64), pivot=(0, 1)), "BACK", color=GREY,
                      on_click=[ls("PlayButtonClickSound"), ls("BackBtn")]),
               label("Title", "CITY LEVELS", rect((0.5, 1), (0, -62), (700, 70)), size=48, color=GOLD, bold=True, id="titleText"),
               coins("coinsText"),
               ui("Levels", rect(stretch=0), level_buttons("CityLevels", "cityLevels", city),
                  level_buttons("ParkingLevels", "parkingLevels", parking, active=False), id="levelSelectionPanel"),
               ui("DummyImage", rect(stretch=0), id="dummyImage", active=False, comps=[image(SHADE, "white")]),
               loading_panel("loadingPanel", "levelsLoadingFill")),
    ]}


# Store ---------------------------------------------------------------------------------------

CAR_NOTES = ["Small, quick off the line", "Smooth and roomy", "High up and sturdy", "Low, light and fast"]


def store_panel(kind, name, heading, pictures, names, handler, active):
    op = lambda o, arg=None: call(kind, o, arg, component=handler)
    p = kind  # ids of the panel's parts start with it
    return ui(name, rect(stretch=0),
              label("Heading", heading, rect((0.5, 1), (0, -62), (700, 70)), size=44, color=GOLD, bold=True),
              button("Back", rect((0, 1), (30, -30), (160, 64), pivot=(0, 1)), "BACK", color=GREY,
                     on_click=[op("PlayButtonClickSound"), op("BackBtn")]),
              coins(f"{p}Coins"),
              *pictures, *names,
              button("Left", rect((0.5, 0.52), (-400, 0), (90, 120)), "<", id=f"{p}Left", color=GREY, text_size=56,
                     on_click=[op("PlayButtonClickSound"), op("leftRightState", False)]),
              button("Right", rect((0.5, 0.52), (400, 0), (90, 120)), ">", id=f"{p}Right", color=GREY, text_size=56,
                     on_click=[op("PlayButtonClickSound"), op("leftRightState", True)]),
              panel("Price", rect((0.5, 0), (-130, 70), (220, 70)),
                    ui("Coin", rect((0, 0.5), (36, 0), (38, 38)), comps=[image(GOLD, "circle")]),
                    label("Value", "0", rect((0, 0.5), (84, 0), (122, 60)), size=34, id=f"{p}PriceText", align="middle_right"),
                    id=f"{p}Price", color=DARK),
              button("Buy", rect((0.5, 0), (130, 70), (240, 76)), "BUY", id=f"{p}Buy", color=(0.85, 0.55, 0.10, 0.95), text_size=32,
                     on_click=[op("PlayButtonClickSound"), op("buyProduct")]),
              button("Select", rect((0.5, 0), (0, 70), (300, 76)), "SELECT", id=f"{p}Select", color=GREEN, text_size=32,
                     on_click=[op("PlayButtonClickSound"), op("selectedPlayer")]),
              modal("NotEnoughCoins", f"{p}NotEnough", panel(
                  "Box", rect((0.5, 0.5), size=(640, 280)),
                  label("Text", "Not enough coins!\nFinish levels or watch a video to earn more.", rect((0.5, 1), (0, -30), (600, 130)),
                        size=26),
                  button("Ok", rect((0.5, 0), (0, 40), (200, 60)), "OK", color=GREY, on_click=[show(f"{p}NotEnough", False)]),
                  color=(0.45, 0.10, 0.10, 0.97))),
              id=kind, active=active)


# The stand stands far to the side of the store's own camera, which never sees it; the preview
# camera beside it draws it into the render texture that the panels' stage shows.
STAND = (400, 0, 0)
PREVIEW_TEXTURE = "storePreview"
PREVIEW_SIZE = (760, 392)  # the stage's shape, 620 x 320, with a little more detail than its pixels


def at_stand(x, y, z):
    return (STAND[0] + x, STAND[1] + y, STAND[2] + z)


def display_models():
    """The real car and character templates on the turntable, one group per panel. The store's
    stand keeps them still: no physics, no controllers."""
    # The wheels' lowest point is 0.1 m above a car's origin; the disc's top is 0.06 m above the turntable.
    cars = [instance(f"cars/car{i}", name=f"Car{i}", id=f"carModel{i}", pos=(0, -0.04, 0), active=i == 0)
            for i in range(len(models.CARS))]
    people = [instance(f"characters/character{i}", name=f"Character{i}", id=f"characterModel{i}", pos=(0, 0.06, 0),
                       rot=(0, -35, 0), active=i == 0)
              for i in range(len(models.CHARACTERS))]
    return [obj("CarModels", *cars, id="carModels"), obj("CharacterModels", *people, id="characterModels", active=False)]


def showroom():
    """The stand: a turning disc under the models, two rollers, a slow ring, and the lights of the
    preview. rotateObject[0] is the turntable, so the model on it turns with it."""
    rollers = [part(f"Roller{side}", "cylinder", [0.3, 0.3, 0.34, 1], at_stand(x, 0.2, 2.4), (0.4, 1.2, 0.4), rot=(0, 0, 90))
               for side, x in (("L", -2.9), ("R", 2.9))]
    for r, side in zip(rollers, "LR"):
        r["id"] = f"roller{side}"
    return obj("Showroom",
               # A plane is 10 m a side: the floor is 30 m, so the store's own camera never sees its edge.
               part("Floor", "plane", [0.20, 0.21, 0.25, 1], at_stand(0, 0, 0), (3, 1, 3), shadows=False),
               part("BackWall", "box", [0.14, 0.16, 0.21, 1], at_stand(0, 4, 9), (40, 8, 0.2), shadows=False),
               obj("Turntable", part("Disc", "cylinder", [0.34, 0.36, 0.40, 1], (0, 0, 0), (5.4, 0.12, 5.4)),
                   part("Stripe", "box", [1, 0.85, 0.3, 1], (0, 0.07, 2.2), (0.25, 0.02, 0.8)),
                   obj("SpawnPoint", id="spawnPoint"),
                   *display_models(),
                   # Turned so that a car first shows its front three-quarter view.
                   id="turntable", pos=at_stand(0, 0.06, 0), rot=(0, 215, 0)),
               *rollers,
               obj("Halo", part("Ring", "cylinder", [0.32, 0.30, 0.26, 1], (0, 0, 0), (7.4, 0.02, 7.4), shadows=False),
                   id="halo", pos=at_stand(0, 0.01, 0)),
               obj("Lamp", rot=(50, 25, 0), comps=[comp("Light", type="directional", intensity=1.0, shadows=True)]),
               obj("KeyLight", pos=at_stand(-3.5, 3.2, -3.5), comps=[comp("Light", type="point", color=[1, 0.92, 0.8, 1],
                                                                           intensity=1.0, range=12)]),
               obj("RimLight", pos=at_stand(3.5, 2.8, 3.0), comps=[comp("Light", type="point", color=[0.6, 0.75, 1, 1],
                                                                         intensity=1.4, range=10)]),
               preview_camera("CarCamera", "carCamera", at_stand(0, 1.75, -6.8), 8.5, 32, True),
               preview_camera("CharacterCamera", "characterCamera", at_stand(0, 1.25, -4.4), 4, 30, False),
               comp_holder("Stand", comp("ShowroomStand", panels=refs("carPanel", "characterPanel"),
                                         models=refs("carModels", "characterModels"),
                                         views=refs("carCamera", "characterCamera"),
                                         captions=refs(*[f"characterName{i}" for i in range(len(models.CHARACTERS))]),
                                         captioned=refs(*[f"characterModel{i}" for i in range(len(models.CHARACTERS))]))),
               id="env", active=False)


def preview_camera(name, id_, pos, pitch, fov, active):
    """A camera that draws the stand into the stages' render texture; one frames a car, one a person."""
    return obj(name, id=id_, pos=pos, rot=(pitch, 0, 0), active=active,
               comps=[comp("Camera", clear="color", background=[0.12, 0.14, 0.19, 1], fov=fov, near=0.3, far=40,
                           target_texture=PREVIEW_TEXTURE, target_size=list(PREVIEW_SIZE))])


def comp_holder(name, component):
    return obj(name, comps=[component])


def preview_stage():
    """The panel's stage: the render texture of the preview camera, over a faint frame."""
    return ui("Stage", rect((0.5, 0.52), size=(640, 330)),
              ui("Preview", rect(stretch=5), comps=[image((1, 1, 1, 1), "white", raycast_target=False,
                                                          render_texture=PREVIEW_TEXTURE)]),
              comps=[image((1, 1, 1, 0.10), "rounded")])


def store():
    car_names = [ui(f"Name{i}", rect((0.5, 0.52), (0, 200), (600, 60)),
                    label("Text", f"{model[0].upper()}  -  {CAR_NOTES[i % len(CAR_NOTES)]}", rect(stretch=0), size=30),
                    id=f"carName{i}", active=i == 0) for i, model in enumerate(models.CARS)]
    people_names = [label(f"Name{i}", model[0].upper(), rect((0.5, 0.52), (0, 200), (600, 60)), size=34,
                          id=f"characterName{i}", active=i == 0) for i, model in enumerate(models.CHARACTERS)]
    car_panel = store_panel("carPanel", "CarPanel", "CHOOSE YOUR CAR", [preview_stage()], car_names, "SelectionStoreHandler", True)
    character_panel = store_panel("characterPanel", "CharacterPanel", "CHOOSE YOUR DRIVER", [preview_stage()], people_names,
                                  "PlayerSelection", False)
    car_panel["components"].append(comp(
        "SelectionStoreHandler", env=ref("env"), carSelectPanel=ref("carPanel"), playerSelectPanel=ref("characterPanel"),
        carSelection=refs(*[f"carName{i}" for i in range(len(models.CARS))]),
        objectSelected=refs(*[f"carModel{i}" for i in range(len(models.CARS))]), currentSelected=0,
        leftButton=ref("carPanelLeft"), rightButton=ref("carPanelRight"), selectPlayer=ref("carPanelSelect"),
        buyPlayer=ref("carPanelBuy"), costOfPlayer=ref("carPanelPrice"), costOfPlayerText={"id": "carPanelPriceText"},
        notEnoughCoins=ref("carPanelNotEnough"), rotateObject=refs("turntable", "rollerL", "rollerR", "halo"), speed=0.5,
        UserCoinsText={"id": "carPanelCoins"}, loadingPanel=ref("loadingPanel"), spawnPoint=ref("spawnPoint"),
        loadingBar={"id": "storeLoadingFill"}))
    character_panel["components"].append(comp(
        "PlayerSelection", objectSelected=refs(*[f"characterModel{i}" for i in range(len(models.CHARACTERS))]),
        currentSelected=0, leftButton=ref("characterPanelLeft"), rightButton=ref("characterPanelRight"),
        selectPlayer=ref("characterPanelSelect"), buyPlayer=ref("characterPanelBuy"), costOfPlayer=ref("characterPanelPrice"),
        costOfPlayerText={"id": "characterPanelPriceText"}, notEnoughCoins=ref("characterPanelNotEnough"),
        rotateObject=refs("turntable", "rollerL", "rollerR"), speed=0.5, UserCoinsText={"id": "characterPanelCoins"},
        loadingPanel=ref("loadingPanel"), loadingBar={"id": "storeLoadingFill"}))
    return {"name": "store", "objects": [
        keeper(),
        showroom(),
        obj("Camera", tag="MainCamera", pos=(0, 2.2, -4), rot=(4, 0, 0),
            comps=[comp("Camera", clear="color", background=[0.10, 0.12, 0.16, 1]), comp("AudioListener")]),
        canvas("Canvas", car_panel, character_panel, loading_panel("loadingPanel", "storeLoadingFill")),
    ]}


# Help (build index 4) ------------------------------------------------------------------------

HELP_COLUMNS = [
    ("DRIVE BY THE RULES", [
        "Start the engine, then fasten the seat belt.",
        "Set the indicator before you leave a turn zone.",
        "Stop at red lights and follow the marked line.",
        "Keep clear of barriers: they wear the car down.",
        "Right: +50 coins. Wrong: -1 coin.",
        "Coins buy cars and drivers in the store.",
    ]),
    ("KEYBOARD", [
        "W / S or Up / Down: throttle, reverse",
        "A / D or Left / Right: steer",
        "Space: hand brake    R: reverse gear",
        "F: get in, out    G: engine, belt, drive",
        "Q / E: indicators    H: horn    C: camera",
        "On foot: Space jump, C crouch, V view",
        "Tab, arrows, Enter: move and press",
        "Escape: back, pause    F11: full screen",
    ]),
    ("GAMEPAD AND TOUCH", [
        "Left stick or D-pad: steer and drive",
        "Triggers: throttle, brake    Back: reverse",
        "Y: get in, out    X: engine, belt, drive",
        "Bumpers: indicators    A: hand brake",
        "A: press    B: back, pause",
        "On screen: pedals, wheel or arrows,",
        "or tilt the phone (settings panel).",
        "II on the driving screen pauses.",
    ]),
]


def help_column(k, heading, lines):
    x = (k - 1) * 410
    return panel(f"Column{k}", rect((0.5, 0.5), (x, -10), (390, 420)),
                 label("Heading", heading, rect((0.5, 1), (0, -36), (360, 44)), size=26, color=GOLD, bold=True),
                 label("Text", "\n".join(lines), rect((0.5, 0.5), (0, -24), (360, 320)), size=18, align="upper_left",
                       line_spacing=1.35),
                 color=DARK)


def help_screen():
    """How to play and the credits; back returns to the main menu."""
    return {"name": "help", "objects": [
        keeper(),
        obj("Help", id="help", comps=[comp("HelpScreen")]),
        sky_camera(),
        canvas("Canvas",
               button("Back", rect((0, 1), (30, -30), (160, 64), pivot=(0, 1)), "BACK", color=GREY,
                      on_click=[call("help", "BackBtn", component="HelpScreen")]),
               label("Title", "HOW TO PLAY", rect((0.5, 1), (0, -62), (700, 70)), size=48, color=GOLD, bold=True),
               *[help_column(k, h, lines) for k, (h, lines) in enumerate(HELP_COLUMNS)],
               label("Credits", "Kerbside - made with SDL2, OpenGL, Bullet Physics, OpenAL Soft, SQLite and DejaVu fonts.",
                     rect((0.5, 0), (0, 40), (1200, 40)), size=20, effect="shadow")),
    ]}


def help_entry(click):
    """The main menu bar's way to the help screen."""
    return ("Help", "HELP", [click, call("menu", "LoadLevel", "help", component="MainMenu")])


def register_scenes():
    """The front end's entries of the scene table (build indices 0 to 4); the other entries stay."""
    import json
    import os
    from scenegen import CONTENT
    path = os.path.join(CONTENT, "scenes.json")
    with open(path) as f:
        table = json.load(f)
    ours = [(0, "startup"), (1, "mainmenu"), (2, "levelselection"), (3, "store"), (4, "help")]
    mine = {i: {"index": i, "name": n, "file": f"scenes/{n}.json"} for i, n in ours}
    # Ours in place of the entries they had, new ones after the last of them, the rest in their order.
    scenes, last = [], -1
    for e in table["scenes"]:
        if e["index"] in mine:
            scenes.append(mine.pop(e["index"]))
            last = len(scenes)
        else:
            scenes.append(e)
    scenes[last:last] = list(mine.values())
    table["scenes"] = scenes
    with open(path, "w") as f:
        json.dump(table, f, indent=2)
        f.write("\n")
    print("wrote content/scenes.json")


def main():
    write("scenes/startup.json", startup())
    write("scenes/mainmenu.json", main_menu())
    write("scenes/levelselection.json", level_selection())
    write("scenes/store.json", store())
    write("scenes/help.json", help_screen())
    register_scenes()


if __name__ == "__main__":
    main()
