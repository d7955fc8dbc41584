#include "kits/vehicles/CameraManager.hpp"

#include "kits/vehicles/VehicleController2017.hpp"
#include "kits/vehicles/player_car.hpp"

#include <cmath>

void CameraManager::reflect(platform::TypeBuilder<CameraManager>& t) {
    t.field("camera", &CameraManager::camera)
        .field("target", &CameraManager::target)
        .field("currentCam", &CameraManager::currentCam)
        .field("chaseOffset", &CameraManager::chaseOffset)
        .field("bonnetOffset", &CameraManager::bonnetOffset)
        .field("inCarOffset", &CameraManager::inCarOffset)
        .field("chaseStiffness", &CameraManager::chaseStiffness)
        .op("NextCam", &CameraManager::NextCam);
}

void CameraManager::NextCam() {
    currentCam = (currentCam + 1) % view_count();
    placed_ = false;
}

namespace {
// While no player car is in the scene the whole-scene search runs at most this often, seconds.
constexpr double kSearchRetrySeconds = 0.25;
}  // namespace

platform::SceneObject* CameraManager::player_car() {
    // The handle is kept across frames: a scene search every frame is a large share of the frame,
    // and AI cars carry the same controller, so only the object tagged as the player's car counts.
    if (auto* vc = player_car_.get(); vc && kits::is_player_car(*vc)) return &vc->object();
    player_car_.reset();
    double now = engine().time().unscaled_time;
    if (now < next_search_) return nullptr;
    if (auto* vc = kits::find_player_car(engine())) {
        player_car_ = platform::Ref<VehicleController2017>(vc);
        return &vc->object();
    }
    next_search_ = now + kSearchRetrySeconds;
    return nullptr;
}

platform::SceneObject* CameraManager::followed() {
    if (auto* t = target.get(); t && t->active_in_hierarchy()) return t;
    return player_car();
}

void CameraManager::on_late_frame() {
    platform::SceneObject* cam = camera.get();
    platform::SceneObject* car = followed();
    if (!cam || !car) return;
    // A different car (a new selection or target) gets the camera at once, not after a sweep across the city.
    if (last_followed_.get() != car) {
        last_followed_ = platform::ObjectRef(car);
        placed_ = false;
    }
    // Only the heading matters for the chase view: the camera does not roll with the car.
    platform::Vec3 fwd = car->forward();
    fwd.y = 0;
    if (glm::length(fwd) < 1e-4f) fwd = {0, 0, 1};
    fwd = glm::normalize(fwd);
    platform::Quat heading = platform::quat_look_rotation(fwd);
    switch (static_cast<CarView>(std::clamp(currentCam, 0, 2))) {
        case CarView::Chase: {
            platform::Vec3 want = car->position() + heading * chaseOffset;
            float dt = engine().time().unscaled_delta;
            float k = placed_ ? 1.0f - std::exp(-chaseStiffness * dt) : 1.0f;
            chase_position_ = placed_ ? chase_position_ + (want - chase_position_) * k : want;
            placed_ = true;
            cam->set_position(chase_position_);
            cam->look_at(car->position() + platform::Vec3(0, 1.2f, 0) + fwd * 2.0f);
            break;
        }
        case CarView::Bonnet:
            cam->set_position(car->transform_point(bonnetOffset));
            cam->set_rotation(car->rotation());
            break;
        case CarView::InCar:
            cam->set_position(car->transform_point(inCarOffset));
            cam->set_rotation(car->rotation());
            break;
    }
}
