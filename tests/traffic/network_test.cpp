/*
 * Checks the road node graph in two settings: the generated city, for its layout and connections,
 * and small networks built from JSON, for what happens when a network starts. The links, markers,
 * trigger spheres and error messages are produced at start, so each test loads its world and runs
 * at least one frame before it looks. The city tests flatten the node list into plain pointers and
 * then walk the links or compare positions with the street grid. A last test covers the point
 * markers of a single AI path.
 */
#include "tests/gameplay/fixture.hpp"

#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESNodeSystem.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::Vec3;

constexpr float kPitch = 50;  // street centre line to the next one in the generated city
constexpr int kJunctions = 5;  // along each axis

// The system pointer and the node pointers taken from it belong to objects in this world, so they
// can be used only while the City exists.
struct City {
    test::GameWorld world;
    ESNodeSystem* system = nullptr;

    City() {
        world.load(R"({"objects": [{"template": "Roads/CityRoads"}]})");
        world.frames(1);
        system = world.engine.find_component<ESNodeSystem>();
    }
};

// Keeps the order of nodelist, so an index here is also the index in the list; an empty entry
// stays in place as a null pointer.
std::vector<ESNodeManager*> nodes_of(const ESNodeSystem& system) {
    std::vector<ESNodeManager*> out;
    for (const auto& n : system.nodelist) out.push_back(n.get());
    return out;
}

// The last node of a lane stands at the edge of the junction it reaches.
bool is_approach(const ESNodeManager& n) {
    Vec3 p = n.object().position();
    // Each distance is to the nearest street centre line on that axis. A node at x = 51.75, z = 95
    // gives 1.75 and 5 and is an approach; at z = 80 it gives 1.75 and 20 and is not. The extra
    // 0.01 keeps a node at exactly 5 m inside despite rounding.
    float dx = std::abs(p.x - std::round(p.x / kPitch) * kPitch), dz = std::abs(p.z - std::round(p.z / kPitch) * kPitch);
    return dx < 5.01f && dz < 5.01f;
}

// Walks the links from one node and returns the nodes it meets, the starting node included. The
// backward walk needs the links turned round, and those are built from the nodes in all, so a
// predecessor left out of that list would not be found.
std::set<const ESNodeManager*> reachable(const ESNodeManager* from, bool forward,
                                         const std::vector<ESNodeManager*>& all) {
    std::map<const ESNodeManager*, std::vector<const ESNodeManager*>> back;
    for (auto* n : all)
        for (const auto& s : n->ConnectedNode) back[s.get()].push_back(n);
    std::set<const ESNodeManager*> seen{from};
    std::vector<const ESNodeManager*> todo{from};
    while (!todo.empty()) {
        const ESNodeManager* n = todo.back();
        todo.pop_back();
        std::vector<const ESNodeManager*> next;
        if (forward) for (const auto& s : n->ConnectedNode) next.push_back(s.get());
        else next = back[n];
        for (auto* s : next)
            if (seen.insert(s).second) todo.push_back(s);
    }
    return seen;
}

TEST(RoadNetwork, TheCityNetworkIsStoredAsTheAuthoringPassLeavesIt) {
    City city;
    ASSERT_TRUE(city.system);
    auto nodes = nodes_of(*city.system);
    ASSERT_FALSE(nodes.empty());
    const auto& children = city.system->object().children();
    // Checked before the loop, which reads children by the same index as the nodes.
    ASSERT_EQ(children.size(), nodes.size()) << "every child of the network root is a node";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ESNodeManager* n = nodes[i];
        ASSERT_TRUE(n) << "nodelist entry " << i;
        EXPECT_EQ(&n->object(), children[i]) << "nodelist is in hierarchy order";
        EXPECT_EQ(n->object().name(), "Node" + std::to_string(i));
        EXPECT_EQ(n->object().tag(), "Nodes");
        ASSERT_TRUE(n->NextNode) << n->object().name();
        Vec3 to_next = glm::normalize(n->NextNode->object().position() - n->object().position());
        // A dot product above 0.999 allows about 2.5 degrees between the node's facing and the
        // direction to NextNode.
        EXPECT_GT(glm::dot(n->object().forward(), to_next), 0.999f) << n->object().name() << " faces its NextNode";
        auto* sphere = n->get_component<platform::SphereCollider>();
        ASSERT_TRUE(sphere) << "trigger sphere added at start";
        EXPECT_TRUE(sphere->is_trigger);
        EXPECT_FLOAT_EQ(sphere->radius, city.system->TrackigNodeSize);
        EXPECT_EQ(n->OverTakeType, "Left");
        EXPECT_TRUE(n->OverTakeNode);
    }
}

