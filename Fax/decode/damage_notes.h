// The notes a page keeps of its rows that did not decode cleanly
// (FaxPageDamage in Fax.h): ranges of rows, each row once.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"

namespace fax {

// Adds the row with its FAX_DAMAGE_* kind; resynchronised when the row
// ended at an EOL, so that the next row starts in step.
void note_damaged_row(FaxPageDamage &damage, uint32_t row, uint32_t kind, bool resynchronised);

inline void forget_damage(FaxPageDamage &damage) { damage = FaxPageDamage{}; }

}  // namespace fax
