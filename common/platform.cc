// The part of the platform layer that is the same on every system.
#include "common/platform.h"

namespace platform {

File::~File() {
  int ignored = 0;
  close(ignored);
}

File::File(File&& other) noexcept : fd_(other.fd_), id_(other.id_), size_(other.size_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    int ignored = 0;
    close(ignored);
    fd_ = other.fd_;
    id_ = other.id_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

std::size_t find_input(const FileId& id, const std::vector<const File*>& inputs) {
  if (id == FileId{}) return inputs.size();  // not known: the system gave no identity
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i]->id() == id) return i;
  return inputs.size();
}

}  // namespace platform
