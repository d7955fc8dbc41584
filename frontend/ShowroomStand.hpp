#pragma once
// The store's turning stand: the real car and character templates stand on it as display models.
// It keeps them still (bodies kinematic without contacts, controllers and movers off, animators
// without root motion, so a car neither drives off nor falls and a person stays put) and shows the group of models whose panel is open: the cars with
// the car panel, the characters with the character panel, with the caption of the model on show.
#include "platform/core/core.hpp"

#include <vector>

class ShowroomStand : public platform::Component {
public:
    std::vector<platform::ObjectRef> panels;  // entry i is the panel that shows models[i]
    std::vector<platform::ObjectRef> models;  // a group of display models per panel
    std::vector<platform::ObjectRef> views;   // the preview camera framing each group (optional)
    // UI captions shown while the display model of the same entry in `captioned` is (a name tag).
    std::vector<platform::ObjectRef> captions;
    std::vector<platform::ObjectRef> captioned;

    static void reflect(platform::TypeBuilder<ShowroomStand>& t);
    void on_create() override;
    void on_late_frame() override;

private:
    // Leaves drawing (skinned meshes in the pose they have), lights and colliders (which follow a
    // kinematic body) as they are.
    static void keep_still(platform::SceneObject& object);
};
