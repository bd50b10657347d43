// Times commands as whole processes, each run of one in turn with a run of each other, so
// that a machine whose speed drifts over the minutes gives every command the same share of
// its fast and slow moments: a ratio of two times is then a ratio of like with like.
//
//   take_turns RUNS -- FRESH COMMAND... [-- FRESH COMMAND...]...
//
// FRESH names a file removed before each run of its command (so that the command creates
// it anew), or is "-" for none. One run of each command comes first and is not counted.
// Prints, a line for each command in the order given, its best and its median wall time
// in seconds. Standard output and error of the commands are dropped.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string fresh;
  std::vector<char*> argv;
  std::vector<double> seconds;
};

/// Runs `command` once and returns its wall time in seconds, or a negative time when it
/// could not be started.
double run_once(Command& command) {
  if (command.fresh != "-") unlink(command.fresh.c_str());
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(command.argv[0], command.argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: take_turns RUNS -- FRESH COMMAND... [-- FRESH COMMAND...]...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      if (i + 2 >= argc) {
        std::fprintf(stderr, "take_turns: a command is missing after --\n");
        return 2;
      }
      commands.push_back(Command{argv[++i], {}, {}});
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (Command& command : commands) {
    if (command.argv.empty()) {
      std::fprintf(stderr, "take_turns: a command is missing after %s\n", command.fresh.c_str());
      return 2;
    }
    command.argv.push_back(nullptr);
    if (run_once(command) < 0) return 1;
  }
  for (int run = 0; run < runs; ++run)
    for (Command& command : commands) command.seconds.push_back(run_once(command));
  for (Command& command : commands) {
    std::vector<double>& seconds = command.seconds;
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f %.6f\n", seconds.front(), seconds[seconds.size() / 2]);
  }
  return 0;
}
