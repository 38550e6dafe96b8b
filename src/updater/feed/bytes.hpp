#pragma once

#include <vector>

namespace quorbit::updater {

// A downloaded package, held in memory from its download until it is installed or dropped.
using Bytes = std::vector<unsigned char>;

}  // namespace quorbit::updater
