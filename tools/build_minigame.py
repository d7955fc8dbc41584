#!/usr/bin/env python3
"""Builds the zigzag mini game: its scene (content/scenes/minigame.json) and the templates the
road is built from at run time (content/templates/minigame/*.json): the straight and corner
pieces, the items, the roadside details and the effects.

    python3 tools/build_minigame.py

The scene holds the start menu (with the shop and the sound switch), the cars, the first
stretch of road, the ground with its three scenery variants, and the game, pause, game-over
and victory panels. The output is committed."""
from scenegen import button, call, canvas, comp, image, label, mesh, obj, panel, part, rect, ref, refs, ui, write

ROAD_LAYER = 9
PIECE = 2                   # metres per road piece (the controller's defaultRoadSize)
CAR_SPEED = 4.5             # metres per second at game speed 1
GOLD = (1, 0.82, 0.25, 1)
WHITE = (1, 1, 1, 1)
DARK = (0.06, 0.08, 0.12, 0.88)
ORANGE = (0.95, 0.50, 0.12, 0.97)
BLUE = (0.16, 0.46, 0.86, 0.97)
GREEN = (0.18, 0.66, 0.32, 0.97)
GREY = (0.28, 0.30, 0.34, 0.95)

# Cars of the shop: name, body colour, cabin colour, price (the first one is owned from the start).
CARS = [("RUNABOUT", (0.86, 0.16, 0.14, 1), (0.95, 0.93, 0.90, 1), 0),
        ("VAN", (0.18, 0.42, 0.85, 1), (0.92, 0.92, 0.95, 1), 300),
        ("TAXI", (0.98, 0.76, 0.10, 1), (0.15, 0.15, 0.17, 1), 800)]


def tpl(name):
    return {"template": f"minigame/{name}"}


def show(id_, on=True):
    return call(id_, "set_active", on, component="SceneObject")


def gc(op, arg=None):
    return call("gameController", op, arg, component="Zigzag.ZIRGameController")


def click_sound():
    return call("clickSound", "play_one_shot", component="AudioSource")


# Templates ------------------------------------------------------------------------------------

def road_piece(name, top, side):
    """A slab whose top is at y = 0, with a trigger the car stays over while it is on the road."""
    return obj(name, layer=ROAD_LAYER, active=False, comps=[
        comp("BoxCollider", is_trigger=True, size=[PIECE + 0.04, 0.6, PIECE + 0.04], center=[0, -0.3, 0]),
        comp("Zigzag.ZIRBlock", touchTargetTag="Player"),
        comp("Zigzag.ZIRRemoveAfterDistance", distance=16)],
        *[part("Top", "box", list(top), (0, -0.06, 0), (PIECE, 0.12, PIECE), shadows=False),
          part("Side", "box", list(side), (0, -0.45, 0), (PIECE * 0.98, 0.7, PIECE * 0.98))])


def item(name, points, shape, color, emissive, size, sound):
    pickup = obj("Touch", comps=[comp("Zigzag.Types.TouchFunction", functionName="ChangeScore", targetTag="GameController",
                                      functionParameter=points)])
    visual = obj("Visual", pos=(0, 0.45, 0), rot=(0, 0, 0), comps=[comp("Rotator", dir=[0, 1, 0], speed=180)], *[
        part("Shape", shape, list(color), (0, 0, 0), size, rot=(90, 0, 0) if shape == "cylinder" else (45, 0, 45),
             emissive=list(emissive), emissive_intensity=0.6)])
    return obj(name, active=False, comps=[
        comp("SphereCollider", is_trigger=True, radius=0.4, center=[0, 0.45, 0]),
        comp("Zigzag.ZIRBlock", touchTargetTag="Player", touchFunctions=[{"id": f"{name}_touch"}], removeAfterTouches=1,
             soundHit=sound, deathEffect=tpl("Sparkle")),
        comp("Zigzag.ZIRRemoveAfterDistance", distance=16)],
        *[dict(pickup, id=f"{name}_touch"), visual])


