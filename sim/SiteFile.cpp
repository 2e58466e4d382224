#include "sim/SiteFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>


namespace {

struct Flag {
    const char* name;
    uint8_t bit;
};

constexpr Flag ZoneFlags[] = {
    {"alarm", ZoneAlarm}, {"fault", ZoneFault}, {"attention", ZoneAttention}, {"armed", ZoneArmed}};
constexpr Flag LineFaults[] = {
    {"l1", LineLoop1Short}, {"l2", LineLoop2Short}, {"ring", LineRingBroken}, {"leak", LineLeak}};

struct KindName {
    const char* name;
    DeviceKind kind;
};

constexpr KindName DeviceKinds[] = {
    {"plain", DeviceKind::Plain}, {"smoke", DeviceKind::Smoke}, {"heat", DeviceKind::Heat}};

const Flag* FindFlag(std::span<const Flag> flags, const std::string& word) {
    for (const Flag& flag : flags) {
        if (word == flag.name) return &flag;
    }
    return nullptr;
}

// 253 is not among them: a blocked device is written "blocked".
bool IsStatusCode(long code) { return (code >= 0 && code <= 10) || code == 254 || code == 255; }

std::string SerialRangeError(long serial) {
    return "serial " + std::to_string(serial) +
           " is of neither kind (10300000..10309999 or 10310000..10339999)";
}

// The words after a device's kind that apply to every kind; false when the word is none of them.
bool TakeCommonAttribute(const std::string& word, Words& words, SiteDevice& device,
                         const SitePanel& panel, std::string& error) {
    long value = 0;
    if (word == "zone") {
        error = words.TakeNumber("a zone number", 0, 255, value);
        if (error.empty() && !panel.zones.count(value))
            error = "zone " + std::to_string(value) + " is not listed before it";
        device.zone = static_cast<int>(value);
    } else if (word == "status") {
        error = words.TakeNumber("a status code", 0, 255, value);
        if (error.empty() && !IsStatusCode(value))
            error = "status " + std::to_string(value) + " is not a device status (0..10, 254, 255)";
        device.status = static_cast<uint8_t>(value);
    } else if (word == "blocked") {
        device.blocked = true;
    } else {
        return false;
    }
    return true;
}

// The words that only a detector of one kind takes.
std::string TakeReadingAttribute(const std::string& word, Words& words, SiteDevice& device) {
    long value = 0;
    std::string error;
    bool smoke = device.kind == DeviceKind::Smoke;
    bool heat = device.kind == DeviceKind::Heat;
    if (word == "smoke" && smoke) {
        error = words.TakeNumber("a smoke level", 0, 255, value);
        device.smoke = static_cast<uint8_t>(value);
    } else if (word == "dust" && smoke) {
        error = words.TakeNumber("a dust level", 0, 100, value);
        device.dust = static_cast<uint8_t>(value);
    } else if (word == "temp" && heat) {
        error = words.TakeNumber("a temperature", MinTemperature, MaxTemperature, value);
        device.temperature = static_cast<int>(value);
    } else if (word == "rise" && heat) {
        device.rise = true;
    } else {
        error = "\"" + word + "\" does not apply to this device";
    }
    return error;
}

// Builds the site line by line.
class SiteReader {
public:
    std::string Line(const std::string& text) {
        Words words(text);
        if (words.AtEnd()) return {};
        std::string keyword = words.Take();
        if (keyword == "panel") return Panel(words);
        if (site.panels.empty()) return "\"" + keyword + "\" before the first panel line";
        if (keyword == "lines") return Lines(words);
        if (keyword == "zone") return Zone(words);
        if (keyword == "device") return Device(words);
        return "unknown line \"" + keyword + "\"";
    }

    std::string Finish(Site& out) {
        if (site.panels.empty()) return "no panel";
        out = std::move(site);
        return {};
    }

private:
    SitePanel& Current() { return site.panels.back(); }

    std::string Panel(Words& words) {
        long serial = 0;
        std::string error = words.TakeNumber("a serial number", 0, 0xFFFFFF, serial);
        if (!error.empty()) return error;
        if (!KindOf(serial)) return SerialRangeError(serial);
        if (site.Find(serial)) return "panel " + std::to_string(serial) + " is listed twice";
        SitePanel panel;
        panel.serial = static_cast<uint32_t>(serial);
        if (words.TakeIf("master")) {
            error = Master(words, panel);
            if (!error.empty()) return error;
        } else if (!site.panels.empty()) {
            return "only the first panel, the root, goes without a master";
        }
        panel.config = words.TakeIf("config");
        if (!words.AtEnd()) return "unexpected \"" + words.Rest() + "\"";
        site.panels.push_back(std::move(panel));
        return {};
    }

