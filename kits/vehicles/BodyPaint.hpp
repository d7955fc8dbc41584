#pragma once
// The paint of a car body: at start it gives the listed body parts one colour of its palette,
// the one at `pick`, or, with `pick` -1, the next in turn, so that copies of one car template
// (a pool of AI cars) come out in different colours.
#include "platform/core/core.hpp"

#include <vector>

class BodyPaint : public platform::Component {
public:
    std::vector<platform::Color> palette;        // the colours to choose from
    std::vector<platform::ObjectRef> panels;     // the objects whose mesh takes the colour
    int pick = -1;                               // index into the palette, -1: the next in turn

    static void reflect(platform::TypeBuilder<BodyPaint>& t);
    void on_start() override;

    // The colour given at start (the first panel's colour before then).
    platform::Color colour() const;

private:
    static int next_;  // the palette index the next "in turn" car gets
};
