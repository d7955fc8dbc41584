#pragma once
#include "platform/core/math.hpp"

// Small math helpers shared by the traffic and pedestrian code.
struct UCTMath {
    // The squared distance between the two points; callers compare it with squared thresholds.
    static float CalculateVector3Distance(const platform::Vec3& currentposition, const platform::Vec3& targetposition);
    // value * 3.1415927
    static float PI(float value);
    // Draws a unit wire cube in the scene editor; the game has no editor, so it draws nothing.
    static void DrawAWireCube(const platform::Vec3& position, const platform::Quat& rotation, const platform::Vec3& scale);
};
