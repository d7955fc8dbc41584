"""The city the driving levels take place in: a grid of blocks with two-lane streets,
pavements, buildings, lamps and junction lights. Deterministic: the same seed builds the same
city. Used by build_gameplay.py; rerun that to regenerate content/scenes/gameplay.json."""
import random

from scenegen import comp, mesh, obj, part

BLOCKS = 4            # blocks along each axis
BLOCK = 40.0          # metres of a block between the road edges
ROAD = 10.0           # metres of a street, kerb to kerb (two 3.5 m lanes and margins)
PITCH = BLOCK + ROAD  # from one street's centre line to the next
KERB = 0.15           # pavement height
WALK = 3.0            # pavement width
SIZE = BLOCKS * PITCH + ROAD

ASPHALT = [0.22, 0.22, 0.24, 1]
PAVEMENT = [0.62, 0.61, 0.58, 1]
GRASS = [0.30, 0.50, 0.24, 1]
LAYER_ROAD = 9
LAYER_BUILDING = 10


def street_x(i):
    """Centre line (x) of the i-th north-south street."""
    return i * PITCH


def street_z(j):
    return j * PITCH


def static_box(size, center=(0, 0, 0)):
    return comp("BoxCollider", size=list(size), center=list(center))


def ground():
    pad = 120.0
    extent = SIZE + 2 * pad
    c = SIZE / 2 - ROAD / 2
    return obj("Ground", pos=(c, -0.5, c), layer=LAYER_ROAD, comps=[
        mesh("box", GRASS, texture="grass", scale=[extent / 4, extent / 4], shadows=False),
        static_box((1, 1, 1)),
    ], scale=(extent, 1, extent))


def streets():
    pieces = []
    length = SIZE
    mid = SIZE / 2 - ROAD / 2
    for i in range(BLOCKS + 1):
        x = street_x(i)
        pieces.append(part(f"StreetNS{i}", "box", ASPHALT, (x, 0.005, mid), (ROAD, 0.01, length),
                           texture="lane", scale=[1, length / 10], shadows=False))
        z = street_z(i)
        pieces.append(part(f"StreetEW{i}", "box", ASPHALT, (mid, 0.006, z), (length, 0.01, ROAD), rot=(0, 90, 0),
                           texture="lane", scale=[1, length / 10], shadows=False))
    # Junctions are plain asphalt, drawn over the markings.
    for i in range(BLOCKS + 1):
        for j in range(BLOCKS + 1):
            pieces.append(part(f"Junction{i}_{j}", "box", ASPHALT, (street_x(i), 0.008, street_z(j)), (ROAD, 0.01, ROAD),
                               texture="asphalt", shadows=False))
    return obj("Streets", *pieces, layer=LAYER_ROAD)


def building(rng, name, x, z, w, d):
    h = rng.choice([6, 9, 12, 15, 18, 24, 30])
    tint = rng.choice([[0.80, 0.76, 0.68, 1], [0.68, 0.72, 0.78, 1], [0.74, 0.62, 0.54, 1],
                       [0.85, 0.84, 0.80, 1], [0.58, 0.60, 0.64, 1], [0.80, 0.70, 0.60, 1]])
    roof = [t * 0.6 for t in tint[:3]] + [1]
    return obj(name,
               part("Walls", "box", tint, (0, h / 2, 0), (w, h, d), texture="windows", scale=[w / 4, h / 3]),
               part("Roof", "box", roof, (0, h + 0.15, 0), (w + 0.4, 0.3, d + 0.4)),
               pos=(x, KERB, z), layer=LAYER_BUILDING,
               comps=[static_box((w, h, d), (0, h / 2, 0))])


def lamp(name, x, z, facing):
    return obj(name,
               part("Pole", "cylinder", [0.25, 0.26, 0.28, 1], (0, 2.5, 0), (0.15, 2.5, 0.15)),
               part("Arm", "box", [0.25, 0.26, 0.28, 1], (0, 5, 0.6), (0.1, 0.1, 1.3)),
               obj("Lamp", pos=(0, 4.9, 1.2), comps=[
                   mesh("box", [1, 0.95, 0.8, 1], emissive=[1, 0.9, 0.6, 1], emissive_intensity=1.5),
               ], scale=(0.4, 0.1, 0.25)),
               pos=(x, KERB, z), rot=(0, facing, 0), comps=[static_box((0.3, 5, 0.3), (0, 2.5, 0))])


def blocks(seed=7):
    rng = random.Random(seed)
    out = []
    for i in range(BLOCKS):
        for j in range(BLOCKS):
            x0 = street_x(i) + ROAD / 2
            z0 = street_z(j) + ROAD / 2
            cx, cz = x0 + BLOCK / 2, z0 + BLOCK / 2
            children = [
                # The pavement slab with its kerb, then the inner lot.
                part("Pavement", "box", PAVEMENT, (0, KERB / 2, 0), (BLOCK, KERB, BLOCK), texture="kerb",
                     scale=[BLOCK / 2, BLOCK / 2], shadows=False),
            ]
            inner = BLOCK - 2 * WALK
            park = (i + j) % 5 == 3
            if park:
                children.append(part("Park", "box", GRASS, (0, KERB + 0.01, 0), (inner, 0.02, inner), texture="grass",
                                     scale=[inner / 4, inner / 4], shadows=False))
                for k in range(6):
                    tx = rng.uniform(-inner / 2 + 3, inner / 2 - 3)
                    tz = rng.uniform(-inner / 2 + 3, inner / 2 - 3)
                    children.append(obj(f"Tree{k}",
                                        part("Trunk", "cylinder", [0.40, 0.28, 0.18, 1], (0, 1.5, 0), (0.4, 1.5, 0.4)),
                                        part("Crown", "sphere", [0.20, 0.45, 0.20, 1], (0, 4, 0), (3.2, 3.2, 3.2)),
                                        pos=(tx, KERB, tz), comps=[static_box((0.5, 3, 0.5), (0, 1.5, 0))]))
            else:
                # Two to four buildings per block, set back behind the pavement.
                split = rng.choice([1, 2])
                w = inner / split
                for a in range(split):
                    for b in range(2):
                        bx = -inner / 2 + w * (a + 0.5)
                        bz = -inner / 2 + inner / 2 * (b + 0.5)
                        children.append(building(rng, f"Building{a}{b}", bx, bz, w - 2, inner / 2 - 2))
            # Lamps at the corners, facing the street.
            off = BLOCK / 2 - 0.8
            children.append(lamp("LampSW", -off, -off, 225))
            children.append(lamp("LampNE", off, off, 45))
            out.append(obj(f"Block{i}_{j}", *children, pos=(cx, 0, cz),
                           comps=[static_box((BLOCK, KERB, BLOCK), (0, KERB / 2, 0))]))
    return obj("Blocks", *out)


def boundary():
    """Low walls round the city so a car cannot fall off the world."""
    walls = []
    lo, hi = -ROAD / 2 - 20, SIZE - ROAD / 2 + 20
    mid, span = (lo + hi) / 2, hi - lo
    for name, pos, size in [("WallS", (mid, 1, lo), (span, 2, 1)), ("WallN", (mid, 1, hi), (span, 2, 1)),
                            ("WallW", (lo, 1, mid), (1, 2, span)), ("WallE", (hi, 1, mid), (1, 2, span))]:
        walls.append(obj(name, pos=pos, comps=[mesh("box", [0.5, 0.5, 0.5, 1]), static_box((1, 1, 1))], scale=size))
    return obj("Boundary", *walls)


def city():
    return obj("City", ground(), streets(), blocks(), boundary())