TEST(RoadNetwork, EveryNodeOfTheCityReachesAndIsReachedFromEveryOther) {
    City city;
    auto nodes = nodes_of(*city.system);
    for (auto* n : nodes) {
        EXPECT_FALSE(n->ConnectedNode.empty()) << n->object().name() << " is a road end";
        for (const auto& s : n->ConnectedNode) {
            EXPECT_TRUE(s) << n->object().name() << " has an empty successor";
            EXPECT_NE(s.get(), n) << n->object().name() << " leads to itself";
        }
    }
    // Two walks are enough for every pair: if Node0 reaches all nodes and all nodes reach Node0, a
    // route between two nodes always exists by way of Node0.
    EXPECT_EQ(reachable(nodes[0], true, nodes).size(), nodes.size()) << "reached from Node0";
    EXPECT_EQ(reachable(nodes[0], false, nodes).size(), nodes.size()) << "reaching Node0";
}

TEST(RoadNetwork, LanesKeepToTheRightOfEveryStreetInBothDirections) {
    City city;
    std::map<std::string, int> lanes;  // street and travel direction -> links seen
    for (auto* n : nodes_of(*city.system)) {
        Vec3 p = n->object().position(), q = n->NextNode->object().position();
        if (is_approach(*n)) continue;  // links across a junction are forks, checked below
        Vec3 d = glm::normalize(q - p);
        // For travel along +z the right is +x, so the lane of the street at x = 50 lies at x =
        // 51.75. The opposite direction turns the vector round and puts its lane at x = 48.25;
        // both give 1.75 in the check below.
        Vec3 right(d.z, 0, -d.x);
        bool north_south = std::abs(d.z) > 0.99f;
        ASSERT_TRUE(north_south || std::abs(d.x) > 0.99f) << n->object().name() << " runs along a street";
        // A street running north and south is known by its x, one running east and west by its z.
        float centre = std::round((north_south ? p.x : p.z) / kPitch) * kPitch;
        Vec3 on_centre_line = north_south ? Vec3(centre, p.y, p.z) : Vec3(p.x, p.y, centre);
        EXPECT_NEAR(glm::dot(p - on_centre_line, right), 1.75f, 0.01f) << n->object().name();
        // The key joins axis, centre and direction: northbound on the street at x = 50 is "x50+",
        // southbound "x50-". Every link of the same lane adds to the same key, so the size of the
        // map is the number of lanes, here 2 axes * 2 directions * 5 streets = 20.
        lanes[(north_south ? "x" : "z") + std::to_string(int(centre)) + (glm::dot(d, Vec3(1, 0, 1)) > 0 ? "+" : "-")]++;
    }
    EXPECT_EQ(lanes.size(), std::size_t(2 * 2 * kJunctions)) << "two directions on each of the streets";
}

