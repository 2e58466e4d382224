#pragma once
#include <string>

namespace virtual_panel {

// A pseudo-terminal: the panel holds the master, and one fd of the raw slave so
// that master reads do not fail with EIO while the station has no fd open; an
// inotify watch tells it when the station closes the slave.
class PseudoTerminal {
public:
    bool Open();

    // Keeps the slave path, so that a dangling link to it can still be recognised.
    void Close();

    int Master() const { return master; }
    int Watch() const { return watch; }
    // The exclusive mode a station set with TIOCEXCL.
    bool Exclusive() const;
    const std::string& SlavePath() const { return slavePath; }

    // A serial port forgets its exclusive mode when its last descriptor is
    // closed; the slave here never is, since the panel holds one. So when the
    // station's last descriptor goes, also that of a station that was killed
    // and could not give the mode up, the panel gives it up in its place.
    // (The watch only says that a descriptor was closed: inotify folds equal
    // events together, so it cannot count them. Who still has the terminal
    // open is read from /proc.)
    void OnCloses();

private:
    // Whether a descriptor other than the panel's own leads to the slave, in
    // any process this one may look into (the station runs as the same user).
    bool StationHasIt() const;

private:
    int master = -1;
    int slave = -1;
    int watch = -1;  // inotify: the closes of the slave
    std::string slavePath;
};

// Points link at target, replacing an entry of that name in one step.
bool PointLink(const std::string& link, const std::string& target);

bool LinkLeadsTo(const std::string& link, const std::string& target);

// A path in a folder of this panel's own that never exists: an unplugged
// port's link leads there, since the freed terminal number goes to whoever
// opens a terminal next, and a station reopening the link would take it.
class NowherePath {
public:
    ~NowherePath();

    // Empty when the folder cannot be made.
    std::string Path();

    bool LeadsHere(const std::string& link) const;

private:
    std::string folder;
};

}  // namespace virtual_panel
