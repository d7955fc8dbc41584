#pragma once
// A plain closed chain of points (its children), drawn in the scene editor only.
#include "platform/core/core.hpp"

#include <vector>

class ESPath : public platform::Component {
public:
    platform::Color linecolor{1, 1, 1, 1};

    static void reflect(platform::TypeBuilder<ESPath>& t);

private:
    std::vector<platform::ObjectRef> nodes;  // rebuilt when the editor draws the chain
};
