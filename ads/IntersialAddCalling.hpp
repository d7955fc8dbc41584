#pragma once
// Shows an interstitial 0.2 s after its object comes on: placed on a panel, each opening of the
// panel asks for one.
#include "platform/core/core.hpp"

class IntersialAddCalling : public platform::Component {
public:
    static void reflect(platform::TypeBuilder<IntersialAddCalling>& t);
    void on_enable() override;

private:
    platform::Sequence show_soon();
};
