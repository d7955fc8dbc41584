// Compiles platform/core/precompiled.hpp once for every target that reuses it.
