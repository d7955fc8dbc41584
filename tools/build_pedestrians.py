"""The city's people: pedestrian node chains along every pavement and across the streets at the
junctions (the authoring pass: nodes named Node0, Node1, ... in hierarchy order, linked both ways,
each facing the next), the crossings' waiting zones, the pedestrian templates, and the crowd that
pools them. Writes content/templates/Pedestrians/CityPaths.json,
Pedestrians/Pedestrian<N>.json and Pedestrians/Crowd.json. Run from the repository root."""
import math

import build_city as city
import build_humans
from scenegen import comp, obj, write

NODE_SPACING = 6.0  # metres between nodes along a pavement
LAYER_PEDESTRIAN = 12
# The crowd round the player: the pool, one spawn attempt every CROWD_DELAY seconds, and the
# distance within which people are spawned and beyond which they leave play.
CROWD_POOL = 60
CROWD_DELAY = 0.5
CROWD_RANGE = 60


def yaw_towards(p, q):
    return math.degrees(math.atan2(q[0] - p[0], q[2] - p[2]))


def pavement_chains():
    """One chain round every block, along the middle of its pavement, corner to corner and round
    the corners, so people walk round the block and come into view from side streets. It stops
    one node short of where it began: a walker turns back there, and people walk both ways."""
    chains = []
    half = city.BLOCK / 2 - city.WALK / 2
    for i in range(city.BLOCKS):
        for j in range(city.BLOCKS):
            cx = city.street_x(i) + city.ROAD / 2 + city.BLOCK / 2
            cz = city.street_z(j) + city.ROAD / 2 + city.BLOCK / 2
            corners = [(cx - half, cz - half), (cx + half, cz - half), (cx + half, cz + half), (cx - half, cz + half)]
            points = []
            for side in range(4):
                (x0, z0), (x1, z1) = corners[side], corners[(side + 1) % 4]
                length = math.hypot(x1 - x0, z1 - z0)
                count = max(2, int(round(length / NODE_SPACING)) + 1)
                # Each side's last node is the next side's first.
                points += [(x0 + (x1 - x0) * k / (count - 1), city.KERB, z0 + (z1 - z0) * k / (count - 1))
                           for k in range(count - 1)]
            chains.append((f"Block{i}_{j}", points))
    return chains


def crossing_chains():
    """Chains across the streets at every junction, kerb to kerb where two blocks face each other,
    each end with a waiting zone (a crossing volume) the junction's lights open and close."""
    chains = []
    reach = city.ROAD / 2 + city.WALK / 2  # from a junction's centre to the pavement's middle line
    for i in range(city.BLOCKS + 1):
        for j in range(city.BLOCKS + 1):
            x, z = city.street_x(i), city.street_z(j)
            legs = []
            if i - 1 >= 0 and i < city.BLOCKS and j > 0:
                legs.append(("South", (x - reach, z - reach), (x + reach, z - reach)))
            if i - 1 >= 0 and i < city.BLOCKS and j < city.BLOCKS:
                legs.append(("North", (x - reach, z + reach), (x + reach, z + reach)))
            if j - 1 >= 0 and j < city.BLOCKS and i > 0:
                legs.append(("West", (x - reach, z - reach), (x - reach, z + reach)))
            if j - 1 >= 0 and j < city.BLOCKS and i < city.BLOCKS:
                legs.append(("East", (x + reach, z - reach), (x + reach, z + reach)))
            for leg, (ax, az), (bx, bz) in legs:
                points = [(ax, city.KERB, az), ((ax + bx) / 2, 0.0, (az + bz) / 2), (bx, city.KERB, bz)]
                chains.append((f"Crossing{i}_{j}{leg}", points))
    return chains


def waiting_zone(name, p):
    return obj(name, pos=(p[0], p[1] + 0.9, p[2]), comps=[
        comp("BoxCollider", is_trigger=True, size=[2.2, 1.8, 2.2]), comp("ESPedestrainCrossing")])


def paths_template():
    systems = []
    for c, (name, points) in enumerate(pavement_chains() + crossing_chains()):
        ids = [f"h{c}_{k}" for k in range(len(points))]
        nodes = []
        for k, p in enumerate(points):
            fields = {"first": k == 0, "NodeMat": "Node/Trans"}
            if k + 1 < len(points):
                fields["NextNode"] = {"id": ids[k + 1], "component": "ESHumanNode"}
            if k > 0:
                fields["PreviousNode"] = {"id": ids[k - 1], "component": "ESHumanNode"}
            facing = points[k + 1] if k + 1 < len(points) else None
            rot = (0, yaw_towards(p, facing), 0) if facing else (0, yaw_towards(points[k - 1], p), 0)
            nodes.append(obj(f"Node{k}", id=ids[k], pos=p, rot=rot, scale=0.6, comps=[
                comp("MeshRenderer", mesh="sphere", color=[1, 1, 1, 0], transparent=True, cast_shadows=False,
                     receive_shadows=False),
                comp("ESHumanNode", **fields)]))
        last = points[-1]
        if name.startswith("Crossing"):
            systems.append(obj(name + "Zones", waiting_zone("WaitA", points[0]), waiting_zone("WaitB", points[-1])))
        systems.append(obj(name, *nodes, comps=[comp("ESHumanNodeSystem", nodelist=[{"id": i, "component": "ESHumanNode"} for i in ids],
                                                     lastnodepos=list(last), max=len(points) + 1, done=True)]))
    return obj("CityPaths", *systems)


