#pragma once
#include <QIcon>

// The station's own icon: a panel front with its three lamps, drawn in code.
QIcon AppIcon();
