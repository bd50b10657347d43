// The instruction set of the tools' kernels, as the environment chooses it: every set a
// run takes gives the same bytes, and one it cannot take is refused before any file.
#include <string>
#include <vector>

#include "e2e.h"

namespace {

/// A run of a tool in `dir` with PINFLOW_SIMD set to `simd`.
e2e::Outcome run_with(const e2e::WorkDir& dir, const std::string& program,
                      const std::vector<std::string>& args, const std::string& simd) {
  return dir.run(program, args,
                 "PINFLOW_SIMD=" + e2e::shell_quote(simd) + "; export PINFLOW_SIMD;");
}

const std::string kDesign =
    "{Board B\r\n  {Pad U1 {Pt RND60} {At 1 2}}\r\n  {Via {V 7}}\r\n  {IPT A B \r\n   C}\r\n"
    "  {Pt TP20\r}\r\n}\r\n";
const std::string kGlobal = "% library\r\nRND60 0 rnd60.sym\r\n   A 1 a.sym\r\nC 2 c.sym\r\n";

TEST(Simd, EverySetTheProcessorHasGivesTheSameBytes) {
  e2e::WorkDir dir;
  dir.write("board.pdf", kDesign);
  dir.write("global.ssf", kGlobal);
  const e2e::Outcome quarnel = run_with(dir, e2e::quarnel(), {"board.pdf", "best.pty"}, "");
  const e2e::Outcome vetrik =
      run_with(dir, e2e::vetrik(), {"best.pty", "global.ssf", "best.ssf"}, "");
  ASSERT_EQ(quarnel.status, 0) << quarnel.err;
  ASSERT_EQ(vetrik.status, 1) << vetrik.err;  // TP20 and others are missing
  const e2e::Files best = dir.files();
  int taken = 0;
  for (const std::string simd : {"scalar", "sse2", "avx2", "neon"}) {
    const e2e::Outcome q = run_with(dir, e2e::quarnel(), {"board.pdf", simd + ".pty"}, simd);
    if (q.status == 4) continue;  // not a set of this build or processor
    ++taken;
    const e2e::Outcome v =
        run_with(dir, e2e::vetrik(), {simd + ".pty", "global.ssf", simd + ".ssf"}, simd);
    EXPECT_EQ(q.status, 0) << simd << ": " << q.err;
    EXPECT_EQ(v.status, 1) << simd << ": " << v.err;
    const e2e::Files files = dir.files();
    EXPECT_EQ(files.at(simd + ".pty"), best.at("best.pty")) << simd;
    EXPECT_EQ(files.at(simd + ".ssf"), best.at("best.ssf")) << simd;
  }
  EXPECT_GE(taken, 2) << "the plain set and at least one other";
}

TEST(Simd, ASetTheRunCannotTakeIsRefusedBeforeAnyFile) {
  for (const std::string& program : {e2e::quarnel(), e2e::vetrik()}) {
    e2e::WorkDir dir;
    dir.write("board.pdf", kDesign);
    dir.write("board.pty", "earlier");
    dir.write("global.ssf", kGlobal);
    const e2e::Files given = dir.files();
    const std::vector<std::string> args = program == e2e::quarnel()
                                              ? std::vector<std::string>{"board.pdf"}
                                              : std::vector<std::string>{"board.pty", "global.ssf"};
    for (const std::string simd : {"avx512", "SSE2", " avx2"}) {
      const e2e::Outcome got = run_with(dir, program, args, simd);
      const std::string start = e2e::console("Can't use PINFLOW_SIMD \n: " + simd + " is none of ");
      EXPECT_EQ(got.status, 4) << simd;
      EXPECT_EQ(got.out, "") << simd;
      EXPECT_EQ(got.err.substr(0, start.size()), start) << simd;
      EXPECT_NE(got.err.find("scalar"), std::string::npos) << got.err;
      EXPECT_EQ(dir.files(), given) << simd;
    }
  }
}

}  // namespace
