#pragma once
// kobl-batch from its arguments to its exit status.

#include <string>
#include <vector>

namespace kobl::batch {

// `arguments` without the program name. Installs the Ctrl+C watcher, so it
// runs once in a program.
int batch_main(const std::vector<std::string>& arguments);

}  // namespace kobl::batch