TEST(RoadNetwork, EveryApproachToAJunctionForksToEveryStreetButTheOneItCameFrom) {
    City city;
    std::map<std::pair<int, int>, int> approaches;
    for (auto* n : nodes_of(*city.system)) {
        Vec3 p = n->object().position();
        if (!is_approach(*n)) continue;
        int i = int(std::round(p.x / kPitch)), j = int(std::round(p.z / kPitch));
        // One street is lost for each outer edge. The arriving street is no way out either, so a
        // corner approach has 1 successor, an edge approach 2 and an inner one 3.
        int streets = 4 - (i == 0 || i == kJunctions - 1) - (j == 0 || j == kJunctions - 1);
        EXPECT_EQ(int(n->ConnectedNode.size()), streets - 1) << n->object().name() << " at junction " << i << "," << j;
        // The count alone would also be right if one street were listed twice and another left
        // out, so the successors are compared as a set too.
        std::set<const ESNodeManager*> distinct;
        for (const auto& s : n->ConnectedNode) distinct.insert(s.get());
        EXPECT_EQ(distinct.size(), n->ConnectedNode.size()) << n->object().name();
        approaches[{i, j}]++;
    }
    EXPECT_EQ(approaches.size(), std::size_t(kJunctions * kJunctions)) << "every junction is approached";
}

// A network of one node "N" and its links A, B, C, built from JSON, after start.
struct Links {
    test::GameWorld world;
    ESNodeManager* node = nullptr;

    // connected is the inside of a JSON list of id references and next is a bare id. With an empty
    // next the NextNode field is left out altogether, so start sees a node that never had one.
    Links(const std::string& method, const std::string& connected, const std::string& next) {
        world.load(R"({"objects": [{"name": "Net", "components": [{"type": "ESNodeSystem", "fields": {"GetOverTakeMethod": ")" +
                   method + R"(", "nodelist": [{"id": "n"}, {"id": "a"}, {"id": "b"}, {"id": "c"}]}}], "children": [
            {"name": "N", "id": "n", "components": [{"type": "ESNodeManager", "fields": {"ConnectedNode": [)" + connected +
                   R"(])" + (next.empty() ? "" : R"(, "NextNode": {"id": ")" + next + R"("})") + R"(}}]},
            {"name": "A", "id": "a", "components": [{"type": "ESNodeManager"}]},
            {"name": "B", "id": "b", "components": [{"type": "ESNodeManager"}]},
            {"name": "C", "id": "c", "components": [{"type": "ESNodeManager"}]}]}]})");
        world.frames(1);
        node = &world.component<ESNodeManager>("N");
    }
    // Joins the names in list order, so "ABC" checks order as well as content; an empty link shows
    // up as "-".
    std::string successors() const {
        std::string s;
        for (const auto& n : node->ConnectedNode) s += n ? n->object().name() : std::string("-");
        return s;
    }
};

TEST(RoadNetwork, StartMergesNextNodeIntoTheSuccessorList) {
    struct Case { const char* connected; const char* next; const char* successors; const char* next_after; };
    // A NextNode that is missing from the list is added at its end, giving A, B, C. With a list
    // but no NextNode, the first successor A becomes NextNode. With neither, both stay empty.
    for (auto c : {Case{"", "c", "C", "C"}, Case{R"({"id": "a"}, {"id": "b"})", "c", "ABC", "C"},
                   Case{R"({"id": "a"}, {"id": "b"})", "", "AB", "A"}, Case{"", "", "", ""}}) {
        Links links("None", c.connected, c.next);
        EXPECT_EQ(links.successors(), c.successors) << c.connected << " next " << c.next;
        EXPECT_EQ(links.node->NextNode ? links.node->NextNode->object().name() : "", c.next_after);
    }
}

TEST(RoadNetwork, TheOvertakeMarkerFollowsTheNetworksSide) {
    struct Case { const char* method; bool marker; float side; };
    // The side is the marker's local x: 20 to the left is -20. With "None" no marker is made, and
    // the loop moves on before reading one.
    for (auto c : {Case{"None", false, 0}, Case{"Left", true, -20}, Case{"Right", true, 20}}) {
        Links links(c.method, "", "c");
        EXPECT_EQ(links.node->OverTakeType, c.method);
        platform::SceneObject* marker = links.node->OverTakeNode.get();
        ASSERT_EQ(marker != nullptr, c.marker) << c.method;
        if (!marker) continue;
        EXPECT_EQ(marker->name(), "OvertakeNode");
        EXPECT_EQ(marker->parent(), &links.node->object());
        EXPECT_NEAR(marker->local_position().x, c.side, 1e-4f) << c.method;
    }
}

