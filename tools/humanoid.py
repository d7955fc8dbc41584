"""Rigged humanoid figures for the game: a skeleton with the humanoid bone names the animator
knows, a body made of smooth lofted limbs and an ellipsoid head skinned to it (joints blend two
bones), clothes and hair as parts of their own colour, and the clips every character shares.

Frame: x right, y up, z forward, metres. Bones start with no rotation, so a clip's rotation of a
bone is about the figure's own axes: +x pitch tips a bone that points down backwards (a leg
swings back) and tips one that points up forwards (the back leans forward)."""
import math

# name, parent, offset from the parent at the reference height of 1.75 m
BONES = [
    ("Hips", None, (0, 0.95, 0)),
    ("Spine", "Hips", (0, 0.10, 0)),
    ("Chest", "Spine", (0, 0.17, 0)),
    ("Neck", "Chest", (0, 0.23, 0)),
    ("Head", "Neck", (0, 0.09, 0)),
    ("LeftUpperArm", "Chest", (-0.185, 0.19, -0.01)),
    ("LeftLowerArm", "LeftUpperArm", (-0.015, -0.285, 0)),
    ("LeftHand", "LeftLowerArm", (-0.005, -0.255, 0.01)),
    ("RightUpperArm", "Chest", (0.185, 0.19, -0.01)),
    ("RightLowerArm", "RightUpperArm", (0.015, -0.285, 0)),
    ("RightHand", "RightLowerArm", (0.005, -0.255, 0.01)),
    ("LeftUpperLeg", "Hips", (-0.09, -0.05, 0)),
    ("LeftLowerLeg", "LeftUpperLeg", (0, -0.42, 0.01)),
    ("LeftFoot", "LeftLowerLeg", (0, -0.40, -0.02)),
    ("RightUpperLeg", "Hips", (0.09, -0.05, 0)),
    ("RightLowerLeg", "RightUpperLeg", (0, -0.42, 0.01)),
    ("RightFoot", "RightLowerLeg", (0, -0.40, -0.02)),
]
BONE_INDEX = {name: i for i, (name, _, _) in enumerate(BONES)}
THIGH, SHIN, ANKLE = 0.42, 0.40, 0.08  # leg lengths and the ankle's height over the sole


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def scale(a, k):
    return tuple(x * k for x in a)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    n = math.sqrt(sum(x * x for x in a))
    return scale(a, 1 / n) if n > 1e-9 else (0, 1, 0)


def bind_positions(height):
    """Model-space position of every bone for a figure of `height` metres."""
    k = height / 1.75
    out = {}
    for name, parent, off in BONES:
        out[name] = add(out[parent], scale(off, k)) if parent else scale(off, k)
    return out


class Part:
    """Triangles of one colour, each vertex with up to four bone weights."""

    def __init__(self, color):
        self.color = color
        self.positions, self.weights, self.indices = [], [], []

    def vertex(self, p, weights):
        self.positions.append(p)
        total = sum(w for _, w in weights)
        self.weights.append([(b, w / total) for b, w in weights if w > 0][:4])
        return len(self.positions) - 1

    def tri(self, a, b, c):
        # The shapes below list corners clockwise seen from outside; the engine wants
        # (b - a) x (c - a) to point outwards.
        self.indices += [a, c, b]

    def normals(self):
        acc = [(0.0, 0.0, 0.0)] * len(self.positions)
        for i in range(0, len(self.indices), 3):
            a, b, c = self.indices[i:i + 3]
            n = cross(sub(self.positions[b], self.positions[a]), sub(self.positions[c], self.positions[a]))
            for v in (a, b, c):
                acc[v] = add(acc[v], n)
        return [norm(n) for n in acc]


