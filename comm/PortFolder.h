#pragma once
#include <cstdint>
#include <string>
#include <vector>

// COM port N is the entry COM<N> of the port folder, normally a symbolic link
// to /dev/ttyUSB0, /dev/serial/by-id/..., /dev/ttyS0 or a pseudo-terminal.

// $XDG_CONFIG_HOME/Ostel/ports, with ~/.config when the variable is unset or empty.
std::string PortFolder();
// The path of the entry COM<number> in the port folder.
std::string ComPortPath(uint32_t number);
// Where the entry COM<number> leads (the link's target); empty when there is no entry.
std::string ComPortTarget(uint32_t number);
// Gives every serial device found on the machine an entry of its own (lowest free
// number), then fills list with every number whose entry leads to an existing
// device, in increasing order.
void EnumerateComPorts(std::vector<uint32_t>& list);