// The marker is put back at its side of whatever now turns it: the network, the node, a new
// holder of the network, the type, or another marker object.
TEST(RoadNetwork, TheOvertakeMarkerIsPlacedAgainWhenWhatPlacesItChanges) {
    using Change = void (*)(Links&);
    struct Case { const char* what; Change change; float side; };
    // Every case starts from a marker on the right at local (20, 0, 0) and must end with a
    // different target place, or it could pass without the marker being moved.
    const Case cases[] = {
        {"the network turns", [](Links& l) { l.world.find("Net").set_euler_angles({0, 90, 0}); }, 20},
        {"the node turns", [](Links& l) { l.node->object().set_euler_angles({0, -90, 0}); }, 20},
        {"a new holder of the network turns", [](Links& l) {
             auto& holder = l.world.engine.create_object("Holder");
             l.world.find("Net").set_parent(&holder, false);
             // Lets the network run a frame under its new holder before the holder turns, so the
             // turn is a separate change made above the network.
             l.world.frames(1);
             holder.set_euler_angles({0, 45, 0});
         }, 20},
        {"the node moves to a turned network", [](Links& l) {
             auto& other = l.world.engine.create_object("Turned");
             other.set_euler_angles({0, 90, 0});
             // The other parent is already turned by now, so moving the node under it is the only
             // change left to notice.
             l.world.frames(1);
             l.node->object().set_parent(&other, false);
         }, 20},
        {"the type changes", [](Links& l) { l.node->OverTakeType = "Left"; }, -20},
        {"another marker", [](Links& l) {
             auto& other = l.world.engine.create_object("Other", &l.node->object());
             other.set_local_euler_angles({0, 90, 0});
             // The replacement has its own turn before it is assigned, so only the change of
             // OverTakeNode can cause the new placement.
             l.world.frames(1);
             l.node->OverTakeNode = other.ref();
         }, 20},
    };
    for (const auto& c : cases) {
        Links links("Right", "", "c");
        // Lets the first placement settle, so the single frame after the change has to do the new
        // placement by itself.
        links.world.frames(2);
        c.change(links);
        links.world.frames(1);
        platform::SceneObject& marker = *links.node->OverTakeNode;
        // The marker's right in world space is used as its local offset. With the network turned
        // 90 degrees that vector lies along z, so the target is 20 along z in place of (20, 0, 0),
        // about 28 away from the first place.
        const Vec3 want = c.side * marker.right();
        EXPECT_GT(glm::length(want - Vec3(20, 0, 0)), 1) << c.what << ": the first place would still do";
        EXPECT_NEAR(glm::length(marker.local_position() - want), 0, 1e-3f) << c.what;
    }
}

TEST(RoadNetwork, AnEmptyNodeListAddsNoTriggerSpheres) {
    test::GameWorld world;
    // The node is a child of the network but not in nodelist, which shows that the spheres come
    // from the list and not from the hierarchy.
    world.load(R"({"objects": [{"name": "Net", "components": [{"type": "ESNodeSystem"}], "children": [
        {"name": "N", "components": [{"type": "ESNodeManager"}]}]}]})");
    world.frames(1);
    EXPECT_FALSE(world.find("Net/N").get_component<platform::SphereCollider>());
}