def loft(part, rings, segments=12):
    """A closed tube through `rings`: (centre, half width x, half depth z, weights, [front bulge]).
    Rings run along the tube; each is an ellipse across it. The ends are capped."""
    rows = []
    for ring in rings:
        centre, rx, rz, weights = ring[:4]
        bulge = ring[4] if len(ring) > 4 else 0.0
        row = []
        for s in range(segments):
            a = 2 * math.pi * s / segments
            x, z = math.sin(a) * rx, math.cos(a) * rz
            if z > 0:
                z *= 1 + bulge
            row.append(part.vertex(add(centre, (x, 0, z)), weights))
        rows.append(row)
    for r in range(len(rows) - 1):
        lo, hi = rows[r], rows[r + 1]
        # Rings run upwards or downwards; keep faces wound counter-clockwise from outside.
        up = rings[r + 1][0][1] > rings[r][0][1]
        for s in range(segments):
            a, b, c, d = lo[s], lo[(s + 1) % segments], hi[(s + 1) % segments], hi[s]
            if up:
                part.tri(a, d, c)
                part.tri(a, c, b)
            else:
                part.tri(a, c, d)
                part.tri(a, b, c)
    # End caps get vertices of their own, so the tube's sides keep their smooth normals.
    for index, ring, top in ((0, rings[0], rings[0][0][1] > rings[-1][0][1]),
                             (len(rows) - 1, rings[-1], rings[-1][0][1] > rings[0][0][1])):
        row = [part.vertex(part.positions[v], ring[3]) for v in rows[index]]
        c = part.vertex(ring[0], ring[3])
        for s in range(segments):
            a, b = row[s], row[(s + 1) % segments]
            if top:
                part.tri(c, b, a)
            else:
                part.tri(c, a, b)


def limb(part, start, end, r0, r1, bone, parent_bone, child_bone=None, rings=7, flat=1.0, segments=10):
    """A tapered limb from `start` to `end` (both on a vertical-ish line), skinned to `bone`,
    blending into `parent_bone` at its start and into `child_bone` at its end."""
    out = []
    for i in range(rings):
        t = i / (rings - 1)
        c = add(start, scale(sub(end, start), t))
        r = r0 + (r1 - r0) * t
        # A little fullness in the middle of the muscle.
        r *= 1 + 0.12 * math.sin(math.pi * t)
        w = [(bone, 1.0)]
        if t < 0.25 and parent_bone is not None:
            k = 0.5 + 2 * t
            w = [(bone, k), (parent_bone, 1 - k)]
        elif t > 0.75 and child_bone is not None:
            k = 0.5 + 2 * (1 - t)
            w = [(bone, k), (child_bone, 1 - k)]
        out.append((c, r, r * flat, w))
    loft(part, out, segments)


def ellipsoid(part, centre, radii, weights, rows=10, segments=14, cut=None):
    """An ellipsoid; with `cut` (a function of the unit-sphere point) only the patches it keeps."""
    verts = []
    for i in range(rows + 1):
        lat = math.pi * i / rows - math.pi / 2
        row = []
        for s in range(segments + 1):
            lon = 2 * math.pi * s / segments
            u = (math.cos(lat) * math.sin(lon), math.sin(lat), math.cos(lat) * math.cos(lon))
            p = add(centre, (u[0] * radii[0], u[1] * radii[1], u[2] * radii[2]))
            row.append((part.vertex(p, weights(p) if callable(weights) else weights), u))
        verts.append(row)
    for i in range(rows):
        for s in range(segments):
            quad = [verts[i][s], verts[i][s + 1], verts[i + 1][s + 1], verts[i + 1][s]]
            if cut and not all(cut(u) for _, u in quad):
                continue
            a, b, c, d = (v for v, _ in quad)
            part.tri(a, c, b)
            part.tri(a, d, c)


