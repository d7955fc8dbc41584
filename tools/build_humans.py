"""Builds the game's people: rigged, skinned humanoid models as binary glTF files
(content/models/characters/*.glb) with every shared clip, and the animation controller that
plays them (content/animation/humanoid.json). Run from the repository root; standard library only."""
import json
import math
import os
import struct

import humanoid
from scenegen import comp, obj, write

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content")
KEYS_PER_SECOND = 30

# The four playable characters and the pedestrians' bodies. Pedestrians get more looks from
# the same bodies through colour lists (LOOKS below).
FIGURES = {
    "man": dict(height=1.78, build=1.0, skin=[0.86, 0.66, 0.52, 1], hair=[0.20, 0.13, 0.08, 1],
                top=[0.16, 0.32, 0.62, 1], bottom=[0.14, 0.17, 0.26, 1], shoes=[0.12, 0.10, 0.09, 1],
                hair_style="short", sleeves="long"),
    "woman": dict(height=1.68, build=0.9, skin=[0.93, 0.76, 0.64, 1], hair=[0.45, 0.26, 0.12, 1],
                  top=[0.78, 0.18, 0.22, 1], bottom=[0.16, 0.16, 0.2, 1], shoes=[0.25, 0.08, 0.1, 1],
                  hair_style="long", sleeves="short", skirt=True, chest=0.25, waist=0.13, hips=0.175),
    "elder": dict(height=1.72, build=1.08, skin=[0.80, 0.62, 0.50, 1], hair=[0.72, 0.72, 0.72, 1],
                  top=[0.40, 0.40, 0.38, 1], bottom=[0.36, 0.27, 0.18, 1], shoes=[0.18, 0.12, 0.08, 1],
                  hair_style="bald", sleeves="long", waist=0.165),
    "teen": dict(height=1.66, build=0.92, skin=[0.55, 0.38, 0.27, 1], hair=[0.08, 0.07, 0.07, 1],
                 top=[0.20, 0.58, 0.30, 1], bottom=[0.55, 0.48, 0.36, 1], shoes=[0.92, 0.92, 0.9, 1],
                 hair_style="cap", sleeves="short", shorts=True),
}
# The playable characters, by the store's character index.
PLAYERS = ["man", "woman", "elder", "teen"]
# Pedestrian looks: a body and its part colours (skin, hair, top, bottom, [skirt,] shoes).
LOOKS = [
    ("man", [[0.62, 0.45, 0.34, 1], [0.10, 0.08, 0.06, 1], [0.85, 0.85, 0.82, 1], [0.20, 0.22, 0.25, 1], [0.1, 0.1, 0.1, 1]]),
    ("man", [[0.90, 0.72, 0.60, 1], [0.55, 0.40, 0.20, 1], [0.55, 0.12, 0.12, 1], [0.30, 0.32, 0.36, 1], [0.3, 0.2, 0.1, 1]]),
    ("woman", [[0.62, 0.44, 0.32, 1], [0.08, 0.06, 0.05, 1], [0.95, 0.78, 0.20, 1], [0.18, 0.30, 0.55, 1],
               [0.18, 0.30, 0.55, 1], [0.9, 0.9, 0.88, 1]]),
    ("woman", [[0.95, 0.80, 0.70, 1], [0.85, 0.70, 0.35, 1], [0.35, 0.55, 0.75, 1], [0.25, 0.25, 0.28, 1],
               [0.25, 0.25, 0.28, 1], [0.1, 0.1, 0.1, 1]]),
    ("elder", [[0.88, 0.70, 0.58, 1], [0.85, 0.85, 0.85, 1], [0.25, 0.30, 0.22, 1], [0.22, 0.22, 0.24, 1], [0.1, 0.08, 0.06, 1]]),
    ("teen", [[0.80, 0.60, 0.45, 1], [0.75, 0.15, 0.15, 1], [0.15, 0.15, 0.18, 1], [0.28, 0.35, 0.55, 1], [0.85, 0.2, 0.2, 1]]),
]


def quat_from_euler(pitch, yaw, roll):
    """The engine's Euler convention: yaw * pitch * roll, degrees; returns (x, y, z, w)."""
    def axis(ax, deg):
        h = math.radians(deg) / 2
        s = math.sin(h)
        return (ax[0] * s, ax[1] * s, ax[2] * s, math.cos(h))

    def mul(a, b):
        ax, ay, az, aw = a
        bx, by, bz, bw = b
        return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)
    return mul(mul(axis((0, 1, 0), yaw), axis((1, 0, 0), pitch)), axis((0, 0, 1), roll))


