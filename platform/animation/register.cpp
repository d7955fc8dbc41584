#include "platform/animation/animation.hpp"

#include "platform/core/log.hpp"

#include <map>

namespace platform {

namespace {

// Models and controllers are shared by every character that uses them, so each is read once.
template <class T>
std::shared_ptr<void> cached(const std::string& path, std::string& error) {
    static std::map<std::string, std::shared_ptr<T>> cache;
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::shared_ptr<T> loaded = T::load(path, error);
    if (loaded) cache[path] = loaded;
    return loaded;
}

// A character model that does not load is reported once, and a placeholder takes its place, so
// the scene still loads and the character still stands there.
std::shared_ptr<void> model_or_placeholder(const std::string& path, std::string& error) {
    static std::map<std::string, std::shared_ptr<SkinnedModel>> cache;
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::shared_ptr<SkinnedModel> loaded = SkinnedModel::load(path, error);
    if (!loaded) {
        log_error("{}", error);
        error.clear();
        loaded = std::make_shared<SkinnedModel>();
        loaded->path = path;
        loaded->placeholder = true;
    }
    cache[path] = loaded;
    return loaded;
}

}  // namespace

void register_animation_types() {
    auto& r = Registry::instance();
    r.add_asset_loader(typeid(SkinnedModel), "skinned model", &model_or_placeholder);
    r.add_asset_loader(typeid(AnimatorController), "animation controller", &cached<AnimatorController>);
    // After the game's components, so the parameters they set this frame are seen this frame.
    register_type<Animator>("Animator", 1000);
}

}  // namespace platform
