/*
 * Places pedestrians in three ways. ESSpawnHuman builds a switched-off pool at start, then a
 * repeating call moves one free member to a node near the point focus() picks and switches it on;
 * the pedestrian returns to the pool simply by being switched off. ESChatManager creates standing
 * groups once, and each ESChatSpawnPoint, on a direct child of the manager, brings its own person
 * back. NavMeshAI is independent of both and sends an agent up and down a list of way points.
 */
#include "pedestrians/ESSpawnHuman.hpp"

#include "pedestrians/ESHumanNode.hpp"
#include "pedestrians/ESPedestrainCtrl.hpp"
#include "platform/animation/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "shared/Tags.hpp"
#include "shared/UCTMath.hpp"

#include <functional>

using platform::Vec3;

namespace {

// Node trigger spheres sit on the layer queries leave out.
constexpr int kIgnoreQueriesLayer = 2;

}  // namespace

void ESSpawnHuman::reflect(platform::TypeBuilder<ESSpawnHuman>& t) {
    using C = ESSpawnHuman;
    t.field("startime", &C::startime)
        .field("delaytime", &C::delaytime)
        .range(0.01f, 1e6f)
        .field("humanprefab", &C::humanprefab)
        .field("spawncount", &C::spawncount)
        .range(0, 10000)
        .field("player", &C::player)
        .field("DistApartPlayer", &C::DistApartPlayer)
        .field("Yoffset", &C::Yoffset)
        .field("CageSize", &C::CageSize)
        .range(0.01f, 1000)
        .field("SpawnPoints", &C::SpawnPoints)
        .field("RawSpawnPoints", &C::RawSpawnPoints)
        .field("SpawnedHumans", &C::SpawnedHumans)
        .field("c_n", &C::c_n);
    t.op("spawnhuman", &C::spawnhuman);
}

void ESSpawnHuman::on_start() {
    player = platform::ObjectRef(engine().find_with_tag(Tags::Player));
    SpawnPoints.clear();
    for (ESHumanNode* node : engine().find_components<ESHumanNode>()) {
        // This sphere is what raises the trigger events ESHumanNode counts, so CageSize sets how
        // much room a node needs before it is free.
        auto& sphere = node->object().add_component<platform::SphereCollider>();
        sphere.is_trigger = true;
        sphere.radius = CageSize;
        node->object().set_layer(kIgnoreQueriesLayer);
        RawSpawnPoints.emplace_back(node);
    }
    SpawnedHumans.clear();
    // Empty prefab slots are dropped here, so the random pick below cannot land on one.
    std::vector<platform::SceneObject*> templates;
    for (auto& t : humanprefab)
        if (t) templates.push_back(t.get());
    if (!templates.empty()) {
        for (int i = 0; i < spawncount; ++i) {
            platform::SceneObject* t = templates[engine().random().range(0, static_cast<int>(templates.size()))];
            platform::SceneObject& copy = engine().instantiate(*t, object().position(), object().rotation());
            SpawnedHumans.emplace_back(&copy);
            // Being switched off is the only mark of a free pool member; spawnhuman looks for
            // nothing else.
            copy.set_active(false);
        }
    }
    // The call goes by the name given in reflect, so the two strings must match. With the default
    // values it first runs after 0.5 seconds and then every 2 seconds.
    invoke_repeating("spawnhuman", startime, delaytime);
}

// Picks whichever of walker and car is nearer to the camera, provided both are active and a camera
// exists. With one of them missing it returns the other, and with neither it falls back to the
// player reference, which may be switched off or null.
platform::SceneObject* ESSpawnHuman::focus() const {
    platform::SceneObject* walker = player && player->active_in_hierarchy() ? player.get() : nullptr;
    platform::SceneObject* car = engine().find_with_tag(Tags::Car);
    if (car && !car->active_in_hierarchy()) car = nullptr;
    platform::SceneObject* view = engine().find_with_tag(Tags::MainCamera);
    if (!walker || !car || !view) return walker ? walker : car ? car : player.get();
    float to_walker = glm::distance(view->position(), walker->position());
    float to_car = glm::distance(view->position(), car->position());
    // At equal distances the walker wins.
    return to_car < to_walker ? car : walker;
}

