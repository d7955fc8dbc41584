#pragma once
// Shows one object of a list, the one "LevelID" names (the last one when the stored index
// is at or beyond the end of the list).
#include "platform/core/core.hpp"

#include <vector>

class LevelLoader : public platform::Component {
public:
    std::vector<platform::ObjectRef> Levels;

    static void reflect(platform::TypeBuilder<LevelLoader>& t);
    void on_start() override;
};
