/*
 * Picks one instruction set for the process and remembers it. The choice lives in a function-local
 * static, which starts as the widest set that is both built and supported and which choose_simd
 * can replace. The compiler's target narrows the candidates first, and the processor itself is
 * asked only about AVX2. The assignment in choose_simd takes no lock, so it must be done before
 * other threads read the choice.
 */
#include "common/simd.h"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <intrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr bool kX86 = true;
#else
constexpr bool kX86 = false;
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr bool kArm = true;
#else
constexpr bool kArm = false;
#endif

/// True when the processor, and the system with it, runs AVX2.
bool has_avx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  return __builtin_cpu_supports("avx2");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  int info[4];
  __cpuid(info, 1);
  // _xgetbv faults unless the OSXSAVE bit is set, so that bit is tested first. The result is kept
  // here because the next call overwrites info.
  const bool saves_ymm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;  // OSXSAVE, XMM|YMM
  __cpuidex(info, 7, 0);
  return saves_ymm && (info[1] & (1 << 5)) != 0;
#else
  return false;
#endif
}

Simd widest() {
  const std::vector<Simd> built = built_simds();
  // Walking backwards relies on built_simds listing the plainest set first: on x86-64, AVX2 is
  // tried before SSE2.
  for (auto at = built.rbegin(); at != built.rend(); ++at)
    if (processor_has(*at)) return *at;
  return Simd::kScalar;
}

Simd& chosen() {
  static Simd simd = widest();
  return simd;
}

}  // namespace

std::string_view simd_name(Simd simd) {
  switch (simd) {
    case Simd::kScalar:
      return "scalar";
    case Simd::kSse2:
      return "sse2";
    case Simd::kAvx2:
      return "avx2";
    case Simd::kNeon:
      return "neon";
  }
  return "scalar";
}

std::vector<Simd> built_simds() {
  if (kX86) return {Simd::kScalar, Simd::kSse2, Simd::kAvx2};
  if (kArm) return {Simd::kScalar, Simd::kNeon};
  return {Simd::kScalar};
}

bool processor_has(Simd simd) {
  switch (simd) {
    case Simd::kScalar:
      return true;
    case Simd::kSse2:
      return kX86;  // part of every x86-64 processor
    case Simd::kAvx2:
      return kX86 && has_avx2();
    case Simd::kNeon:
      return kArm;  // part of every AArch64 processor
  }
  return false;
}

// A refused name leaves the earlier choice standing. On x86-64, "avx" gives the reason "avx is
// none of scalar, sse2, avx2".
bool choose_simd(const char* forced, std::string& reason) {
  if (forced == nullptr || *forced == '\0') {
    chosen() = widest();
    return true;
  }
  const std::string_view name = forced;
  std::string names;
  for (Simd simd : built_simds()) {
    if (simd_name(simd) == name) {
      if (processor_has(simd)) {
        chosen() = simd;
        return true;
      }
      reason = "this processor has no " + std::string(name);
      return false;
    }
    names += names.empty() ? "" : ", ";
    names += simd_name(simd);
  }
  reason = std::string(name) + " is none of " + names;
  return false;
}

Simd chosen_simd() { return chosen(); }
