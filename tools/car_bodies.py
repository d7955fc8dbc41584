"""Car body meshes from a handful of measurements: a lower body lofted along the car with wheel
wells cut round the wheels, a greenhouse on top split into paint (roof and pillars) and glass,
bumpers and a grille as trim, lamps as rounded slabs on the nose and tail, and wheels (tyre,
dish and a five-spoke rim). Coordinates are the car's: x right, y up from the ground, z forward.

Each body is written as one OBJ file per material under content/models/<name>/: body, glass,
trim, head (both head lamps), tail (both tail lamps and the high brake lamp), ind_l and ind_r
(front and rear indicator of a side, round the front one), sign (a taxi's), and wheel_tyre,
wheel_rim (one wheel at the origin, axle along x). Parts that glow alike share a mesh, so a car
costs few draw calls."""
import math
import os
from dataclasses import dataclass, field

import meshing as mg
from meshing import Curve

MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "models")


@dataclass
class Body:
    """The measurements of one body, in metres. z positions run from the tail (-length / 2) to
    the nose (+length / 2); heights are above the ground with the car at rest."""
    length: float
    width: float
    wheel_radius: float
    axle: float                  # front axle at +axle, rear at -axle
    track: float                 # wheel centres at +-track
    base: float                  # underside of the body
    belt: float                  # top of the lower body under the windows
    nose: float                  # top of the nose
    tail: float                  # top of the tail
    windscreen: float            # z where the windscreen meets the bonnet
    roof_front: float            # z where the roof starts
    roof_rear: float             # z where the roof ends
    rear_window: float           # z where the rear window meets the boot (or the tail)
    roof: float                  # height of the roof
    tumble: float = 0.16         # how much narrower the roof is than the shoulders, each side
    bonnet_drop: float = 0.0     # how far the bonnet sinks from the windscreen to the nose
    pillar: float = 0.09         # width of the pillars
    b_pillars: tuple = (0.0,)    # z of the pillars between the side windows
    roof_sign: bool = False      # a taxi sign on the roof
    wheel_width: float = 0.24
    wheel_y: float = None        # wheel centres with the car settled on its springs (default: radius)
    extra: dict = field(default_factory=dict)

    def __post_init__(self):
        if self.wheel_y is None:
            self.wheel_y = self.wheel_radius


def settled_wheel_y(anchor_y, suspension_distance, target_position, spring, mass):
    """Where a wheel centre settles in the car's frame: the spring's rest point, raised by the
    car's quarter weight on the spring, at most to the anchor (a bottomed-out spring)."""
    rest = anchor_y - suspension_distance * target_position
    return min(anchor_y, rest + mass * 9.81 / 4 / spring)


def _section_lower(b, z, w, yb, yt, well):
    """The lower body's ring at z, counter-clockwise in x-y: flat underside, a wheel well from
    the wheel's inner face to the side, rounded lower and upper edges, a slight crown."""
    # The two rounded edges share the side's height, so that a thin nose does not fold over.
    rb, rt, k = min(0.05, (yt - max(yb, well)) * 0.3), min(0.1, (yt - max(yb, well)) * 0.4), 2
    inner = b.track - b.wheel_width / 2 - 0.05
    well = max(yb, well)
    right = [(0.0, yb), (inner, yb), (inner, well)]
    for s in range(k + 1):
        a = math.radians(270 + 90 * s / k)
        right.append((w - rb + rb * math.cos(a), well + rb + rb * math.sin(a)))
    for s in range(k + 1):
        a = math.radians(90 * s / k)
        right.append((w - rt + rt * math.cos(a), yt - rt + rt * math.sin(a)))
    right += [(w * 0.5, yt + 0.012), (0.0, yt + 0.015)]
    left = [(-x, y) for x, y in reversed(right[1:-1])]
    return [(x, y, z) for x, y in right + left]


