// The numbers of the command language: decimal integers, as typed.
#pragma once

#include <string>

namespace emuscenario {

// A decimal integer of at most 11 characters (digits with an optional
// leading '-'; no '+', blanks or other text) in [minValue, maxValue]; false
// and out untouched otherwise.
bool ParseInt(const std::string& text, long long minValue, long long maxValue, int& out);

// A port number: any integer of the 32-bit range but 0 and its lowest value.
bool ParsePort(const std::string& text, int& port);

} // namespace emuscenario
