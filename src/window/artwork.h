#pragma once
// The window's pictures and the program's icon, drawn in code at start so
// that no image file has to ship with the program.

#include <QIcon>
#include <QPixmap>

namespace kobl::window {

// 16 x 18: a small grey button face with a dot, beside the two path fields.
QPixmap browse_picture();

// 41 x 40: a coloured block with a play mark on a grey button face.
QPixmap start_picture();

// 32 x 32: a strip of film with a play mark.
QIcon program_icon();

}  // namespace kobl::window
