#pragma once
#include <string>

// The two values the station keeps in the per-user settings store
// (~/.config/Ostel/P2B poller.conf), section "Settings".
constexpr const char* SettingsCompany = "Ostel";
constexpr const char* SettingsApplication = "P2B poller";

// The stored value, or fallback when it is absent or not a whole number.
int ReadSetting(const char* name, int fallback);
// Stores the value and writes the store out at once.
void WriteSetting(const char* name, int value);

// The settings files the store would read (the user's and the system's), each
// looked at without waiting: a pipe or a device there would hold the station
// for ever. With one unfit, the store takes an empty folder of its own for the
// rest of this run, so that the station starts with the defaults. The unfit
// file's path; empty when all are fit. Before anything reads the store.
std::string GuardSettingsFiles();