def tree():
    foliage = obj("Foliage", pos=(0, 1.25, 0), comps=[comp("Zigzag.ZIRRandomizeTransform", rotationRangeX=[0, 0],
                                                           rotationRangeY=[0, 360], rotationRangeZ=[0, 0],
                                                           scaleRangeX=[0.8, 1.3], colorList=[
                                                               [0.20, 0.55, 0.25, 1], [0.30, 0.62, 0.22, 1],
                                                               [0.55, 0.68, 0.20, 1], [0.85, 0.50, 0.18, 1]])],
                  *[part("Crown", "sphere", [0.25, 0.6, 0.25, 1], (0, 0, 0), (1.3, 1.5, 1.3)),
                    part("Top", "sphere", [0.25, 0.6, 0.25, 1], (0, 0.7, 0), (0.8, 0.9, 0.8))])
    return obj("Tree", active=False, comps=[comp("Zigzag.ZIRRemoveAfterDistance", distance=20)], *[
        part("Trunk", "cylinder", [0.45, 0.30, 0.18, 1], (0, 0.5, 0), (0.25, 0.5, 0.25)), foliage])


def rock():
    stone = obj("Stone", pos=(0, 0.25, 0), comps=[comp("Zigzag.ZIRRandomizeTransform", rotationRangeX=[0, 20],
                                                       rotationRangeY=[0, 360], rotationRangeZ=[0, 20],
                                                       scaleRangeX=[0.7, 1.4], colorList=[
                                                           [0.55, 0.55, 0.58, 1], [0.62, 0.58, 0.52, 1],
                                                           [0.45, 0.47, 0.52, 1]])],
                *[part("Body", "sphere", [0.55, 0.55, 0.58, 1], (0, 0, 0), (1.1, 0.6, 0.9)),
                  part("Chip", "sphere", [0.55, 0.55, 0.58, 1], (0.45, -0.05, 0.2), (0.5, 0.35, 0.5))])
    return obj("Rock", active=False, comps=[comp("Zigzag.ZIRRemoveAfterDistance", distance=20)], *[stone])


def house():
    colours = [[0.92, 0.86, 0.72, 1], [0.80, 0.88, 0.92, 1], [0.95, 0.78, 0.74, 1], [0.86, 0.92, 0.80, 1]]
    body = obj("House", comps=[comp("Zigzag.ZIRRandomizeTransform", rotationRangeX=[0, 0], rotationRangeY=[0, 0],
                                    rotationRangeZ=[0, 0], scaleRangeX=[0.9, 1.2], colorList=colours)],
               *[part("Walls", "box", colours[0], (0, 0.6, 0), (1.4, 1.2, 1.2))])
    return obj("Cottage", active=False, comps=[comp("Zigzag.ZIRRemoveAfterDistance", distance=20)], *[
        body, part("Roof", "box", [0.70, 0.25, 0.20, 1], (0, 1.35, 0), (1.55, 0.3, 1.35)),
        part("Door", "box", [0.35, 0.22, 0.14, 1], (0, 0.35, -0.61), (0.3, 0.6, 0.04), shadows=False)])


def sparkle():
    return obj("Sparkle", active=False, comps=[
        comp("ParticleEffect", looping=False, play_on_enable=True, duration=0.1, rate=0, burst=18, lifetime=0.5, speed=3,
             spread=180, radius=0.1, size=0.18, size_end=0.02, color=[1, 0.9, 0.4, 1], color_end=[1, 0.6, 0.1, 0],
             gravity=2, additive=True),
        comp("Zigzag.ZIRRemoveAfterTime", removeAfter=1)])


def crash():
    return obj("Crash", active=False, comps=[
        comp("ParticleEffect", looping=False, play_on_enable=True, duration=0.1, rate=0, burst=40, lifetime=1.0, speed=5,
             spread=180, radius=0.3, size=0.35, size_end=0.05, color=[1, 0.55, 0.2, 1], color_end=[0.3, 0.3, 0.3, 0],
             gravity=6, additive=False),
        comp("Zigzag.ZIRRemoveAfterTime", removeAfter=2)])


