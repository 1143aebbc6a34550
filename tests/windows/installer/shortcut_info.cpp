// Test-only: prints what a shortcut (.lnk) holds, read with the shell's own
// IShellLink, one "name=value" a line: target, arguments, working_folder.
//   shortcut_info.exe LINK.lnk
// The values are printed as stored: environment variables stay unexpanded.

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Loads a shortcut file through the shell's COM objects and prints three of its fields as UTF-8
// lines. main enters a COM apartment, creates the link object and hands it, with the widened path,
// to print_link, which must load the file before it reads a field. The exit code tells the step
// that failed: 2 for usage, 3 for COM or a missing interface, 4 for the load, 5 for a field.
std::string narrow(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring wide(const char* text) {
  const int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  // With -1 as the length the size counts the ending null, so the string is made one shorter: "ab"
  // gives 3 and a string of 2.
  std::wstring result(size > 0 ? size - 1 : 0, L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), size);
  return result;
}

int print_link(IShellLinkW& link, const wchar_t* path) {
  IPersistFile* file = nullptr;
  if (FAILED(link.QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) return 3;
  const HRESULT loaded = file->Load(path, STGM_READ);
  // Gives up only the file interface; the link stays alive through the reference that main holds.
  file->Release();
  if (FAILED(loaded)) return std::fprintf(stderr, "cannot load: 0x%08lx\n", loaded), 4;
  wchar_t text[4096] = {};
  if (FAILED(link.GetPath(text, 4096, nullptr, SLGP_RAWPATH))) return 5;
  std::printf("target=%s\n", narrow(text).c_str());
  if (FAILED(link.GetArguments(text, 4096))) return 5;
  std::printf("arguments=%s\n", narrow(text).c_str());
  if (FAILED(link.GetWorkingDirectory(text, 4096))) return 5;
  std::printf("working_folder=%s\n", narrow(text).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: shortcut_info LINK.lnk\n"), 2;
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  IShellLinkW* link = nullptr;
  int status = 3;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
    status = print_link(*link, wide(argv[1]).c_str());
    // The link must be released before CoUninitialize, which may unload the library that its code
    // lives in.
    link->Release();
  }
  ::CoUninitialize();
  return status;
}
