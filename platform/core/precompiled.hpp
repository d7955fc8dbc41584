#pragma once
// The precompiled header of every target: the engine core, which nearly every file includes,
// and the standard headers most files use. Parsing these once per target instead of once per
// file is most of the build's speed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.hpp"