def nothing():
    """The empty draw of the item list: a piece with no item on it."""
    return obj("Nothing", active=False, comps=[comp("Zigzag.ZIRRemoveAfterTime", removeAfter=0.1)])


def templates():
    return {
        "RoadStraight": road_piece("RoadStraight", (0.95, 0.93, 0.88, 1), (0.62, 0.58, 0.66, 1)),
        "RoadTurn": road_piece("RoadTurn", (0.99, 0.88, 0.62, 1), (0.62, 0.58, 0.66, 1)),
        "Coin": item("Coin", 10, "cylinder", GOLD, (0.5, 0.35, 0.05, 1), (0.55, 0.09, 0.55), "synth/coin"),
        "Gem": item("Gem", 50, "box", (0.25, 0.85, 0.95, 1), (0.1, 0.5, 0.7, 1), (0.35, 0.35, 0.35), "synth/chime"),
        "Nothing": nothing(),
        "Tree": tree(),
        "Rock": rock(),
        "Cottage": house(),
        "Sparkle": sparkle(),
        "Crash": crash(),
    }


# Scene ----------------------------------------------------------------------------------------

def car(index, name, body, cabin):
    cid = f"car{index}"
    wheel = lambda n, x, z: obj(n, id=f"{cid}_{n}", pos=(x, 0.16, z), comps=[], *[
        part("Tyre", "cylinder", [0.1, 0.1, 0.11, 1], (0, 0, 0), (0.3, 0.08, 0.3), rot=(0, 0, 90))])
    van = index == 1
    cab_len = 0.75 if van else 0.5
    cab_z = -0.05 if van else -0.1
    parts = [part("Body", "box", list(body), (0, 0.3, 0), (0.62, 0.26, 1.1)),
             part("Cabin", "box", list(cabin), (0, 0.55 if not van else 0.58, cab_z), (0.56, 0.26 if not van else 0.32, cab_len)),
             part("Glass", "box", [0.25, 0.35, 0.45, 1], (0, 0.55 if not van else 0.6, cab_z + cab_len / 2), (0.5, 0.18, 0.02),
                  shadows=False),
             part("LampL", "box", [1, 1, 0.85, 1], (-0.2, 0.32, 0.55), (0.12, 0.07, 0.02), emissive=[1, 0.95, 0.7, 1],
                  emissive_intensity=1.5, shadows=False),
             part("LampR", "box", [1, 1, 0.85, 1], (0.2, 0.32, 0.55), (0.12, 0.07, 0.02), emissive=[1, 0.95, 0.7, 1],
                  emissive_intensity=1.5, shadows=False)]
    if index == 2:
        parts.append(part("Sign", "box", [1, 0.95, 0.6, 1], (0, 0.74, -0.1), (0.22, 0.1, 0.12), emissive=[1, 0.8, 0.2, 1],
                          emissive_intensity=0.8))
    return obj(f"Car{index}", id=cid, tag="Player", active=index == 0, comps=[
        comp("Rigidbody", is_kinematic=True, use_gravity=False),
        comp("BoxCollider", size=[0.6, 0.4, 1.0], center=[0, 0.3, 0]),
        comp("Zigzag.ZIRPlayer", speed=CAR_SPEED, turnSpeed=100, wheels=refs(f"{cid}_FL", f"{cid}_FR"),
             deathEffect=tpl("Crash"), soundTurn=["synth/swish"]),
        comp("Zigzag.ZIROffRoad", roadLayer=ROAD_LAYER),
        comp("Zigzag.ZIRAnimation", clip="PlayerVictory", length=1.2)],
        *(parts + [wheel("FL", -0.32, 0.35), wheel("FR", 0.32, 0.35), wheel("RL", -0.32, -0.35), wheel("RR", 0.32, -0.35)]))


