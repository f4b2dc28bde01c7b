#pragma once

namespace nolari {

// What a permission row shows.
enum class PermissionStatus { granted, denied, notDetermined };

} // namespace nolari
