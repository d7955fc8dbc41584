"""Player cars and on-foot characters as template files (content/templates/cars/*.json,
content/templates/characters/*.json): primitives with physics, lights and the car controller."""
import math

import build_humans
import car_bodies
from car_bodies import Body
from scenegen import comp, mesh, obj, part, ref, refs, write

LAYER_PLAYER = 8
# The drawn bodywork of the player cars: the in-car camera leaves this layer out (CockpitView),
# and sees the cockpit, which stays on the default layer.
LAYER_PLAYER_BODY = 11
# The playable characters' drawn bodies and rag dolls: their first-person head camera leaves this
# layer out, so no part of the body fills the view from inside the head.
LAYER_CHARACTER_BODY = 13
# The driver's eye in the car's frame: the camera manager's in-car offset, the same for every car.
EYE = (-0.35, 1.15, -0.1)
DASH = [0.10, 0.10, 0.11, 1]

# name, body colour, body length, width, height, cabin length, cabin height, wheel radius, mass, motor torque
# (the torque at the wheels, all four together: about mass x 3.4 m/s2 x wheel radius)
CARS = [
    ("Hatchback", [0.85, 0.12, 0.10, 1], 3.9, 1.75, 0.62, 2.0, 0.58, 0.32, 1100, 1200),
    ("Sedan", [0.12, 0.32, 0.75, 1], 4.6, 1.82, 0.60, 2.3, 0.55, 0.34, 1350, 1560),
    ("Suv", [0.15, 0.45, 0.22, 1], 4.7, 1.95, 0.85, 2.6, 0.70, 0.40, 1800, 2450),
    ("Sports", [0.95, 0.70, 0.08, 1], 4.4, 1.90, 0.50, 1.8, 0.42, 0.33, 1250, 1730),
]



def body_of(spec):
    """The drawn body of a player car, fitted to its wheels and collider: a tall short
    hatchback, a three-box saloon, a boxy estate-backed SUV and a low fastback coupe."""
    name, _, length, width, height, _, _, r, mass, _ = spec
    # The wheel colliders hang from r + 0.1 (see wheel()); the wells are cut round where they
    # settle, and the sills stand 0.19 m above the road.
    settled = car_bodies.settled_wheel_y(r + 0.1, 0.22, 0.5, 35000, mass)
    base = settled - r + 0.19
    common = dict(length=length, width=width, wheel_radius=r, axle=length / 2 - r - 0.35, track=width / 2 - 0.18,
                  base=base, wheel_y=settled)
    if name == "Hatchback":
        return Body(**common, belt=0.98, nose=0.80, tail=0.98, windscreen=0.75, roof_front=0.05, roof_rear=-1.45,
                    rear_window=-1.93, roof=1.50, b_pillars=(-0.55,))
    if name == "Sedan":
        return Body(**common, belt=0.98, nose=0.80, tail=0.95, windscreen=0.85, roof_front=0.2, roof_rear=-1.0,
                    rear_window=-1.5, roof=1.45, b_pillars=(-0.35,))
    if name == "Suv":
        return Body(**common, belt=1.17, nose=1.02, tail=1.17, windscreen=1.05, roof_front=0.55, roof_rear=-2.05,
                    rear_window=-2.32, roof=1.82, tumble=0.12, b_pillars=(-0.2, -1.25))
    return Body(**common, belt=0.88, nose=0.68, tail=0.88, windscreen=0.55, roof_front=-0.2, roof_rear=-0.7,
                rear_window=-1.75, roof=1.25, tumble=0.2, pillar=0.08, b_pillars=())


def wheel(name, x, y, z, radius, width=0.24):
    return obj(name, pos=(x, y, z), comps=[
        comp("WheelCollider", radius=radius, suspension_distance=0.22, spring=35000, damper=4500,
             target_position=0.5, wheel_mass=20),
    ])


def on_layer(o, layer):
    """Puts every drawn object of the tree `o` on `layer` (colliders and wheels keep theirs)."""
    if any(c["type"] == "MeshRenderer" for c in o.get("components", [])):
        o["layer"] = layer
    for child in o.get("children", []):
        on_layer(child, layer)
    return o


