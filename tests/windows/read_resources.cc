// Reads back what a Windows program says of itself in its resources, as Explorer and
// inventory tools read it:
//
//   read_resources PROGRAM.exe
//
// Prints, a line each, the version resource's values (FileVersion, ProductVersion,
// FileDescription, ProductName, OriginalFilename, InternalName), its fixed file version,
// and what the application manifest asks for (Manifest: asInvoker, Windows 10 and 11,
// longPathAware), or "Manifest: none". Exit status 1 when there is no version resource.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

/// What the application manifest of `program` asks for, as words.
std::string manifest_of(const wchar_t* program) {
  HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "none";
  std::string said = "none";
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (text != nullptr) {
    const std::string xml(text, SizeofResource(module, found));
    said.clear();
    auto note = [&](const char* needle, const char* word) {
      if (xml.find(needle) != std::string::npos)
        said += said.empty() ? word : std::string(", ") + word;
    };
    note("level=\"asInvoker\"", "asInvoker");
    note("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10 and 11");
    note(">true</longPathAware>", "longPathAware");
    note("activeCodePage", "activeCodePage");
    if (said.empty()) said = "present, asking for nothing known";
  }
  FreeLibrary(module);
  return said;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, info.data())) {
    std::printf("no version resource\n");
    return 1;
  }
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"FileDescription", L"ProductName",
                              L"OriginalFilename", L"InternalName"}) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    const bool there =
        VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) &&
        value != nullptr;
    std::printf("%s: %s\n", utf8(name).c_str(), there ? utf8(value).c_str() : "");
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    const unsigned parts[] = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    std::printf("FixedFileVersion: %u.%u.%u.%u\n", parts[0], parts[1], parts[2], parts[3]);
  }
  std::printf("Manifest: %s\n", manifest_of(argv[1]).c_str());
  return 0;
}
