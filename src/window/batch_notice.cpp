/*
 * Words the outcome of a batch and sends it over D-Bus. A problem is announced when its box
 * appears and marked as seen, so the end of that batch does not announce it again. Reaching the
 * end clears the mark.
 */
#include "window/batch_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "window/form_parts.h"

namespace kobl::window {

namespace {

QString items_text(int count) { return QString::number(count) + (count == 1 ? " item" : " items"); }

}  // namespace

std::optional<NoticeText> notice_for(const BatchEnd& end) {
  if (end.closing_itself) return std::nullopt;
  const QString done =
      QString::number(end.encoded) + " of " + items_text(end.in_range) + " encoded";
  // A problem decides the summary whatever the count, so it is tested first; 3 of 10 encoded
  // without one gives "batch stopped".
  if (!end.problem.empty())
    return NoticeText{"KOBL batch failed", from_bytes(end.problem) + "\n" + done};
  if (end.encoded < end.in_range) return NoticeText{"KOBL batch stopped", done};
  return NoticeText{"KOBL batch finished", items_text(end.encoded) + " encoded"};
}

bool send_notice(const NoticeText& notice) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // Notify takes its arguments by position and type: 0u replaces no earlier notice, and -1 leaves
  // the display time to the server.
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                     "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  // Servers may read the body as markup.
  call << QString("KOBL") << 0u << QString("kobl") << notice.summary << notice.body.toHtmlEscaped()
       << QStringList() << QVariantMap() << -1;
  // True means only that the message was queued, not that a notice was shown.
  return bus.send(call);
}

void BatchNotice::problem_shown(const std::string& text) {
  if (std::exchange(problem_seen_, true)) return;
  if (!window_.isActiveWindow()) send_notice({"KOBL batch failed", from_bytes(text)});
}

void BatchNotice::ended(const BatchEnd& end) {
  // The mark is set even when the box came up in an active window, so that problem stays
  // unannounced here too.
  const bool told = std::exchange(problem_seen_, false);
  const auto notice = notice_for(end);
  if (!told && notice && !window_.isActiveWindow()) send_notice(*notice);
}

}  // namespace kobl::window
