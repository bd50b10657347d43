// The platform layer: the output file of a run, whose earlier bytes stay as they were
// until the new ones are complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_stream.h"
#include "common/platform_files.h"

namespace platform {

/// The file a run writes. A regular file is written aside, to a temporary file in its own
/// directory that takes the output's name once complete; what may not be replaced (a
/// device, a FIFO, a file of several names, one a new file could not stand in for) is
/// held in memory and written in place when committed, its earlier bytes kept to be put
/// back should that fail. Whatever ends the run early, the earlier bytes stay.
class Output : public ByteSink {
 public:
  Output() = default;
  /// Removes the temporary file of an output that was not committed.
  ~Output() override;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool write(const char* data, std::size_t size, int& error) override;
  bool write_pieces(const std::string_view* pieces, std::size_t count, int& error) override;
  /// Puts the output in place; false on an error, with its number, the earlier output as
  /// it was and the temporary file removed.
  bool commit(int& error);

 private:
  friend struct OutputAccess;
  /// Writes the bytes held over the file open in place, its earlier bytes kept safe.
  bool write_held(int& error);
  /// Where the system refused the replacement with `refusal` but the target may be
  /// written: takes the temporary file's bytes back into memory, removes it, and opens the
  /// target in place. False, with the error to report, where not.
  bool take_back(int refusal, int& error);
  /// Closes and removes the temporary file, if any.
  void discard();
  // By system: the temporary file takes the target's name in one step, or is removed;
  // either way a stopped run no longer removes it.
  bool replace_target(int& error);
  void remove_temporary();

  File file_;
  std::string temporary_;  // the file written aside; empty when written in place
  std::string target_;     // the name it takes: the output's, its symbolic links followed
  std::string held_;       // written in place: the whole output, until it is committed
  bool in_place_ = false;  // written over the earlier bytes when committed
  bool regular_ = false;   // in place: a regular file, written from its start and cut to size
  bool readable_ = false;  // in place: its earlier bytes can be read, and so kept safe
};

/// Why an output could not be made ready: the system's error number, or the input that
/// the output names.
struct OutputRefusal {
  static constexpr std::size_t kNoInput = ~std::size_t{0};
  int error = 0;
  std::size_t same_as = kNoInput;  // the index of the input it names
};

/// Makes the output `path` ready to be written; false, with nothing made or changed, when
/// that fails, when the name cannot be held or an existing file may not be written, or
/// when it names one of `inputs`.
bool open_output(const std::string& path, const std::vector<const File*>& inputs, Output& output,
                 OutputRefusal& refusal);

}  // namespace platform
