#include "win32/advapi32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/dll.h"

namespace {

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Value names and key paths are stored folded to lower case; paths below the
// root are joined with '\', the root itself is "".
using Values = std::map<std::string, Value>;
struct Hive {
    // Only the keys the file names; a parent they imply is found as the
    // prefix of a sorted neighbour, so that a key of any depth costs memory in
    // proportion to its name (a set of every parent path would cost the square
    // of the depth).
    std::map<std::string, Values> keys;

    // The keys below a path, the path and a separator, sort in one run from
    // the first of them, whatever characters their siblings' names hold
    // ("a\b c" sorts between "a\b" and "a\b\c").
    static bool IsBelow(const std::string& key, const std::string& below) {
        return key.size() > below.size() && key.compare(0, below.size(), below) == 0;
    }

    bool Exists(const std::string& path) const {
        if (path.empty() || keys.count(path)) return true;
        const std::string below = path + '\\';
        auto it = keys.lower_bound(below);
        return it != keys.end() && IsBelow(it->first, below);
    }

    // Removes the key and every key below it.
    void Remove(const std::string& path) {
        if (path.empty()) {
            keys.clear();
            return;
        }
        keys.erase(path);
        const std::string below = path + '\\';
        auto it = keys.lower_bound(below);
        while (it != keys.end() && IsBelow(it->first, below)) it = keys.erase(it);
    }
};

struct OpenKey {
    HKEY root;
    std::string path;
};

// The one thread of the program uses the registry; no lock.
struct RegistryState {
    std::map<HKEY, OpenKey> open;
    HKEY nextHandle = 1;
    unsigned long calls = 0;
    std::string lastReported;
};

RegistryState& State() {
    static RegistryState state;
    return state;
}

std::string Fold(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<HKEY> RootByName(std::string_view name) {
    static const std::pair<const char*, HKEY> roots[] = {
        {"hkey_classes_root", HKEY_CLASSES_ROOT},   {"hkey_current_user", HKEY_CURRENT_USER},
        {"hkey_local_machine", HKEY_LOCAL_MACHINE}, {"hkey_users", HKEY_USERS},
        {"hkey_performance_data", HKEY_PERFORMANCE_DATA},
        {"hkey_current_config", HKEY_CURRENT_CONFIG}, {"hkey_dyn_data", HKEY_DYN_DATA},
    };
    const std::string folded = Fold(name);
    for (const auto& [n, key] : roots)
        if (folded == n) return key;
    return std::nullopt;
}

bool IsPredefined(HKEY key) { return key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA; }

// Reads a quoted text starting at s[pos] == '"'; only \\ and \" are escapes.
// On success pos is just past the closing quote.
std::optional<std::string> ReadQuoted(std::string_view s, size_t& pos) {
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            pos = i + 1;
            return out;
        }
        if (s[i] == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
            ++i;
        }
        out += s[i];
    }
    return std::nullopt;
}

class Parser {
public:
    explicit Parser(std::string text) : text_(std::move(text)) {}

    // The hive, or nothing with a reason in error().
    std::optional<Hive> Parse() {
        if (text_.rfind("\xEF\xBB\xBF", 0) == 0) pos_ = 3;
        std::string_view line;
        if (!NextLine(line) || Trim(line) != "REGEDIT4") {
            Fail("the first line is not REGEDIT4");
            return std::nullopt;
        }
        while (NextLine(line)) {
            std::string_view l = Trim(line);
            if (l.empty() || l.front() == ';') continue;
            if (l.front() == '[') {
                if (!Section(l)) return std::nullopt;
            } else if (l.front() == '"' || l.front() == '@') {
                std::string whole(l);
                // Byte lists go on over lines that end in a backslash.
                if (IsHexData(whole)) {
                    while (whole.back() == '\\') {
                        whole.pop_back();
                        if (!NextLine(line)) {
                            Fail("a continued line ends the file");
                            return std::nullopt;
                        }
                        whole += Trim(line);
                    }
                }
                if (!ValueLine(whole)) return std::nullopt;
            } else {
                Fail("unexpected text");
                return std::nullopt;
            }
        }
        return std::move(hive_);
    }

    const std::string& error() const { return error_; }

private:
    // The next line of the text, a view into it, without its line end.
    bool NextLine(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const size_t end = std::min(text_.find('\n', pos_), text_.size());
        line = std::string_view(text_).substr(pos_, end - pos_);
        pos_ = end + 1;
        ++lineNo_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }

    bool Fail(const std::string& why) {
        error_ = "line " + std::to_string(std::max(lineNo_, 1)) + ": " + why;
        return false;
    }

