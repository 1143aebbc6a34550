#pragma once
// Widens an AviSynth script's trim end frame by the item's B-frame count
// around its passes, and puts it back after.

#include "jobs/eclitem.h"

namespace kobl {

// Both throw conversion_error when the end frame is not a number (the
// script is then left unchanged); everything else that fails does nothing.
void fix_avs_trim(const eclitem& item);
void restore_avs_trim(const eclitem& item);

}  // namespace kobl
