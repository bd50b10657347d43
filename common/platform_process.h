// The platform layer: the process, its threads and processors, its signals and its secret.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// Readies the process for a run: standard streams open, a closed console no error, and
/// the signals that end a run removing what its output left unfinished. False, with the
/// error number, where a closed standard stream cannot be given a stand-in: a file opened
/// then would take its place.
bool prepare_process(int& error);
/// The calling thread, a helper, leaves the signals that end a run to the main thread.
void leave_ending_signals_to_main_thread();

/// The number of processors this process may run on, at least 1.
std::size_t processor_count();
/// The processor the calling thread runs on now, or -1 where the system does not say.
int current_processor();

/// A word from the system's source of randomness, unknown outside the process: the key of a
/// hash that outside input must not foresee (where there is none, a word of the clock).
std::uint64_t secret_word();

/// The next word of the sequence that `state` walks (splitmix64): each word spread over all
/// its bits, for keys and names drawn from one seed.
inline std::uint64_t next_mixed(std::uint64_t& state) {
  std::uint64_t z = state += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace platform
