// The subcommands. Each lives in its own cmd_*.cpp file and adds itself to the application with
// one of these functions, called from main(); its callback leaves the command's exit status in
// `status` (see exit_codes.h).
#pragma once

namespace CLI {
class App;
}

namespace htfabric::cli {

void add_run_command(CLI::App& app, int& status);
void add_verify_command(CLI::App& app, int& status);
void add_validate_command(CLI::App& app, int& status);
void add_board_command(CLI::App& app, int& status);
void add_sweep_command(CLI::App& app, int& status);

}  // namespace htfabric::cli
