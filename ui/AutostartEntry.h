#pragma once
#include <QString>

// The entry in the session's autostart folder ($XDG_CONFIG_HOME/autostart)
// that starts the station when the operator logs in.
QString AutostartPath();
// True while the entry is there.
bool AutostartOn();
// Writes the entry for the program at this absolute path; false when the file could not be written.
bool WriteAutostart(const QString& program);
// False when an entry is left behind.
bool RemoveAutostart();
