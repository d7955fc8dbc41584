"""The driving-rule content of the gameplay scene's levels: for each city level an indicator
zone before every turn, a follow-the-line zone over the oncoming lane, road-closed barriers
across the way the route does not take, roadworks on the kerb, a checkpoint and the finish
trigger that completes the level, and a traffic light at every junction the route crosses; for
the parking level the spot that completes it.

The zones are trigger volumes tagged as the car's TriggerEvent reads them ("LeftIndicator",
"RightIndicator", "FollowLine", "CheckPoints", "LevelComplete"); barriers are solid boxes
tagged "Barrier". Used by build_gameplay.py, which places the result under each level."""
import build_city as city
from scenegen import call, comp, obj, part

LANE = 1.8           # the car's lane centre, right of the street's centre line
HALF_ROAD = city.ROAD / 2
ZONE_HEIGHT = 3.0

# Per city level, its route as data: the moves at the junctions met one after another from the
# start ("R" right, "L" left, "S" straight across), metres from the last junction's edge to the
# finish, roadworks on the kerb (metres after the start) that a car keeping to its lane passes,
# and where a fuel stop lies (metres after the start, or None). The zones, lights, finish and
# the route line the car follows are all derived from this. The first level is the shortest
# lesson: its finish stands in the mouth of the street it turns into.
ROUTES = [
    dict(moves=["R"], finish=2, roadworks=[]),
    dict(moves=["R"], finish=26, roadworks=[6, 30]),
    dict(moves=["S", "S", "S", "R"], finish=180, roadworks=[20, 34]),
    dict(moves=["L"], finish=24, roadworks=[]),
    dict(moves=["S", "L", "R"], finish=30, roadworks=[], fuel=62),
    dict(moves=["L", "R"], finish=25, roadworks=[14]),
    dict(moves=["S", "S", "S", "R"], finish=30, roadworks=[]),
    dict(moves=["S", "L", "R"], finish=30, roadworks=[16, 28]),
    dict(moves=["R", "S", "R"], finish=25, roadworks=[]),
    dict(moves=["S", "L", "S", "R", "L"], finish=25, roadworks=[18]),
]
# Levels whose first light starts the on-screen countdown as the car approaches it.
COUNTDOWN_LEVELS = {3}
KERB_SIDE = city.ROAD / 2 - 0.4 - LANE  # from the lane's centre to a barrier standing at the kerb
CHECKPOINT_AFTER = 10.0  # metres after the start, across the whole street

HEADINGS = {0: (0, 1), 90: (1, 0), 180: (0, -1), 270: (-1, 0)}


def right_of(h):
    """The direction to the right of heading h (x, z), with y up and z forward."""
    return (h[1], -h[0])


def turned(h, turn):
    r = right_of(h)
    return r if turn == "R" else (-r[0], -r[1])


def yaw_of(h):
    for yaw, d in HEADINGS.items():
        if d == h:
            return yaw
    raise ValueError(h)


def at(p, h, along, across=0.0):
    """A point `along` metres ahead of p on heading h and `across` metres to its right."""
    r = right_of(h)
    return (p[0] + h[0] * along + r[0] * across, p[1] + h[1] * along + r[1] * across)


