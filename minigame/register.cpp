/*
 * Makes the mini game's component and type classes known to the engine under string names. It is
 * one flat list, run once through a single function, and the optional number after a name sets
 * where that type stands in the frame order. The rest of the mini game's code does not call back
 * into it.
 */
#include "minigame/register.hpp"

#include "minigame/SceneParts.hpp"
#include "minigame/Types.hpp"
#include "minigame/ZIRAnimation.hpp"
#include "minigame/ZIRBlock.hpp"
#include "minigame/ZIRGameController.hpp"
#include "minigame/ZIRPlayer.hpp"
#include "minigame/ZIRShop.hpp"
#include "minigame/ZigZagGameManager.hpp"

void register_minigame_types() {
    platform::register_type<Zigzag::Types::TouchFunction>("Zigzag.Types.TouchFunction");
    platform::register_type<Zigzag::Types::ItemDrop>("Zigzag.Types.ItemDrop");
    platform::register_type<Zigzag::Types::ShopItem>("Zigzag.Types.ShopItem");
    platform::register_type<Zigzag::ZIRAnimation>("Zigzag.ZIRAnimation");
    // The controller reads the tap before the car moves in the same frame.
    platform::register_type<Zigzag::ZIRGameController>("Zigzag.ZIRGameController", -10);
    platform::register_type<Zigzag::ZIRPlayer>("Zigzag.ZIRPlayer");
    platform::register_type<Zigzag::ZIRBlock>("Zigzag.ZIRBlock");
    // A lower number runs earlier, as the controller's -10 shows, so this type's frame step comes
    // after the controller's.
    platform::register_type<Zigzag::ZIROffRoad>("Zigzag.ZIROffRoad", 10);
    platform::register_type<Zigzag::ZIRShop>("Zigzag.ZIRShop");
    platform::register_type<Zigzag::ZIRPlaySound>("Zigzag.ZIRPlaySound");
    platform::register_type<Zigzag::ZIRRemoveAfterTime>("Zigzag.ZIRRemoveAfterTime");
    platform::register_type<Zigzag::ZIRRemoveAfterDistance>("Zigzag.ZIRRemoveAfterDistance");
    platform::register_type<Zigzag::ZIRLockRotation>("Zigzag.ZIRLockRotation");
    platform::register_type<Zigzag::ZIRRandomizeTransform>("Zigzag.ZIRRandomizeTransform");
    platform::register_type<Zigzag::ZIRSwitchObjects>("Zigzag.ZIRSwitchObjects");
    platform::register_type<Zigzag::ZIRSkipIntro>("Zigzag.ZIRSkipIntro");
    platform::register_type<Zigzag::ZIRTextByPlatform>("Zigzag.ZIRTextByPlatform");
    // The names from here on are spelt ZigZag, with a second capital, because these classes live
    // in that namespace and not in Zigzag. The two spellings are different names, so keep each
    // string equal to its class.
    platform::register_type<ZigZag::ZIRLoadLevel>("ZigZag.ZIRLoadLevel");
    platform::register_type<ZigZag::ZIRToggleSound>("ZigZag.ZIRToggleSound");
    platform::register_type<ZigZag::ZIRGlobalMusic>("ZigZag.ZIRGlobalMusic");
    platform::register_type<ZigZag::ZIRSelectButton>("ZigZag.ZIRSelectButton");
    platform::register_type<ZigZag::ZIRAnimateUI>("ZigZag.ZIRAnimateUI");
    platform::register_type<ZigZagGameManager>("ZigZagGameManager");
}
