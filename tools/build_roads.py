"""The road node network of the generated city, and the templates the road traffic uses.

Runs the authoring passes of the node network offline and stores their results: one node chain
per lane, in both directions on every street (cars keep to the right), each node named after its
index in the network's node list, tagged "Nodes" and turned to face the node that follows it;
at every junction the last node of each approach forks to the first node of every street that
leaves the junction (straight on, right and left; no U-turns), so the network has no road ends.
Every node carries its overtake marker.

Writes content/templates/Roads/CityRoads.json (the network; place it with one template instance
at the origin of the city), content/templates/Roads/CityLights.json (a traffic-light control
point per junction, a light group and a light per approach; placed the same way), content/templates/Node/Node.json (a single node) and the nodes' marker
material content/materials/Node/Trans.json. The AI cars are made by build_vehicles.py.
Deterministic: rerun it after changing the city's street layout."""
import copy
import json
import math
import os

import build_city
from build_vehicles import ai_car  # noqa: F401  (the AI car templates moved there)
from scenegen import CONTENT, comp, obj, write

LANE_OFFSET = 1.75       # lane centre from the street's centre line, metres (3.5 m lanes)
NODE_HEIGHT = 0.5        # nodes float this far above the road
ENTRY = build_city.ROAD / 2 + 1.0   # first node of a street, from the junction centre it leaves
APPROACH = build_city.ROAD / 2      # last node, from the centre of the junction it reaches
NODES_PER_LANE = 5
OVERTAKE_OFFSET = 20     # the overtake marker's distance to the side
OVERTAKE_METHOD = "Left"  # overtaking is into the oncoming lane, on the left
# What the traffic scene pass copies into every node: the radius round a traffic light in which
# no car is spawned. The blocks are short (lights 37 m apart along a lane), so the radius keeps
# the spawn points off the junction approaches (4 to 10 m from a light) and leaves the middle
# node of every lane (18 m from the nearest light) open.
TRAFFIC_LIGHT_SENSITIVITY = 12
AI_LAYER = 13

N = build_city.BLOCKS + 1  # junctions along each axis


def junction(i, j):
    return (build_city.street_x(i), build_city.street_z(j))


def right_of(d):
    """The right of a horizontal direction (x right, z forward, right = up x forward)."""
    return (d[1], -d[0])


DIRECTIONS = [(0, 1), (1, 0), (0, -1), (-1, 0)]  # (di, dj): north, east, south, west


def lanes():
    """Every directed street between neighbouring junctions: (from, to, direction)."""
    out = []
    for i in range(N):
        for j in range(N):
            for d in DIRECTIONS:
                ni, nj = i + d[0], j + d[1]
                if 0 <= ni < N and 0 <= nj < N:
                    out.append(((i, j), (ni, nj), d))
    return out


def lane_points(a, d):
    """Node positions of the lane leaving junction `a` in direction `d`."""
    ax, az = junction(*a)
    rx, rz = right_of(d)
    span = build_city.PITCH - ENTRY - APPROACH
    pts = []
    for k in range(NODES_PER_LANE):
        s = ENTRY + span * k / (NODES_PER_LANE - 1)
        pts.append((ax + d[0] * s + rx * LANE_OFFSET, NODE_HEIGHT, az + d[1] * s + rz * LANE_OFFSET))
    return pts


def exits(b, d):
    """The lanes that leave junction `b` for a car arriving in direction `d`: straight on first,
    then right, then left."""
    r = right_of(d)
    out = []
    for e in [d, r, (-r[0], -r[1])]:
        ni, nj = b[0] + e[0], b[1] + e[1]
        if 0 <= ni < N and 0 <= nj < N:
            out.append((b, e))
    return out


def build_network():
    """Nodes as dicts: position, next index, connected indices (authoring form)."""
    nodes = []
    first = {}
    for a, b, d in lanes():
        first[(a, d)] = len(nodes)
        for k, p in enumerate(lane_points(a, d)):
            nodes.append({"pos": p, "next": None, "connected": [], "lane": (a, d), "k": k, "to": b})
    for idx, n in enumerate(nodes):
        if n["k"] < NODES_PER_LANE - 1:
            n["next"] = idx + 1
        else:
            outs = [first[e] for e in exits(n["to"], n["lane"][1])]
            assert outs, "a junction without a way on"
            n["next"] = outs[0]
            n["connected"] = outs[1:]
    return nodes


