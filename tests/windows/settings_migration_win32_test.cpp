// The first start on Windows takes over the settings that an earlier version
// left where an ordinary user can no longer write, and saves them in the
// user's own folder; the old file is never written.

#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "windows/scoped_env.h"

namespace kobl {
namespace {

using test::read_file;
using test::write_file;

class SettingsMigration : public testing::Test {
 protected:
  std::string ours() const { return appdata_.path().string() + "\\KOBL\\KOBL_Settings.txt"; }
  // The VirtualStore copy, the first place an earlier version's file is sought.
  std::string virtual_store() const { return platform::legacy_settings_paths().at(0); }

  void write_virtual_store(const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(virtual_store()).parent_path());
    write_file(virtual_store(), text);
  }

  test::TempDir appdata_, local_;
  test::ScopedEnv appdata_env_{"APPDATA", appdata_.path().string().c_str()};
  test::ScopedEnv local_env_{"LOCALAPPDATA", local_.path().string().c_str()};
  AppState state_;
  test::RecordingDisplay form_;
};

const std::string old_settings = "mencpath=C:\\enc\\mencoder.exe\r\nlavparam=mbd=2\r\nmfilter=\r\n";

TEST_F(SettingsMigration, FirstStartTakesTheVirtualStoreCopyAndSavesItAsOurs) {
  ASSERT_EQ(virtual_store().rfind(local_.path().string() + "\\VirtualStore\\", 0), 0u);
  write_virtual_store(old_settings);
  start_up(state_, form_, {});
  EXPECT_EQ(state_.settings_path, ours());
  EXPECT_EQ(form_.text(Field::e_menc), "C:\\enc\\mencoder.exe");
  EXPECT_EQ(form_.text(Field::libav), "mbd=2");
  EXPECT_EQ(read_file(ours()), old_settings);
  EXPECT_EQ(read_file(virtual_store()), old_settings);
}

TEST_F(SettingsMigration, OursWinsOverAnOldCopy) {
  write_virtual_store(old_settings);
  start_up(state_, form_, {});  // takes it over once
  write_file(ours(), "mencpath=D:\\new\\mencoder.exe\r\nlavparam=x\r\nmfilter=\r\n");
  AppState later;
  test::RecordingDisplay form;
  start_up(later, form, {});
  EXPECT_EQ(form.text(Field::e_menc), "D:\\new\\mencoder.exe");
  EXPECT_EQ(read_file(virtual_store()), old_settings);
}

TEST_F(SettingsMigration, WithoutAnyFileTheDefaultsAreSaved) {
  start_up(state_, form_, {});
  EXPECT_EQ(form_.text(Field::e_menc), default_menc_text);
  EXPECT_TRUE(platform::file_exists(ours()));
  EXPECT_FALSE(platform::file_exists(virtual_store()));
}

}  // namespace
}  // namespace kobl