def display_car():
    """The car turning on its stand behind the start menu."""
    _, body, cabin, _ = CARS[0]
    model = car(0, "Display", body, cabin)
    model["name"] = "Model"
    del model["id"]
    model.pop("tag", None)
    model["active"] = True
    model["components"] = []
    for child in model["children"]:
        child.pop("id", None)
    return obj("DisplayCar", id="displayCar", pos=(0, 0, 1), scale=1.0, comps=[comp("Rotator", dir=[0, 1, 0], speed=40)],
               *[model])


def runway():
    """The first stretch of road: straight pieces up to the first one the controller builds on."""
    pieces = []
    for k in range(6):
        p = {"template": "minigame/RoadStraight", "name": f"Piece{k}", "position": [0, 0, -6 + PIECE * k], "active": True}
        if k == 5:
            p["id"] = "firstRoad"
        pieces.append(p)
    return obj("Runway", *pieces)


def ground():
    # Grass by day, desert sand at dusk, dark grass by moonlight.
    variants = [("Day", [0.45, 0.72, 0.38, 1], "grass", [1, 0.97, 0.9, 1], (50, 30, 0), 1.1),
                ("Dusk", [0.93, 0.74, 0.50, 1], None, [1, 0.78, 0.58, 1], (30, 60, 0), 1.0),
                ("Night", [0.22, 0.30, 0.46, 1], "grass", [0.6, 0.7, 1.0, 1], (55, -20, 0), 0.85)]
    planes = []
    for name, colour, texture, light, rot, power in variants:
        planes.append(obj(name, id=f"ground{name}", active=name == "Day",
                          comps=[mesh("plane", colour, texture=texture, scale=[12, 12] if texture else None,
                                      shadows=False)],
                          *[obj("Sun", rot=rot, comps=[comp("Light", type="directional", color=light, intensity=power,
                                                            shadows=True)])]))
        planes[-1]["scale"] = [14, 1, 14]
    return obj("Ground", *planes, id="ground", pos=(0, -0.8, 0),
               comps=[comp("Zigzag.ZIRSwitchObjects", switchObjects=refs("groundDay", "groundDusk", "groundNight"))])


def camera_rig():
    cam = obj("Camera", tag="MainCamera", pos=(-6.1, 11, -5.4), rot=(47, 48, 0),
              comps=[comp("Camera", clear="color", background=[0.55, 0.75, 0.92, 1], fov=42), comp("AudioListener")])
    return obj("CameraRig", cam, id="cameraRig")


def text_by_platform():
    return comp("Zigzag.ZIRTextByPlatform")


def menu_canvas():
    start_calls = [click_sound(), show("menuCanvas", False), show("displayCar", False), show("game"), show("gameCanvas")]
    shop_calls = [click_sound(), show("shopCanvas"), show("menuCanvas", False)]
    sound = button("Sound", rect((1, 0), (-200, 60), (150, 64), pivot=(1, 0)), "SOUND", color=BLUE, text_size=22)
    sound["components"].append(comp("ZigZag.ZIRToggleSound", soundObjectTag="Music"))
    next(c for c in sound["components"] if c["type"] == "Button").setdefault("fields", {})["on_click"] = [click_sound(), call("soundToggle", "ToggleSound",
                                                                        component="ZigZag.ZIRToggleSound")]
    sound["id"] = "soundToggle"
    title = label("Title", "ZIGZAG", rect((0.5, 0.82), size=(900, 140)), size=120, color=GOLD, bold=True, id="menuTitle")
    title["components"].append(comp("Zigzag.ZIRAnimation", clip="SlideIn", length=1.0, playAutomatically=True,
                                    unscaledTime=True))
    prompt = label("Prompt", "TAP TO START", rect((0.5, 0.3), size=(800, 60)), size=40, id="prompt")
    prompt["components"].append(text_by_platform())
    buttons = ui("Buttons", rect(stretch=0), id="menuButtons", comps=[
        comp("Zigzag.ZIRAnimation", clip="Pop", length=0.5, playAutomatically=True, unscaledTime=True)])
    buttons["children"] = [
        button("Shop", rect((0, 0), (40, 60), (170, 64), pivot=(0, 0)), "SHOP", color=GREEN, on_click=shop_calls),
        button("FreeCoins", rect((0, 0), (230, 60), (220, 64), pivot=(0, 0)), "+50 COINS", color=ORANGE, text_size=22,
               on_click=[click_sound(), call("gameController", "RewardedVideo", component="ZigZagGameManager")]),
        sound,
        button("Exit", rect((1, 0), (-40, 60), (150, 64), pivot=(1, 0)), "EXIT", color=GREY,
               on_click=[click_sound(), call("gameController", "MainMenuLoad", component="ZigZagGameManager")])]
    # UI pictures do not repeat, so the band is a row of cells, each sliding its own chevron along.
    cells = [ui(f"Cell{k}", rect((0.5, 0.5), ((k - 3.5) * 150, 0), (120, 36)), comps=[
        image((1, 1, 1, 0.45), "arrow", raycast_target=False), comp("Parallax", speed=-0.8, start=0.5)]) for k in range(8)]
    stripe = ui("Stripe", rect((0.5, 0.2), size=(1200, 36)), *cells)
    tap = button("StartArea", rect(stretch=0), None, color=(0, 0, 0, 0), sprite="white", on_down=start_calls)
    return canvas("MenuCanvas", tap, title, stripe, prompt, buttons,
                  id="menuCanvas", order=1)


