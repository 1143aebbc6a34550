// kobl-batch: the batch of an ECL file, encoded from a console.

#include "batch/program.h"

int main(int argc, char** argv) { return kobl::batch::batch_main({argv + 1, argv + argc}); }