def pedestrian(index, model_name, colors):
    """A pedestrian: a moving body with a capsule and a trigger volume, the animator walking by
    root motion, and its drawn body as the main skeleton."""
    body_id, ragdoll_id = f"ped{index}_body", f"ped{index}_ragdoll"
    return obj(f"Pedestrian{index}",
               obj("Body", id=body_id, layer=LAYER_PEDESTRIAN, comps=[comp("SkinnedMeshRenderer", colors=colors)]),
               obj("Ragdoll", id=ragdoll_id, layer=LAYER_PEDESTRIAN, active=False, comps=[comp("RagdollRig", mass=70)]),
               layer=LAYER_PEDESTRIAN, comps=[
                   comp("Rigidbody", mass=70, freeze_rotation_x=True, freeze_rotation_y=True, freeze_rotation_z=True),
                   comp("CapsuleCollider", radius=0.28, height=1.75, center=[0, 0.875, 0]),
                   comp("BoxCollider", is_trigger=True, size=[0.8, 1.7, 0.8], center=[0, 0.9, 0]),
                   comp("Animator", controller="humanoid", model="characters/" + model_name, apply_root_motion=True),
                   comp("ESPedestrainCtrl", MainSkeleton={"id": body_id}, RagdollSkeleton={"id": ragdoll_id}),
               ])


def parks():
    """The park blocks: their centres and the trees standing in them (block-local positions)."""
    out = []
    for block in city.blocks()["children"]:
        kids = block.get("children", [])
        if any(k.get("name") == "Park" for k in kids):
            trees = [k["position"] for k in kids if k.get("name", "").startswith("Tree")]
            out.append((block["name"], block["position"], trees))
    return out


def clear_spot(centre, trees, want, keep=2.5):
    """The candidate nearest to `want` (block-local x, z) that stands `keep` metres from every tree."""
    best = None
    for dx in range(-12, 13, 2):
        for dz in range(-12, 13, 2):
            p = (want[0] + dx, want[1] + dz)
            if all(math.hypot(p[0] - t[0], p[1] - t[2]) >= keep for t in trees):
                d = math.hypot(dx, dz)
                if best is None or d < best[0]:
                    best = (d, p)
    return best[1] if best else want


def chat_groups(template_ids):
    """A group of three people talking in each park, round a point they face."""
    groups = []
    for name, (cx, _, cz), trees in parks():
        x, z = clear_spot((cx, cz), trees, (4, -4), keep=3.5)
        points = []
        for k, angle in enumerate((0, 120, 240)):
            a = math.radians(angle)
            points.append(obj(f"Spot{k}", id=f"{name}_chat{k}", pos=(math.sin(a) * 1.1, 0, math.cos(a) * 1.1),
                              comps=[comp("ESChatSpawnPoint")]))
        focus = obj("Focus", id=f"{name}_focus")
        groups.append(obj(f"Chat{name}", focus, *points, pos=(cx + x, city.KERB + 0.05, cz + z), comps=[
            comp("ESChatManager", FocusNode={"id": f"{name}_focus"}, SpawnPoints=[{"id": f"{name}_chat{k}"} for k in range(3)],
                 HumanPrefab=[{"id": t} for t in template_ids])]))
    return groups


def park_walker(index, model_name, colors, name, centre, trees):
    """Someone strolling round a park on the navigation mesh, there and back along its way points."""
    cx, _, cz = centre
    corners = [clear_spot(centre, trees, p, keep=1.5) for p in ((-12, -12), (12, -12), (12, 12), (-12, 12))]
    points = [obj(f"Way{k}", id=f"{name}_way{k}", pos=(cx + x, city.KERB, cz + z)) for k, (x, z) in enumerate(corners)]
    walker = obj(f"Stroller{index}",
                 obj("Body", layer=LAYER_PEDESTRIAN, comps=[comp("SkinnedMeshRenderer", colors=colors)]),
                 pos=(cx + corners[0][0], city.KERB, cz + corners[0][1]), layer=LAYER_PEDESTRIAN, comps=[
                     comp("Animator", controller="humanoid", model="characters/" + model_name, start_parameters=["Forward=0.5"]),
                     comp("NavMeshAgent", speed=1.4, angular_speed=240, acceleration=2),
                     comp("NavMeshAI", wayPoints=[{"id": f"{name}_way{k}"} for k in range(len(points))])])
    return [walker, obj(f"{name}Way", *points)]


def crowd_template():
    """The pedestrian spawner with its templates kept switched off beside it, the chat groups and
    the park strollers. The pool is made at start far below the city, out of sight."""
    looks = [(m, c) for m, c in build_humans.LOOKS]
    templates = []
    for k, (model_name, colors) in enumerate(looks):
        t = pedestrian(k, model_name, colors)
        t["id"] = f"pedestrian_template{k}"
        templates.append(t)
    holder = obj("Templates", *templates, active=False)
    ids = [f"pedestrian_template{k}" for k in range(len(templates))]
    spawner = obj("Spawner", pos=(0, -100, 0), comps=[comp("ESSpawnHuman", humanprefab=[{"id": t} for t in ids],
                                                              spawncount=CROWD_POOL, delaytime=CROWD_DELAY,
                                                              DistApartPlayer=CROWD_RANGE)])
    strollers = []
    for k, (name, centre, trees) in enumerate(parks()):
        model_name, colors = looks[(k + 2) % len(looks)]
        strollers += park_walker(k, model_name, colors, name, centre, trees)
    return obj("Crowd", holder, spawner, *chat_groups(ids), *strollers)


def main():
    write("templates/Pedestrians/CityPaths.json", paths_template())
    write("templates/Pedestrians/Crowd.json", crowd_template())


if __name__ == "__main__":
    main()
