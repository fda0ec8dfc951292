// The forms run time's rules for failures, whole numbers and text-to-number.
//
// Provides: the one run-time error type (number + text), the "skip a failing
// step and go on" helper, the whole-number conversions (round half to even,
// overflow is error 6), Val() and the Boolean convention (True is -1).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace forms {

constexpr int16_t True = -1;
constexpr int16_t False = 0;
inline int16_t Bool(bool b) { return b ? True : False; }

// Error numbers used by the layer, with the run time's own texts.
enum : int {
    errOverflow = 6,
    errOutOfMemory = 7,
    errSubscript = 9,
    errBadFileName = 52,
    errFileNotFound = 53,
    errBadFileMode = 54,
    errFileAlreadyOpen = 55,
    errDeviceIO = 57,
    errFileExists = 58,
    errTooManyFiles = 67,
    errPermissionDenied = 70,
    errPathFileAccess = 75,
    errPathNotFound = 76,
    errInvalidPicture = 481,
    errDllNotFound = 48,
    errEntryNotFound = 453,
    errInvalidCall = 5,
};

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int number, std::string text);
    explicit RuntimeError(int number);
    int number() const { return number_; }
    // "Run-time error 'N':" followed by the text, as the run time's error box shows it.
    std::string report() const;

private:
    int number_;
};

// The run time's standard text for an error number.
std::string ErrorText(int number);

// Runs one step; a RuntimeError (or a C++ failure of the same kind) raised by
// it is dropped so that the caller goes on with its next step. Returns false
// when the step failed. Anything that is not a failure of the program (the end
// statement in tests) passes through.
template <class Step>
bool Skip(Step&& step) {
    try {
        step();
        return true;
    } catch (const RuntimeError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::out_of_range&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Whole-number conversions: nearest, halves to even; out of range (or NaN) is
// run-time error 6, "Overflow".
int16_t CInt(double v);
int32_t CLng(double v);
// A Single (float) result of a double expression.
inline float CSng(double v) { return static_cast<float>(v); }

// The numeric value of a text: blanks, tabs and line feeds are skipped wherever
// they stand; optional sign, digits, optional decimal point and digits,
// optional exponent (E or D); reading stops at the first character that cannot
// continue the number; no number at the start gives 0. Only decimal numbers
// are read: "&H10", "&O17" and "0x10" give 0 (the last one stops at the x).
double Val(std::string_view text);

// Format(value, "000"): at least three digits, leading zeros; the value is
// first rounded to a whole number, halves to even.
std::string Format000(double value);

}  // namespace forms