def figure(look):
    """The parts of one figure: a dict of look values (height, build, colours, hair, skirt...)."""
    h = look["height"]
    k = h / 1.75
    build = look.get("build", 1.0)
    b = bind_positions(h)
    B = BONE_INDEX
    skin = Part(look["skin"])
    hair = Part(look["hair"])
    top = Part(look["top"])
    bottom = Part(look["bottom"])
    shoes = Part(look["shoes"])

    def at(name, dy=0.0, dx=0.0, dz=0.0):
        p = b[name]
        return (p[0] + dx * k, p[1] + dy * k, p[2] + dz * k)

    hips_y, chest_y = b["Hips"][1], b["Chest"][1]

    def torso_weights(y):
        if y < hips_y + 0.05 * k:
            return [(B["Hips"], 1.0)]
        if y < b["Spine"][1] + 0.05 * k:
            t = (y - hips_y - 0.05 * k) / (0.10 * k)
            return [(B["Hips"], 1 - t), (B["Spine"], t)]
        if y < chest_y:
            t = (y - b["Spine"][1] - 0.05 * k) / max(chest_y - b["Spine"][1] - 0.05 * k, 1e-6)
            return [(B["Spine"], 1 - t), (B["Chest"], t)]
        if y < b["Neck"][1] - 0.02 * k:
            return [(B["Chest"], 1.0)]
        return [(B["Chest"], 0.5), (B["Neck"], 0.5)]

    def ring(y, rx, rz, bulge=0.0):
        return ((0, y * k, 0.005 * k), rx * k * build, rz * k * build, torso_weights(y * k), bulge)

    chest_bulge = look.get("chest", 0.0)
    waist = look.get("waist", 0.145)
    hip_width = look.get("hips", 0.165)
    # Trousers (or a skirt's waistband) from the crotch to the waist, the top from the waist to the neck.
    loft(bottom, [ring(0.83, 0.13, 0.10), ring(0.90, hip_width, 0.115), ring(0.98, hip_width * 0.97, 0.11),
                  ring(1.04, waist, 0.10)], 14)
    loft(top, [ring(1.02, waist + 0.005, 0.105), ring(1.12, waist + 0.01, 0.105, chest_bulge * 0.4),
               ring(1.24, 0.175, 0.118, chest_bulge), ring(1.34, 0.19, 0.115, chest_bulge * 0.5),
               ring(1.41, 0.175, 0.095), ring(1.455, 0.075, 0.065)], 14)
    # Shoulders: rounded caps where the arms meet the body.
    for side in ("Left", "Right"):
        ellipsoid(top, at(side + "UpperArm", -0.005), (0.056 * k * build, 0.05 * k, 0.055 * k * build),
                  [(B[side + "UpperArm"], 0.6), (B["Chest"], 0.4)], 6, 10)
    limb(skin, at("Neck", -0.02), at("Head", 0.02), 0.05 * k, 0.047 * k, B["Neck"], B["Chest"], B["Head"], 4)

    head_c = at("Head", 0.095, 0, 0.012)
    head_r = (0.088 * k, 0.115 * k, 0.102 * k)
    ellipsoid(skin, head_c, head_r, [(B["Head"], 1.0)], 12, 16)
    # Nose and ears read at close range and cost little.
    ellipsoid(skin, add(head_c, (0, -0.01 * k, 0.1 * k)), (0.017 * k, 0.028 * k, 0.02 * k), [(B["Head"], 1.0)], 4, 6)
    for sx in (-1, 1):
        ellipsoid(skin, add(head_c, (sx * 0.088 * k, 0, -0.005 * k)), (0.014 * k, 0.03 * k, 0.02 * k),
                  [(B["Head"], 1.0)], 4, 6)
    eyes = Part([0.08, 0.07, 0.07, 1])
    for sx in (-1, 1):
        ellipsoid(eyes, add(head_c, (sx * 0.034 * k, 0.018 * k, 0.093 * k)), (0.013 * k, 0.009 * k, 0.008 * k),
                  [(B["Head"], 1.0)], 4, 6)
        ellipsoid(hair, add(head_c, (sx * 0.036 * k, 0.045 * k, 0.096 * k)), (0.022 * k, 0.005 * k, 0.008 * k),
                  [(B["Head"], 1.0)], 3, 6)
    # A mouth, a shade darker than the skin.
    mouth = Part([c * 0.62 for c in look["skin"][:3]] + [1])
    ellipsoid(mouth, add(head_c, (0, -0.052 * k, 0.088 * k)), (0.024 * k, 0.006 * k, 0.008 * k), [(B["Head"], 1.0)], 3, 6)
    style = look.get("hair_style", "short")
    hr = (head_r[0] * 1.09, head_r[1] * 1.06, head_r[2] * 1.08)
    if style == "short":
        ellipsoid(hair, add(head_c, (0, 0.012 * k, -0.006 * k)), hr, [(B["Head"], 1.0)], 12, 16,
                  cut=lambda u: u[1] > 0.05 - 0.5 * max(0.0, -u[2]) and not (u[2] > 0.35 and u[1] < 0.68))
    elif style == "long":
        ellipsoid(hair, add(head_c, (0, 0.012 * k, -0.008 * k)), hr, [(B["Head"], 1.0)], 12, 16,
                  cut=lambda u: u[1] > -0.3 - 0.6 * max(0.0, -u[2]) and not (u[2] > 0.3 and u[1] < 0.45))
        # Hair falling to the shoulders behind the head.
        loft(hair, [(add(head_c, (0, -0.02 * k, -0.045 * k)), 0.085 * k, 0.06 * k, [(B["Head"], 1.0)]),
                    (add(head_c, (0, -0.14 * k, -0.06 * k)), 0.09 * k, 0.055 * k, [(B["Head"], 0.5), (B["Neck"], 0.5)]),
                    (add(head_c, (0, -0.25 * k, -0.07 * k)), 0.085 * k, 0.04 * k, [(B["Neck"], 0.5), (B["Chest"], 0.5)])], 12)
    elif style == "bald":
        ellipsoid(hair, add(head_c, (0, 0.0, -0.004 * k)), (hr[0], hr[1] * 0.96, hr[2]), [(B["Head"], 1.0)], 12, 16,
                  cut=lambda u: -0.15 < u[1] < 0.35 and u[2] < 0.1)
    elif style == "cap":
        ellipsoid(hair, add(head_c, (0, 0.02 * k, -0.004 * k)), (hr[0] * 1.02, hr[1], hr[2] * 1.02), [(B["Head"], 1.0)],
                  12, 16, cut=lambda u: u[1] > 0.25)
        ellipsoid(hair, add(head_c, (0, 0.05 * k, 0.10 * k)), (0.08 * k, 0.012 * k, 0.06 * k), [(B["Head"], 1.0)], 4, 10)

    sleeves = look.get("sleeves", "long")
    for side, sx in (("Left", -1), ("Right", 1)):
        ua, la, hand = side + "UpperArm", side + "LowerArm", side + "Hand"
        limb(top, at(ua), at(la), 0.052 * k * build, 0.043 * k * build, B[ua], B["Chest"], B[la], 6)
        fore = top if sleeves == "long" else skin
        limb(fore, at(la), at(hand, 0.01), 0.042 * k * build, 0.032 * k, B[la], B[ua], B[hand], 6)
        if sleeves == "long":
            limb(skin, at(hand, 0.012), at(hand, -0.005), 0.031 * k, 0.03 * k, B[hand], B[la], None, 2)
        ellipsoid(skin, at(hand, -0.055, 0, 0.008), (0.026 * k, 0.06 * k, 0.042 * k), [(B[hand], 1.0)], 6, 8)
        ul, ll, foot = side + "UpperLeg", side + "LowerLeg", side + "Foot"
        shorts = look.get("shorts", False)
        limb(bottom, at(ul, 0.06), at(ll) if not shorts else at(ul, -0.24), 0.088 * k * build, 0.06 * k * build,
             B[ul], B["Hips"], B[ll] if not shorts else None, 7)
        if shorts:
            limb(skin, at(ul, -0.22), at(ll), 0.062 * k, 0.055 * k, B[ul], None, B[ll], 4)
        shin = skin if look.get("skirt") or shorts else bottom
        limb(shin, at(ll), at(foot, 0.02), 0.057 * k * build, 0.04 * k, B[ll], B[ul], B[foot], 7)
        ellipsoid(shoes, at(foot, -0.035, 0, 0.055), (0.048 * k, 0.042 * k, 0.125 * k), [(B[foot], 1.0)], 6, 10,
                  cut=lambda u: u[1] > -0.75)
        # The sole, a flat plate under the shoe.
        ellipsoid(shoes, at(foot, -0.07, 0, 0.055), (0.047 * k, 0.01 * k, 0.122 * k), [(B[foot], 1.0)], 3, 10)
    if look.get("skirt"):
        def skirt_weights(p):
            side = "Left" if p[0] < 0 else "Right"
            t = max(0.0, min(1.0, (0.93 * k - p[1]) / (0.4 * k)))
            return [(B["Hips"], 1 - 0.7 * t), (B[side + "UpperLeg"], 0.7 * t)]
        rings = []
        for y, rx, rz in ((1.02, 0.15, 0.105), (0.92, 0.18, 0.13), (0.78, 0.21, 0.16), (0.6, 0.24, 0.19)):
            c = (0, y * k, 0)
            rings.append((c, rx * k * build, rz * k * build, skirt_weights(c)))
        skirt = Part(look["bottom"])
        # Per-vertex weights: each ring vertex leans to the leg on its side.
        rows = []
        seg = 16
        for c, rx, rz, _ in rings:
            row = []
            for s in range(seg):
                a = 2 * math.pi * s / seg
                p = add(c, (math.sin(a) * rx, 0, math.cos(a) * rz))
                row.append(skirt.vertex(p, skirt_weights(p)))
            rows.append(row)
        for r in range(len(rows) - 1):
            lo, hi = rows[r], rows[r + 1]  # rings run downwards
            for s in range(seg):
                a, bb, c, d = lo[s], lo[(s + 1) % seg], hi[(s + 1) % seg], hi[s]
                skirt.tri(a, c, d)
                skirt.tri(a, bb, c)
        bottom_parts = [bottom, skirt]
    else:
        bottom_parts = [bottom]
    return [skin, hair, top] + bottom_parts + [shoes, eyes, mouth]


