#pragma once

namespace nolari::NolariKit {

// Version text of the core library.
inline constexpr const char* version = "0.1.0";

} // namespace nolari::NolariKit