def game_canvas():
    tap = button("TapArea", rect(stretch=0), None, color=(0, 0, 0, 0), sprite="white", on_down=[gc("TurnPlayer")])
    score = label("Score", "0$", rect((0.5, 1), (0, -60), (500, 100)), size=72, color=WHITE, bold=True, id="scoreText")
    score["components"].append(comp("Zigzag.ZIRAnimation", clip="Bump", length=0.2))
    message = ui("Message", rect((0.5, 0.7), size=(700, 90)), id="message",
                 comps=[comp("Zigzag.ZIRAnimation", clip="PopOut", length=1.6)])
    message["children"] = [panel("Base", rect(stretch=0), label("Text", "GO!", rect(stretch=6), size=44, color=GOLD, bold=True),
                                 color=(0, 0, 0, 0))]
    pause = button("Pause", rect((1, 1), (-30, -30), (90, 90), pivot=(1, 1)), "II", color=GREY, text_size=36,
                   on_click=[gc("Pause")])
    cvs = canvas("GameCanvas", tap, score, message, pause, id="gameCanvas", order=2)
    cvs["active"] = False
    return cvs


def popup(name, id_, heading, content, buttons, active=False):
    box = panel("Panel_PopUpWindow", rect((0.5, 0.5), size=(720, 460)),
                label("Heading", heading, rect((0.5, 1), (0, -60), (640, 80)), size=56, color=GOLD, bold=True),
                ui("Panel_Content", rect(stretch=0), *content), *buttons, color=(0.07, 0.09, 0.13, 0.95))
    base = ui("Base", rect(stretch=0), box, comps=[image((0, 0, 0, 0.55), "white")])
    base["components"].append(comp("ZigZag.ZIRAnimateUI", introAnimation={"id": f"{id_}Anim"}))
    box["id"] = f"{id_}Anim"
    box["components"].append(comp("Zigzag.ZIRAnimation", clip="Pop", length=0.4, unscaledTime=True))
    cvs = canvas(name, base, id=id_, order=3)
    cvs["active"] = active
    return cvs


def pause_canvas():
    return popup("PauseCanvas", "pauseCanvas", "PAUSED", [], [
        button("Resume", rect((0.5, 0), (-230, 60), (200, 70)), "RESUME", color=GREEN, on_click=[click_sound(), gc("Unpause")]),
        button("Restart", rect((0.5, 0), (0, 60), (200, 70)), "RESTART", color=BLUE, on_click=[click_sound(), gc("Restart")]),
        button("Menu", rect((0.5, 0), (230, 60), (200, 70)), "MENU", color=GREY, on_click=[click_sound(), gc("MainMenu")])])


