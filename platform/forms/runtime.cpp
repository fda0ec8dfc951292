/*
 * Holds the run time's error type with its texts, and the conversions between numbers and text.
 * CInt, CLng and Format000 share one rounding helper, and CInt, CLng and Val report a result that
 * doesn't fit as a RuntimeError with errOverflow. Apart from a locale that Val creates once, the
 * functions keep no state.
 */
#include "forms/runtime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <locale.h>

namespace forms {

std::string ErrorText(int number) {
    switch (number) {
    case errInvalidCall: return "Invalid procedure call or argument";
    case errOverflow: return "Overflow";
    case errOutOfMemory: return "Out of memory";
    case errSubscript: return "Subscript out of range";
    case errDllNotFound: return "Error in loading DLL";
    case errBadFileName: return "Bad file name or number";
    case errFileNotFound: return "File not found";
    case errBadFileMode: return "Bad file mode";
    case errFileAlreadyOpen: return "File already open";
    case errDeviceIO: return "Device I/O error";
    case errFileExists: return "File already exists";
    case errTooManyFiles: return "Too many files";
    case errPermissionDenied: return "Permission denied";
    case errPathFileAccess: return "Path/File access error";
    case errPathNotFound: return "Path not found";
    case errEntryNotFound: return "Specified DLL function not found";
    case errInvalidPicture: return "Invalid picture";
    default: return "Application-defined or object-defined error";
    }
}

RuntimeError::RuntimeError(int number, std::string text)
    : std::runtime_error(std::move(text)), number_(number) {}

RuntimeError::RuntimeError(int number) : RuntimeError(number, ErrorText(number)) {}

std::string RuntimeError::report() const {
    return "Run-time error '" + std::to_string(number_) + "':\n\n" + what();
}

namespace {
double RoundHalfEven(double v) {
    // nearbyint follows the current rounding mode, which is to-nearest-even
    // unless someone changed it; do not rely on that.
    double r = std::round(v);
    // std::round takes halves away from zero, so exact halves are redone at half size: 2.5 gives 2
    // * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}
}  // namespace

int16_t CInt(double v) {
    // NaN makes both range comparisons below false and would reach the cast, which is undefined
    // for it.
    if (std::isnan(v)) throw RuntimeError(errOverflow);
    double r = RoundHalfEven(v);
    // The range is tested after rounding: 32767.4 becomes 32767 and fits, 32767.5 becomes 32768
    // and overflows, and -32768.5 becomes -32768 and fits.
    if (r < -32768.0 || r > 32767.0) throw RuntimeError(errOverflow);
    return static_cast<int16_t>(r);
}

int32_t CLng(double v) {
    if (std::isnan(v)) throw RuntimeError(errOverflow);
    double r = RoundHalfEven(v);
    if (r < -2147483648.0 || r > 2147483647.0) throw RuntimeError(errOverflow);
    return static_cast<int32_t>(r);
}

double Val(std::string_view text) {
    // Collect the characters that take part, dropping blanks, tabs and line
    // feeds wherever they stand, then read the longest number at the start.
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') s += c;

    size_t i = 0;
    std::string num;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
    // Set by digits on either side of the point, so ".5" and "5." are numbers, while "-" and "."
    // give 0.
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num += s[i++]; digits = true; }
    if (i < s.size() && s[i] == '.') {
        num += s[i++];
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num += s[i++]; digits = true; }
    }
    if (!digits) return 0.0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        // The exponent is gathered apart and joined only if it has digits, so "3e+" reads as 3. It
        // is written with "e" because strtod doesn't know D: "1D2" becomes "1e2", which is 100.
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
        bool expDigits = false;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') { exp += s[j++]; expDigits = true; }
        if (expDigits) num += exp;
    }
    // The number's characters are the run time's, whatever the locale: a
    // decimal comma of the user's language must not change the reading.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    // If the "C" locale could not be made, the current locale is used.
    double v = c ? strtod_l(num.c_str(), nullptr, c) : std::strtod(num.c_str(), nullptr);
    // A number too large for a double, such as "1e400", comes back as infinity.
    if (std::isinf(v)) throw RuntimeError(errOverflow);
    return v;
}

std::string Format000(double value) {
    double r = RoundHalfEven(value);
    if (r == 0) r = 0;  // -0.4 rounds to -0, which is plain "000"
    char buf[64];
    // The sign is written apart because the width would count it: -7 gives "-007", where "%03.0f"
    // on -7 itself would give "-07".
    if (r < 0) std::snprintf(buf, sizeof buf, "-%03.0f", -r);
    else std::snprintf(buf, sizeof buf, "%03.0f", r);
    return buf;
}

}  // namespace forms
