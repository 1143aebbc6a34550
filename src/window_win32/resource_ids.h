#pragma once
// Resource numbers shared by kobl.rc and the code that loads them.

#define KOBL_ICON 1
#define KOBL_BROWSE_BITMAP 101
#define KOBL_START_BITMAP 102
