"""The race of free mode: a circuit once round a block of the generated city, driven clockwise in
the lanes the traffic uses, with its start line and grid on the north-bound street beside the
parked car of free mode, and the AI cars that race the player.

The circuit's way points are the lane node positions of the four streets round the block, in
track order, linked in a loop (so the racers never leave it at a junction); each carries a
checkpoint volume tagged "Nodes" that faces along the track, so a car driving against the track
is seen as such. The parks beside the circuit are death zones: a car that sits on the grass is
put back. build_gameplay.py places the course under free mode (with_race) and the racers under
the traffic's root "AI" (with_racers), outside the spawner's pool, so traffic recycling never
takes them; rerun that to regenerate content/scenes/gameplay.json."""
import build_city as city
import build_roads as roads
from scenegen import button, call, comp, instance, label, obj, panel, part, rect, ref, refs, ui

# The lanes round the block between junctions (2, 2) and (3, 3), clockwise seen from above:
# north up street 2, east along street 3, south down street 3, west along street 2.
LOOP = [((2, 2), (0, 1)), ((2, 3), (1, 0)), ((3, 3), (0, -1)), ((3, 2), (-1, 0))]
STREET_X = city.street_x(2)
LANE_X = STREET_X + roads.LANE_OFFSET
LINE_Z = city.street_z(2) + 36          # the start/finish line across the north-bound street
LAP_VOLUME = 12                         # metres of the lap-counting volume past the line
GRID_GAP = 7                            # metres between two cars on the grid
POLE_Z = LINE_Z - 4                     # the player's car starts on pole
PROMPT_FROM = LINE_Z - 14               # the start-line volume reaches back to here
RACER_TEMPLATES = ["Traffic/AICar_Taxi", "Traffic/AICar_Sports", "Traffic/AICar_Hatchback"]
RACER_TOP_SPEED = 75                    # game units (metres per second x 3.6128316)
LAPS = 3
DEATH_ZONE_BLOCKS = [(1, 2), (2, 1)]    # the parks beside the circuit

SESSION = "raceSession"


def scall(op, arg=None):
    return call(SESSION, op, arg, component="ESRaceSession")


def way_points():
    """The circuit's way points in track order, the first one just past the start line."""
    points = [p for a, d in LOOP for p in roads.lane_points(a, d)]
    first = next(i for i, p in enumerate(points) if p[2] > LINE_Z)
    return points[first:] + points[:first]


def circuit():
    points = way_points()
    n = len(points)
    nodes = []
    for k, p in enumerate(points):
        q = points[(k + 1) % n]
        checkpoint = obj("Checkpoint", id=f"raceCp{k}", tag="Nodes",
                         comps=[comp("BoxCollider", is_trigger=True, size=[9, 3, 2], center=[0, 0.5, 0])])
        nodes.append(obj(f"WayPoint{k}", checkpoint, id=f"raceWp{k}", pos=p, rot=(0, roads.yaw_towards(p, q), 0),
                         comps=[comp("ESNodeManager", NextNode=ref(f"raceWp{(k + 1) % n}"))]))
    return obj("Circuit", *nodes, id="raceCircuit")


def grid_slots():
    """Where the cars line up, single file in the lane: the player's car first, on pole."""
    return [(LANE_X, roads.NODE_HEIGHT + 0.1, POLE_Z - GRID_GAP * i) for i in range(1 + len(RACER_TEMPLATES))]


def checker(name, x0, z0, cols, rows, size, y, emissive=0.25):
    """A chequered strip of `cols` x `rows` squares from (x0, z0), drawn flat at height y."""
    squares = []
    for c in range(cols):
        for r in range(rows):
            white = (c + r) % 2 == 0
            colour = [0.95, 0.95, 0.95, 1] if white else [0.05, 0.05, 0.05, 1]
            squares.append(part(f"S{c}_{r}", "box", colour, (x0 + (c + 0.5) * size, y, z0 + (r + 0.5) * size),
                                (size, 0.01, size), shadows=False,
                                **({"emissive": [1, 1, 1, 1], "emissive_intensity": emissive} if white else {})))
    return obj(name, *squares)


