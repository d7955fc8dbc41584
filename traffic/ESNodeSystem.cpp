/*
 * Prepares a road network when play starts: it checks the links between the nodes of nodelist,
 * then gives the nodes trigger spheres and a shared marker material. The check turns the links
 * into lists of indices into nodelist, which islands searches for groups of nodes with no way out.
 * What it finds goes to the error log and, where a car could not drive on, into the node's broken
 * flag.
 */
#include "traffic/ESNodeSystem.hpp"

#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "traffic/ESNodeManager.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Groups of nodes that a car can drive round but never leave (strongly connected, with no link
// out), except road ends and a group of more than half the nodes, which is the network itself.
// Each group is given as the indices of its nodes in nodelist.
std::vector<std::vector<int>> islands(const std::vector<std::vector<int>>& next) {
    const int n = static_cast<int>(next.size());
    std::vector<std::vector<int>> back(next.size());
    for (int i = 0; i < n; ++i)
        for (int j : next[i]) back[j].push_back(i);
    // Kosaraju's two passes, written with explicit stacks so a long chain cannot overflow the call stack.
    std::vector<int> order;
    std::vector<char> seen(next.size(), 0);
    // First pass, along the links: a node goes into order once everything reachable from it has
    // been visited. With links 0->1, 1->2 and 2->1 the order is 2, 1, 0.
    for (int start = 0; start < n; ++start) {
        if (seen[start]) continue;
        std::vector<std::pair<int, std::size_t>> stack{{start, 0}};
        seen[start] = 1;
        while (!stack.empty()) {
            // k lives in the stack entry, so a node resumes at its next link when it is on top
            // again. The emplace_back below may move the stack's storage and leave v and k
            // dangling; neither may be used after it in the same turn.
            auto& [v, k] = stack.back();
            if (k < next[v].size()) {
                int w = next[v][k++];
                if (!seen[w]) {
                    seen[w] = 1;
                    stack.emplace_back(w, 0);
                }
            } else {
                order.push_back(v);
                stack.pop_back();
            }
        }
    }
    std::vector<int> group(next.size(), -1);
    std::vector<std::vector<int>> groups;
    // Second pass, against the links and from the last finished node back: whatever is reached and
    // still ungrouped belongs with the start node. In the example 0 stays alone, while 1 takes in
    // 2 through the link 2->1.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (group[*it] >= 0) continue;
        const int g = static_cast<int>(groups.size());
        groups.emplace_back();
        std::vector<int> stack{*it};
        group[*it] = g;
        while (!stack.empty()) {
            int v = stack.back();
            stack.pop_back();
            groups[g].push_back(v);
            for (int w : back[v])
                if (group[w] < 0) {
                    group[w] = g;
                    stack.push_back(w);
                }
        }
    }
    std::vector<std::vector<int>> closed;
    for (auto& members : groups) {
        bool leaves = false;
        for (int v : members)
            for (int w : next[v]) leaves = leaves || group[w] != group[v];
        // A group of one is a road end or a node whose other links were left out, so it is no
        // island.
        if (!leaves && members.size() > 1) closed.push_back(std::move(members));
    }
    // Exactly half the nodes still counts as an island: a closed pair among four nodes stays (4 >
    // 4 is false), among three it is taken for the network (4 > 3).
    std::erase_if(closed, [n](const auto& members) { return 2 * members.size() > static_cast<std::size_t>(n); });
    // Sorted, front() is the lowest index, and that is the node report_bad_links names.
    for (auto& members : closed) std::sort(members.begin(), members.end());
    return closed;
}

}  // namespace

