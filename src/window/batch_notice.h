#pragma once
// The desktop notification at the end of a batch, for a user who is not
// looking at the window: org.freedesktop.Notifications on the session bus.

#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "app/display.h"

namespace kobl::window {

struct NoticeText {
  QString summary;
  QString body;  // plain text; markup characters are escaped when sent
};

// What the notice of an ended batch says; nothing when the program closes
// itself.
std::optional<NoticeText> notice_for(const BatchEnd& end);

// Sends the notice without waiting for an answer; false when no session bus
// could be reached.
bool send_notice(const NoticeText& notice);

// One per window, on the window's thread. A notice goes out only while the
// window is not the active one.
class BatchNotice {
 public:
  explicit BatchNotice(const QWidget& window) : window_(window) {}

  // A box from the worker. The batch stops at the first one, and the box
  // holds it until someone answers, so that one is the notice, sent now.
  void problem_shown(const std::string& text);
  // The batch has ended; the next one starts afresh.
  void ended(const BatchEnd& end);

 private:
  const QWidget& window_;
  bool problem_seen_ = false;  // in this batch
};

}  // namespace kobl::window
