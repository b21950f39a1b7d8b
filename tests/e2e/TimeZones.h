// A POSIX time zone in which the local time of day is now `hours`:`minutes`, whatever the
// machine's clock says: the end-to-end tests use it to open the lobby's play window.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace vexo::testing {

inline std::string ZoneWhereItIsNow(int hours, int minutes) {
    const long long now = static_cast<long long>(std::time(nullptr));
    const long long utc_of_day = ((now % 86400) + 86400) % 86400;
    long long offset = ((hours * 3600LL + minutes * 60LL - utc_of_day) % 86400 + 86400) % 86400;
    if (offset > 12 * 3600) {
        offset -= 86400;
    }
    // POSIX zones count westwards: "XYZ-5:30" is five and a half hours east of UTC.
    const long long west = -offset;
    const long long magnitude = west < 0 ? -west : west;
    char zone[64];
    std::snprintf(zone, sizeof zone, "XYZ%s%lld:%02lld:%02lld", west < 0 ? "-" : "+", magnitude / 3600,
                  magnitude / 60 % 60, magnitude % 60);
    return zone;
}

} // namespace vexo::testing
