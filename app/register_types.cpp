#include "app/runtime.hpp"

#include "platform/core/core.hpp"
#include "shared/register.hpp"

namespace app {

void register_all_types() {
    // Each folder's register function is added here as the folder lands.
    register_shared_types();
}

}  // namespace app