// Switches on at most one pedestrian per call, so the street fills gradually. Candidate nodes are
// listed anew each time because the centre moves and nodes open and close.
void ESSpawnHuman::spawnhuman() {
    if (RawSpawnPoints.empty()) return;
    SpawnPoints.clear();
    platform::SceneObject* centre = focus();
    // Without a player or car the distances are measured from the world origin.
    Vec3 p = centre ? centre->position() : Vec3(0);
    for (auto& node : RawSpawnPoints)
        if (node && glm::distance(node->object().position(), p) < DistApartPlayer) SpawnPoints.push_back(node);
    for (std::size_t i = 0; i < SpawnPoints.size(); ++i)
        if (SpawnPoints[i]->DisableSpawn) SpawnPoints.erase(SpawnPoints.begin() + static_cast<std::ptrdiff_t>(i));
    if (SpawnPoints.empty() || SpawnedHumans.empty()) return;
    platform::SceneObject* human = nullptr;
    // The first member that is off is taken, whether it has never been used, left play, or got up
    // after a fall.
    for (auto& h : SpawnedHumans)
        if (h && !h->active_self()) {
            human = h.get();
            break;
        }
    // With the whole pool in use this round does nothing, so spawncount is the upper limit on
    // pedestrians out at once.
    if (!human) return;
    ESHumanNode& node = *SpawnPoints[engine().random().range(0, static_cast<int>(SpawnPoints.size()))];
    if (node.DisableSpawn) return;
    human->set_position(node.object().position() + Vec3(0, Yoffset, 0));
    if (auto* walker = human->get_component<ESPedestrainCtrl>()) {
        walker->DistApartFromPlayer = DistApartPlayer;
        walker->target = platform::ObjectRef(&node.object());
        // Measured against where the player is now, so it leaves play when the player is far.
        if (centre) walker->Player = platform::ObjectRef(centre);
    }
    // Switched on last, so that it is already at the node with its new target when it starts to
    // run.
    human->set_active(true);
}

void ESChatManager::reflect(platform::TypeBuilder<ESChatManager>& t) {
    t.field("Player", &ESChatManager::Player)
        .field("SpawnDistanceCheck", &ESChatManager::SpawnDistanceCheck)
        .field("FocusNode", &ESChatManager::FocusNode)
        .field("SpawnPoints", &ESChatManager::SpawnPoints)
        .field("HumanPrefab", &ESChatManager::HumanPrefab)
        .field("ListSpawnedHumans", &ESChatManager::ListSpawnedHumans);
}

void ESChatManager::on_start() {
    Player = platform::ObjectRef(engine().find_with_tag(Tags::Player));
    ListSpawnedHumans.clear();
    // The group's markers are for placing it, not for play.
    std::function<void(platform::SceneObject&)> hide = [&](platform::SceneObject& o) {
        for (auto* r : o.get_components<platform::MeshRenderer>()) r->set_enabled(false);
        for (platform::SceneObject* c : o.children()) hide(*c);
    };
    hide(object());
    std::vector<platform::SceneObject*> templates;
    for (auto& t : HumanPrefab)
        if (t) templates.push_back(t.get());
    for (auto& entry : SpawnPoints) {
        // An empty entry ends the loop, so the points listed after it get nobody.
        if (templates.empty() || !entry) break;
        auto* point = entry->get_component<ESChatSpawnPoint>();
        // A point that already refers to a person keeps that person.
        if (!point || point->SpawnedHuman) continue;
        platform::SceneObject* t = templates[engine().random().range(0, static_cast<int>(templates.size()))];
        platform::SceneObject& copy = engine().instantiate(*t, entry->position(), platform::Quat(1, 0, 0, 0));
        copy.set_parent(&object(), true);
        if (auto* walker = copy.get_component<ESPedestrainCtrl>()) {
            walker->target = FocusNode;
            walker->StopUpdateTarget = true;
        }
        // Aims at the focus point but at the person's own height, so the figure turns on the spot
        // without leaning up or down.
        if (FocusNode) copy.look_at({FocusNode->position().x, copy.position().y, FocusNode->position().z});
        // People standing in a group talk among themselves.
        if (auto* anim = copy.get_component<platform::Animator>()) anim->set_bool("Talk", true);
        point->SpawnedHuman = platform::ObjectRef(&copy);
        ListSpawnedHumans.emplace_back(&copy);
    }
}