class Glb:
    """Collects buffer views and accessors and writes a binary glTF file."""

    def __init__(self):
        self.bin = bytearray()
        self.doc = {"asset": {"version": "2.0", "generator": "tools/build_humans.py"},
                    "bufferViews": [], "accessors": []}

    def accessor(self, fmt, values, width, component, kind, minmax=False):
        while len(self.bin) % 4:
            self.bin.append(0)
        offset = len(self.bin)
        flat = [x for v in values for x in (v if isinstance(v, (tuple, list)) else (v,))]
        self.bin += struct.pack("<%d%s" % (len(flat), fmt), *flat)
        self.doc["bufferViews"].append({"buffer": 0, "byteOffset": offset, "byteLength": len(self.bin) - offset})
        acc = {"bufferView": len(self.doc["bufferViews"]) - 1, "componentType": component,
               "count": len(values), "type": kind}
        if minmax:
            values = [v if isinstance(v, (tuple, list)) else (v,) for v in values]
            acc["min"] = [min(v[i] for v in values) for i in range(width)]
            acc["max"] = [max(v[i] for v in values) for i in range(width)]
        self.doc["accessors"].append(acc)
        return len(self.doc["accessors"]) - 1

    def floats(self, values, width, minmax=False):
        kind = {1: "SCALAR", 3: "VEC3", 4: "VEC4", 16: "MAT4"}[width]
        return self.accessor("f", values, width, 5126, kind, minmax)

    def write(self, path):
        while len(self.bin) % 4:
            self.bin.append(0)
        self.doc["buffers"] = [{"byteLength": len(self.bin)}]
        text = json.dumps(self.doc, separators=(",", ":")).encode()
        while len(text) % 4:
            text += b" "
        with open(path, "wb") as f:
            f.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(self.bin)))
            f.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
            f.write(struct.pack("<II", len(self.bin), 0x004E4942) + bytes(self.bin))


def model(name, look):
    g = Glb()
    k = look["height"] / 1.75
    bind = humanoid.bind_positions(look["height"])
    nodes = []
    for i, (bone, parent, off) in enumerate(humanoid.BONES):
        node = {"name": bone, "translation": [round(x * k, 5) for x in off]}
        children = [j for j, (_, p, _) in enumerate(humanoid.BONES) if p == bone]
        if children:
            node["children"] = children
        nodes.append(node)
    body = len(nodes)
    nodes.append({"name": "Body", "mesh": 0, "skin": 0})
    g.doc["nodes"] = nodes
    g.doc["scenes"] = [{"nodes": [0, body]}]
    g.doc["scene"] = 0
    # Bones carry no rotation in the bind pose, so each inverse bind matrix only moves back.
    inverse = []
    for bone, _, _ in humanoid.BONES:
        p = bind[bone]
        inverse.append((1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1))
    g.doc["skins"] = [{"joints": list(range(len(humanoid.BONES))), "inverseBindMatrices": g.floats(inverse, 16)}]

    primitives, materials = [], []
    triangles = 0
    for part in humanoid.figure(look):
        if not part.indices:
            continue
        normals = part.normals()
        joints, weights = [], []
        for w in part.weights:
            w = (w + [(0, 0.0)] * 4)[:4]
            joints.append(tuple(b for b, _ in w))
            weights.append(tuple(x for _, x in w))
        attrs = {"POSITION": g.floats(part.positions, 3, minmax=True), "NORMAL": g.floats(normals, 3),
                 "JOINTS_0": g.accessor("H", joints, 4, 5123, "VEC4"), "WEIGHTS_0": g.floats(weights, 4)}
        indices = g.accessor("I", part.indices, 1, 5125, "SCALAR")
        materials.append({"pbrMetallicRoughness": {"baseColorFactor": part.color, "metallicFactor": 0, "roughnessFactor": 0.8}})
        primitives.append({"attributes": attrs, "indices": indices, "material": len(materials) - 1})
        triangles += len(part.indices) // 3
    g.doc["meshes"] = [{"name": name, "primitives": primitives}]
    g.doc["materials"] = materials

    animations = []
    for clip, length, loop, sample in humanoid.clips(k):
        count = max(8, int(round(length * KEYS_PER_SECOND))) + 1
        times = [length * i / (count - 1) for i in range(count)]
        frames = [sample(t) for t in times]
        samplers, channels = [], []
        time_acc = g.floats(times, 1, minmax=True)
        animated = sorted({b for rot, _ in frames for b in rot})
        for bone in animated:
            quats = [quat_from_euler(*rot.get(bone, (0, 0, 0))) for rot, _ in frames]
            samplers.append({"input": time_acc, "output": g.floats(quats, 4)})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": humanoid.BONE_INDEX[bone], "path": "rotation"}})
        hips = [tuple(a + b for a, b in zip(bind["Hips"], off)) for _, off in frames]
        samplers.append({"input": time_acc, "output": g.floats(hips, 3)})
        channels.append({"sampler": len(samplers) - 1, "target": {"node": 0, "path": "translation"}})
        anim = {"name": clip, "samplers": samplers, "channels": channels}
        if not loop:
            anim["extras"] = {"loop": False}
        animations.append(anim)
    g.doc["animations"] = animations
    os.makedirs(os.path.join(ROOT, "models", "characters"), exist_ok=True)
    g.write(os.path.join(ROOT, "models", "characters", name + ".glb"))
    return triangles


