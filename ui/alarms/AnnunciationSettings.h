#pragma once

// The calls' own group in the settings store, beside the window's "Settings".
struct AnnunciationSettings {
    bool sound = true;
    int volume = 100;  // 0 to 100
    bool notifications = true;
    bool blink = true;  // the icons of calls not yet acknowledged blink; they are bold either way
};

// Each value that is absent or not one the station knows counts as its default.
AnnunciationSettings ReadAnnunciationSettings();
void WriteAnnunciationSettings(const AnnunciationSettings& settings);