def _section_glass(z, wb, wt, yb, yt):
    """The greenhouse's ring at z: sloping sides with four rows, rounded roof edges, flat roof,
    closed along the bottom (inside the lower body)."""
    r, k = min(0.07, max(0.005, (yt - yb) * 0.4)), 4
    right = []
    for s in range(4):
        t = s / 4
        right.append((wb + (wt - wb) * t, yb + (yt - r - yb) * t))
    for s in range(k + 1):
        a = math.radians(90 * s / k)
        right.append((wt - r + r * math.cos(a), yt - r + r * math.sin(a)))
    right += [(wt * 0.5, yt + 0.01), (0.0, yt + 0.012)]
    left = [(-x, y) for x, y in reversed(right[:-1])]
    return [(x, y, z) for x, y in right + left]


def _well_top(b, z):
    """Height of the wheel well's top at z: a circle round each axle a little larger than the tyre."""
    top = -1.0
    reach = b.wheel_radius + 0.05
    for az in (b.axle, -b.axle):
        dz = z - az
        if abs(dz) < reach:
            top = max(top, b.wheel_y + math.sqrt(reach * reach - dz * dz))
    return top


def body_meshes(b):
    """The meshes of body `b`, by material."""
    m = {k: mg.Mesh() for k in ("body", "glass", "trim", "head", "tail", "ind_l", "ind_r")}
    L2, W2 = b.length / 2, b.width / 2
    half_width = Curve([(-L2, W2 - 0.11), (-L2 + 0.3, W2 - 0.015), (-L2 + 0.7, W2), (L2 - 0.7, W2),
                        (L2 - 0.3, W2 - 0.02), (L2, W2 - 0.13)])
    bottom = Curve([(-L2, b.base + 0.1), (-L2 + 0.25, b.base), (L2 - 0.25, b.base), (L2, b.base + 0.1)])
    top = Curve([(-L2, b.tail - 0.07), (-L2 + 0.18, b.tail), (b.rear_window, b.belt),
                 (b.windscreen, b.belt - 0.01), (L2 - 0.2, b.nose), (L2, b.nose - 0.07)]
                if b.rear_window > -L2 + 0.2 else
                [(-L2, b.tail - 0.05), (-L2 + 0.1, b.belt), (b.windscreen, b.belt - 0.01), (L2 - 0.2, b.nose),
                 (L2, b.nose - 0.07)])
    reach = b.wheel_radius + 0.05
    zs = mg.samples(-L2, L2, 0.2, dense=[(-b.axle - reach, -b.axle + reach), (b.axle - reach, b.axle + reach),
                                          (-L2, -L2 + 0.3), (L2 - 0.3, L2)], dense_step=0.09)
    # Where a low bonnet meets a wheel the wing bulges over the tyre.
    rings = [_section_lower(b, z, half_width(z), bottom(z), max(top(z), _well_top(b, z) + 0.06), _well_top(b, z))
             for z in zs]
    mg.loft(rings, lambda i, j: m["body"])
    mg.cap(m["body"], rings[-1], (0, 0, 1))
    mg.cap(m["body"], rings[0], (0, 0, -1))

    # The greenhouse: sides lean in by `tumble` towards the roof.
    g_lo, g_hi = b.rear_window, b.windscreen
    height = Curve([(g_lo, b.belt - 0.02), (b.roof_rear, b.roof), ((b.roof_front + b.roof_rear) / 2, b.roof + 0.02),
                    (b.roof_front, b.roof), (g_hi, b.belt - 0.02)])
    gz = mg.samples(g_lo, g_hi, 0.14, dense=[(g_lo, b.roof_rear + 0.1), (b.roof_front - 0.1, g_hi)], dense_step=0.07)
    for p in b.b_pillars:
        gz = sorted(set(gz + [p - b.pillar / 2, p + b.pillar / 2]))
    g_rings = []
    for z in gz:
        wb = half_width(z) - 0.11
        yt = max(height(z), b.belt - 0.01)
        frac = (yt - b.belt) / max(1e-6, b.roof - b.belt)
        g_rings.append(_section_glass(z, wb, wb - b.tumble * frac, b.belt - 0.03, yt))
    count = len(g_rings[0])

    def glass_pick(i, j):
        if j == count - 1:
            return None  # the bottom, inside the lower body
        z = (gz[i] + gz[i + 1]) / 2
        side = j < 4 or j >= count - 5
        rim = j in (4, 5, count - 7, count - 6)  # the rounded edge between side and roof
        y = (g_rings[i][j][1] + g_rings[i][(j + 1) % count][1] + g_rings[i + 1][j][1]) / 3
        h = (y - b.belt) / max(1e-6, b.roof - b.belt)
        if side:
            front_line = b.windscreen + h * (b.roof_front - b.windscreen)
            rear_line = b.rear_window - h * (b.rear_window - b.roof_rear)
            if z > front_line - b.pillar or z < rear_line + b.pillar * 1.5:
                return m["body"]
            if any(abs(z - p) < b.pillar / 2 for p in b.b_pillars):
                return m["body"]
            return m["glass"]
        if rim:
            return m["body"]
        if b.roof_rear + 0.03 < z < b.roof_front - 0.03:
            return m["body"]
        return m["glass"]

    mg.loft(g_rings, glass_pick)
    mg.cap(m["body"], g_rings[-1], (0, 0, 1))
    mg.cap(m["body"], g_rings[0], (0, 0, -1))

    _trim(b, m, half_width, bottom, top)
    _lamps(b, m, half_width, top)
    if b.roof_sign:
        zc = (b.roof_front + b.roof_rear) / 2
        sign = mg.Mesh()
        mg.slab(sign, (0, b.roof + 0.12, 0), 0.32, 0.1, 0.16, 0.04)
        m["sign"] = sign.transformed(lambda p: (p[0], p[1], p[2] + zc))
    # Door mirrors, in the body colour, just behind the windscreen base.
    for sx in (-1, 1):
        x0 = sx * (half_width(b.windscreen) - 0.12)
        x1 = sx * (half_width(b.windscreen) + 0.07)
        z0 = b.windscreen - 0.2
        mg.box(m["body"], (min(x0, x1), b.belt - 0.01, z0), (max(x0, x1), b.belt + 0.1, z0 + 0.09))
    return m


