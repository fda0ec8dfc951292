// The host's password state: password verification and the password setting
// of the current user. Nothing in the program calls these; they serve the
// screen-saver conventions.
#pragma once

#include <cstdint>
#include <string>

namespace EkranKoruYordam {

// Asks the system to verify the screen-saver password with the viewer window
// as parent (loading the viewer window when it is not loaded). The low 16 bits
// of the system's answer, not turned into True/False.
int16_t VerifyPassword();

// True (-1) when HKEY_CURRENT_USER\Control Panel\Desktop
// "ScreenSaveUsePassword" reads as a nonzero number, else False (0).
int16_t IsPasswordInUse();

// One registry value below a predefined root key, as text; "" for a root key
// that is not a predefined one, a key or value that cannot be read, or a
// value of zero bytes. REG_DWORD values come back as the first three
// characters of the number formatted "000".
std::string ReadRegistryValue(const int32_t& rootKey, const std::string& subKey, const std::string& valueName);

}  // namespace EkranKoruYordam
