#pragma once
// What the start-up and the settings need of the window beyond Display.

#include <string>

#include "app/display.h"

namespace kobl {

class Form : public Display {
 public:
  // Main thread only. A change of the text runs the field's change handler;
  // setting the text it already holds runs nothing.
  virtual void set_text(Field field, const std::string& text) = 0;
};

}  // namespace kobl
