#pragma once

// The two values the station keeps in the per-user settings store
// (~/.config/Ostel/P2B poller.conf), section "Settings".
constexpr const char* SettingsCompany = "Ostel";
constexpr const char* SettingsApplication = "P2B poller";

// The stored value, or fallback when it is absent or not a whole number.
int ReadSetting(const char* name, int fallback);
// Stores the value and writes the store out at once.
void WriteSetting(const char* name, int value);