def _trim(b, m, half_width, bottom, top):
    """Bumpers round both ends and a grille between the head lamps."""
    L2 = b.length / 2
    reach = b.wheel_radius + 0.05
    bumper_top = b.base + 0.17
    for z0, z1, end in ((b.axle + reach + 0.02, L2 + 0.035, 1), (-L2 - 0.035, -b.axle - reach - 0.02, -1)):
        zs = mg.samples(z0, z1, 0.09)
        rings = []
        for z in zs:
            zc = min(max(z, -L2), L2)
            w = half_width(zc) + 0.02 - max(0.0, abs(z) - L2) * 1.5
            lo = bottom(zc) - 0.015
            loop = mg.rounded_rect(w, (bumper_top - lo) / 2, 0.05, 2)
            rings.append([(x, (bumper_top + lo) / 2 + y, z) for x, y in loop])
        mg.loft(rings, lambda i, j: m["trim"])
        mg.cap(m["trim"], rings[-1], (0, 0, 1))
        mg.cap(m["trim"], rings[0], (0, 0, -1))
    # Grille: a dark slab on the nose between the lamps.
    y_mid = (bumper_top + top(L2)) / 2
    w = half_width(L2)
    mg.slab(m["trim"], (0, y_mid - 0.01, L2), w * 0.38, max(0.03, (top(L2) - bumper_top) * 0.3), 0.02, 0.03)


