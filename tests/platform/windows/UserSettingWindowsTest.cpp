// The publisher's per-user setting on Windows: a string value under the
// user's "SOFTWARE\Velmora Inc.\<section>" key, written without elevation,
// read back as a reader of the registry sees it (terminated, ANSI turned
// into UTF-16), and names the store cannot hold refused.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "platform/UserSetting.h"

namespace {

// A section of the test's own, removed after.
class UserSettingWindowsTest : public ::testing::Test {
  protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, Key().c_str()); }
    std::string Section() const { return "TvxTest-" + std::to_string(GetCurrentProcessId()); }
    std::wstring Key() const {
        const std::string section = Section();
        return L"SOFTWARE\\Velmora Inc.\\" + std::wstring(section.begin(), section.end());
    }
    std::wstring Read(const wchar_t* name) const {
        wchar_t data[512] = {};
        DWORD size = sizeof(data);
        if (RegGetValueW(HKEY_CURRENT_USER, Key().c_str(), name, RRF_RT_REG_SZ, nullptr, data,
                         &size) != ERROR_SUCCESS)
            return L"<missing>";
        return data;
    }
};

TEST_F(UserSettingWindowsTest, StringValueUnderTheUsersKeyReplacedOnTheNextWrite) {
    ASSERT_TRUE(platform::RememberUserSetting(Section(), "halvard2", "C:\\Download\\halvard2\\"));
    EXPECT_EQ(Read(L"halvard2"), L"C:\\Download\\halvard2\\");
    ASSERT_TRUE(platform::RememberUserSetting(Section(), "halvard2", "D:\\Games\\"));
    ASSERT_TRUE(platform::RememberUserSetting(Section(), "other", "E:\\"));
    EXPECT_EQ(Read(L"halvard2"), L"D:\\Games\\");
    EXPECT_EQ(Read(L"other"), L"E:\\");
}

TEST_F(UserSettingWindowsTest, WhatCannotBeStoredIsRefused) {
    EXPECT_FALSE(platform::RememberUserSetting(Section(), "", "D:\\"));
    EXPECT_FALSE(platform::RememberUserSetting(Section(), "a=b", "D:\\"));
    EXPECT_FALSE(platform::RememberUserSetting(Section(), "halvard2", "D:\\two\nlines\\"));
    EXPECT_FALSE(platform::RememberUserSetting("", "halvard2", "D:\\"));
    // A section cannot reach another key of the publisher's (or above it).
    EXPECT_FALSE(platform::RememberUserSetting("..\\..\\Run", "halvard2", "D:\\"));
    EXPECT_EQ(Read(L"halvard2"), L"<missing>");
}

}  // namespace
