#pragma once
// placeholder: the main window is being written.
#include <string>
#include <vector>
#include <QWidget>
#include "app/form.h"
#include "app/state.h"
class TForm1 : public QWidget, public kobl::Form {
 public:
  explicit TForm1(kobl::AppState& state);
  void start_up(const std::vector<std::string>& args);
};
