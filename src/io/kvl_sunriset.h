#pragma once
// Sunrise and sunset: a low-precision solar ephemeris (mean anomaly,
// eccentricity, obliquity and sidereal time linear in the day number), and
// the day-or-night state of a moment at a place in the local time zone, which
// the timer input turns into its sunrise and sunset events. Angles are in
// degrees, times in hours; the day number counts from 2000 January 0.0 UT.
// Pure functions, any thread; nothing allocates.
#include <cstdint>

struct kvl_sunriset {
    static constexpr double degrees_per_radian = 57.29577951308232;
    static constexpr double radians_per_degree = 0.017453292519943295;
    // The altitude of sunrise and sunset of the upper limb: 35' of refraction.
    static constexpr double rise_set_altitude = -35.0 / 60.0;

    static constexpr int above_all_day = 1;
    static constexpr int below_all_day = -1;

    // 0 when the sun crosses the altitude that day, +1 when it stays above,
    // -1 below; rise and set in hours UT, not reduced to 0..24.
    static int __sunriset__(int year, int month, int day, double lon, double lat, double altit,
                            int upper_limb, double* rise, double* set);
    // Hours during which the sun (centre, or upper limb) is above the altitude.
    static double __daylen__(int year, int month, int day, double lon, double lat, double altit,
                             int upper_limb);
    // Ecliptic longitude (0..360) and distance (AU).
    static void sunpos(double d, double* lon, double* r);
    static void sun_RA_dec(double d, double* RA, double* dec, double* r);
    // Greenwich mean sidereal time at 0h UT, degrees 0..360.
    static double GMST0(double d);
    static double revolution(double x);
    static double rev180(double x);

    // The day number at 0h UT of the calendar date.
    static int64_t days_since_2000_jan_0(int year, int month, int day);
};

// The sun state (1 day, 0 night) of the moment t (ms since 1970 UTC) at the
// place, in the local time zone: sunrise and sunset of t's local date become
// local times of that date by the zone's own rules and are compared with t's
// hour and minute in minutes; the day is widened by offset_minutes at both
// ends. A set after local midnight belongs to the evening before: t is day
// too within the span of the date before. A polar day or night of t's own
// date decides alone.
int kvl_sunstate_at(int64_t t_ms, double latitude, double longitude, int64_t offset_minutes);
