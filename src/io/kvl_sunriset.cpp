#include "io/kvl_sunriset.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

constexpr double inv360 = 0.002777777777777778;
constexpr double sun_radius_au_deg = 0.2666;

double sind(double x)
{
    return std::sin(x * kvl_sunriset::radians_per_degree);
}
double cosd(double x)
{
    return std::cos(x * kvl_sunriset::radians_per_degree);
}
double acosd(double x)
{
    return kvl_sunriset::degrees_per_radian * std::acos(x);
}
double atan2d(double y, double x)
{
    return kvl_sunriset::degrees_per_radian * std::atan2(y, x);
}

} // namespace

int64_t kvl_sunriset::days_since_2000_jan_0(int year, int month, int day)
{
    const int64_t y = year, m = month;
    return 367 * y - (7 * (y + (m + 9) / 12)) / 4 + (275 * m) / 9 + day - 730530;
}

double kvl_sunriset::revolution(double x)
{
    return x - 360.0 * std::floor(x * inv360);
}

double kvl_sunriset::rev180(double x)
{
    return x - 360.0 * std::floor(x * inv360 + 0.5);
}

double kvl_sunriset::GMST0(double d)
{
    return revolution((180.0 + 356.0470 + 282.9404) + (0.9856002585 + 4.70935E-5) * d);
}

void kvl_sunriset::sunpos(double d, double* lon, double* r)
{
    const double M = revolution(356.0470 + 0.9856002585 * d);
    const double w = 282.9404 + 4.70935E-5 * d;
    const double e = 0.016709 - 1.151E-9 * d;
    const double E = M + e * degrees_per_radian * sind(M) * (1.0 + e * cosd(M));
    const double x = cosd(E) - e;
    const double y = std::sqrt(1.0 - e * e) * sind(E);
    *r = std::sqrt(x * x + y * y);
    const double v = atan2d(y, x);
    *lon = v + w;
    if (*lon >= 360.0)
        *lon -= 360.0;
}

void kvl_sunriset::sun_RA_dec(double d, double* RA, double* dec, double* r)
{
    double lon = 0;
    sunpos(d, &lon, r);
    double x = *r * cosd(lon);
    double y = *r * sind(lon);
    const double obl_ecl = 23.4393 - 3.563E-7 * d;
    const double z = y * sind(obl_ecl);
    y = y * cosd(obl_ecl);
    *RA = atan2d(y, x);
    *dec = atan2d(z, std::sqrt(x * x + y * y));
}

int kvl_sunriset::__sunriset__(int year, int month, int day, double lon, double lat, double altit,
                               int upper_limb, double* rise, double* set)
{
    const double d = double(days_since_2000_jan_0(year, month, day)) + 0.5 - lon / 360.0;
    const double sidtime = revolution(GMST0(d) + 180.0 + lon);
    double sRA = 0, sdec = 0, sr = 0;
    sun_RA_dec(d, &sRA, &sdec, &sr);
    const double tsouth = 12.0 - rev180(sidtime - sRA) / 15.0;
    const double sradius = sun_radius_au_deg / sr;
    if (upper_limb)
        altit -= sradius;

    const double cost = (sind(altit) - sind(lat) * sind(sdec)) / (cosd(lat) * cosd(sdec));
    double t = 0;
    int rc = 0;
    if (cost >= 1.0) {
        rc = below_all_day;
        t = 0.0;
    } else if (cost <= -1.0) {
        rc = above_all_day;
        t = 12.0;
    } else {
        t = acosd(cost) / 15.0;
    }
    *rise = tsouth - t;
    *set = tsouth + t;
    return rc;
}

double kvl_sunriset::__daylen__(int year, int month, int day, double lon, double lat, double altit,
                                int upper_limb)
{
    const double d = double(days_since_2000_jan_0(year, month, day)) + 0.5 - lon / 360.0;
    const double obl_ecl = 23.4393 - 3.563E-7 * d;
    double slon = 0, sr = 0;
    sunpos(d, &slon, &sr);
    const double sin_sdecl = sind(obl_ecl) * sind(slon);
    const double cos_sdecl = std::sqrt(1.0 - sin_sdecl * sin_sdecl);
    if (upper_limb)
        altit -= sun_radius_au_deg / sr;
    const double cost = (sind(altit) - sind(lat) * sin_sdecl) / (cosd(lat) * cos_sdecl);
    if (cost >= 1.0)
        return 0.0;
    if (cost <= -1.0)
        return 24.0;
    return 0.13333333333333333 * acosd(cost);
}