def start_line():
    """The painted line and grid boxes on the road, and an arch over the street with a chequered
    banner and lamps under it that come on at night."""
    half = city.ROAD / 2
    paint = [checker("Line", STREET_X - half, LINE_Z - 0.5, 10, 2, 0.5 * 2, 0.014)]
    for i, (x, _, z) in enumerate(grid_slots()):
        paint.append(part(f"GridBox{i}", "box", [1, 1, 1, 1], (x, 0.014, z + 2.7), (2.8, 0.01, 0.25), shadows=False,
                          emissive=[1, 1, 1, 1], emissive_intensity=0.3))
        paint.append(part(f"GridSide{i}", "box", [1, 1, 1, 1], (x + 1.4, 0.014, z + 1.6), (0.2, 0.01, 2.4), shadows=False,
                          emissive=[1, 1, 1, 1], emissive_intensity=0.3))
    red = [0.85, 0.1, 0.08, 1]
    pillar_x = half + 1.2
    arch = []
    for side, sx in (("West", STREET_X - pillar_x), ("East", STREET_X + pillar_x)):
        arch.append(obj(f"Pillar{side}",
                        part("Post", "box", red, (0, 3.1, 0), (0.7, 6.2, 0.7), emissive=red, emissive_intensity=0.35),
                        part("Foot", "box", [0.2, 0.2, 0.22, 1], (0, 0.2, 0), (1.1, 0.4, 1.1)),
                        pos=(sx, city.KERB, LINE_Z), comps=[city.static_box((0.7, 6.2, 0.7), (0, 3.1, 0))]))
    span = 2 * pillar_x + 0.7
    banner = obj("Banner",
                 part("Board", "box", red, (0, 0, 0), (span, 1.4, 0.3), emissive=red, emissive_intensity=0.35),
                 # The chequered flag on both faces of the board.
                 *[obj(f"Face{f}", checker("Flag", -4.5, -0.5, 9, 1, 1.0, 0, emissive=0.6), pos=(0, 0, 0.16 * f),
                       rot=(90, 0, 0)) for f in (-1, 1)],
                 pos=(STREET_X, city.KERB + 6.2, LINE_Z))
    lamps = obj("Night", *[obj(f"Lamp{k}", pos=(STREET_X + x, 5.2, LINE_Z),
                               comps=[comp("Light", type="point", color=[1, 0.95, 0.85, 1], intensity=3, range=22)])
                           for k, x in enumerate((-3, 3))], active=False)
    return obj("StartLine", obj("Paint", *paint), *arch, banner, lamps)


def death_zones():
    zones = []
    for i, j in DEATH_ZONE_BLOCKS:
        cx = city.street_x(i) + city.ROAD / 2 + city.BLOCK / 2
        cz = city.street_z(j) + city.ROAD / 2 + city.BLOCK / 2
        inner = city.BLOCK - 2 * city.WALK
        zones.append(obj(f"DeathZone{i}_{j}", tag="DeathZone", pos=(cx, 1.5, cz),
                         comps=[comp("BoxCollider", is_trigger=True, size=[inner, 3, inner])]))
    return obj("DeathZones", *zones)


def line_and_zone():
    """The lap-counting volume on the line, and the volume before it where the race is offered."""
    line = obj("FinishLine", id="raceLine", tag="racecontroller", pos=(STREET_X, 1.5, LINE_Z + LAP_VOLUME / 2),
               comps=[comp("BoxCollider", is_trigger=True, size=[city.ROAD, 3, LAP_VOLUME]),
                      comp("ESRaceController", AI_vehicles=refs(*[f"raceCar{k}" for k in range(len(RACER_TEMPLATES))]),
                           Num_Of_Laps=LAPS)])
    slots = [obj(f"Slot{i}", id=f"raceSlot{i}", pos=p, rot=(0, 0, 0)) for i, p in enumerate(grid_slots())]
    depth = LINE_Z - PROMPT_FROM
    zone = obj("StartZone", id=SESSION, pos=(STREET_X, 1.5, PROMPT_FROM + depth / 2),
               comps=[comp("BoxCollider", is_trigger=True, size=[city.ROAD, 3, depth]),
                      comp("ESRaceSession", controller=ref("raceLine"), gridSlots=refs(*[f"raceSlot{i}" for i in range(len(slots))]),
                           circuit=ref("raceCircuit"),                            checkpoints=refs(*[f"raceCp{k}" for k in range(len(way_points()))]), firstNode=ref("raceWp0"),
                           Laps=LAPS, prompt=ref("racePrompt"), raceHud=ref("raceHud"), countdownText=ref("raceCountdown"),
                           positionText=ref("racePos"), timeText=ref("raceTime"), resetButton=ref("raceReset"),
                           finishPanel=ref("raceFinish"), finishPositionText=ref("raceFinishPos"),
                           finishTimeText=ref("raceFinishTime"))])
    return [line, zone, obj("Grid", *slots)]


DARK = (0.05, 0.07, 0.10, 0.85)
GREEN = (0.15, 0.65, 0.30, 0.95)
GREY = (0.25, 0.27, 0.30, 0.95)
ORANGE = (0.95, 0.55, 0.10, 0.95)
GOLD = (1, 0.85, 0.3, 1)


def shortcut(element):
    """The button also answers the "Start Race" input button (Return, the gamepad's Start) while
    it is shown: the offer, the put-back during the race, and racing again at the finish."""
    element["components"].append(comp("ButtonShortcut", button="Start Race"))
    return element


