// Process start and end of the runtime.
#pragma once

namespace rt {

// Keeps the command line, registers the end-of-program clean-up and installs
// the signal routine and the fault filter. Called once, before the program's
// main flow.
void start_runtime(int argc, char** argv);

// The end-of-program clean-up: closes the files still open in number order,
// then writes the pending report, if any, to standard error as the last
// output of the process.
void end_of_program_cleanup();

}  // namespace rt