def yaw_towards(p, q):
    return math.degrees(math.atan2(q[0] - p[0], q[2] - p[2])) % 360


def node_marker():
    return comp("MeshRenderer", mesh="sphere", color=[1, 1, 1, 0], transparent=True, cast_shadows=False,
                receive_shadows=False)


def network_template(nodes):
    children = []
    for idx, n in enumerate(nodes):
        nxt = nodes[n["next"]]
        fields = {
            "NextNode": {"id": f"node{n['next']}"},
            "OverTakeNode": {"id": f"overtake{idx}"},
            "Sensitivity": TRAFFIC_LIGHT_SENSITIVITY,
        }
        if n["connected"]:
            fields["ConnectedNode"] = [{"id": f"node{c}"} for c in n["connected"]]
            fields["CanSpawn"] = False
        marker = obj("OvertakeNode", id=f"overtake{idx}", pos=(-OVERTAKE_OFFSET, 0, 0))
        children.append(obj(f"Node{idx}", marker, id=f"node{idx}", tag="Nodes", pos=n["pos"],
                            rot=(0, yaw_towards(n["pos"], nxt["pos"]), 0), scale=0.6,
                            comps=[node_marker(), comp("ESNodeManager", **fields)]))
    last = nodes[-1]["pos"] if nodes else (0, 0, 0)
    system = comp("ESNodeSystem", TrackigNodeSize=5, GetOverTakeMethod=OVERTAKE_METHOD,
                  nodelist=[{"id": f"node{i}"} for i in range(len(nodes))],
                  lastnodepos=[round(v, 4) for v in last], max=1 + 2 * len(nodes))
    return obj("CityRoads", *children, id="cityroads", comps=[system])


LIGHT_SIZE = 3           # the light's trigger box, metres a side
LIGHT_BACK = APPROACH + LIGHT_SIZE / 2  # its centre, from the junction centre, in the approach lane
SHIFT_TIME, SLOWDOWN_TIME, COOLDOWN_TIME = 10, 2, 10


def junction_lights():
    """A control point per junction with a light group and a light per approach; the light's
    trigger box covers the stop area of its lane, just before the junction."""
    points = []
    for i in range(N):
        for j in range(N):
            cx, cz = junction(i, j)
            groups = []
            for d in DIRECTIONS:
                # The lane arriving from the neighbour on side -d, travelling in direction d.
                fi, fj = i - d[0], j - d[1]
                if not (0 <= fi < N and 0 <= fj < N):
                    continue
                rx, rz = right_of(d)
                k = len(groups)
                pos = (-d[0] * LIGHT_BACK + rx * LANE_OFFSET, 1.0, -d[1] * LIGHT_BACK + rz * LANE_OFFSET)
                light = obj("Light", id=f"light{i}_{j}_{k}", tag="TrafficLight", pos=pos, scale=LIGHT_SIZE,
                            rot=(0, math.degrees(math.atan2(d[0], d[1])) % 360, 0),
                            comps=[comp("BoxCollider", is_trigger=True), comp("ESTrafficLghtCtrl")])
                groups.append(obj("TrafficManager", light, id=f"group{i}_{j}_{k}",
                                  comps=[comp("TrafficManager", trafficlights=[{"id": f"light{i}_{j}_{k}"}])]))
            points.append(obj("ControlPoint", *groups, pos=(cx, 0, cz), comps=[
                comp("ESTrafficControlPoint", managers=[{"id": f"group{i}_{j}_{k}"} for k in range(len(groups))],
                     ShiftTime=SHIFT_TIME, slowdowntime=SLOWDOWN_TIME, cooldowntime=COOLDOWN_TIME)]))
    return obj("CityLights", *points)


def node_template():
    return obj("Node", tag="Nodes", scale=0.6, comps=[node_marker(), comp("ESNodeManager")])


def main():
    nodes = build_network()
    write("templates/Roads/CityRoads.json", network_template(nodes))
    write("templates/Roads/CityLights.json", junction_lights())
    write("templates/Node/Node.json", node_template())
    write("materials/Node/Trans.json", {"color": "#ffffff00", "transparent": True})


if __name__ == "__main__":
    main()
