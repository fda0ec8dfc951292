#include "saver/password_state.h"

#include "forms/declare.h"
#include "forms/runtime.h"
#include "viewer/form1.h"
#include "win32/advapi32.h"
#include "win32/password.h"

namespace EkranKoruYordam {
namespace declared {
namespace {
forms::Declared<decltype(::VerifyScreenSavePwd)> VerifyScreenSavePwd("password.cpl", "VerifyScreenSavePwd");
forms::Declared<decltype(::RegOpenKeyExA)> RegOpenKeyExA("advapi32", "RegOpenKeyExA");
forms::Declared<decltype(::RegQueryValueExA)> RegQueryValueExA("advapi32", "RegQueryValueExA");
forms::Declared<decltype(::RegCloseKey)> RegCloseKey("advapi32", "RegCloseKey");
}  // namespace
}  // namespace declared

namespace {

constexpr int32_t kFirstRootKey = static_cast<int32_t>(HKEY_CLASSES_ROOT);  // -2147483648
constexpr int32_t kLastRootKey = static_cast<int32_t>(HKEY_DYN_DATA);      // -2147483642

}  // namespace

int16_t VerifyPassword() {
    const HWND w = Form1().hWnd();
    const BOOL answer = declared::VerifyScreenSavePwd()(w);
    return static_cast<int16_t>(LOWORD(static_cast<DWORD>(answer)));
}

int16_t IsPasswordInUse() {
    const int32_t root = static_cast<int32_t>(HKEY_CURRENT_USER);
    const std::string t = ReadRegistryValue(root, "Control Panel\\Desktop", "ScreenSaveUsePassword");
    return forms::Bool(forms::Val(t) != 0);
}

std::string ReadRegistryValue(const int32_t& rootKey, const std::string& subKey, const std::string& valueName) {
    // Ordinary key handles are positive and fail this test: only the
    // predefined roots are accepted.
    if (rootKey < kFirstRootKey || rootKey > kLastRootKey) return "";

    HKEY key = 0;
    LONG r = declared::RegOpenKeyExA()(static_cast<HKEY>(rootKey), subKey.c_str(), 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return "";

    DWORD type = 0;
    DWORD size = 255;
    std::string buffer(255, ' ');
    r = declared::RegQueryValueExA()(key, valueName.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(buffer.data()), &size);

    std::string result;
    if (r == ERROR_SUCCESS) {
        if (type == REG_DWORD) {
            const auto b = [&](int i) { return static_cast<unsigned char>(buffer[i]); };
            const int32_t low = b(0) + 256 * b(1) + 65536 * b(2);
            // Above 2^24 the single keeps only the leading bits.
            const float number = static_cast<float>(low + 16777216.0 * b(3));
            buffer = forms::Format000(number);
        }
        // The size counts a text's terminating NUL; a value of no bytes reads
        // as "".
        if (size > 0) result = buffer.substr(0, size - 1);
    }
    declared::RegCloseKey()(key);
    return result;
}

}  // namespace EkranKoruYordam
