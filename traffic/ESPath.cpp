/*
 * Registers linecolor for reflection; the rebuilt nodes list is left out.
 */
#include "traffic/ESPath.hpp"

void ESPath::reflect(platform::TypeBuilder<ESPath>& t) { t.field("linecolor", &ESPath::linecolor); }
