"""The AI car templates: six body styles (saloon, hatchback, van, taxi, bus, sports car) on the
AI car's chassis, written as content/templates/Traffic/AICar.json (the saloon) and
AICar_<Style>.json, their meshes under content/models/ai_<style>/. Run build_models.py first
(the AI chassis is the hatchback's). Deterministic; rerun it after changing a body."""
import copy
import json
import math
import os

import car_bodies
from car_bodies import Body
from scenegen import CONTENT, comp, obj, write

AI_LAYER = 13


# Body colours the AI cars are painted in, one per car in turn (BodyPaint); a placer that wants
# a given colour sets the car's BodyPaint `pick` to its index here.
PALETTE = [
    [0.16, 0.36, 0.70, 1],  # blue
    [0.78, 0.10, 0.08, 1],  # red
    [0.92, 0.92, 0.90, 1],  # white
    [0.08, 0.08, 0.09, 1],  # black
    [0.55, 0.57, 0.60, 1],  # silver
    [0.12, 0.40, 0.20, 1],  # green
    [0.95, 0.62, 0.10, 1],  # orange
    [0.35, 0.12, 0.40, 1],  # purple
    [0.60, 0.50, 0.35, 1],  # beige
    [0.10, 0.55, 0.62, 1],  # teal
]
TAXI_YELLOW = [0.96, 0.78, 0.12, 1]
# Bus liveries: bright colours, as a city's buses have.
BUS_LIVERY = [[0.80, 0.12, 0.10, 1], [0.12, 0.35, 0.75, 1], [0.15, 0.55, 0.25, 1], [0.95, 0.70, 0.10, 1]]

# The AI chassis: the hatchback's wheels and collider (content/templates/cars/car0.json).
CHASSIS = dict(length=3.9, width=1.75, wheel_radius=0.32, axle=3.9 / 2 - 0.32 - 0.35, track=1.75 / 2 - 0.18,
               wheel_y=car_bodies.settled_wheel_y(0.42, 0.22, 0.5, 35000, 1100))
CHASSIS["base"] = CHASSIS["wheel_y"] - CHASSIS["wheel_radius"] + 0.19  # sills 0.19 m above the road


def ai_body(style):
    """The drawn body of AI style `style`; all but the bus fit the hatchback's chassis."""
    c = dict(CHASSIS)
    if style == "Saloon":
        c["length"] = 4.1
        return Body(**c, belt=0.98, nose=0.80, tail=0.95, windscreen=0.7, roof_front=0.1, roof_rear=-0.95,
                    rear_window=-1.4, roof=1.45, b_pillars=(-0.42,))
    if style == "Taxi":
        c["length"] = 4.1
        return Body(**c, belt=0.98, nose=0.80, tail=0.95, windscreen=0.7, roof_front=0.1, roof_rear=-0.95,
                    rear_window=-1.4, roof=1.45, b_pillars=(-0.42,), roof_sign=True)
    if style == "Hatchback":
        return Body(**c, belt=0.98, nose=0.80, tail=0.98, windscreen=0.75, roof_front=0.05, roof_rear=-1.45,
                    rear_window=-1.93, roof=1.50, b_pillars=(-0.55,))
    if style == "Van":
        c["length"] = 4.2
        return Body(**c, belt=1.05, nose=0.95, tail=1.05, windscreen=1.35, roof_front=0.95, roof_rear=-1.95,
                    rear_window=-2.08, roof=1.98, tumble=0.06, pillar=0.12, b_pillars=(0.25, -0.45, -1.3))
    if style == "Sports":
        c.update(length=4.0, width=1.8)
        return Body(**c, belt=0.86, nose=0.68, tail=0.86, windscreen=0.45, roof_front=-0.25, roof_rear=-0.7,
                    rear_window=-1.65, roof=1.22, tumble=0.2, pillar=0.08, b_pillars=())
    # The bus: its own longer chassis with bigger wheels.
    return Body(length=BUS["length"], width=BUS["width"], wheel_radius=BUS["wheel_radius"], axle=BUS["axle"],
                track=BUS["track"], base=BUS_WHEEL_Y - BUS["wheel_radius"] + 0.25, wheel_y=BUS_WHEEL_Y, belt=1.25, nose=1.15, tail=1.25, windscreen=2.85,
                roof_front=2.55, roof_rear=-2.9, rear_window=-3.05, roof=2.75, tumble=0.05, pillar=0.1,
                b_pillars=(1.6, 0.6, -0.4, -1.4, -2.3), wheel_width=0.3)


# The bus's chassis, mass and engine: a short city bus that still takes the city's junctions.
BUS = dict(length=6.2, width=2.2, wheel_radius=0.45, axle=1.9, track=2.2 / 2 - 0.22, mass=3200, torque=1900)
CAR_MASS = 1100  # the hatchback's
# The bus's springs carry its weight as the car's carry the car's, so its wheels settle alike.
BUS_WHEEL_Y = car_bodies.settled_wheel_y(BUS["wheel_radius"] + 0.1, 0.22, 0.5, 35000, CAR_MASS)
STYLES = ["Saloon", "Hatchback", "Van", "Taxi", "Bus", "Sports"]