void ESChatSpawnPoint::reflect(platform::TypeBuilder<ESChatSpawnPoint>& t) {
    t.field("SpawnedHuman", &ESChatSpawnPoint::SpawnedHuman).field("BackToPositionSpeed", &ESChatSpawnPoint::BackToPositionSpeed);
}

// Puts the person back only when they are switched off and the player is at least
// SpawnDistanceCheck away, so nobody appears in front of the player. With the default 100.6, a
// distance of 90 leaves the spot empty and 120 fills it.
void ESChatSpawnPoint::on_frame() {
    platform::SceneObject* parent = object().parent();
    ESChatManager* group = parent ? parent->get_component<ESChatManager>() : nullptr;
    if (!group || !SpawnedHuman) return;
    Vec3 player = group->Player ? group->Player->position() : Vec3(0);
    float d = UCTMath::CalculateVector3Distance(object().position(), player);
    if (d < group->SpawnDistanceCheck || SpawnedHuman->active_self()) return;
    SpawnedHuman->set_position(object().position());
    // The returning person faces the group's centre, whereas on first creation they face
    // FocusNode.
    Vec3 focus = parent->position();
    SpawnedHuman->look_at({focus.x, SpawnedHuman->position().y, focus.z});
    if (auto* walker = SpawnedHuman->get_component<ESPedestrainCtrl>()) walker->StopUpdateTarget = true;
    SpawnedHuman->set_active(true);
}

void NavMeshAI::reflect(platform::TypeBuilder<NavMeshAI>& t) { t.field("wayPoints", &NavMeshAI::wayPoints); }

void NavMeshAI::on_start() {
    agent = platform::Ref<platform::NavMeshAgent>(object().get_component<platform::NavMeshAgent>());
}

// Together with MoveReverse this bounces the index between the ends. With three points it starts
// at -1 and goes 0, 1, 2, where the direction turns, then 1, 0, and forward again.
void NavMeshAI::MoveForward() {
    ++_currentPoints;
    if (_currentPoints >= static_cast<int>(wayPoints.size()) - 1) _reversePath = true;
}

void NavMeshAI::MoveReverse() {
    --_currentPoints;
    if (_currentPoints <= 0) _reversePath = false;
}

void NavMeshAI::on_frame() {
    if (!agent || wayPoints.size() < 2) return;
    // The arrival limit shrinks with the frame time: at 0.02 seconds it is 0.005 units.
    if (agent->remaining_distance() < engine().time().delta * 0.25f) {
        if (_reversePath) MoveReverse();
        else MoveForward();
    }
    // The index is -1 until the first step forward, so it is clamped before it is used.
    int i = std::clamp(_currentPoints, 0, static_cast<int>(wayPoints.size()) - 1);
    // An empty way point makes the character's own position the goal, so it stays where it is.
    platform::Vec3 goal = wayPoints[i] ? wayPoints[i]->position() : object().position();
    // The agent keeps its path while the goal stays where it was.
    if (!agent->has_path() || glm::distance(agent->destination(), goal) > 0.01f) agent->set_destination(goal);
}