    std::string Master(Words& words, SitePanel& panel) {
        long master = 0;
        std::string error = words.TakeNumber("the master's serial number", 0, 0xFFFFFF, master);
        if (!error.empty()) return error;
        if (site.panels.empty()) return "the root has no master";
        if (!site.Find(master)) return "master " + std::to_string(master) + " is not listed before it";
        if (site.SlavesOf(master).size() >= MaxSlaves)
            return "master " + std::to_string(master) + " has its eight slaves already";
        panel.master = static_cast<uint32_t>(master);
        return {};
    }

    std::string Lines(Words& words) { return TakeLineFaults(words, Current().lines); }

    std::string Zone(Words& words) {
        long first = 0, last = 0;
        std::string error = words.TakeRange("a zone number", 0, 255, first, last);
        if (!error.empty()) return error;
        SiteZone zone;
        while (!words.AtEnd()) {
            std::string word = words.Take();
            if (const Flag* flag = FindFlag(ZoneFlags, word)) {
                zone.flags |= flag->bit;
            } else if (word == "blocked") {
                zone.blocked = true;
            } else {
                return "unknown zone state \"" + word + "\"";
            }
        }
        for (long number = first; number <= last; ++number) {
            if (!Current().zones.emplace(number, zone).second)
                return "zone " + std::to_string(number) + " is listed twice";
        }
        return {};
    }

    std::string Device(Words& words) {
        SitePanel& panel = Current();
        long first = 0, last = 0;
        long top = KindOf(panel.serial) == 1 ? 255 : 767;
        std::string error = words.TakeRange("a device index", KindOf(panel.serial) == 1 ? 1 : 0, top, first, last);
        if (!error.empty()) return error;
        SiteDevice device;
        error = DeviceKindWord(words.Take(), device);
        while (error.empty() && !words.AtEnd()) {
            std::string word = words.Take();
            if (!TakeCommonAttribute(word, words, device, panel, error))
                error = TakeReadingAttribute(word, words, device);
        }
        if (!error.empty()) return error;
        if (device.kind != DeviceKind::Plain && (!IsReadingIndex(first) || !IsReadingIndex(last)))
            return "detectors with readings take indexes 1..255 only";
        for (long index = first; index <= last; ++index) {
            if (!panel.devices.emplace(index, device).second)
                return "device " + std::to_string(index) + " is listed twice";
        }
        return {};
    }

    static std::string DeviceKindWord(const std::string& word, SiteDevice& device) {
        for (const KindName& kind : DeviceKinds) {
            if (word == kind.name) {
                device.kind = kind.kind;
                return {};
            }
        }
        return "expected smoke, heat or plain, got \"" + word + "\"";
    }

    Site site;
};

}  // namespace

std::string TakeLineFaults(Words& words, uint8_t& bits) {
    if (words.TakeIf("ok")) {
        bits = 0;
        return words.AtEnd() ? std::string() : "nothing may follow \"ok\"";
    }
    if (words.AtEnd()) return "expected ok, or one or more of l1 l2 ring leak";
    uint8_t faults = 0;
    while (!words.AtEnd()) {
        std::string word = words.Take();
        const Flag* flag = FindFlag(LineFaults, word);
        if (!flag) return "unknown line fault \"" + word + "\" (l1 l2 ring leak)";
        faults |= flag->bit;
    }
    bits = faults;
    return {};
}

bool ReadSite(std::istream& in, Site& site, std::string& error) {
    SiteReader reader;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        std::string problem = reader.Line(text);
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    error = reader.Finish(site);
    return error.empty();
}

bool ReadSiteFile(const std::string& path, Site& site, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (ReadSite(in, site, error)) return true;
    error = path + ", " + error;
    return false;
}

Site DefaultSite() {
    std::istringstream in(DefaultSiteText);
    Site site;
    std::string error;
    ReadSite(in, site, error);  // the tests read this text and sim/sites/default.txt
    return site;
}