TEST(RoadNetwork, ANodeCanSpawnAgainAsSoonAsTheFirstOfTwoTaggedCollidersLeaves) {
    test::GameWorld world;
    // Both boxes sit 1 m from the node, inside its trigger sphere, and have gravity off so that
    // they do not fall out of it during the frames below.
    world.load(R"({"objects": [{"name": "Net", "components": [{"type": "ESNodeSystem", "fields": {"nodelist": [{"id": "n"}]}}],
        "children": [{"name": "N", "id": "n", "components": [{"type": "ESNodeManager"}]}]},
      {"name": "A", "tag": "AICar", "position": [1, 0, 0], "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "fields": {"use_gravity": false}}]},
      {"name": "B", "tag": "AICar", "position": [-1, 0, 0], "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "fields": {"use_gravity": false}}]}]})");
    auto& node = world.component<ESNodeManager>("N");
    world.frames(6);
    EXPECT_FALSE(node.CanSpawn);
    // Only A leaves. The flag is set again by that one exit, so CanSpawn being true does not mean
    // that the sphere is empty.
    world.find("A").set_position(Vec3(100, 0, 0));
    world.frames(6);
    EXPECT_TRUE(node.CanSpawn) << "B is still inside, but there is no count";
}

TEST(RoadNetwork, BadLinksAreNamedWhenTheNetworkStarts) {
    // Nodes A, B, C form the network's loop; D and E are the case's extra nodes.
    struct Case { const char* d_links; const char* e_links; const char* named; };
    // In the first case D leads only to itself; in the second D and E lead only to each other and
    // never get back to the loop. In the third both lead into the loop, and although no link leads
    // to D or E, that is not reported.
    for (auto c : {Case{R"("ConnectedNode": [{"id": "d"}])", R"("NextNode": {"id": "a"})", "D"},
                   Case{R"("NextNode": {"id": "e"})", R"("NextNode": {"id": "d"})", "D"},
                   Case{R"("NextNode": {"id": "a"})", R"("NextNode": {"id": "a"})", ""}}) {
        test::GameWorld world;
        // Taken before the load, so messages from loading and from the first frame are both read,
        // while those of earlier cases and tests are left out.
        auto cursor = platform::log_cursor_now();
        auto node = [](const char* name, const char* id, const std::string& links) {
            return R"({"name": ")" + std::string(name) + R"(", "id": ")" + id +
                   R"(", "components": [{"type": "ESNodeManager", "fields": {)" + links + "}}]}";
        };
        world.load(R"({"objects": [{"name": "Net", "components": [{"type": "ESNodeSystem", "fields": {"nodelist": [
            {"id": "a"}, {"id": "b"}, {"id": "c"}, {"id": "d"}, {"id": "e"}]}}], "children": [)" +
                   node("A", "a", R"("NextNode": {"id": "b"})") + "," + node("B", "b", R"("NextNode": {"id": "c"})") + "," +
                   node("C", "c", R"("NextNode": {"id": "a"})") + "," + node("D", "d", c.d_links) + "," +
                   node("E", "e", c.e_links) + "]}]}");
        world.frames(1);
        std::string errors;
        for (auto& l : platform::log_lines_since(cursor))
            if (l.level == platform::LogLevel::error) errors += l.text + "\n";
        // An empty name means that no error at all may be logged; otherwise the errors must
        // mention that node.
        if (*c.named) EXPECT_NE(errors.find(std::string("node ") + c.named), std::string::npos) << errors;
        else EXPECT_EQ(errors, "") << "a sound network";
    }
}

}  // namespace

namespace {

TEST(AIPathSingle, ShowsThePointMarkersOnlyInDebugMode) {
    for (bool debug : {true, false}) {
        test::GameWorld world;
        // Deep starts in the opposite state to the expected one: disabled in debug mode and
        // enabled without it. The path therefore has to switch renderers on as well as off, and
        // has to reach one that is two levels down.
        world.load(R"({"objects": [{"name": "Path", "components": [{"type": "ESAIPath_Single", "fields": {"DebugMode": )" +
                   std::string(debug ? "true" : "false") + R"(}}], "children": [
            {"name": "P0", "components": [{"type": "MeshRenderer"}, {"type": "SphereCollider", "fields": {"is_trigger": true}}]},
            {"name": "P1", "children": [{"name": "Deep", "components": [{"type": "MeshRenderer", "enabled": )" +
                   std::string(debug ? "false" : "true") + R"(}]}]}]}]})");
        world.frames(1);
        for (const char* name : {"P0", "Deep"})
            EXPECT_EQ(world.component<platform::MeshRenderer>(name).enabled(), debug) << name << " debug " << debug;
    }
}

}  // namespace
