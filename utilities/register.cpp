/*
 * Registers the small scene components by name, all with the default order.
 */
#include "utilities/register.hpp"

#include "utilities/SceneUtilities.hpp"

void register_utilities_types() {
    platform::register_type<Rotator>("Rotator");
    platform::register_type<RotateScript>("RotateScript");
    platform::register_type<Parallax>("Parallax");
    platform::register_type<FPSDisplay>("FPSDisplay");
    platform::register_type<ShowFpsSwitch>("ShowFpsSwitch");
    platform::register_type<Timer>("Timer");
    // The one entry whose string differs from its class name; lookups by registered name must use
    // "exit", not "ExitKey".
    platform::register_type<ExitKey>("exit");
    platform::register_type<Destrctable>("Destrctable");
    platform::register_type<DestroyIt>("DestroyIt");
    platform::register_type<LookAt>("LookAt");
    platform::register_type<OnEnableDisable>("OnEnableDisable");
    platform::register_type<ESGameManager>("ESGameManager");
    platform::register_type<Mplaye>("Mplaye");
}