# Clips: functions of the time t (seconds) giving {bone: (pitch, yaw, roll) degrees} and the hips'
# offset from their bind position (x, y, z). Poses come out of `pose_at`, which also keeps the
# stance foot on the ground by raising or lowering the hips.

def leg_drop(thigh, knee, k):
    """Height from the hip joint down to the ankle for a thigh pitch and a knee bend, degrees."""
    a1 = math.radians(thigh)
    a2 = math.radians(thigh + knee)
    return (THIGH * math.cos(a1) + SHIN * math.cos(a2)) * k


def planted_hips(k, legs, lift=0.0):
    """Hips height offset that puts the lower of the two feet on the ground."""
    rest = leg_drop(0, 0, k)
    return max(leg_drop(t, kn, k) for t, kn in legs) - rest + lift


def gait(t, period, stride_deg, knee_swing, arm_deg, elbow, lean, speed, bob, k, phase0=0.0):
    phi = 2 * math.pi * t / period + phase0
    rot = {}
    legs = []
    for side, shift in (("Left", 0.0), ("Right", math.pi)):
        p = phi + shift
        thigh = -stride_deg * math.sin(p)
        swing = max(0.0, math.cos(p))
        knee = 6 + knee_swing * swing ** 1.5 + 6 * max(0.0, -math.cos(p))
        rot[side + "UpperLeg"] = (thigh, 0, 0)
        rot[side + "LowerLeg"] = (knee, 0, 0)
        rot[side + "Foot"] = (-(thigh + knee) * 0.55 + 4 * math.sin(p), 0, 0)
        arm = arm_deg * math.sin(p)
        sx = -1 if side == "Left" else 1
        rot[side + "UpperArm"] = (arm, 0, sx * 7)
        rot[side + "LowerArm"] = (-elbow - 10 * max(0.0, -math.sin(p)), 0, 0)
        rot[side + "Hand"] = (0, 0, 0)
        legs.append((thigh, knee))
    rot["Hips"] = (lean * 0.3, 5 * math.sin(phi), 0)
    rot["Spine"] = (lean * 0.4, -3 * math.sin(phi), 0)
    rot["Chest"] = (lean * 0.3, -4 * math.sin(phi), 0)
    rot["Neck"] = (-lean * 0.5, 0, 0)
    rot["Head"] = (-lean * 0.3, 0, 0)
    # A run leaves the ground between steps: `bob` lifts the body off the planted height.
    hips = (0, planted_hips(k, legs) + bob * (0.5 - 0.5 * math.cos(2 * phi)), speed * t)
    return rot, hips


