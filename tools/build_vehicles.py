"""Vehicle bodies and the templates that use them: the AI car templates under
content/templates/Traffic/. Deterministic; rerun it after changing a body."""
import copy
import json
import os

from scenegen import CONTENT, comp, obj, write

AI_LAYER = 13


def ai_car():
    """The AI car: the hatchback's body, wheels and collider with the AI driver in place of the
    player's controller, and a front sensor. The driver's rolling drag (0.5 per second) pulls at
    the centre of mass with about 0.7 g at top speed, so the centre of mass sits low and the
    front wheels keep their load. Bends are taken at 18 (5 m/s), where the tyres can hold the
    tight turns of the city's junctions, and the next node is taken within 5 m so that turns
    keep off the kerbs."""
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

    car["children"] = [k for k in car["children"] if k["name"] not in ("Cockpit", "Night")]
    for k in car["children"]:
        if k["name"] == "Body":
            for part in k["children"]:
                # Indicators stay as lamps only; the AI does not flash them yet.
                part["components"] = [c for c in part.get("components", []) if c["type"] != "Light"]
                for c in part.get("components", []):
                    if c["type"] == "MeshRenderer" and part["name"] in ("Lower", "Roof"):
                        c["fields"]["color"] = [0.16, 0.36, 0.7, 1]
    rename(car)
    car["name"] = "AICar"
    car["tag"] = "AICar"
    car["active"] = True
    car["layer"] = AI_LAYER
    car["components"] = [c for c in car["components"] if c["type"] == "Rigidbody"]
    car["components"] += [
        comp("ESVehicleController"),
        comp("ESGearShift"),
        comp("ESFuelManager"),
        comp("ESVehicleAI", EngineTorque=700, DistanceApart=5, SharpBendSpeed=18, IndividualTracker=True, CenterOfMass=[0, -0.55, 0],
             frontwheel=[{"id": "aicar_wFL"}, {"id": "aicar_wFR"}],
             rearwheel=[{"id": "aicar_wRL"}, {"id": "aicar_wRR"}],
             frontwheelmeshes=[{"id": "aicar_mFL"}, {"id": "aicar_mFR"}],
             rearwheelmeshes=[{"id": "aicar_mRL"}, {"id": "aicar_mRR"}]),
    ]
    # The sensor sits at the car's origin, so what senses it measures from the car's centre.
    car["children"].append(obj("Sensor", layer=AI_LAYER, comps=[
        comp("BoxCollider", is_trigger=True, center=[0, 1.0, 6.0], size=[2.4, 1.2, 6.0])]))
    return car



def main():
    write("templates/Traffic/AICar.json", ai_car())


if __name__ == "__main__":
    main()