def _lamps(b, m, half_width, top):
    L2 = b.length / 2
    bumper_top = b.base + 0.17
    fy = (bumper_top + top(L2)) / 2 + 0.01
    fh = max(0.035, min(0.07, (top(L2) - bumper_top) * 0.35))
    fw = half_width(L2)
    ry = (bumper_top + top(-L2)) / 2 + 0.02
    rh = max(0.04, min(0.09, (top(-L2) - bumper_top) * 0.35))
    rw = half_width(-L2)
    # Both indicators of a side are one mesh made round the front lamp's centre, so that the
    # object carrying it (and the indicator's light) stands where the front lamp is.
    for sx, side in ((-1, "l"), (1, "r")):
        mg.slab(m["head"], (sx * (fw - 0.2), fy, L2), 0.14, fh, 0.03, 0.03, 1, bulge=0.008)
        front = (sx * (fw - 0.035), fy, L2 - 0.012)
        rear = (sx * (rw - 0.035), ry, -L2 + 0.012)
        b.extra[f"ind_{side}"] = front
        mg.slab(m[f"ind_{side}"], (0, 0, 0), 0.03, fh * 0.7, 0.03, 0.012, 1)
        mg.slab(m[f"ind_{side}"], mg.sub(rear, front), 0.03, rh * 0.8, 0.03, 0.012, -1)
        mg.slab(m["tail"], (sx * (rw - 0.2), ry, -L2), 0.14, rh, 0.03, 0.03, -1, bulge=0.006)
    # A high brake lamp, lit with the tail lamps: under the rear window, or at the top of a hatch.
    if b.rear_window > -L2 + 0.2:
        mg.slab(m["tail"], (0, top(-L2 + 0.05) - 0.04, -L2), 0.22, 0.025, 0.03, 0.01, -1)
    else:
        mg.slab(m["tail"], (0, b.roof - 0.05, -L2 + 0.04), 0.22, 0.025, 0.03, 0.01, -1)


def wheel_meshes(radius, width):
    """A tyre with a dark dish (one mesh) and a five-spoke rim with a hub (another), axle along x."""
    tyre, rim = mg.Mesh(), mg.Mesh()
    hw = width / 2
    r = radius
    profile = [(-hw * 0.9, r * 0.66), (-hw, r * 0.82), (-hw * 0.75, r), (hw * 0.75, r), (hw, r * 0.82),
               (hw * 0.9, r * 0.66)]
    mg.revolve_x(tyre, profile, 14)
    # The dish behind the spokes, closing the wheel on both faces.
    for sx in (-1, 1):
        mg.revolve_x(tyre, [(sx * hw * 0.5, 0.0), (sx * hw * 0.5, r * 0.66 + 0.002)], 14)
    # Hub and spokes, thick enough across to show on both faces.
    mg.revolve_x(rim, [(-hw * 0.75, 0.0), (-hw * 0.75, r * 0.16), (hw * 0.75, r * 0.16), (hw * 0.75, 0.0)], 8)
    for k in range(5):
        a = 2 * math.pi * k / 5
        spoke = mg.Mesh()
        mg.box(spoke, (-hw * 0.7, r * 0.1, -r * 0.07), (hw * 0.7, r * 0.6, r * 0.07))
        c, s = math.cos(a), math.sin(a)
        rim.extend(spoke.transformed(lambda p, c=c, s=s: (p[0], p[1] * c - p[2] * s, p[1] * s + p[2] * c)))
    return tyre, rim


def write_body(name, b):
    """Writes the OBJ files of body `b` under content/models/<name>/ and returns the mesh paths
    the templates use, by material, and the triangle count of the car with its four wheels."""
    meshes = body_meshes(b)
    tyre, rim = wheel_meshes(b.wheel_radius, b.wheel_width)
    # Start from an empty folder, so that no file of an older body is left behind.
    folder = os.path.join(MODELS, name)
    if os.path.isdir(folder):
        for old in os.listdir(folder):
            if old.endswith(".obj"):
                os.remove(os.path.join(folder, old))
    meshes["wheel_tyre"], meshes["wheel_rim"] = tyre, rim
    paths = {}
    triangles = 0
    for key, mesh in meshes.items():
        if not mesh.triangles:
            continue
        path = os.path.join(MODELS, name, key + ".obj")
        mesh.write_obj(path, f"{name} {key}: made by tools/build_vehicles.py")
        paths[key] = f"models/{name}/{key}.obj"
        triangles += len(mesh.triangles) * (4 if key.startswith("wheel") else 1)
    return paths, triangles