def clips(k):
    """Every clip as (name, length, loop, sample(t) -> (rotations, hips offset))."""
    out = []
    out.append(("walk", 1.1, True, lambda t: gait(t, 1.1, 24, 42, 16, 12, 3, 1.45, 0.0, k)))
    out.append(("run", 0.7, True, lambda t: gait(t, 0.7, 38, 95, 35, 80, 10, 3.9, 0.02, k)))

    def idle(t):
        s = math.sin(2 * math.pi * t / 3.0)
        rot = {"Chest": (1.5 + 1.2 * s, 0, 0), "Spine": (0.5 * s, 0, 0), "Head": (-1 - s, 4 * math.sin(2 * math.pi * t / 6.0), 0),
               "LeftUpperArm": (2, 0, -5 - 1.5 * s), "RightUpperArm": (2, 0, 5 + 1.5 * s),
               "LeftLowerArm": (-8, 0, 0), "RightLowerArm": (-8, 0, 0),
               "LeftUpperLeg": (0, 0, -2), "RightUpperLeg": (0, 0, 2), "Hips": (0, 0, 0.8 * s)}
        return rot, (0.006 * s * k, -0.004 * k * (1 - s), 0)
    out.append(("idle", 6.0, True, idle))

    def crouch(t, moving):
        phi = 2 * math.pi * t / 1.2
        rot = {"Spine": (18, 0, 0), "Chest": (8, 0, 0), "Head": (-20, 0, 0),
               "LeftUpperArm": (-25, 0, -10), "RightUpperArm": (-25, 0, 10),
               "LeftLowerArm": (-50, 0, 0), "RightLowerArm": (-50, 0, 0)}
        legs = []
        for side, shift in (("Left", 0.0), ("Right", math.pi)):
            swing = 18 * math.sin(phi + shift) if moving else 0
            thigh, knee = -72 - swing, 112 + (25 * max(0.0, math.cos(phi + shift)) if moving else 0)
            rot[side + "UpperLeg"] = (thigh, 0, 0)
            rot[side + "LowerLeg"] = (knee, 0, 0)
            rot[side + "Foot"] = (-(thigh + knee) * 0.9, 0, 0)
            legs.append((thigh, knee))
        return rot, (0, planted_hips(k, legs), 0.9 * t if moving else 0)
    out.append(("crouch_idle", 2.0, True, lambda t: crouch(t, False)))
    out.append(("crouch_walk", 1.2, True, lambda t: crouch(t, True)))

    def air(thigh_l, thigh_r, knee, arm, lift):
        def sample(t):
            w = 3 * math.sin(2 * math.pi * t / 0.8)
            rot = {"LeftUpperLeg": (thigh_l + w, 0, -4), "RightUpperLeg": (thigh_r - w, 0, 4),
                   "LeftLowerLeg": (knee, 0, 0), "RightLowerLeg": (knee + 10, 0, 0),
                   "LeftUpperArm": (arm, 0, -25 - w), "RightUpperArm": (arm, 0, 25 + w),
                   "LeftLowerArm": (-30, 0, 0), "RightLowerArm": (-30, 0, 0), "Spine": (5, 0, 0)}
            return rot, (0, lift * k, 0)
        return sample
    out.append(("jump_up", 0.8, True, air(-15, 10, 20, -60, 0.0)))
    out.append(("jump_top", 0.8, True, air(-55, -35, 80, -35, 0.0)))
    out.append(("fall", 0.8, True, air(-20, 15, 35, -150, 0.0)))

    def sit(t):
        s = math.sin(2 * math.pi * t / 4.0)
        rot = {"LeftUpperLeg": (-88, 0, -4), "RightUpperLeg": (-88, 0, 4),
               "LeftLowerLeg": (88, 0, 0), "RightLowerLeg": (88, 0, 0),
               "LeftFoot": (0, 0, 0), "RightFoot": (0, 0, 0),
               "Spine": (-4 + s, 0, 0), "Chest": (2, 0, 0), "Head": (4, 3 * s, 0),
               "LeftUpperArm": (-35, 0, -8), "RightUpperArm": (-35, 0, 8),
               "LeftLowerArm": (-45, 0, 0), "RightLowerArm": (-45, 0, 0)}
        # The seat at 0.46 m: the hips sit a little above it.
        return rot, (0, (0.52 - 0.95) * k, 0)
    out.append(("sit", 4.0, True, sit))

    def turn(direction):
        def sample(t):
            u = t / 1.0
            rot, _ = gait(t, 1.0, 10, 25, 6, 12, 0, 0, 0.0, k)
            yaw = direction * 90 * (u * u * (3 - 2 * u))
            rot["Hips"] = (0, yaw, 0)
            return rot, (0, 0, 0)
        return sample
    out.append(("turn_left", 1.0, False, turn(-1)))
    out.append(("turn_right", 1.0, False, turn(1)))

    def talk(t):
        a = 2 * math.pi * t / 4.0
        rot = {"RightUpperArm": (-30 + 12 * math.sin(a * 2), 0, 18 + 6 * math.sin(a * 3)),
               "RightLowerArm": (-70 + 25 * math.sin(a * 4), 0, 0),
               "RightHand": (0, 0, 20 * math.sin(a * 4)),
               "LeftUpperArm": (-8 + 10 * math.sin(a + 1), 0, -12),
               "LeftLowerArm": (-35 + 20 * math.sin(a * 2 + 1), 0, 0),
               "Head": (4 * math.sin(a * 3), 10 * math.sin(a), 3 * math.sin(a * 2)),
               "Chest": (1, 4 * math.sin(a), 0),
               "LeftUpperLeg": (0, 0, -3), "RightUpperLeg": (0, 0, 3)}
        return rot, (0.01 * math.sin(a) * k, 0, 0)
    out.append(("talk", 4.0, True, talk))
    return out
