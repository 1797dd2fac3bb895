/*
 * Sets up and ends the runtime's process. start_runtime keeps the command line, registers
 * end_of_program_cleanup with atexit and installs the fault handlers. At exit the clean-up closes
 * the files still open before it writes any pending report, so the report is the last output on
 * standard error.
 */
#include "runtime/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace rt {

void end_of_program_cleanup() {
  close_all_files();
  if (const char* report = pending_report()) {
    std::fwrite(report, 1, std::strlen(report), stderr);
    std::fflush(stderr);
  }
}

void start_runtime(int argc, char** argv) {
#ifdef _WIN32
  // Bytes reach the standard streams unchanged: line ends are the program's.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  keep_command_line(argc, argv);
  std::atexit(end_of_program_cleanup);
  install_fault_handlers();
}

}  // namespace rt
