#include "builder/input_bytes.h"

#include <algorithm>
#include <cstring>

InputBytes::Taken InputBytes::take(platform::File& file, int& error) {
  if (platform::map_whole(file, mapped_)) {
    view_ = std::string_view(mapped_.data(), mapped_.size());
    return kTaken;
  }
  if (file.size_hint() == 0) return kStream;
  return read_whole(file, error) ? kTaken : kFailed;
}

void InputBytes::release() {
  mapped_.release();
  read_ = LargeBytes();
  view_ = {};
}

bool InputBytes::read_whole(ByteSource& source, int& error) {
  // Room for one byte more than the size expected, so that the end is met without a growth.
  // Where the size is not known (a pipe) the room doubles whenever it is full: each byte
  // is then copied once more at most. The room is neither zeroed nor touched before it is
  // read into, and is in large pages where it can be: a pipe of 50 MB read into small
  // pages takes more time in page faults than in the reading.
  std::size_t size = 0;
  auto make_room = [&](std::size_t room) {
    LargeBytes grown(room);
    if (size != 0) std::memcpy(grown.data(), read_.data(), size);
    read_ = std::move(grown);
  };
  make_room(std::max<std::size_t>(source.size_hint() + 1, 1 << 16));
  for (;;) {
    if (size == read_.size()) make_room(read_.size() * 2);
    std::size_t got = 0;
    if (!source.read(read_.data() + size, read_.size() - size, got, error)) return false;
    if (got == 0) break;
    size += got;
  }
  view_ = std::string_view(read_.data(), size);
  return true;
}
