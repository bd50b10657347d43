// Times commands as whole processes, each run of one in turn with a run of each other, so
// that a machine whose speed drifts over the minutes gives every command the same share of
// its fast and slow moments: a ratio of two times is then a ratio of like with like.
//
//   take_turns RUNS -- FRESH [@CPUS] COMMAND... [-- FRESH [@CPUS] COMMAND...]...
//
// FRESH names a file removed before each run of its command (so that the command creates
// it anew), or is "-" for none. @CPUS, as "3" or "2,3" or "0-3", keeps the command to those
// processors, set in the child before it starts the command: taskset in the command would
// add its own start to each time. One run of each command comes first and is not counted.
// Prints, a line for each command in the order given, its best and its median wall time
// in seconds, then the time of each run in the order run, from which the script takes the
// ratios of two commands run by run. Standard output and error of the commands are
// dropped.
#include <fcntl.h>
#include <sched.h>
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
  bool pinned = false;
  cpu_set_t cpus{};
};

/// Reads a list of processors, as "3", "2,3" or "0-3", into `cpus`. False where it is not
/// one.
bool read_cpus(const std::string& list, cpu_set_t& cpus) {
  CPU_ZERO(&cpus);
  std::size_t at = 0;
  while (at < list.size()) {
    char* end = nullptr;
    const long first = std::strtol(list.c_str() + at, &end, 10);
    long last = first;
    if (end == list.c_str() + at || first < 0) return false;
    at = static_cast<std::size_t>(end - list.c_str());
    if (at < list.size() && list[at] == '-') {
      last = std::strtol(list.c_str() + at + 1, &end, 10);
      if (end == list.c_str() + at + 1 || last < first) return false;
      at = static_cast<std::size_t>(end - list.c_str());
    }
    for (long cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &cpus);
    if (at < list.size() && list[at++] != ',') return false;
  }
  return CPU_COUNT(&cpus) != 0;
}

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
    if (command.pinned && sched_setaffinity(0, sizeof command.cpus, &command.cpus) != 0) _exit(126);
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
    std::fprintf(stderr,
                 "usage: take_turns RUNS -- FRESH [@CPUS] COMMAND... [-- FRESH [@CPUS] "
                 "COMMAND...]...\n");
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
      commands.emplace_back();
      commands.back().fresh = argv[++i];
      continue;
    }
    Command& command = commands.back();
    if (command.argv.empty() && !command.pinned && argv[i][0] == '@') {
      if (!read_cpus(argv[i] + 1, command.cpus)) {
        std::fprintf(stderr, "take_turns: not a list of processors: %s\n", argv[i]);
        return 2;
      }
      command.pinned = true;
      continue;
    }
    command.argv.push_back(argv[i]);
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
    std::vector<double> sorted = command.seconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%.6f %.6f", sorted.front(), sorted[sorted.size() / 2]);
    for (double seconds : command.seconds) std::printf(" %.6f", seconds);
    std::printf("\n");
  }
  return 0;
}
