"""The city the driving levels take place in: a grid of blocks with two-lane streets,
pavements, buildings, lamps and junction lights. Deterministic: the same seed builds the same
city. Used by build_gameplay.py; rerun that to regenerate content/scenes/gameplay.json."""
import random

from scenegen import comp, instance, mesh, obj, part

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
        # The same strip turned a quarter round, so its lane marking runs east-west.
        pieces.append(part(f"StreetEW{i}", "box", ASPHALT, (mid, 0.006, z), (ROAD, 0.01, length), rot=(0, 90, 0),
                           texture="lane", scale=[1, length / 10], shadows=False))
    # Junctions are plain asphalt, drawn over the markings.
    for i in range(BLOCKS + 1):
        for j in range(BLOCKS + 1):
            pieces.append(part(f"Junction{i}_{j}", "box", ASPHALT, (street_x(i), 0.008, street_z(j)), (ROAD, 0.01, ROAD),
                               texture="asphalt", shadows=False))
    return obj("Streets", *pieces, layer=LAYER_ROAD)


# Model templates (content/templates/demo): footprint (x, z) and height in metres. Their fronts
# face -z, and their "Night" children (lit windows, lamp light) come on with the night sky.
BUILDINGS = [("demo/Apartments", 12, 12, 15), ("demo/Townhouse", 7, 9, 9), ("demo/Shop", 10, 12, 7)]


def building(rng, name, x, z, lot, facing):
    """A building of a random kind in a lot of `lot` metres, its front towards `facing` degrees."""
    template, w, d, h = rng.choice(BUILDINGS)
    s = min((lot - 2) / w, (lot - 2) / d) * rng.uniform(0.85, 1.0)
    return instance(template, name=name, pos=(x, KERB, z), rot=(0, facing, 0), scale=s,
                    components=[static_box((w, h, d), (0, h / 2, 0))])


def lamp(name, x, z, facing):
    """A street lamp whose arm reaches over the street at `facing` degrees."""
    return instance("demo/StreetLamp", name=name, pos=(x, KERB, z), rot=(0, facing, 0),
                    components=[static_box((0.3, 6, 0.3), (0, 3, 0))])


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
                    children.append(instance("demo/Tree", name=f"Tree{k}", pos=(tx, KERB, tz), scale=rng.uniform(1.1, 1.5),
                                             components=[static_box((0.4, 3, 0.4), (0, 1.5, 0))]))
            else:
                # Four lots per block, each building's front towards the street on its side.
                lot = inner / 2
                for (bx, bz, facing) in [(-1, -1, 0), (1, -1, 270), (1, 1, 180), (-1, 1, 90)]:
                    children.append(building(rng, f"Building{bx + 1}{bz + 1}", bx * lot / 2, bz * lot / 2, lot, facing))
            # Lamps at the corners, facing the street.
            off = BLOCK / 2 - 0.8
            children.append(lamp("LampSW", -off, -off, 180))
            children.append(lamp("LampNE", off, off, 0))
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
    # Switched to its night look by the gameplay controller when the night sky is chosen.
    return obj("City", ground(), streets(), blocks(), boundary(), comps=[comp("DayNight", toggle_key="")])
