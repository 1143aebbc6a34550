/*
 * Turns the summary of a finished batch into a short notice and has another program show it on the
 * desktop. batch_ended lets the wrapped reporter finish, batch_notice words the result, and
 * send_notice looks for a sender on PATH and builds its arguments. run_sender starts that program,
 * limits the wait and turns a failure into a sentence. An empty string means success all the way
 * back to batch_ended.
 */
#include "batch/notify.h"

#include <vector>

#include "platform/platform.h"

namespace kobl::batch {

namespace {

// A sender gets this long; a session bus whose notification server never
// answers must not hold up the end of the batch.
constexpr int sender_wait_ms = 5000;

std::string items_text(int count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  // Bytes from 0x80 to 0xC1 cannot lead: they are continuation bytes or would begin an overlong
  // form. For example, 0xC3 gives 2 and 0xE2 gives 3.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // Checked before the loop below reads on, so a sequence cut short by the end of the text gives 0
  // instead of a read past it.
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  const unsigned char second = byte(at + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

// A GVariant text string: gdbus reads its arguments in that form.
std::string gvariant_string(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Either character would change where the literal ends, so it's becomes 'it\'s'.
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::vector<std::string> notify_send_arguments(const std::string& program, const Notice& notice) {
  // The "--" ends the options, so a summary or body that begins with a dash is still taken as
  // text.
  return {program, "--app-name=KOBL", "--icon=kobl",
          "--",    notice.summary,    notice_body_markup(notice.body)};
}

std::vector<std::string> gdbus_arguments(const std::string& program, const Notice& notice) {
  // After the method come its arguments in the order the interface fixes. The id 0 replaces no
  // earlier notification, and -1 leaves the time on screen to the server. The empty array and
  // dictionary carry their types, as there is no element to infer them from.
  return {program,
          "call",
          "--session",
          "--dest=org.freedesktop.Notifications",
          "--object-path=/org/freedesktop/Notifications",
          "--method=org.freedesktop.Notifications.Notify",
          "'KOBL'",
          "uint32 0",
          "'kobl'",
          gvariant_string(notice.summary),
          gvariant_string(notice_body_markup(notice.body)),
          "@as []",
          "@a{sv} {}",
          "int32 -1"};
}

// The last line that the sender wrote, for the warning.
std::string last_line(platform::OutputPipe& pipe) {
  // Reads until the pipe gives nothing more, then strips the line ends at the back, since
  // otherwise the last line would be empty: "a\nb\n" gives "b".
  std::string output;
  char buffer[4096];
  while (const std::size_t got = pipe.read(buffer, sizeof buffer)) output.append(buffer, got);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  const auto line_start = output.find_last_of('\n');
  return line_start == std::string::npos ? output : output.substr(line_start + 1);
}

std::string run_sender(const std::vector<std::string>& arguments) {
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so a bare name is kept
  // whole.
  const std::string name = arguments.front().substr(arguments.front().find_last_of("/\\") + 1);
  platform::StartOptions options;
  options.capture_output = true;
  platform::Status error;
  auto started = platform::start_process({arguments.front(), arguments, {}}, options, &error);
  if (!started) return name + " could not be started: " + error.reason();
  // The limited wait comes before the output is read and before wait_process, neither of which is
  // given a limit. A late sender is killed first so that both can come to an end.
  const bool in_time = platform::wait_process_end_for(started->process, sender_wait_ms);
  if (!in_time) platform::kill_process(started->process);
  const std::string said = last_line(*started->output);
  const platform::ProcessEnd end = platform::wait_process(started->process);
  // Tested before the exit status, or a sender killed above would be reported by its signal. The
  // sentence repeats sender_wait_ms in words, so change both together.
  if (!in_time) return name + " did not end within 5 seconds";
  if (end.exited && end.code == 0) return {};
  const std::string how = end.exited ? "ended with exit code " + std::to_string(end.code)
                                     : "was ended by signal " + std::to_string(end.signal);
  return name + " " + how + (said.empty() ? "" : ": " + said);
}

}  // namespace

Notice batch_notice(const Summary& summary) {
  // A failed item decides the notice before the exit code does. With 5 items, 3 encoded and item 4
  // failed, the body gives the reason for item 4 and then "3 of 5 items encoded". A nonzero exit
  // code without a failed item reads as stopped.
  int ok = 0, skipped = 0;
  const ItemResult* first_failure = nullptr;
  for (const ItemResult& item : summary.items) {
    ok += item.outcome == Outcome::ok;
    skipped += item.outcome == Outcome::skipped;
    if (item.outcome == Outcome::failed && first_failure == nullptr) first_failure = &item;
  }
  const int total = static_cast<int>(summary.items.size());
  const std::string done = std::to_string(ok) + " of " + items_text(total) + " encoded";
  if (first_failure != nullptr)
    return {"KOBL batch failed", "Item " + std::to_string(first_failure->info.number) +
                                     " failed: " + first_failure->reason + "\n" + done};
  if (summary.exit_code != 0) return {"KOBL batch stopped", done};
  std::string body = items_text(ok) + " encoded";
  if (skipped > 0) body += ", " + std::to_string(skipped) + " skipped";
  return {"KOBL batch finished", body};
}

std::string notice_body_markup(const std::string& body) {
  std::string out;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t length = utf8_length(body, at);
    if (length == 0) {
      // Only one byte is passed over, so reading picks up again at the very next one. A Latin-1
      // 0xE9 before a space becomes one U+FFFD and the space survives.
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    const char c = body[at];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.append(body, at, length);
    at += length;
  }
  return out;
}

std::string send_notice(const Notice& notice) {
  // gdbus is tried only when notify-send is not found; a notify-send that fails is reported, not
  // replaced.
  if (const std::string program = platform::find_program("notify-send"); !program.empty())
    return run_sender(notify_send_arguments(program, notice));
  if (const std::string program = platform::find_program("gdbus"); !program.empty())
    return run_sender(gdbus_arguments(program, notice));
  return "neither notify-send (package libnotify-bin) nor gdbus was found on PATH";
}

void NotifyingReporter::batch_ended(const Summary& summary) {
  // The summary comes first because sending may take seconds. A failed notice only adds a warning.
  inner_->batch_ended(summary);
  const std::string problem = send_notice(batch_notice(summary));
  if (!problem.empty()) warnings_ << "kobl-batch: no desktop notification: " << problem << "\n";
}

}  // namespace kobl::batch
