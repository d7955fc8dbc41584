#pragma once
// Everything a component needs from the engine core.
#include "platform/core/component.hpp"
#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"
#include "platform/core/math.hpp"
#include "platform/core/pool.hpp"
#include "platform/core/reflect.hpp"
#include "platform/core/sequence.hpp"
