#include "batch/exit_code.h"

#include <algorithm>

namespace kobl::batch {

int batch_exit_code(const std::vector<ItemResult>& items, bool interrupted, bool start_failed,
                    bool encoder_started) {
  if (interrupted) return exit_interrupted;
  if (start_failed && !encoder_started) return exit_not_started;
  const bool all_good = std::all_of(items.begin(), items.end(), [](const ItemResult& item) {
    // Short items keep the window's placeholder rule: they fail no batch.
    return item.outcome == Outcome::ok || item.outcome == Outcome::skipped ||
           item.outcome == Outcome::placeholder;
  });
  return all_good ? exit_all_ok : exit_some_failed;
}

}  // namespace kobl::batch