def ai_car(style="Saloon"):
    """An AI car of body style `style`: the hatchback's wheels and collider (the bus: its own)
    with the AI driver in place of the player's controller, and a front sensor. The driver's
    rolling drag (0.5 per second) pulls at the centre of mass with about 0.7 g at top speed, so
    the centre of mass sits low and the front wheels keep their load. Bends are taken at 18
    (5 m/s), where the tyres can hold the tight turns of the city's junctions, and the next node
    is taken within 5 m so that turns keep off the kerbs. Lamps follow the sky and indicators
    blink towards the turns the car steers into."""
    with open(os.path.join(CONTENT, "templates", "cars", "car0.json")) as f:
        car = json.load(f)
    car = copy.deepcopy(car)

    def rename(o):
        if "id" in o:
            o["id"] = o["id"].replace("car0", "aicar")
        for c in o.get("components", []):
            for v in c.get("fields", {}).values():
                for r in (v if isinstance(v, list) else [v]):
                    if isinstance(r, dict) and "id" in r:
                        r["id"] = r["id"].replace("car0", "aicar")
        if "layer" in o:
            o["layer"] = AI_LAYER
        if o.get("tag") == "Car":
            o["tag"] = "AICar"
        for k in o.get("children", []):
            rename(k)

    b = ai_body(style)
    paths, _ = car_bodies.write_body("ai_" + style.lower(), b)
    paint = TAXI_YELLOW if style == "Taxi" else (BUS_LIVERY[0] if style == "Bus" else PALETTE[0])
    body, wheel_meshes = car_bodies.body_parts("aicar", b, paths, paint)
    car["children"] = [k for k in car["children"] if k["name"] not in ("Cockpit", "Night", "Body", "WheelMeshes")]
    car["children"] += [on_layer(body, AI_LAYER), on_layer(wheel_meshes, AI_LAYER),
                        obj("Night", id="aicar_night", active=False)]
    torque, mass = 700, None
    if style == "Bus":
        mass, torque = BUS["mass"], BUS["torque"]
        for k in car["children"]:
            if k["name"] == "Collider":
                height = b.roof - b.base
                k["position"] = [0, b.base + height / 2, 0]
                k["components"][0]["fields"]["size"] = [b.width, height, b.length]
            if k["name"] == "Wheels":
                for w in k["children"]:
                    x, y, z = w["position"]
                    w["position"] = [round(math.copysign(b.track, x), 4), round(b.wheel_radius + 0.1, 4),
                                     round(math.copysign(b.axle, z), 4)]
                    fields = w["components"][0]["fields"]
                    fields["radius"] = b.wheel_radius
                    # Springs as stiff, for its weight, as the car's, so the bus rides as high.
                    share = BUS["mass"] / CAR_MASS
                    fields["spring"] = round(fields["spring"] * share)
                    fields["damper"] = round(fields["damper"] * share)
    rename(car)
    car["name"] = "AICar" if style == "Saloon" else "AICar_" + style
    car["tag"] = "AICar"
    car["active"] = True
    car["layer"] = AI_LAYER
    car["components"] = [c for c in car["components"] if c["type"] == "Rigidbody"]
    if mass:
        car["components"][0]["fields"]["mass"] = mass
    car["components"] += [
        comp("ESVehicleController"),
        comp("ESGearShift"),
        comp("ESFuelManager"),
        comp("ESVehicleAI", EngineTorque=torque, DistanceApart=5 if style != "Bus" else 7, SharpBendSpeed=18,
             IndividualTracker=True, CenterOfMass=[0, -0.55, 0],
             frontwheel=[{"id": "aicar_wFL"}, {"id": "aicar_wFR"}],
             rearwheel=[{"id": "aicar_wRL"}, {"id": "aicar_wRR"}],
             frontwheelmeshes=[{"id": "aicar_mFL"}, {"id": "aicar_mFR"}],
             rearwheelmeshes=[{"id": "aicar_mRL"}, {"id": "aicar_mRR"}]),
        comp("VehicleLights", **car_bodies.lamp_refs("aicar"), nightLights={"id": "aicar_night"}, followSky=True,
             autoIndicate=False, wheels=[{"id": f"aicar_w{w}"} for w in ("FL", "FR", "RL", "RR")]),
    ]
    if style != "Taxi":
        car["components"].append(comp("BodyPaint", palette=BUS_LIVERY if style == "Bus" else PALETTE,
                                      panels=[{"id": "aicar_lower"}]))
    # The sensor sits at the car's origin, so what senses it measures from the car's centre.
    reach = 6.0 if style != "Bus" else 6.0 + (b.length - CHASSIS["length"]) / 2
    car["children"].append(obj("Sensor", layer=AI_LAYER, comps=[
        comp("BoxCollider", is_trigger=True, center=[0, 1.0, reach], size=[2.4 if style != "Bus" else 2.6, 1.2, 6.0])]))
    return car


def on_layer(o, layer):
    """Puts every drawn object of the tree `o` on `layer`."""
    if any(c["type"] == "MeshRenderer" for c in o.get("components", [])):
        o["layer"] = layer
    for child in o.get("children", []):
        on_layer(child, layer)
    return o


def main():
    for style in STYLES:
        name = "AICar" if style == "Saloon" else "AICar_" + style
        write(f"templates/Traffic/{name}.json", ai_car(style))


if __name__ == "__main__":
    main()