void ESNodeSystem::reflect(platform::TypeBuilder<ESNodeSystem>& t) {
    t.field("GetNodeCreationMethod", &ESNodeSystem::GetNodeCreationMethod)
        .field("DonotAllowBikes", &ESNodeSystem::DonotAllowBikes)
        .field("SpacingDistance", &ESNodeSystem::SpacingDistance)
        .field("TrackigNodeSize", &ESNodeSystem::TrackigNodeSize).range(platform::kMinColliderSize, 1e4f)
        .field("AutoGen", &ESNodeSystem::AutoGen)
        .field("done", &ESNodeSystem::done)
        .field("isclicked", &ESNodeSystem::isclicked)
        .field("b", &ESNodeSystem::b)
        .field("nodeprefab", &ESNodeSystem::nodeprefab)
        .field("LastcreatedNode", &ESNodeSystem::LastcreatedNode)
        .field("Pnode", &ESNodeSystem::Pnode)
        .field("nodelist", &ESNodeSystem::nodelist)
        .field("lastnodepos", &ESNodeSystem::lastnodepos)
        .field("g", &ESNodeSystem::g)
        .field("max", &ESNodeSystem::max)
        .field("GetOverTakeMethod", &ESNodeSystem::GetOverTakeMethod)
        .field("ArrowSize", &ESNodeSystem::ArrowSize)
        .field("NodeMat", &ESNodeSystem::NodeMat)
        .field("GetAlign", &ESNodeSystem::GetAlign)
        .field("DistanceApart", &ESNodeSystem::DistanceApart);
}

void ESNodeSystem::on_start() {
    if (nodelist.empty()) return;
    // The check comes first and works on the links alone; it needs neither the spheres nor the
    // material added below.
    report_bad_links();
    for (const auto& ref : nodelist) {
        ESNodeManager* node = ref.get();
        if (!node) continue;
        auto& sphere = node->object().add_component<platform::SphereCollider>();
        sphere.is_trigger = true;
        sphere.radius = TrackigNodeSize;
        // Loaded for the first node that needs it and then shared by the rest; a material set in
        // the scene is kept.
        if (!NodeMat) NodeMat = platform::load_material("Node/Trans");
        if (auto* marker = node->get_component<platform::MeshRenderer>()) marker->set_shared_material(NodeMat);
    }
}

void ESNodeSystem::report_bad_links() const {
    // The authoring pass leaves no such links; a hand-edited network may, and a car that reaches
    // one would stop there or circle in it for good. Each bad node is named once, and marked so
    // that a car reaching it stops there as at a road end.
    std::map<const ESNodeManager*, int> index;
    // emplace keeps the first index of a node listed twice, so its links gather under that one
    // index.
    for (std::size_t i = 0; i < nodelist.size(); ++i)
        if (const ESNodeManager* node = nodelist[i].get()) index.emplace(node, static_cast<int>(i));
    std::vector<std::vector<int>> links(nodelist.size());
    for (const auto& ref : nodelist) {
        ESNodeManager* node = ref.get();
        if (!node) {
            platform::log_error("road network {}: nodelist has an empty entry", object().name());
            continue;
        }
        const std::string& name = node->object().name();
        const int from = index[node];
        bool to_itself = false, empty = false, ways_on = false;
        const ESNodeManager* outside = nullptr;
        // Sorts one link into a kind. Links to the node itself or out of the network are not added
        // to links, so neither counts as a way out when the islands are sought.
        auto link = [&](const ESNodeManager* to) {
            if (to == node) {
                to_itself = true;
            } else if (auto it = index.find(to); it != index.end()) {
                links[from].push_back(it->second);
                ways_on = true;
            } else {
                outside = to;
            }
        };
        for (const auto& to : node->ConnectedNode) {
            if (to) link(to.get());
            else empty = true;
        }
        if (node->NextNode) link(node->NextNode.get());
        // One message per node, the gravest first. An empty entry is logged without marking the
        // node broken.
        if (outside) {
            platform::log_error("road network {}: node {} leads to {}, which is not a node of this network",
                                object().name(), name, outside->object().path());
            node->broken = true;
        } else if (to_itself) {
            platform::log_error("road network {}: node {} {}", object().name(), name,
                                ways_on ? "forks to itself" : "leads only to itself");
            // A fork that also leads elsewhere stays in use; a node with no other way on is
            // marked.
            node->broken = !ways_on;
        } else if (empty) {
            platform::log_error("road network {}: node {} has an empty connected node", object().name(), name);
        }
    }
    // The entries can be used without a null check: empty ones have no links and no index, so they
    // never join a group of two or more.
    for (const auto& island : islands(links)) {
        platform::log_error("road network {}: node {} and {} more form an island without a way out", object().name(),
                            nodelist[island.front()]->object().name(), island.size() - 1);
        for (int i : island) nodelist[static_cast<std::size_t>(i)]->broken = true;
    }
}