    bool Section(std::string_view l) {
        if (l.size() < 3 || l.back() != ']') return Fail("a key name without its closing bracket");
        std::string_view name = l.substr(1, l.size() - 2);
        bool remove = false;
        if (!name.empty() && name.front() == '-') {
            remove = true;
            name.remove_prefix(1);
        }
        const size_t slash = name.find('\\');
        const std::optional<HKEY> root = RootByName(name.substr(0, slash));
        if (!root) return Fail("an unknown root key");
        std::string path;
        if (slash != std::string_view::npos) {
            path = Fold(name.substr(slash + 1));
            if (path.empty() || path.front() == '\\' || path.back() == '\\' ||
                path.find("\\\\") != std::string::npos)
                return Fail("an empty part in a key name");
        }
        current_ = nullptr;
        // Only HKEY_CURRENT_USER has content; other roots are checked and dropped.
        if (*root != HKEY_CURRENT_USER) return true;
        if (remove) {
            hive_.Remove(path);
            return true;
        }
        current_ = &hive_.keys[path];
        return true;
    }

    // True for a value line whose data is a byte list ("hex:" or "hex(N):").
    static bool IsHexData(std::string_view l) {
        size_t pos = 0;
        if (l.front() == '@') pos = 1;
        else if (!ReadQuoted(l, pos)) return false;
        std::string_view rest = Trim(l.substr(pos));
        return !rest.empty() && rest.front() == '=' && Fold(Trim(rest.substr(1)).substr(0, 3)) == "hex";
    }

    bool ValueLine(std::string_view l) {
        std::string name;
        size_t pos = 0;
        if (l.front() == '@') {
            pos = 1;
        } else {
            std::optional<std::string> n = ReadQuoted(l, pos);
            if (!n) return Fail("a value name without its closing quote");
            name = std::move(*n);
        }
        std::string_view rest = Trim(l.substr(pos));
        if (rest.empty() || rest.front() != '=') return Fail("a value without '='");
        rest = Trim(rest.substr(1));

        std::optional<Value> v;
        bool remove = false;
        if (rest == "-") {
            remove = true;
        } else if (!rest.empty() && rest.front() == '"') {
            size_t end = 0;
            std::optional<std::string> text = ReadQuoted(rest, end);
            if (!text || !Trim(rest.substr(end)).empty()) return Fail("a malformed text value");
            Value val{REG_SZ, std::vector<BYTE>(text->begin(), text->end())};
            val.data.push_back(0);
            v = std::move(val);
        } else if (Fold(rest.substr(0, 6)) == "dword:") {
            std::string_view digits = rest.substr(6);
            if (digits.empty() || digits.size() > 8) return Fail("a malformed dword value");
            uint32_t n = 0;
            for (char c : digits) {
                const int d = HexDigit(c);
                if (d < 0) return Fail("a malformed dword value");
                n = n * 16 + static_cast<uint32_t>(d);
            }
            v = Value{REG_DWORD, {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)}};
        } else if (Fold(rest.substr(0, 3)) == "hex") {
            v = HexValue(rest.substr(3));
            if (!v) return Fail("a malformed hex value");
        } else {
            return Fail("a value of unknown form");
        }
        if (!current_) return true;  // a value of another root, or of a removed key
        if (remove) current_->erase(Fold(name));
        else (*current_)[Fold(name)] = std::move(*v);
        return true;
    }

    // "hex:01,02" (REG_BINARY) or "hex(N):..." with N the type in hex.
    static std::optional<Value> HexValue(std::string_view s) {
        Value v{REG_BINARY, {}};
        if (!s.empty() && s.front() == '(') {
            const size_t close = s.find(')');
            if (close == std::string_view::npos || close == 1 || close > 9) return std::nullopt;
            uint32_t type = 0;
            for (char c : s.substr(1, close - 1)) {
                const int d = HexDigit(c);
                if (d < 0) return std::nullopt;
                type = type * 16 + static_cast<uint32_t>(d);
            }
            v.type = type;
            s.remove_prefix(close + 1);
        }
        if (s.empty() || s.front() != ':') return std::nullopt;
        s = Trim(s.substr(1));
        while (!s.empty()) {
            if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return std::nullopt;
            v.data.push_back(static_cast<BYTE>(HexDigit(s[0]) * 16 + HexDigit(s[1])));
            s = Trim(s.substr(2));
            if (s.empty()) break;
            if (s.front() != ',') return std::nullopt;
            s = Trim(s.substr(1));
            if (s.empty()) return std::nullopt;  // a trailing comma
        }
        return v;
    }

    std::string text_;
    size_t pos_ = 0;
    Hive hive_;
    Values* current_ = nullptr;
    int lineNo_ = 0;
    std::string error_;
};

std::string RegistryFile() {
    if (const char* f = std::getenv("VELUNRA_REGISTRY_FILE"); f && *f) return f;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') return std::string(c) + "/velunra/registry.reg";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config/velunra/registry.reg";
}

