// The version resources and manifests of the shipped programs, read back
// with the Win32 version API as Explorer's Properties dialog reads them, and
// the installer's when scripts/package-windows has made it.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The folder that holds kobl.exe, seen from the test programs' own folder.
std::string programs_folder() {
  char path[MAX_PATH * 2] = {};
  // The call fills path and returns its length while the constructor's arguments are evaluated;
  // the string then takes just that many characters.
  const std::string own(path, ::GetModuleFileNameA(nullptr, path, sizeof path));
  // The + 1 keeps the last backslash: C:\t\a.exe gives C:\t\, to which the relative folder and its
  // own closing backslash are joined.
  return own.substr(0, own.find_last_of('\\') + 1) + KOBL_PROGRAMS_FROM_TESTS "\\";
}

// Holds a copy of one file's version block, which both queries search. An empty block means that
// the file has no version resource or that it could not be read, so callers check found() before
// they query.
class VersionInfo {
 public:
  explicit VersionInfo(const std::string& file) {
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(file.c_str(), &unused);
    if (size == 0) return;
    data_.resize(size);
    // The buffer already has its full size here, so it is emptied on failure; otherwise found()
    // would report a block of zeros as a resource.
    if (!::GetFileVersionInfoA(file.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool found() const { return !data_.empty(); }

  // "0.4.0.0" from the fixed part.
  std::string file_version() {
    // VerQueryValueA points this into data_, so it is not freed and is valid only as long as the
    // block is.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (!::VerQueryValueA(data_.data(), "\\", reinterpret_cast<void**>(&fixed), &size) ||
        size < sizeof *fixed)
      return {};
    // Each 32-bit half packs two 16-bit numbers, the high word first: 0x00000004 and 0 read as
    // 0.4.0.0.
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
  }

  // A value of the first language's string table.
  std::optional<std::string> text(const std::string& name) {
    // The layout of one entry in the translation list. The list may hold several; only the first
    // is read.
    struct Translation {
      WORD language, code_page;
    }* translation = nullptr;
    UINT size = 0;
    if (!::VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation)
      return std::nullopt;
    char block[64];
    // String tables are keyed by eight hex digits, language first, so both numbers need their
    // leading zeros: 0x0409 and 0x04b0 give \StringFileInfo\040904b0\.
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation->language,
                  translation->code_page);
    char* value = nullptr;
    if (!::VerQueryValueA(data_.data(), (block + name).c_str(), reinterpret_cast<void**>(&value),
                          &size) ||
        size == 0)
      return std::nullopt;
    // Copies up to the ending null, so the result does not depend on the block.
    return std::string(value);
  }

 private:
  std::vector<char> data_;
};

// The manifest that the program carries as resource 1.
std::string manifest_of(const std::string& file) {
  // Maps the program as data only: none of its code runs and its imports are not loaded.
  const HMODULE module = ::LoadLibraryExA(
      file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return {};
  std::string text;
  if (const HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    const HGLOBAL loaded = ::LoadResource(module, found);
    const char* bytes = static_cast<const char*>(::LockResource(loaded));
    // Resource bytes carry no ending null, so the length is passed explicitly. The copy must be
    // made before FreeLibrary, which unmaps the bytes.
    if (bytes != nullptr) text.assign(bytes, ::SizeofResource(module, found));
  }
  ::FreeLibrary(module);
  // Empty when the module or the resource is missing, which makes the caller's search for each
  // expected piece fail.
  return text;
}

struct Program {
  const char* name;
  // Serves twice: as the name under the programs folder and as the expected OriginalFilename.
  const char* file;
  const char* description_word;  // a word that its description holds
  std::vector<const char*> manifest_holds;
};

class ProgramVersion : public testing::TestWithParam<Program> {};

TEST_P(ProgramVersion, CarriesTheProjectVersionAndItsNames) {
  const Program& program = GetParam();
  VersionInfo info(programs_folder() + program.file);
  // Fatal, because the queries below need a loaded block.
  ASSERT_TRUE(info.found()) << program.file << " has no version resource";
  EXPECT_EQ(info.file_version(), KOBL_VERSION_QUAD);
  EXPECT_EQ(info.text("ProductName"), "KOBL");
  EXPECT_EQ(info.text("FileVersion"), KOBL_VERSION_TEXT);
  EXPECT_EQ(info.text("ProductVersion"), KOBL_VERSION_TEXT);
  EXPECT_EQ(info.text("OriginalFilename"), program.file);
  EXPECT_EQ(info.text("LegalCopyright"), "Copyright (c) The KOBL authors");
  // A missing description becomes an empty text, in which the word is not found, so the check
  // fails without reading an empty optional.
  EXPECT_NE(info.text("FileDescription").value_or("").find(program.description_word),
            std::string::npos);
  const std::string manifest = manifest_of(programs_folder() + program.file);
  for (const char* expected : program.manifest_holds)
    EXPECT_NE(manifest.find(expected), std::string::npos) << program.file << ": " << expected;
}

// The version macro is spliced into the expected manifest text, so manifest and version resource
// are held to the same number.
INSTANTIATE_TEST_SUITE_P(
    Shipped, ProgramVersion,
    testing::Values(Program{"Window",
                            "kobl.exe",
                            "KOBL",
                            {"name=\"KOBL\" version=\"" KOBL_VERSION_QUAD "\"",
                             "Microsoft.Windows.Common-Controls", "PerMonitorV2"}},
                    Program{"Batch",
                            "kobl-batch.exe",
                            "batch",
                            {"name=\"KOBL.Batch\" version=\"" KOBL_VERSION_QUAD "\"",
                             "<longPathAware", ">true</longPathAware>"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallerVersion, CarriesTheProjectVersion) {
  const std::string setup = programs_folder() + "kobl-" KOBL_VERSION_TEXT "-setup.exe";
  // The installer is made by a separate script and may be absent, so its absence skips the test
  // instead of failing it.
  if (::GetFileAttributesA(setup.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no " << setup << " (scripts/package-windows makes it)";
  VersionInfo info(setup);
  ASSERT_TRUE(info.found());
  EXPECT_EQ(info.file_version(), KOBL_VERSION_QUAD);
  EXPECT_EQ(info.text("ProductName"), "KOBL");
  EXPECT_EQ(info.text("ProductVersion"), KOBL_VERSION_TEXT);
  EXPECT_EQ(info.text("LegalCopyright"), "Copyright (c) The KOBL authors");
}

}  // namespace