def game_over_canvas():
    cvs = popup("GameOverCanvas", "gameOverCanvas", "GAME OVER", [
        label("TextScore", "SCORE 0", rect((0.5, 0.62), size=(600, 60)), size=44),
        label("TextHighScore", "HIGH SCORE 0", rect((0.5, 0.47), size=(600, 50)), size=32, color=GOLD)], [
        button("Restart", rect((0.5, 0), (-230, 60), (200, 70)), "RETRY", color=GREEN, on_click=[click_sound(), gc("Restart")]),
        button("FreeCoins", rect((0.5, 0), (0, 60), (200, 70)), "+50 COINS", color=ORANGE, text_size=22,
               on_click=[click_sound(), call("gameController", "RewardedVideo", component="ZigZagGameManager")]),
        button("Menu", rect((0.5, 0), (230, 60), (200, 70)), "EXIT", color=GREY, on_click=[click_sound(), gc("MainMenu")])])
    cvs["components"].append(comp("Zigzag.ZIRPlaySound", audioList=["synth/jingle_lose"], audioSourceTag="GameController",
                                  playOnStart=False))
    return cvs


def victory_canvas():
    base = ui("Base", rect(stretch=0), comps=[image((0, 0, 0, 0.55), "white")])
    base["children"] = [label("Heading", "YOU WIN!", rect((0.5, 0.7), size=(800, 100)), size=72, color=GOLD, bold=True),
                        label("TextScore", "SCORE 0", rect((0.5, 0.55), size=(600, 60)), size=44),
                        label("TextHighScore", "HIGH SCORE 0", rect((0.5, 0.45), size=(600, 50)), size=32, color=GOLD),
                        button("Restart", rect((0.5, 0.25), (0, 0), (220, 70)), "AGAIN", color=GREEN,
                               on_click=[click_sound(), gc("Restart")])]
    cvs = canvas("VictoryCanvas", base, id="victoryCanvas", order=3)
    cvs["active"] = False
    return cvs


def shop_canvas():
    items = []
    for k, (name, body, cabin, price) in enumerate(CARS):
        x = (k - 1) * 300
        swatch = ui("Swatch", rect((0.5, 0.62), size=(150, 80)), comps=[image(body, "rounded", raycast_target=False)])
        swatch["children"] = [ui("Cabin", rect((0.5, 0.8), size=(90, 40)), comps=[image(cabin, "rounded", raycast_target=False)])]
        btn = button(f"Item{k}", rect((0.5, 0.5), (x, 10), (260, 300)), None, color=WHITE, on_click=[
            click_sound(), call("shopCanvas", "BuyItem", k, component="Zigzag.ZIRShop")], children=[
            swatch, label("Name", name, rect((0.5, 0.3), size=(240, 50)), size=30, color=(0.1, 0.1, 0.12, 1), effect="none"),
            label("TextPrice", f"{price}$", rect((0.5, 0.12), size=(240, 46)), size=28, color=GOLD)])
        btn["id"] = f"shopItem{k}"
        btn["components"].append(comp("Zigzag.Types.ShopItem", itemButton=ref(f"shopItem{k}"), lockState=1 if price == 0 else 0,
                                      costToUnlock=price, lockKey=f"Van{k}Unlock"))
        items.append(btn)
    cvs = canvas("ShopCanvas", ui("Base", rect(stretch=0), comps=[image((0.05, 0.07, 0.11, 0.9), "white")]),
                 label("Heading", "GARAGE", rect((0.5, 0.88), size=(800, 90)), size=64, color=GOLD, bold=True),
                 label("Money", "0$", rect((1, 1), (-40, -40), (300, 60), pivot=(1, 1)), size=40, color=GOLD, id="shopMoney",
                       align="middle_right"),
                 label("Hint", "Earn money in runs, then buy a car and tap it to drive it", rect((0.5, 0.2), size=(1000, 44)),
                       size=26),
                 *items,
                 button("Back", rect((0.5, 0), (0, 40), (220, 64)), "BACK", color=GREY,
                        on_click=[click_sound(), show("shopCanvas", False), show("menuCanvas")]),
                 id="shopCanvas", order=4)
    cvs["active"] = False
    cvs["components"].append(comp("Zigzag.ZIRShop", moneyText={"id": "shopMoney"},
                                  shopItems=[{"id": f"shopItem{k}", "component": "Zigzag.Types.ShopItem"} for k in range(len(CARS))]))
    return cvs


