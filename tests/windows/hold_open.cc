// Holds a file open as a viewer or a CAD tool does, sharing reading and writing but not
// deletion, so that a program that would replace it by a rename is refused:
//
//   hold_open FILE
//
// Makes FILE.held once the file is open, and lets it go when FILE.held is removed (or
// after a minute). Exit status 0, or 1 when the file cannot be opened.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring name = argv[1];
  const std::wstring marker = name + L".held";
  HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  HANDLE made = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
  for (int i = 0; i < 6000 && GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(10);
  CloseHandle(held);
  return 0;
}
