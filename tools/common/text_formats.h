// The text formats the tools write, each from one place: numbers in their
// shortest round-trip text, JSON through nlohmann's library, XML character
// data and attribute values.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tooltext {

// A JSON value whose members keep the order they were set in.
using Json = nlohmann::ordered_json;

// The shortest text that reads back (strtod) to the same double; "inf",
// "-inf" and "nan" for the values that are no numbers.
std::string shortest(double v);

// v as compact JSON text (no blanks) appended to out: nlohmann's text, but
// numbers in their shortest round-trip form (0, not 0.0; 1e-05, not 0.00001)
// and a number that is none (inf, nan) as null, as JSON has no such number.
// Strings are written as UTF-8, a byte that is no UTF-8 as U+FFFD.
void append_json(std::string& out, const Json& v);

// Text made safe for XML character data and attribute values: markup
// characters as entities, tabs and line ends as blanks, other control
// characters and broken UTF-8 as '?'.
std::string xml_escape(std::string_view text);

}  // namespace tooltext