# The states every character shares. "Forward" 0 stands, 0.5 walks, 1 runs; "Crouch", "OnGround",
# "Jump" (vertical speed in the air), "Turn", "Sit" and "Talk" pick the rest.
CONTROLLER = {
    "parameters": [
        {"name": "Forward", "type": "float"}, {"name": "Turn", "type": "float"},
        {"name": "Crouch", "type": "bool"}, {"name": "OnGround", "type": "bool", "default": True},
        {"name": "Jump", "type": "float"}, {"name": "JumpLeg", "type": "float"},
        {"name": "Vertical", "type": "float", "default": 1},
        {"name": "Sit", "type": "bool"}, {"name": "Talk", "type": "bool"},
    ],
    "layers": [{
        "name": "Base", "default": "Grounded", "ik_pass": True,
        "states": [
            {"name": "Grounded", "blend": {"parameter": "Forward", "points": [[0, "idle"], [0.5, "walk"], [1, "run"]]}},
            {"name": "Crouching", "blend": {"parameter": "Forward", "points": [[0, "crouch_idle"], [0.5, "crouch_walk"]]}},
            {"name": "Airborne", "blend": {"parameter": "Jump", "points": [[-6, "fall"], [0, "jump_top"], [4, "jump_up"]]}},
            {"name": "TurnLeft", "clip": "turn_left", "loop": True},
            {"name": "TurnRight", "clip": "turn_right", "loop": True},
            {"name": "Sitting", "clip": "sit"},
            {"name": "Talking", "clip": "talk"},
        ],
        "transitions": [
            {"from": "*", "to": "Sitting", "when": [["Sit"]], "duration": 0.4},
            {"from": "Sitting", "to": "Grounded", "when": [["Sit", "false"]], "duration": 0.4},
            {"from": "Grounded", "to": "Airborne", "when": [["OnGround", "false"]], "duration": 0.15},
            {"from": "Crouching", "to": "Airborne", "when": [["OnGround", "false"]], "duration": 0.15},
            {"from": "TurnLeft", "to": "Airborne", "when": [["OnGround", "false"]], "duration": 0.15},
            {"from": "TurnRight", "to": "Airborne", "when": [["OnGround", "false"]], "duration": 0.15},
            {"from": "Talking", "to": "Airborne", "when": [["OnGround", "false"]], "duration": 0.15},
            {"from": "Airborne", "to": "Crouching", "when": [["OnGround"], ["Crouch"]], "duration": 0.1},
            {"from": "Airborne", "to": "Grounded", "when": [["OnGround"]], "duration": 0.12},
            {"from": "Grounded", "to": "Crouching", "when": [["Crouch"]], "duration": 0.2},
            {"from": "Crouching", "to": "Grounded", "when": [["Crouch", "false"]], "duration": 0.2},
            {"from": "Grounded", "to": "Talking", "when": [["Talk"], ["Forward", "<", 0.05]], "duration": 0.3},
            {"from": "Talking", "to": "Grounded", "when": [["Talk", "false"]], "duration": 0.3},
            {"from": "Talking", "to": "Grounded", "when": [["Forward", ">", 0.1]], "duration": 0.2},
            {"from": "Grounded", "to": "TurnLeft", "when": [["Turn", "<", -0.5], ["Forward", "<", 0.05]], "duration": 0.2},
            {"from": "Grounded", "to": "TurnRight", "when": [["Turn", ">", 0.5], ["Forward", "<", 0.05]], "duration": 0.2},
            {"from": "TurnLeft", "to": "Grounded", "when": [["Turn", ">", -0.3]], "duration": 0.2},
            {"from": "TurnLeft", "to": "Grounded", "when": [["Forward", ">", 0.05]], "duration": 0.2},
            {"from": "TurnRight", "to": "Grounded", "when": [["Turn", "<", 0.3]], "duration": 0.2},
            {"from": "TurnRight", "to": "Grounded", "when": [["Forward", ">", 0.05]], "duration": 0.2},
        ],
    }],
}