namespace {

// Minutes from local midnight of the local date (y, m, d) to the UT moment
// `hours_ut` hours after 0h UT of the same calendar date, by the zone's rules
// at that moment.
double local_minutes_of(int64_t utc_midnight_s, int64_t local_midnight_s, double hours_ut)
{
    const double moment_s = double(utc_midnight_s) + hours_ut * 3600.0;
    const time_t whole = time_t(std::floor(moment_s));
    std::tm tm{};
    if (!localtime_r(&whole, &tm))
        return (moment_s - double(local_midnight_s)) / 60.0;
    // The local wall-clock reading of the moment, as seconds on a UTC scale,
    // against the wall-clock reading of local midnight.
    const double local_wall_s = moment_s + double(tm.tm_gmtoff);
    return (local_wall_s - double(local_midnight_s)) / 60.0;
}

// The span from sunrise to sunset of the local date (y, m, d), widened by
// offset_minutes at both ends, in wall-clock minutes from that date's local
// midnight (a set after 24:00 lies beyond 1440). 0 when the sun crosses,
// else the polar day or night of the date.
int day_span(int y, int m, int d, double latitude, double longitude, int64_t offset_minutes,
             double* from, double* to)
{
    double rise = 0, set = 0;
    const int rc = kvl_sunriset::__sunriset__(y, m, d, longitude, latitude, kvl_sunriset::rise_set_altitude,
                                              1, &rise, &set);
    if (rc != 0)
        return rc;
    // 0h UT of the calendar date, and local midnight of it on the same
    // wall-clock scale (days since 1970 times 86400).
    const int64_t days_1970 = kvl_sunriset::days_since_2000_jan_0(y, m, d) +
                              10956; // 2000 January 0 is day 10956 since 1970
    const int64_t utc_midnight_s = days_1970 * 86400;
    const double a = local_minutes_of(utc_midnight_s, utc_midnight_s, rise) - double(offset_minutes);
    const double b = local_minutes_of(utc_midnight_s, utc_midnight_s, set) + double(offset_minutes);
    *from = std::min(a, b);
    *to = std::max(a, b);
    return 0;
}

} // namespace

int kvl_sunstate_at(int64_t t_ms, double latitude, double longitude, int64_t offset_minutes)
{
    const time_t t_s = time_t(t_ms >= 0 ? t_ms / 1000 : -((-t_ms + 999) / 1000));
    std::tm lt{};
    if (!localtime_r(&t_s, &lt))
        return 0;
    const int y = lt.tm_year + 1900, m = lt.tm_mon + 1, d = lt.tm_mday;
    const double r = double(lt.tm_hour * 60 + lt.tm_min);
    double from = 0, to = 0;
    const int rc = day_span(y, m, d, latitude, longitude, offset_minutes, &from, &to);
    if (rc == kvl_sunriset::above_all_day)
        return 1;
    if (rc == kvl_sunriset::below_all_day)
        return 0;
    if (r >= from && r <= to)
        return 1;

    // Far north or south in summer the sun sets after local midnight: that
    // set belongs to the evening before, whose span reaches into this date.
    std::tm before{};
    before.tm_year = lt.tm_year;
    before.tm_mon = lt.tm_mon;
    before.tm_mday = lt.tm_mday - 1;
    before.tm_hour = 12;
    const time_t before_s = timegm(&before);
    if (!gmtime_r(&before_s, &before))
        return 0;
    if (day_span(before.tm_year + 1900, before.tm_mon + 1, before.tm_mday, latitude, longitude, offset_minutes,
                 &from, &to) != 0)
        return 0;
    const double r_before = r + 1440.0;
    return (r_before >= from && r_before <= to) ? 1 : 0;
}
