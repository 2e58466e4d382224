#pragma once
#include <nlohmann/json.hpp>
#include <string>

// A JSON object of the station's, its members in the order they were set.
using JsonObject = nlohmann::ordered_json;

// Compact, each byte of a text that is not valid UTF-8 replaced by U+FFFD.
std::string JsonText(const JsonObject& json);