def person(name, model_name, pos, yaw, state=None, time=0.0, colors=None, parameters=None):
    animator = dict(controller="humanoid", model="characters/" + model_name)
    if state:
        animator.update(start_state=state, start_time=time)
    if parameters:
        animator["start_parameters"] = parameters
    renderer = comp("SkinnedMeshRenderer", colors=colors) if colors else comp("SkinnedMeshRenderer")
    return obj(name, pos=pos, rot=(0, yaw, 0), comps=[comp("Animator", **animator), renderer])


def people_scene():
    """A showcase of every body, look and clip (build index 103): the four playable characters
    in front, the pedestrian looks behind them, each in another state."""
    states = [("Grounded", ["Forward=0.5"]), ("Talking", ["Talk=true"]), ("Sitting", ["Sit=true"]),
              ("Crouching", ["Crouch=true", "Forward=0.5"])]
    objects = [
        obj("Ground", scale=(4, 1, 4), comps=[comp("MeshRenderer", mesh="plane", texture="asphalt",
                                                   texture_scale=[20, 20], cast_shadows=False)]),
        obj("Camera", pos=(0, 1.6, -5.2), rot=(8, 0, 0), comps=[comp("Camera", fov=50, near=0.1, far=200)]),
        obj("Sun", rot=(50, 30, 0), comps=[comp("Light", type="directional", intensity=1.1, shadows=True)]),
    ]
    objects.append(obj("Bench", pos=(0.8, 0.22, -0.12), scale=(0.7, 0.44, 0.45),
                       comps=[comp("MeshRenderer", color="#6b4a2b")]))
    for i, name in enumerate(PLAYERS):
        state, parameters = states[i]
        objects.append(person("Player%d" % i, name, (-2.4 + 1.6 * i, 0, 0), 180 - 15 + 10 * i, state, 0.3 * i,
                              parameters=parameters))
    crowd = [["Forward=1"], ["Talk=true"], ["Forward=0.5"], ["Talk=true"], [], ["OnGround=false", "Jump=2"]]
    for i, (model_name, colors) in enumerate(LOOKS):
        objects.append(person("Pedestrian%d" % i, model_name, (-3.5 + 1.4 * i, 0, 3.0), 160 + 8 * i, None, 0, colors,
                              crowd[i]))
    return {"name": "people", "objects": [obj("People", *objects, comps=[comp("DayNight", day_sky="sky_day", night_sky="sky_night")])]}


def main():
    for name, look in FIGURES.items():
        tris = model(name, look)
        print("characters/%s.glb: %d triangles" % (name, tris))
    os.makedirs(os.path.join(ROOT, "animation"), exist_ok=True)
    with open(os.path.join(ROOT, "animation", "humanoid.json"), "w") as f:
        json.dump(CONTROLLER, f, indent=2)
        f.write("\n")
    with open(os.path.join(ROOT, "models", "characters", "looks.json"), "w") as f:
        json.dump({"players": PLAYERS, "pedestrians": [{"model": "characters/" + m, "colors": c} for m, c in LOOKS]},
                  f, indent=2)
        f.write("\n")
    write("scenes/people.json", people_scene())


if __name__ == "__main__":
    main()