def steering_wheel(pos, radius=0.17, segments=14):
    """A rim of short bars round a hub, its plane facing the driver, the top leaning forward."""
    bars = []
    for k in range(segments):
        a = 2 * math.pi * k / segments
        bars.append(part(f"Rim{k}", "box", [0.05, 0.05, 0.05, 1], (radius * math.cos(a), radius * math.sin(a), 0),
                         (2 * math.pi * radius / segments + 0.01, 0.028, 0.03), rot=(0, 0, math.degrees(a) + 90), shadows=False))
    bars.append(part("Hub", "cylinder", [0.22, 0.22, 0.24, 1], (0, 0, 0), (0.09, 0.03, 0.09), rot=(90, 0, 0), shadows=False))
    bars.append(part("Spoke", "box", [0.12, 0.12, 0.13, 1], (0, -radius / 2, 0), (0.03, radius, 0.02), shadows=False))
    return obj("SteeringWheel", *bars, pos=pos, rot=(25, 0, 0))


def cockpit(width):
    """What the driver sees of the car from the in-car view: the dashboard below the eye line and
    the steering wheel in front of the driver's seat, placed from the eye so that every car looks
    the same from inside."""
    ex, ey, ez = EYE
    return obj("Cockpit",
               part("Dashboard", "box", DASH, (0, ey - 0.42, ez + 0.8), (width - 0.3, 0.26, 0.4), shadows=False),
               part("DashTop", "box", [0.18, 0.18, 0.2, 1], (0, ey - 0.285, ez + 0.72), (width - 0.3, 0.02, 0.24), shadows=False),
               steering_wheel((ex, ey - 0.42, ez + 0.5)))


def car(index, spec):
    name, color, length, width, height, cabin_len, cabin_h, r, mass, torque = spec
    base = r + 0.12              # underside of the body above the ground
    body_y = base + height / 2
    track = width / 2 - 0.18
    axle = length / 2 - r - 0.35
    wy = r                       # wheel centres at rest
    cid = f"car{index}"
    wheels = [wheel("WheelFL", -track, wy + 0.1, axle, r), wheel("WheelFR", track, wy + 0.1, axle, r),
              wheel("WheelRL", -track, wy + 0.1, -axle, r), wheel("WheelRR", track, wy + 0.1, -axle, r)]
    for w, wid in zip(wheels, ("FL", "FR", "RL", "RR")):
        w["id"] = f"{cid}_w{wid}"
    b = body_of(spec)
    paths, _ = car_bodies.write_body(name.lower(), b)
    indicator = comp("Light", type="point", color=[1, 0.6, 0.1, 1], intensity=0, range=4)
    body, wheel_meshes = car_bodies.body_parts(cid, b, paths, color, indicator)
    root = obj(name, 
               # Trigger zones and lights read the tag of the collider that meets them, so it is the car's too.
               obj("Collider", tag="Car", pos=(0, body_y + 0.1, 0),
                   comps=[comp("BoxCollider", size=[width, height + cabin_h * 0.6, length])]),
               on_layer(body, LAYER_PLAYER_BODY),
               cockpit(width),
               obj("Wheels", *wheels),
               on_layer(wheel_meshes, LAYER_PLAYER_BODY),
               obj("Night", obj("Headlights", pos=(0, body_y + 0.1, length / 2 + 0.2), comps=[
                   comp("Light", type="spot", color=[1, 0.95, 0.85, 1], intensity=1.5, range=35, spot_angle=60),
               ]), id=f"{cid}_night", active=False),
               id=cid, tag="Car", layer=LAYER_PLAYER, active=False,
               comps=[
                   comp("Rigidbody", mass=mass, drag=0.05, angular_drag=0.3),
                   comp("VehicleController2017", enabled=False,
                        Wheel_Colliders=refs(f"{cid}_wFL", f"{cid}_wFR", f"{cid}_wRL", f"{cid}_wRR"),
                        wheelMeshes=refs(f"{cid}_mFL", f"{cid}_mFR", f"{cid}_mRL", f"{cid}_mRR"),
                        motorTorque=torque),
                   comp("FlashLight", flashLights=[{"id": f"{cid}_indL"}, {"id": f"{cid}_indR"}], flashTime=0.4),
                   comp("VehicleLights", **car_bodies.lamp_refs(cid), nightLights=ref(f"{cid}_night"),
                        wheels=refs(f"{cid}_wFL", f"{cid}_wFR", f"{cid}_wRL", f"{cid}_wRR")),
                   comp("TiltController", enabled=False),
                   comp("TriggerEvent"),
               ])
    return root