def next_junction(p, h):
    """The centre of the first junction ahead of p on heading h (streets lie every PITCH metres)."""
    pitch = city.PITCH
    if h[0]:
        i = int(p[0] // pitch) + (1 if h[0] > 0 else 0)
        if h[0] < 0 and p[0] % pitch == 0:
            i -= 1
        return (i * pitch, round(p[1] / pitch) * pitch)
    j = int(p[1] // pitch) + (1 if h[1] > 0 else 0)
    if h[1] < 0 and p[1] % pitch == 0:
        j -= 1
    return (round(p[0] / pitch) * pitch, j * pitch)


def zone(name, tag, p, h, length, width, comps=(), id=None):
    """A trigger box on the road: `length` along heading h, `width` across it, centred at p."""
    return obj(name, id=id, tag=tag, pos=(p[0], ZONE_HEIGHT / 2, p[1]), rot=(0, yaw_of(h), 0),
               comps=[comp("BoxCollider", is_trigger=True, size=[width, ZONE_HEIGHT, length]), *comps])


def road_mark(name, p, h, length, width, color, emissive=None):
    return part(name, "box", color, (p[0], 0.02, p[1]), (width, 0.01, length), rot=(0, yaw_of(h), 0), shadows=False,
                emissive=emissive, emissive_intensity=0.4 if emissive else None)


def barrier(name, p, h):
    """A red and white roadworks barrier, 1.8 m wide, standing across heading h."""
    return obj(name,
               part("Board", "box", [0.85, 0.1, 0.08, 1], (0, 0.75, 0), (1.8, 0.35, 0.12)),
               part("Stripe", "box", [0.95, 0.95, 0.95, 1], (0, 0.75, 0), (0.5, 0.36, 0.13)),
               part("LegL", "box", [0.3, 0.3, 0.32, 1], (-0.75, 0.3, 0), (0.08, 0.6, 0.5)),
               part("LegR", "box", [0.3, 0.3, 0.32, 1], (0.75, 0.3, 0), (0.08, 0.6, 0.5)),
               tag="Barrier", pos=(p[0], 0, p[1]), rot=(0, yaw_of(h), 0),
               comps=[comp("BoxCollider", size=[1.8, 1.1, 0.5], center=[0, 0.55, 0])])


# The signal head: lamps from the top red, yellow, green, each also told by its shape (a square,
# a diamond, a disc) so the phase reads without colour. Heights are metres above the road.
LAMPS = [("Red", 4.5, [1, 0.12, 0.08, 1], [0.25, 0.04, 0.03, 1], "square"),
         ("Yellow", 3.95, [1, 0.72, 0.05, 1], [0.28, 0.2, 0.03, 1], "diamond"),
         ("Green", 3.4, [0.1, 1, 0.35, 1], [0.03, 0.22, 0.08, 1], "disc")]
POLE_ACROSS = HALF_ROAD + 0.6 - city.ROAD / 4  # from the lane's middle to the pole on the right-hand kerb
STOP_LINE_BACK = HALF_ROAD + 0.3               # the stop line, metres before the junction's centre


def lens(name, shape, color, z, y, emissive=None):
    """One lamp face at height y, `z` metres in front of the pole, in the signal's frame."""
    kw = dict(shadows=False)
    if emissive:
        kw.update(emissive=emissive, emissive_intensity=3.0)
    if shape == "square":
        return part(name, "box", color, (-POLE_ACROSS, y, z), (0.4, 0.4, 0.02), **kw)
    if shape == "diamond":
        return part(name, "box", color, (-POLE_ACROSS, y, z), (0.32, 0.32, 0.02), rot=(0, 0, 45), **kw)
    return part(name, "cylinder", color, (-POLE_ACROSS, y, z), (0.44, 0.01, 0.44), rot=(90, 0, 0), **kw)


def signal(lid, k, junction, h, countdown=False):
    """A traffic light for the car approaching `junction` on heading h. The signal's frame faces
    the oncoming car (its forward is -h) and stands on the stop line in the middle of the lane;
    the red and green stop-line triggers lie under their lamps, so each is live only in its phase."""
    sid = f"{lid}_signal{k}"
    face = (-h[0], -h[1])
    line = at(junction, h, -STOP_LINE_BACK, city.ROAD / 4)
    trigger_size = [HALF_ROAD, ZONE_HEIGHT, 2.0]
    # 1.2 m past the line (towards the junction, the signal's back): the bonnet meets it as it crosses.
    trigger_pos = (0, ZONE_HEIGHT / 2, -1.2)
    lamps = []
    for name, y, lit, dark, shape in LAMPS:
        lamps.append(lens(f"{name}Lens", shape, dark, 0.66, y))
        glow = [lens("Lit", shape, lit, 0.68, y, emissive=lit),
                obj("Night", obj("Glow", pos=(-POLE_ACROSS, y, 0.9),
                                 comps=[comp("Light", type="point", color=lit, intensity=4, range=12)]))]
        if name == "Red":
            glow.append(obj("StopLine", pos=trigger_pos,
                            comps=[comp("BoxCollider", is_trigger=True, size=trigger_size), comp("RedLightTrigger")]))
        if name == "Green":
            glow.append(obj("StopLine", pos=trigger_pos,
                            comps=[comp("BoxCollider", is_trigger=True, size=trigger_size), comp("GreenLightTrigger")]))
        lamps.append(obj(f"{name}Light", *glow, id=f"{sid}_{name.lower()}", active=False))
    head = [part("Pole", "cylinder", [0.18, 0.19, 0.2, 1], (-POLE_ACROSS, 2.3, 0.4), (0.16, 2.3, 0.16)),
            part("Housing", "box", [0.1, 0.1, 0.11, 1], (-POLE_ACROSS, 3.95, 0.5), (0.66, 1.8, 0.3)),
            part("Backplate", "box", [0.95, 0.85, 0.1, 1], (-POLE_ACROSS, 3.95, 0.34), (0.95, 2.1, 0.03)),
            obj("Collider", pos=(-POLE_ACROSS, 2.3, 0.4), comps=[city.static_box((0.3, 4.6, 0.3))]),
            road_mark("StopLineMark", (0, 0), (0, 1), 0.4, HALF_ROAD - 0.3, [0.95, 0.95, 0.95, 1])]
    out = [obj(f"TrafficSignal{k}", *head, *lamps, pos=(line[0], 0, line[1]), rot=(0, yaw_of(face), 0),
               comps=[comp("TrafficSignalsSystem", redLight={"id": f"{sid}_red"}, yellowLight={"id": f"{sid}_yellow"},
                           greenLight={"id": f"{sid}_green"})])]
    if countdown:
        # Approaching the light starts the on-screen countdown: the car's TriggerEvent switches on
        # the first child of "Traffic Red Light" when it enters a zone tagged "TrafficLight".
        out.append(zone(f"SignalApproach{k}", "TrafficLight", at(line, h, -12), h, 4, city.ROAD / 2))
        out.append(obj("Traffic Red Light", obj("SignalCountdown", active=False, comps=[comp("SignalTimer")])))
    return out


def turn_rules(k, junction, h, turn, leg_start):
    """The zones and barriers of one turn, approached on heading h."""
    out = []
    # The indicator zone ends where the junction begins: leaving it is when the indicator is judged.
    length = 14.0
    tag = "RightIndicator" if turn == "R" else "LeftIndicator"
    out.append(zone(f"{tag}Zone{k}", tag, at(junction, h, -(HALF_ROAD + 0.5 + length / 2), city.ROAD / 4), h, length,
                    HALF_ROAD))
    out.append(road_mark(f"IndicatorMark{k}", at(junction, h, -(HALF_ROAD + 0.5 + length / 2), city.ROAD / 4), h, length,
                         0.25, [1, 0.8, 0.1, 1], emissive=[1, 0.7, 0.1, 1]))
    # Crossing the centre line on the approach costs a coin.
    approach = abs((junction[0] - leg_start[0]) * h[0] + (junction[1] - leg_start[1]) * h[1])
    line_len = max(approach - HALF_ROAD - 4.0, 6.0)
    out.append(zone(f"FollowLineZone{k}", "FollowLine", at(junction, h, -(HALF_ROAD + 1.0 + line_len / 2), -2.7), h,
                    line_len, 4.6))
    # The way straight on is closed.
    for n, across in enumerate((-3.6, -1.8, 0.0, 1.8, 3.6)):
        out.append(barrier(f"RoadClosed{k}_{n}", at(junction, h, HALF_ROAD + 0.8, across), h))
    return out


TURN_START = HALF_ROAD + 2.0  # metres before a junction's centre where the route's curve begins


def turn_curve(junction, h, turn, steps=6):
    """Points of the route's curve through a junction, from TURN_START before its centre on
    heading h to TURN_START past it on the new heading, keeping to the lane: a right turn is a
    quarter circle of TURN_START - LANE metres, a left one of TURN_START + LANE."""
    import math
    r = right_of(h)
    if turn == "S":
        return [at(junction, h, -TURN_START, LANE), at(junction, h, TURN_START, LANE)]
    side = 1 if turn == "R" else -1
    radius = TURN_START - side * LANE
    entry = at(junction, h, -TURN_START, LANE)
    centre = (entry[0] + side * r[0] * radius, entry[1] + side * r[1] * radius)
    pts = []
    for n in range(steps + 1):
        a = (math.pi / 2) * n / steps
        # From the centre: back towards the entry (-side * r), turning towards h.
        ox = -side * r[0] * math.cos(a) + h[0] * math.sin(a)
        oz = -side * r[1] * math.cos(a) + h[1] * math.sin(a)
        pts.append((centre[0] + ox * radius, centre[1] + oz * radius))
    return pts


def route_object(points, reverse_from=-1):
    """The route line a level's car is meant to take, as data the level check and drivers read."""
    return obj("Route", comps=[comp("LevelRoute", points=[[round(x, 3), 0.0, round(z, 3)] for x, z in points],
                                    reverseFrom=reverse_from)])


def finish_zone(lid, finish, h):
    fid = f"{lid}_finish"
    # The finish switches itself off, so a car that rolls back over it does not complete twice.
    return [zone("Finish", None, finish, h, 4, city.ROAD, id=fid, comps=[
                comp("TriggerEvent", TriggerEnter=[
                    call("controller", "MyLevelComplete", 1.0, component="GameplayScript_Handler"),
                    call(fid, "set_active", False, component="SceneObject"),
                ])]),
            obj("FinishLine",
                road_mark("Line", (0, 0), (0, 1), 0.8, city.ROAD - 0.4, [0.95, 0.95, 0.95, 1]),
                part("PostL", "cylinder", [0.9, 0.9, 0.9, 1], (-HALF_ROAD - 0.3, 2.5, 0), (0.2, 2.5, 0.2)),
                part("PostR", "cylinder", [0.9, 0.9, 0.9, 1], (HALF_ROAD + 0.3, 2.5, 0), (0.2, 2.5, 0.2)),
                part("Banner", "box", [0.1, 0.55, 0.25, 1], (0, 4.8, 0), (city.ROAD + 0.8, 0.8, 0.1),
                     emissive=[0.1, 0.6, 0.25, 1], emissive_intensity=0.3),
                pos=(finish[0], 0, finish[1]), rot=(0, yaw_of(h), 0))]


def fuel_zone(p, h):
    """The stretch of lane beside the pump where the car stops to refuel; entering it offers the
    ENGINE OFF button."""
    return [zone("FuelStop", "FuelRifill", p, h, 7, HALF_ROAD),
            road_mark("FuelStopMark", p, h, 7, HALF_ROAD - 0.4, [0.2, 0.9, 0.4, 1], emissive=[0.1, 0.8, 0.3, 1])]


def city_level_rules(index, start, gated_finish=None):
    """The rule content of city level `index`, whose car starts at (x, z, yaw), all derived from
    its route in ROUTES. With `gated_finish` (an id) the finish waits, switched off under an
    object of that id, until the level switches it on."""
    route = ROUTES[index]
    lid = f"level{index}"
    x, z, yaw = start
    h = HEADINGS[int(yaw) % 360]
    p = (x, z)
    out = []
    for n, metres in enumerate(route["roadworks"]):
        out.append(barrier(f"Roadworks{n}", at(p, h, metres, KERB_SIDE), (-h[1], h[0])))
    check = at(p, h, CHECKPOINT_AFTER, -LANE)
    out.append(zone("CheckPoint", "CheckPoints", check, h, 3, city.ROAD))
    out.append(road_mark("CheckPointMark", check, h, 0.5, city.ROAD - 0.4, [0.2, 0.5, 1, 1], emissive=[0.2, 0.5, 1, 1]))
    if route.get("fuel") is not None:
        out.extend(fuel_zone(at(p, h, route["fuel"]), h))
    points = [p]
    last = p
    for k, turn in enumerate(route["moves"]):
        last = next_junction(p, h)
        out.extend(signal(lid, k, last, h, countdown=(index in COUNTDOWN_LEVELS and k == 0)))
        points.extend(turn_curve(last, h, turn))
        if turn != "S":
            out.extend(turn_rules(k, last, h, turn, p))
            h = turned(h, turn)
        p = at(last, h, HALF_ROAD, LANE)
    finish = at(last, h, HALF_ROAD + route["finish"])
    # The route runs on past the finish line, so a car following it crosses the whole zone.
    points.append(at(last, h, HALF_ROAD + route["finish"] + 10, LANE))
    if gated_finish:
        out.append(obj("FinishGate", *finish_zone(lid, finish, h), id=gated_finish, active=False))
    else:
        out.extend(finish_zone(lid, finish, h))
    return [obj("Rules", *out), route_object(points)]


def parking_spot(x, z):
    """The target bay's trigger: the car counts as parked once it reaches the bay's middle."""
    return obj("ParkingSpot", tag="LevelComplete", pos=(x, ZONE_HEIGHT / 2, z),
               comps=[comp("BoxCollider", is_trigger=True, size=[1.2, ZONE_HEIGHT, 1.2])])
