#pragma once
// A scene: the objects loaded from one scene file (or the persistent set of objects that
// survive scene loads), in hierarchy order.
#include "platform/core/object.hpp"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Scene {
public:
    Scene(std::string name, int build_index) : name_(std::move(name)), build_index_(build_index) {}
    const std::string& name() const { return name_; }
    int build_index() const { return build_index_; }
    const std::vector<SceneObject*>& roots() const { return roots_; }
    std::size_t object_count() const { return owned_.size(); }

private:
    friend class Engine;
    friend class SceneLoader;
    friend class SceneObject;
    void own(std::unique_ptr<SceneObject> object);
    std::unique_ptr<SceneObject> disown(SceneObject* object);
    void add_root(SceneObject* object, int index = -1);
    void remove_root(SceneObject* object);

    std::string name_;
    int build_index_;
    std::vector<std::unique_ptr<SceneObject>> owned_;
    std::vector<SceneObject*> roots_;
};

// One entry of the scene table: build index, scene name and its file under content/.
struct SceneEntry {
    int index = 0;
    std::string name;
    std::string file;
};

}  // namespace platform
