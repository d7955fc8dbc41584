#pragma once
// A chain of points (its descendants) whose markers are shown only in debug mode and whose
// trigger spheres are given the chain's radius each frame.
#include "platform/core/core.hpp"

#include <vector>

class ESAIPath_Single : public platform::Component {
public:
    platform::ObjectRef spawnnode;  // the stored template "Path/node"
    bool done = false;
    platform::Color linecolor{1, 1, 1, 1};
    bool Merg = false;              // the editor closes the chain
    float Raduis = 30;              // metres, given to the points' sphere colliders
    bool DebugMode = false;         // the points' markers are shown

    static void reflect(platform::TypeBuilder<ESAIPath_Single>& t);
    void on_frame() override;

private:
    std::vector<platform::ObjectRef> nodes;
    bool template_tried_ = false;  // a missing template is looked for once, not every frame
};
