"""The driving-rule content of the gameplay scene's levels: for each city level an indicator
zone before every turn, a follow-the-line zone over the oncoming lane, road-closed barriers
across the way the route does not take, roadworks on the kerb, a checkpoint and the finish
trigger that completes the level; for the parking level the spot that completes it.

The zones are trigger volumes tagged as the car's TriggerEvent reads them ("LeftIndicator",
"RightIndicator", "FollowLine", "CheckPoints", "LevelComplete"); barriers are solid boxes
tagged "Barrier". Used by build_gameplay.py, which places the result under each level."""
import build_city as city
from scenegen import call, comp, obj, part

LANE = 1.8           # the car's lane centre, right of the street's centre line
HALF_ROAD = city.ROAD / 2
ZONE_HEIGHT = 3.0

# Per city level: what the route does at the junctions met one after another from the start ("R"
# right, "L" left, "S" straight across), metres from the last junction's edge to the finish, and
# roadworks on the kerb (metres after the start) that a car keeping to its lane passes. The first
# level is the shortest lesson: its finish stands in the mouth of the street it turns into.
ROUTES = [
    (["R"], 2, []),
    (["R"], 26, [12, 22]),
    (["S", "S", "S", "R"], 180, [20, 34]),
    (["L"], 24, []),
]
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


def city_level_rules(index, start):
    """The rule content of city level `index`, whose car starts at (x, z, yaw)."""
    turns, finish_after, roadworks = ROUTES[index]
    lid = f"level{index}"
    x, z, yaw = start
    h = HEADINGS[int(yaw) % 360]
    p = (x, z)
    out = []
    for n, metres in enumerate(roadworks):
        out.append(barrier(f"Roadworks{n}", at(p, h, metres, KERB_SIDE), (-h[1], h[0])))
    check = at(p, h, CHECKPOINT_AFTER, -LANE)
    out.append(zone("CheckPoint", "CheckPoints", check, h, 3, city.ROAD))
    out.append(road_mark("CheckPointMark", check, h, 0.5, city.ROAD - 0.4, [0.2, 0.5, 1, 1], emissive=[0.2, 0.5, 1, 1]))
    last = p
    for k, turn in enumerate(turns):
        last = next_junction(p, h)
        if turn != "S":
            out.extend(turn_rules(k, last, h, turn, p))
            h = turned(h, turn)
        p = at(last, h, HALF_ROAD, LANE)
    finish = at(last, h, HALF_ROAD + finish_after)
    fid = f"{lid}_finish"
    # The finish switches itself off, so a car that rolls back over it does not complete twice.
    out.append(zone("Finish", None, finish, h, 4, city.ROAD, id=fid, comps=[
        comp("TriggerEvent", TriggerEnter=[
            call("controller", "MyLevelComplete", 1.0, component="GameplayScript_Handler"),
            call(fid, "set_active", False, component="SceneObject"),
        ])]))
    out.append(obj("FinishLine",
                   road_mark("Line", (0, 0), (0, 1), 0.8, city.ROAD - 0.4, [0.95, 0.95, 0.95, 1]),
                   part("PostL", "cylinder", [0.9, 0.9, 0.9, 1], (-HALF_ROAD - 0.3, 2.5, 0), (0.2, 2.5, 0.2)),
                   part("PostR", "cylinder", [0.9, 0.9, 0.9, 1], (HALF_ROAD + 0.3, 2.5, 0), (0.2, 2.5, 0.2)),
                   part("Banner", "box", [0.1, 0.55, 0.25, 1], (0, 4.8, 0), (city.ROAD + 0.8, 0.8, 0.1),
                        emissive=[0.1, 0.6, 0.25, 1], emissive_intensity=0.3),
                   pos=(finish[0], 0, finish[1]), rot=(0, yaw_of(h), 0)))
    return [obj("Rules", *out)]


def parking_spot(x, z):
    """The target bay's trigger: the car counts as parked once it reaches the bay's middle."""
    return obj("ParkingSpot", tag="LevelComplete", pos=(x, ZONE_HEIGHT / 2, z),
               comps=[comp("BoxCollider", is_trigger=True, size=[1.2, ZONE_HEIGHT, 1.2])])
