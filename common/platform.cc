// The part of the platform layer that is the same on every system.
#include "common/platform.h"

#include <atomic>
#include <chrono>
#include <random>

namespace platform {

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/:";
#else
constexpr std::string_view kSeparators = "/";
#endif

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

Output::~Output() { discard(); }

bool Output::write(const char* data, std::size_t size, int& error) {
  return file_.write(data, size, error);
}

bool Output::commit(int& error) {
  if (!file_.close(error) || (!temporary_.empty() && !replace_target(error))) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void Output::discard() {
  int ignored = 0;
  file_.close(ignored);
  if (temporary_.empty()) return;
  remove_temporary();
  temporary_.clear();
}

std::size_t find_input(const FileId& id, const std::vector<const File*>& inputs) {
  if (id == FileId{}) return inputs.size();  // not known: the system gave no identity
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i]->id() == id) return i;
  return inputs.size();
}

std::string temporary_name(std::string_view target, std::uint64_t word) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".";
  for (int shift = 28; shift >= 0; shift -= 4) suffix.push_back(kDigits[(word >> shift) & 15]);
  suffix += ".tmp";
  // Most file systems take names of up to 255 bytes (UTF-16 units on Windows); a longer
  // one is cut before a whole character.
  constexpr std::size_t kLongestName = 255;
  const std::size_t separator = target.find_last_of(kSeparators);
  const std::size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
  std::size_t end = target.size();
  if (end - name_start + suffix.size() > kLongestName) {
    end = name_start + kLongestName - suffix.size();
    while (end > name_start && (static_cast<unsigned char>(target[end]) & 0xc0) == 0x80) --end;
  }
  std::string name(target.substr(0, end));
  name += suffix;
  return name;
}

std::string link_target(std::string_view link, std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  const std::size_t slash = link.rfind('/');
  std::string target(slash == std::string_view::npos ? std::string_view()
                                                     : link.substr(0, slash + 1));
  target += text;
  return target;
}

std::uint64_t random_word() {
  // Seeded once from the system's source of randomness and the clock; each call after
  // that gives the next word of a mixing sequence, which is plenty for names that are
  // also created exclusively.
  static std::atomic<std::uint64_t> state = [] {
    std::uint64_t seed = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      seed ^= (std::uint64_t{device()} << 32) | device();
    } catch (...) {
      // No source: the clock alone.
    }
    return seed;
  }();
  std::uint64_t z = state.fetch_add(0x9e3779b97f4a7c15ULL) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace platform
