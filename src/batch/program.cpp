#include "batch/program.h"

#include <iostream>
#include <memory>

#include "batch/batch_setup.h"
#include "batch/exit_code.h"
#include "batch/fallback_output.h"
#include "batch/json_reporter.h"
#include "batch/lines_reporter.h"
#include "batch/notify.h"
#include "batch/terminal_reporter.h"
#include "platform/platform.h"

namespace kobl::batch {

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

int usage_error(const std::string& message) {
  std::cerr << "kobl-batch: " << message << "\n" << usage_text();
  return exit_not_started;
}

bool colour_wanted() {
  const auto no_colour = platform::environment_variable("NO_COLOR");
  return platform::is_terminal(standard_output) && (!no_colour || no_colour->empty());
}

// A terminal that says it reads no escape sequences (Emacs' shell buffer,
// a serial line) gets the plain lines.
bool terminal_is_dumb() { return platform::environment_variable("TERM") == "dumb"; }

// `out` writes to `output`: standard output, or standard error once that is
// closed.
std::unique_ptr<Reporter> make_reporter(const Options& options, const FallbackOutput& output,
                                        std::ostream& out) {
  ProgressStyle style = options.progress;
  if (style == ProgressStyle::automatic)
    style = platform::is_terminal(standard_output) ? ProgressStyle::bar : ProgressStyle::lines;
  // A console that cannot read the bar's escape sequences would show them.
  if (style == ProgressStyle::bar &&
      (terminal_is_dumb() || !platform::prepare_escape_sequences(standard_output)))
    style = ProgressStyle::lines;
  if (style == ProgressStyle::json) {
    platform::write_console_text(standard_output, platform::TextEncoding::utf8);
    return std::make_unique<JsonReporter>(std::cout, std::cerr);
  }
  if (options.quiet) return std::make_unique<LinesReporter>(std::cerr, true);
  const int columns = platform::terminal_columns(standard_output);
  if (style == ProgressStyle::bar)
    return std::make_unique<TerminalReporter>(out, columns, colour_wanted(),
                                              [&output] { return !output.fell_back(); });
  // On a terminal the summary keeps to its width, a column spare.
  const bool terminal = platform::is_terminal(standard_output) && columns > 1;
  return std::make_unique<LinesReporter>(out, false,
                                         terminal ? static_cast<std::size_t>(columns - 1) : 0);
}

int run_batch(const Options& options) {
  auto setup = set_up_batch(options);
  if (auto* failure = std::get_if<SetupFailure>(&setup)) {
    for (const auto& sentence : failure->put_back) std::cerr << sentence << "\n";
    return std::cerr << "kobl-batch: " << failure->problem << "\n", exit_not_started;
  }
  auto& batch = std::get<BatchSetup>(setup);
  FallbackOutput output(std::cout.rdbuf(), std::cerr.rdbuf());
  std::ostream out(&output);
  std::unique_ptr<Reporter> reporter = make_reporter(options, output, out);
  if (options.notify)
    reporter = std::make_unique<NotifyingReporter>(std::move(reporter), std::cerr);
  Runner runner(*batch.table, std::move(batch.plan), *reporter);
  // Before the first write: a reader already gone must not kill us.
  platform::watch_interrupts(runner.interrupt_handler());
  for (const auto& note : batch.notes) reporter->note(note);
  return runner.run();
}

}  // namespace

int batch_main(const std::vector<std::string>& arguments) {
  // Names are bytes in the ANSI code page, as the ECL file holds them.
  platform::write_console_text(standard_output, platform::TextEncoding::ansi);
  platform::write_console_text(standard_error, platform::TextEncoding::ansi);
  const ParseResult parsed = parse_options(arguments);
  if (std::holds_alternative<ShowHelp>(parsed)) return std::cout << help_text(), exit_all_ok;
  if (std::holds_alternative<ShowVersion>(parsed))
    return std::cout << "kobl-batch " KOBL_VERSION "\n", exit_all_ok;
  if (const auto* error = std::get_if<UsageError>(&parsed)) return usage_error(error->message);
  return run_batch(std::get<Options>(parsed));
}

}  // namespace kobl::batch
