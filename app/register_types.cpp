/*
 * Hooks up the component types of the engine and the game by calling each folder's own
 * registration function once, straight through. run() calls this before it builds the engine,
 * because reading a scenario script already looks up component types and their operations in the
 * registry. A type that is not registered by then makes a script naming it fail its check. A
 * folder that gains a registration function needs its call added here.
 */
#include "app/runtime.hpp"

#include "ads/register.hpp"
#include "character/register.hpp"
#include "platform/animation/animation.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/audio/audio.hpp"
#include "frontend/register.hpp"
#include "gameplay/register.hpp"
#include "pedestrians/register.hpp"
#include "platform/core/core.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/renderer.hpp"
#include "platform/ui/ui.hpp"
#include "kits/character/register.hpp"
#include "minigame/register.hpp"
#include "kits/traffic/register.hpp"
#include "kits/vehicles/register.hpp"
#include "progress/register.hpp"
#include "shared/register.hpp"
#include "traffic/register.hpp"
#include "utilities/register.hpp"

namespace app {

void register_all_types() {
    platform::register_physics_types();
    platform::register_animation_types();
    platform::register_navigation_types();
    register_shared_types();
    platform::register_render_types();
    platform::register_ui_types();
    platform::register_audio_types();
    kits::register_vehicle_types();
    kits::register_character_types();
    kits::register_traffic_types();
    register_progress_types();
    register_gameplay_types();
    register_traffic_types();
    register_character_types();
    register_pedestrian_types();
    register_ads_types();
    register_frontend_types();
    register_minigame_types();
    register_utilities_types();
}

}  // namespace app
