#pragma once
#include <string>

#include "sim/PanelFrames.h"

namespace virtual_panel {

// What VirtualPanel::Describe says of a request.
std::string DescribeRequest(const Frame& frame);

}  // namespace virtual_panel