# Colours of the parts that are not paint.
GLASS = [0.10, 0.13, 0.17, 1]
TRIM = [0.09, 0.09, 0.10, 1]
TYRE = [0.06, 0.06, 0.07, 1]
RIM = [0.72, 0.74, 0.77, 1]
HEAD = ([0.95, 0.95, 0.9, 1], [1, 0.97, 0.85, 1])     # colour, glow
TAIL = ([0.55, 0.03, 0.03, 1], [1, 0.08, 0.05, 1])
AMBER = ([0.9, 0.45, 0.05, 1], [1, 0.55, 0.05, 1])
SIGN = ([0.95, 0.85, 0.2, 1], [1, 0.9, 0.4, 1])


def body_parts(prefix, b, paths, paint, indicator_light=None, shadows=True):
    """The drawn parts of a car with body `b` (its OBJ `paths`), as template objects: the
    "Body" group and the four wheel meshes (objects MeshFL..MeshRR with ids
    <prefix>_mFL..., to be posed by the car's controller). The front indicators carry a point
    light when `indicator_light` is given (a Light component). Object ids: <prefix>_lower,
    _glass, _trim, _head, _tail, _indL, _indR, _sign."""
    from scenegen import mesh, obj

    def part(name, key, colour, glow=None, glow_intensity=0.0, pos=None, extra=()):
        fields = dict(emissive=glow, emissive_intensity=glow_intensity) if glow else {}
        return obj(name, id=f"{prefix}_{name[0].lower() + name[1:]}", pos=pos,
                   comps=[mesh(paths[key], colour, shadows=shadows, **fields), *extra])

    kids = [part("Lower", "body", paint), part("Glass", "glass", GLASS), part("Trim", "trim", TRIM),
            part("Head", "head", HEAD[0], HEAD[1], 0.1), part("Tail", "tail", TAIL[0], TAIL[1], 0.1)]
    for side, key in (("L", "l"), ("R", "r")):
        light = [indicator_light] if indicator_light else []
        ind = part(f"Indicator{side}", f"ind_{key}", AMBER[0], AMBER[1], 0, pos=b.extra[f"ind_{key}"], extra=light)
        ind["id"] = f"{prefix}_ind{side}"
        kids.append(ind)
    if "sign" in paths:
        kids.append(part("Sign", "sign", SIGN[0], SIGN[1], 0.3))
    wheels = []
    y = b.wheel_y
    for wid, x, z in (("FL", -b.track, b.axle), ("FR", b.track, b.axle), ("RL", -b.track, -b.axle),
                      ("RR", b.track, -b.axle)):
        wheels.append(obj(f"Mesh{wid}",
                          obj("Tyre", comps=[mesh(paths["wheel_tyre"], TYRE, shadows=shadows)]),
                          obj("Rim", comps=[mesh(paths["wheel_rim"], RIM, shadows=shadows)]),
                          id=f"{prefix}_m{wid}", pos=(x, y, z)))
    return obj("Body", *kids), obj("WheelMeshes", *wheels)


def lamp_refs(prefix):
    """The VehicleLights fields that name the lamps of body_parts(prefix, ...)."""
    r = lambda *names: [{"id": f"{prefix}_{n}"} for n in names]
    return dict(headLamps=r("head"), tailLamps=r("tail"), leftIndicators=r("indL"), rightIndicators=r("indR"))