// The whole file, or nothing with the reason. Only a regular file is read
// (a FIFO or device there must not hang or flood the program).
std::optional<std::string> ReadSmallFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) error = std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    constexpr off_t kLimit = 16 << 20;  // far more than any settings file
    std::string text;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "is not a regular file";
    } else if (st.st_size > kLimit) {
        error = "is too large";
    } else {
        char buf[8192];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("cannot be read: ") + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<size_t>(n));
            if (static_cast<off_t>(text.size()) > kLimit) {
                error = "is too large";
                break;
            }
        }
    }
    close(fd);
    if (!error.empty()) return std::nullopt;
    return text;
}

// The content of HKEY_CURRENT_USER as the file holds it now.
Hive LoadHive() {
    const std::string path = RegistryFile();
    std::string error;
    std::optional<Hive> hive;
    if (std::optional<std::string> text = ReadSmallFile(path, error)) {
        Parser parser(std::move(*text));
        hive = parser.Parse();
        if (!hive) error = parser.error();
    }
    if (hive) {
        State().lastReported.clear();
        return std::move(*hive);
    }
    if (error.empty()) return Hive{};  // no file: no keys, nothing to say
    std::string message = "velunra: registry file " + path + " " + error + "; it is ignored\n";
    if (message != State().lastReported) {
        std::fputs(message.c_str(), stderr);
        State().lastReported = message;
    }
    return Hive{};
}

// The root and path a handle stands for.
std::optional<OpenKey> Resolve(HKEY key) {
    if (IsPredefined(key)) return OpenKey{key, ""};
    auto it = State().open.find(key);
    if (it == State().open.end()) return std::nullopt;
    return it->second;
}

HKEY NewHandle(OpenKey key) {
    RegistryState& s = State();
    // Small positive numbers, never reused while open and never reaching the
    // predefined range.
    while (s.open.count(s.nextHandle) || s.nextHandle == 0 || s.nextHandle >= 0x80000000u)
        s.nextHandle = s.nextHandle >= 0x80000000u ? 1 : s.nextHandle + 1;
    const HKEY h = s.nextHandle++;
    s.open.emplace(h, std::move(key));
    return h;
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, DWORD samDesired, HKEY* phkResult) {
    ++State().calls;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    std::optional<OpenKey> base = Resolve(hKey);
    if (!base) return ERROR_INVALID_HANDLE;
    constexpr DWORD kReadable = KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY | 0x80000000u /* GENERIC_READ */ |
                                0x02000000u /* MAXIMUM_ALLOWED */ | 0x00100000u /* SYNCHRONIZE */;
    if (samDesired & ~kReadable) return ERROR_ACCESS_DENIED;  // this registry is read-only

    std::string sub = Fold(lpSubKey ? lpSubKey : "");
    if (!sub.empty() && sub.front() == '\\') return ERROR_BAD_PATHNAME;
    if (!sub.empty() && sub.back() == '\\') sub.pop_back();
    std::string path = base->path;
    if (!sub.empty()) path = path.empty() ? sub : path + "\\" + sub;

    if (!sub.empty()) {
        if (base->root != HKEY_CURRENT_USER) return ERROR_FILE_NOT_FOUND;
        if (!LoadHive().Exists(path)) return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(OpenKey{base->root, std::move(path)});
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData) {
    ++State().calls;
    std::optional<OpenKey> key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    if (key->root != HKEY_CURRENT_USER) return ERROR_FILE_NOT_FOUND;

    const Hive hive = LoadHive();
    auto values = hive.keys.find(key->path);
    if (values == hive.keys.end()) return ERROR_FILE_NOT_FOUND;
    auto value = values->second.find(Fold(lpValueName ? lpValueName : ""));
    if (value == values->second.end()) return ERROR_FILE_NOT_FOUND;

    const Value& v = value->second;
    const DWORD needed = static_cast<DWORD>(v.data.size());
    if (lpType) *lpType = v.type;
    if (!lpcbData) return ERROR_SUCCESS;
    if (!lpData) {
        *lpcbData = needed;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < needed) {
        *lpcbData = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(lpData, v.data.data(), needed);
    *lpcbData = needed;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    ++State().calls;
    if (IsPredefined(hKey)) return ERROR_SUCCESS;
    return State().open.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace win32 {
unsigned long RegistryCallCount() { return State().calls; }
}  // namespace win32

namespace {
const win32::ExportRegistrar registrar("advapi32", {
    {"RegOpenKeyExA", reinterpret_cast<void*>(&RegOpenKeyExA)},
    {"RegQueryValueExA", reinterpret_cast<void*>(&RegQueryValueExA)},
    {"RegCloseKey", reinterpret_cast<void*>(&RegCloseKey)},
});
}  // namespace
