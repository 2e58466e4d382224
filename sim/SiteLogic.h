#pragma once
#include <cstdint>
#include <string>

#include "sim/Records.h"
#include "sim/Scenario.h"
#include "sim/Site.h"

// What the panels of a site do: how the commands of a scenario and of the
// station change their state, and the records they send about it. A panel
// reports a change only when it is real, when the zone or device is not
// blocked and when the panel and its masters are in working mode; the state
// changes all the same and shows in the next report. No threads, no I/O.
class SiteLogic {
public:
    explicit SiteLogic(Site site) : site(std::move(site)) {}

    const Site& Model() const { return site; }
    uint32_t Root() const { return site.panels.front().serial; }

    // Empty when the action fits the site, otherwise why it does not.
    std::string Check(const Action& action) const;
    // A checked action; Cut, Unplug and Quit are the line's and change nothing here.
    SiteRecords Apply(const Action& action);

    // The station has identified the root: the whole site reports, with power
    // on the first time.
    SiteRecords Contact();
    // SendCommandBits: the root passes each reset on to every working panel.
    SiteRecords CommandBits(uint8_t bits, std::string& note);
    // SendWriteFrame with its command byte, target serial and number byte.
    SiteRecords Write(uint8_t code, uint32_t target, uint8_t number, std::string& note);

private:
    SiteRecords ApplyElement(const Action& action);
    SiteRecords ApplyReading(const Action& action);
    SiteRecords ApplyLines(const Action& action);
    SiteRecords ApplyMode(const Action& action);
    void SetZoneFlags(SitePanel& panel, int number, uint8_t flags, SiteRecords& out);
    void SetDeviceStatus(SitePanel& panel, int index, uint8_t status, SiteRecords& out);
    void ResetSensors(SitePanel& panel, SiteRecords& out);
    void ResetRelays(SitePanel& panel, SiteRecords& out);
    SiteRecords BlockZone(SitePanel& panel, int number, bool block);
    SiteRecords BlockDevice(SitePanel& panel, int index, bool block);
    bool Reports(const SitePanel& panel) const { return site.Reporting(panel.serial); }

    Site site;
    bool poweredOn = false;
};
