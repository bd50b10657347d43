// The instruction sets the tools' kernels are built for, and the one point that chooses
// among them, once, as a run starts: the best that the processor has, or the one that the
// environment variable PINFLOW_SIMD names. A kernel has a function for each set, found in
// a table by the set chosen here; no other code asks what the processor has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class Simd { kScalar, kSse2, kAvx2, kNeon };

/// The name of `simd`, as PINFLOW_SIMD takes it: "scalar", "sse2", "avx2", "neon".
std::string_view simd_name(Simd simd);

/// The sets this build has kernels for, from the plainest to the widest.
std::vector<Simd> built_simds();

/// True when the processor runs `simd`.
bool processor_has(Simd simd);

/// Chooses the set of the run: the one `forced` names (PINFLOW_SIMD's value), or, where it
/// is null or empty, the widest this build has and the processor runs. False, with the
/// reason, where `forced` names no set of this build or one the processor lacks.
bool choose_simd(const char* forced, std::string& reason);

/// The set chosen; before any choice, the widest this build has and the processor runs.
Simd chosen_simd();

/// The table entry of `simd`, for a kernel that has one for each set this build has:
/// `table` is indexed by Simd.
template <class Entry, std::size_t kSize>
const Entry& for_simd(const Entry (&table)[kSize], Simd simd = chosen_simd()) {
  static_assert(kSize == 4, "an entry for each of scalar, sse2, avx2, neon");
  return table[static_cast<std::size_t>(simd)];
}
