// The shell's Windows layer (native/win32), run under Wine.
#include "native/build_number.h"
#include "native/keep_awake.h"
#include "native/key_codes.h"
#include "native/native_theme.h"
#include "native/private_folder.h"
#include "native/user_protection.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

std::wstring wide(const std::string& s)
{
    // UTF-8 never yields more UTF-16 units than it has bytes, so s.size() wide characters are
    // always enough room; the string is then cut to the count written, which is zero if the
    // conversion fails.
    std::wstring w(s.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                      static_cast<int>(w.size()));
    w.resize(static_cast<std::size_t>(n));
    return w;
}

std::string utf8(const std::wstring& w)
{
    // Returns early because a zero-length input makes WideCharToMultiByte fail instead of
    // returning zero.
    if (w.empty()) {
        return {};
    }
    // The first call passes no buffer and only measures the length; the second call converts into
    // a string of exactly that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// A folder of its own under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        wchar_t tmp[MAX_PATH + 1] = {};
        // The returned temp path already ends in a backslash, so the folder name can be appended
        // directly; the random suffix keeps runs from sharing a folder.
        const DWORD n = GetTempPathW(MAX_PATH, tmp);
        std::random_device rd;
        m_path = std::wstring(tmp, n) + L"ondaro-tecnico-" + std::to_wstring(rd());
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(std::filesystem::path(m_path), ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Joins a UTF-8 name onto the folder with a backslash, so tests can build non-ASCII paths.
    std::string operator/(const std::string& name) const { return utf8(m_path) + "\\" + name; }

private:
    std::wstring m_path;
};

TEST(BuildNumber, IsTheSystemsOwnNotTheShimmedOne)
{
    wchar_t text[32] = {};
    // RegGetValueW takes the buffer size in bytes, not in characters.
    DWORD size = sizeof(text);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    const uint32_t build = getWindowsTargetBuildNumber();
    EXPECT_GT(build, 0u);
    // The build reported must match the registry's build number.
    EXPECT_EQ(build, std::stoul(text));
}

TEST(PrivateFolder, MadeUnderAnAccentedProfile)
{
    TempFolder t;
    // The profile name has accented letters and an emoji, so the folder can be created under its
    // own name only if the path is converted to UTF-16 correctly.
    const std::string profile = t / "Users\\João Conceição 😀";
    const std::string folder = profile + "\\AppData\\Roaming\\Ondaro-Tecnico";
    // An empty string means success; any other text describes the failure.
    EXPECT_EQ(ensurePrivateFolder(folder), "");
    const DWORD attributes = GetFileAttributesW(wide(folder).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "not made under its own name";
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // An existing folder is accepted as it is.
    EXPECT_EQ(ensurePrivateFolder(folder), "");
}

TEST(PrivateFolder, SomethingElseInItsPlaceIsRefused)
{
    TempFolder t;
    const std::string file = t / "relatórios";
    // CREATE_NEW puts a plain file where the folder should go, and the folder check must then
    // refuse it.
    const HANDLE h = CreateFileW(wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_NE(ensurePrivateFolder(file), "");

    const std::string target = t / "alvo";
    const std::string link = t / "ligação";
    ASSERT_EQ(ensurePrivateFolder(target), "");
    const bool made = CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    const DWORD attributes = GetFileAttributesW(wide(link).c_str());
    // Skips when the link could not be made or is not marked as a reparse point, because the
    // refusal depends on that attribute.
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "Wine 8 does not make a symbolic link a reparse point";
    }
    EXPECT_EQ(ensurePrivateFolder(link), link + " is a link");
}

// The calling thread's execution state, read without changing it.
EXECUTION_STATE currentState()
{
    // SetThreadExecutionState returns the previous state, so setting ES_CONTINUOUS and then
    // writing back the returned value reads the state and leaves it as it was.
    const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state);
    return state;
}

TEST(KeepAwake, HoldersSetAndClearTheSystemState)
{
    constexpr EXECUTION_STATE awake = ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;
    keep_awake::setSwitchForTests({});
    // Starts from the plain continuous state, so the checks below see only what the holders
    // change.
    SetThreadExecutionState(ES_CONTINUOUS);
    ASSERT_EQ(currentState(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));

    keep_awake::acquire();
    EXPECT_EQ(currentState(), awake);
    // A second holder is counted: releasing one of the two keeps the system awake.
    keep_awake::acquire();
    keep_awake::release();
    EXPECT_EQ(currentState(), awake) << "one holder's release dropped the other's";
    keep_awake::release();
    EXPECT_EQ(currentState(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
    // One release more than the acquires leaves the holder count at zero, not below it.
    keep_awake::release();
    EXPECT_EQ(keep_awake::holders(), 0);
}

TEST(SystemTheme, ReadsTheAppsSetting)
{
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    // With the value removed the setting is unknown, and no answer is returned.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    EXPECT_EQ(nativeSystemIsDark(), std::nullopt);
    for (const DWORD light : {0u, 1u}) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
                  ERROR_SUCCESS);
        // AppsUseLightTheme 0 means dark and 1 light.
        EXPECT_EQ(nativeSystemIsDark(), light == 0);
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
}

TEST(UserProtection, RoundTripAndTamperedBlob)
{
    // The explicit length keeps the embedded NUL: "sessão" is 7 bytes in UTF-8, then the NUL, then
    // the 5 bytes of "token", which makes 13.
    const std::string secret("sessão\0token", 13);
    const auto blob = protectForUser(secret);
    ASSERT_TRUE(blob);
    // The protected blob must not contain the plain text anywhere.
    EXPECT_EQ(blob->find("token"), std::string::npos);
    EXPECT_EQ(unprotectForUser(*blob), secret);

    // The signature's last byte: Windows checks the whole blob, Wine 8 the encrypted text and
    // its signature only.
    std::string tampered = *blob;
    // Flips bits in the final byte only, a part both Windows and Wine check, so either one must
    // refuse the blob.
    tampered.back() = static_cast<char>(tampered.back() ^ 0x5a);
    EXPECT_EQ(unprotectForUser(tampered), std::nullopt);
    EXPECT_EQ(unprotectForUser("not a blob"), std::nullopt);
}

} // namespace

TEST(KeyCodes, ScanCodesWithAndWithoutTheExtendedPrefix)
{
    struct Case {
        const char* name;
        std::uint32_t scanCode;
        std::uint32_t usage;
    };
    // An extended key is written with 0x100 added to its scan code, as left control 0x1D and right
    // control 0x11D show. An extended code with no known key maps to 0.
    const Case cases[] = {
        {"a", 0x1E, 0x70004},           {"left control", 0x1D, 0x700E0},  {"right control", 0x11D, 0x700E4},
        {"keypad enter", 0x11C, 0x70058}, {"enter", 0x1C, 0x70028},       {"left GUI", 0x15B, 0x700E3},
        {"right GUI", 0x15C, 0x700E7},  {"num lock", 0x145, 0x70053},     {"pause", 0x45, 0x70048},
        {"volume up", 0x130, 0xC00E9},  {"arrow up", 0x148, 0x70052},     {"keypad 8", 0x48, 0x70060},
        {"F13", 0x64, 0x70068},         {"unknown extended", 0x101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usbHidFromNativeScanCode(c.scanCode), c.usage);
    }
    // 0x2A is recognised as left shift.
    EXPECT_TRUE(isLeftShiftScanCode(0x2A));
}