def race_canvas():
    """The prompt at the start line, and the race's own heads-up display over the driving screen."""
    prompt = panel("Prompt", rect((0.5, 0.6), size=(620, 200)),
                   label("Title", "START LINE", rect((0.5, 1), (0, -32), (580, 44), pivot=(0.5, 0.5)), size=34, color=GOLD,
                         bold=True),
                   label("Text", f"Race three AI cars round the block: {LAPS} laps", rect((0.5, 1), (0, -72), (580, 34),
                                                                                        pivot=(0.5, 0.5)), size=24),
                   shortcut(button("Start", rect((0.5, 0), (-110, 52), (250, 64), pivot=(0.5, 0.5)), "START RACE",
                                   id="raceStartBtn", color=GREEN, on_click=[scall("StartRace")])),
                   label("Keys", "or press Enter\n(gamepad Start)", rect((0.5, 0), (150, 52), (220, 64), pivot=(0.5, 0.5)), size=20,
                         color=(0.85, 0.9, 1, 1)),
                   id="racePrompt", color=DARK, active=False)
    laps = panel("LapPanel", rect((1, 1), (-40, -110), (260, 166), pivot=(1, 1)),
                 label("Lap", "Lap : 1", rect((0.5, 1), (0, -12), (240, 44)), size=36, id="raceLap", bold=True),
                 label("MaxLap", f"MaxLap : {LAPS}", rect((0.5, 1), (0, -58), (240, 28)), size=22, id="raceMaxLap"),
                 label("Position", "Pos : 1/4", rect((0.5, 1), (0, -88), (240, 40)), size=30, id="racePos", color=GOLD),
                 label("Time", "Time : 0:00.00", rect((0.5, 1), (0, -130), (240, 28)), size=22, id="raceTime"),
                 color=DARK)
    # Above the pedals and the steering buttons, which stay where they are.
    finish = panel("FinishPanel", rect((0.5, 0.6), size=(600, 330)),
                   label("Title", "RACE FINISHED", rect((0.5, 1), (0, -24), (560, 64)), size=54, color=GOLD, bold=True),
                   label("Position", "", rect((0.5, 1), (0, -96), (560, 64)), size=50, id="raceFinishPos"),
                   label("Time", "", rect((0.5, 1), (0, -164), (560, 40)), size=30, id="raceFinishTime"),
                   shortcut(button("Again", rect((0.5, 0), (-145, 36), (250, 70)), "RACE AGAIN", color=GREEN,
                                   on_click=[scall("StartRace")])),
                   button("FreeRoam", rect((0.5, 0), (145, 36), (250, 70)), "FREE ROAM", color=GREY, on_click=[scall("QuitRace")]),
                   id="raceFinish", color=DARK, active=False)
    # The finish panel keeps the keyboard focus (its two buttons); the rest of the race's display
    # sits over the driving screen, whose arrow keys must not move a focus.
    finish["components"].append(comp("Canvas", sort_order=6))
    hud = ui("RaceHUD", rect(stretch=0), laps,
             label("Countdown", "3", rect((0.5, 0.72), size=(400, 170)), size=150, id="raceCountdown", color=GOLD, bold=True),
             shortcut(button("Reset", rect((0.5, 0.26), size=(340, 72)), "PUT BACK ON TRACK", id="raceReset", color=ORANGE,
                             active=False, on_click=[scall("ResetCar")])),
             button("Quit", rect((0, 1), (40, -280), (170, 54), pivot=(0, 1)), "END RACE", color=GREY, text_size=22,
                    on_click=[scall("QuitRace")]),
             finish, id="raceHud", active=False,
             comps=[comp("ESRaceUI", MaxLap=ref("raceMaxLap"), Current_Lap=ref("raceLap"), currpostxt=ref("racePos"),
                         rc=ref("raceLine"))])
    return obj("RaceCanvas", prompt, hud, comps=[comp("Canvas", sort_order=5, keyboard_focus=False)])


def race_course():
    # The arch's lamps come on with the city's night look; a night of its own brings the night sky.
    return obj("Race", circuit(), start_line(), death_zones(), *line_and_zone(), race_canvas(), id="race",
               comps=[comp("DayNight", toggle_key="", night_sky="sky_night")])


def racers():
    """The AI cars of the race, switched off until a race starts. They drive the circuit's way
    points faster than the traffic, and never count the player as far away."""
    cars = []
    for k, t in enumerate(RACER_TEMPLATES):
        x, y, z = grid_slots()[k + 1]
        cars.append(instance(t, name=f"RaceCar{k}", id=f"raceCar{k}", pos=(x, y, z), active=False,
                             components=[comp("ESAIRaceManager")],
                             overrides=[{"components": [{"type": "ESVehicleAI", "fields": {
                                 "topspeed": RACER_TOP_SPEED, "SpawnDistance": 100000, "IgnoreOverTake": True}}]}]))
    return obj("RaceCars", *cars)


def with_race(free_mode):
    """Free mode's object with the race course under it."""
    free_mode.setdefault("children", []).append(race_course())
    return free_mode


def with_racers(traffic):
    """The traffic's root "AI" with the racers under it: other AI cars see them as AI cars."""
    traffic.setdefault("children", []).append(racers())
    return traffic


def main():
    import build_gameplay
    build_gameplay.main()


if __name__ == "__main__":
    main()