def fps_canvas():
    readout = label("Readout", "", rect((0, 1), (20, -20), (200, 40), pivot=(0, 1)), size=22, id="fpsText", align="middle_left")
    readout["components"].append(comp("FPSDisplay", display_Text={"id": "fpsText"}))
    return canvas("FpsCanvas", readout, order=9)


def controller():
    drops = [("Coin", 6), ("Gem", 1), ("Nothing", 3)]
    drop_objects = [obj(name, id=f"drop{name}", comps=[comp("Zigzag.Types.ItemDrop", droppedObject=tpl(name), dropChance=w)])
                    for name, w in drops]
    return obj("GameController", *[obj("ItemDrops", *drop_objects)], id="gameController", tag="GameController", comps=[
        comp("AudioSource", play_on_awake=False, volume=0.8),
        comp("Zigzag.ZIRGameController",
             playerObjects=refs(*[f"car{k}" for k in range(len(CARS))]), currentPlayer=0, cameraObject=ref("cameraRig"),
             turnButton="Jump", confirmButton="Submit", pauseButton="Cancel",
             roadStraight=tpl("RoadStraight"), roadTurn=tpl("RoadTurn"), nextRoadSection=ref("firstRoad"),
             defaultRoadSize=PIECE, roadSectionLength=[0, 5], precreateRoads=20,
             itemDrops=[{"id": f"drop{name}"} for name, _ in drops], itemDropOffset=0.4,
             groundObject=ref("ground"), groundDetails=[tpl("Tree"), tpl("Tree"), tpl("Rock"), tpl("Cottage")], detailsOffset=4,
             scoreText={"id": "scoreText"}, scoreTextSuffix="$", levelUpEveryScore=500, levelUpSpeedIncrease=0.1,
             levelUpMessages=["FASTER!", "SPEED UP!", "NICE!", "KEEP GOING!", "ON FIRE!"], messageObject=ref("message"),
             gameCanvas=ref("gameCanvas"), pauseCanvas=ref("pauseCanvas"), gameOverCanvas=ref("gameOverCanvas"),
             victoryCanvas=ref("victoryCanvas"), mainMenuLevelName="MainMenu",
             soundLevelUp="synth/levelup", soundGameOver="synth/crash", soundVictory="synth/jingle_win"),
        comp("ZigZagGameManager")])


def scene():
    music = obj("Music", tag="Music", comps=[comp("AudioSource", clip="synth/music_zigzag", loop=True, play_on_awake=True,
                                                  volume=1),
                                             comp("ZigZag.ZIRGlobalMusic", musicTag="Music")])
    game = obj("Game", controller(), *[car(k, n, b, c) for k, (n, b, c, _) in enumerate(CARS)], id="game", active=False)
    click = obj("Click", id="clickSound", comps=[comp("AudioSource", clip="synth/click", play_on_awake=False, volume=0.7)])
    return {"name": "minigame", "objects": [
        music,
        click,
        camera_rig(),
        ground(),
        runway(),
        display_car(),
        game,
        obj("Skip", comps=[comp("Zigzag.ZIRSkipIntro", introAnimation={"id": "menuTitle"}, menuAnimation={"id": "menuButtons"})]),
        menu_canvas(), game_canvas(), pause_canvas(), game_over_canvas(), victory_canvas(), shop_canvas(), fps_canvas(),
    ]}


def main():
    for name, data in templates().items():
        write(f"templates/minigame/{name}.json", data)
    write("scenes/minigame.json", scene())


if __name__ == "__main__":
    main()