# name, shirt, trousers, skin, hair, height
CHARACTERS = [
    ("Sam", [0.20, 0.45, 0.80, 1], [0.15, 0.15, 0.25, 1], [0.92, 0.76, 0.62, 1], [0.25, 0.15, 0.08, 1], 1.78),
    ("Alex", [0.85, 0.25, 0.25, 1], [0.30, 0.30, 0.32, 1], [0.62, 0.45, 0.32, 1], [0.08, 0.06, 0.05, 1], 1.70),
    ("Robin", [0.30, 0.65, 0.35, 1], [0.40, 0.32, 0.22, 1], [0.80, 0.62, 0.48, 1], [0.75, 0.55, 0.20, 1], 1.65),
    ("Jo", [0.95, 0.75, 0.15, 1], [0.18, 0.22, 0.45, 1], [0.45, 0.32, 0.24, 1], [0.12, 0.10, 0.10, 1], 1.82),
]


# The playable characters' bodies (tools/build_humans.py), by character index.
CHARACTER_BODIES = ["man", "woman", "elder", "teen"]


def first_person_camera(head_id, height):
    """The head camera of the first-person view, at eye height a little in front of the head's
    middle; the controller switches it and its listener on and off with the view and bobs it
    as the character walks."""
    mask = -1 & ~(1 << LAYER_CHARACTER_BODY)
    return obj("FirstCam", id=head_id, tag="MainCamera", pos=(0, height - 0.15, 0.1),
               comps=[comp("Camera", enabled=False, fov=70, near=0.05, far=600, culling_mask=mask),
                      comp("AudioListener", enabled=False)])


def character(index, spec):
    """A rigged, skinned person on the capsule mover, animated by the shared humanoid controller.
    Its walking controller stays off until the on-foot rig hands it the controls; its colours are
    the character's own."""
    name, shirt, trousers, skin, hair, _ = spec
    body = CHARACTER_BODIES[index]
    look = build_humans.FIGURES[body]
    h = look["height"]
    colors = [skin, hair, shirt, trousers] + ([trousers] if look.get("skirt") else []) + [look["shoes"]]
    body_id, doll_id, head_id = f"character{index}_body", f"character{index}_ragdoll", f"character{index}_firstcam"
    return obj(name,
               obj("Body", id=body_id, layer=LAYER_CHARACTER_BODY, comps=[comp("SkinnedMeshRenderer", colors=colors)]),
               # The rag doll draws the body as it falls: out of the head camera's view too.
               obj("Ragdoll", id=doll_id, layer=LAYER_CHARACTER_BODY, active=False, comps=[comp("RagdollRig", mass=70)]),
               first_person_camera(head_id, h),
               id=f"character{index}", tag="Player", active=False,
               # The capsule mover it walks on; traffic and triggers meet it as a capsule.
               comps=[comp("CharacterMover", radius=0.3, height=h, center=[0, h / 2, 0], step_offset=0.3),
                      comp("Animator", controller="humanoid", model="characters/" + body),
                      comp("ES_UniversalCharacterController", enabled=False, playerSpeed=3.5, jumpHeight=0.6,
                           FirstCam=ref(head_id)),
                      comp("ESRagDollHelper", ragdoll=ref(doll_id), body=ref(body_id))])


def main():
    for i, spec in enumerate(CARS):
        write(f"templates/cars/car{i}.json", car(i, spec))
    for i, spec in enumerate(CHARACTERS):
        write(f"templates/characters/character{i}.json", character(i, spec))


if __name__ == "__main__":
    main()
