#pragma once
// Camera: a view of the scene drawn into the window (or a part of it), or into a render texture
// that UI images show (a preview in a panel). Several may be enabled; they draw in order of
// `depth`, lowest first, each clearing as `clear` says.
#include "platform/core/core.hpp"
#include "platform/render/roster.hpp"

namespace platform {

enum class CameraClear { Sky, Color, DepthOnly, Nothing };
template <>
struct EnumNames<CameraClear> {
    static std::vector<std::string> names() { return {"sky", "color", "depth", "nothing"}; }
};

struct ViewRay {
    Vec3 origin;
    Vec3 direction;  // unit length
};

class Camera : public Component {
public:
    float depth = 0;                      // drawing order among enabled cameras, lowest first
    float fov = 60;                       // vertical field of view in degrees
    float near = 0.3f;                    // metres
    float far = 1000;                     // metres
    CameraClear clear = CameraClear::Sky; // what fills the view before drawing
    Color background{0.19f, 0.3f, 0.47f, 1};  // the clear colour with clear = color
    int culling_mask = -1;                // layers drawn (bit n for layer n)
    Vec2 viewport_position{0, 0};         // lower-left corner of the drawn area, 0..1 of the screen
    Vec2 viewport_size{1, 1};             // size of the drawn area, 0..1 of the screen
    // The render texture this camera draws into instead of the window, by name ("" = the window).
    // Cameras sharing a name draw into the same texture; an Image with render_texture set to the
    // name shows it. The texture has target_size pixels and colour plus depth.
    std::string target_texture;
    // Pixels of the render texture, 1..4096 a side; a quality level that scales the 3D scene down
    // (low) draws the texture smaller by the same share, and the image shows it scaled up.
    Vec2 target_size{512, 512};

    static void reflect(TypeBuilder<Camera>& t);

    // Width over height of the drawn area on the current screen (or render texture).
    float aspect() const;
    bool draws_to_texture() const { return !target_texture.empty(); }
    // The pixels the viewport fractions apply to: the render texture's, else the screen's.
    void surface_size(int& width, int& height) const;
    // World to the engine's view space (x right, y up, z forward), without the object's scale.
    Mat4 world_to_camera() const;
    // The engine's view space to OpenGL clip space for this aspect: the one place where the
    // engine's conventions turn into OpenGL's.
    Mat4 projection(float aspect) const;
    // World to OpenGL clip space: projection(aspect) * world_to_camera().
    Mat4 view_projection(float aspect) const { return projection(aspect) * world_to_camera(); }
    // A world point in screen pixels (origin top-left, as the overlay) and metres in front of the camera.
    Vec3 world_to_screen_point(const Vec3& world) const;
    // The ray from the camera through a screen pixel (origin top-left).
    ViewRay screen_point_to_ray(const Vec2& pixel) const;

    // The first enabled camera tagged "MainCamera", or nullptr.
    static Camera* main();
    // Every enabled camera on an active object, in drawing order.
    static std::vector<Camera*> enabled_cameras();

    void on_enable() override;
    void on_disable() override;
    ~Camera() override;

private:
    friend class detail::Roster<Camera>;
    int roster_index_ = -1;
    std::uint64_t serial_ = detail::Roster<Camera>::next_serial();
};

}  // namespace platform
