#pragma once
#include <string>

// The name of the user the station runs as: the password database's entry of
// the effective user, else $USER, else the number. Looked up once.
const std::string& StationUser();
