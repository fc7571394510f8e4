// Sunrise and sunset: the ephemeris routines against published figures and
// against reference times made with PyEphem, and the day-or-night state of a
// local moment, by the zone's rules, at the configured place.
#include "io/kvl_sunriset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "io/kvl_iotimer.h"
#include "io/kvl_test_timezone.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

using S = kvl_sunriset;
using kvl_test::local_ms;
using kvl_test::pinned_tz;

struct sun_reference {
    const char* place;
    double latitude;
    double longitude;
    int year, month, day;
    double rise, set; // hours UT
};

const sun_reference reference[] = {
#include "io/data/sun_reference.inc"
};

struct local_reading {
    int y, mo, d, h, mi, s;
};

// Local rise and set by NOAA's solar position formulas, computed apart from
// the routines by make_sun_noaa_reference.py.
struct noaa_day {
    const char* place;
    const char* zone;
    double latitude;
    double longitude;
    int y, mo, d; // the local date
    local_reading rise, set;
    int kind; // 0 rises and sets, 1 polar day, -1 polar night
};

const noaa_day noaa_days[] = {
#include "io/data/sun_noaa_reference.inc"
};

} // namespace

TEST(SunRoutines, MatchThePublishedFigures)
{
    double rise = 0, set = 0;
    EXPECT_EQ(S::__sunriset__(2021, 6, 21, 13.5, 52.5, S::rise_set_altitude, 1, &rise, &set), 0);
    EXPECT_NEAR(rise, 2.7140, 1e-4);
    EXPECT_NEAR(set, 19.5478, 1e-4);
    EXPECT_EQ(S::__sunriset__(2021, 3, 28, 13.5, 52.5, S::rise_set_altitude, 1, &rise, &set), 0);
    EXPECT_NEAR(rise, 4.8136, 1e-4);
    EXPECT_NEAR(set, 17.5532, 1e-4);

    EXPECT_EQ(S::__sunriset__(2021, 6, 21, 13.5, 80, S::rise_set_altitude, 1, &rise, &set), S::above_all_day);
    EXPECT_DOUBLE_EQ(set - rise, 24.0);
    EXPECT_EQ(S::__sunriset__(2021, 12, 21, 13.5, 80, S::rise_set_altitude, 1, &rise, &set),
              S::below_all_day);
    EXPECT_DOUBLE_EQ(set - rise, 0.0);
    EXPECT_EQ(S::__daylen__(2021, 6, 21, 13.5, 80, S::rise_set_altitude, 1), 24.0);
    EXPECT_EQ(S::__daylen__(2021, 12, 21, 13.5, 80, S::rise_set_altitude, 1), 0.0);
    // Day length agrees with the rise-to-set span away from the poles.
    S::__sunriset__(2021, 6, 21, 13.5, 52.5, S::rise_set_altitude, 1, &rise, &set);
    EXPECT_NEAR(S::__daylen__(2021, 6, 21, 13.5, 52.5, S::rise_set_altitude, 1), set - rise, 0.02);

    EXPECT_DOUBLE_EQ(S::revolution(-30), 330);
    EXPECT_DOUBLE_EQ(S::revolution(720.5), 0.5);
    EXPECT_DOUBLE_EQ(S::rev180(270), -90);
    EXPECT_DOUBLE_EQ(S::rev180(-190), 170);
    const double d = double(S::days_since_2000_jan_0(2000, 1, 1));
    EXPECT_EQ(d, 1);
    EXPECT_NEAR(S::GMST0(0), S::revolution(818.9874), 1e-12);
    double lon = 0, r = 0;
    S::sunpos(0, &lon, &r);
    EXPECT_GE(lon, 0);
    EXPECT_LT(lon, 360);
    EXPECT_NEAR(r, 0.983, 0.001); // near perihelion at the turn of the year
}

TEST(SunRoutines, RiseAndSetWithinAMinuteOfTheReference)
{
    for (const sun_reference& row : reference) {
        SCOPED_TRACE(::testing::Message()
                     << row.place << " " << row.year << "-" << row.month << "-" << row.day);
        double rise = 0, set = 0;
        ASSERT_EQ(S::__sunriset__(row.year, row.month, row.day, row.longitude, row.latitude,
                                  S::rise_set_altitude, 1, &rise, &set),
                  0);
        EXPECT_NEAR(rise * 60, row.rise * 60, 1.0);
        EXPECT_NEAR(set * 60, row.set * 60, 1.0);
    }
}

class SunState : public ::testing::Test {
protected:
    void SetUp() override { conf.emplace(); }
    void TearDown() override { conf.reset(); }
    void place(const char* latitude, const char* longitude, int64_t offset = 0)
    {
        (*conf)->setString("/windows/misc/", "latitude", latitude);
        (*conf)->setString("/windows/misc/", "longitude", longitude);
        (*conf)->setLong("/windows/misc/", "suntimes_trigger_offset", offset);
    }

    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
};

TEST_F(SunState, FollowsRiseAndSetInLocalTimeByTheZoneRules)
{
    const struct {
        const char* zone;
        const char* latitude;
        const char* longitude;
        int64_t offset;
        int y, mo, d, h, mi;
        int state;
    } rows[] = {
        // The default place on the solstice: rise 04:42.8, set 21:32.9 summer time.
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 6, 21, 4, 42, 0},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 6, 21, 4, 43, 1},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 6, 21, 21, 32, 1},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 6, 21, 21, 33, 0},
        // Widened by 30 minutes at both ends.
        {"Europe/Berlin", "52.5", "13.5", 30, 2021, 6, 21, 4, 12, 0},
        {"Europe/Berlin", "52.5", "13.5", 30, 2021, 6, 21, 4, 13, 1},
        {"Europe/Berlin", "52.5", "13.5", 30, 2021, 6, 21, 22, 2, 1},
        {"Europe/Berlin", "52.5", "13.5", 30, 2021, 6, 21, 22, 3, 0},
        // Across the change to summer time: rise 05:51.6 winter time the day
        // before, 06:48.8 summer time on the day of the change.
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 3, 27, 5, 49, 0},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 3, 27, 5, 54, 1},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 3, 28, 6, 47, 0},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 3, 28, 6, 50, 1},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 3, 28, 19, 32, 1},
        {"Europe/Berlin", "52.5", "13.5", 0, 2021, 3, 28, 19, 35, 0},
        // A half-hour zone: New Delhi rises at 00:55.2 UT, 06:25.2 local,
        // and sets at 18:32.5 local.
        {"Asia/Kolkata", "28.61", "77.21", 0, 2021, 3, 20, 6, 23, 0},
        {"Asia/Kolkata", "28.61", "77.21", 0, 2021, 3, 20, 6, 27, 1},
        {"Asia/Kolkata", "28.61", "77.21", 0, 2021, 3, 20, 18, 31, 1},
        {"Asia/Kolkata", "28.61", "77.21", 0, 2021, 3, 20, 18, 34, 0},
        // Sunrise before 0h UT of the local date (Sydney, summer time +11):
        // 18:40.7 UT the day before, 05:40.7 local.
        {"Australia/Sydney", "-33.87", "151.21", 0, 2021, 12, 21, 5, 38, 0},
        {"Australia/Sydney", "-33.87", "151.21", 0, 2021, 12, 21, 5, 43, 1},
        // Polar day and polar night.
        {"Europe/Berlin", "80", "13.5", 0, 2021, 6, 21, 0, 0, 1},
        {"Europe/Berlin", "80", "13.5", 0, 2021, 12, 21, 12, 0, 0},
        {"Europe/Berlin", "-80", "13.5", 0, 2021, 12, 21, 0, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.zone << " " << row.latitude << " " << row.mo << "-" << row.d
                                          << " " << row.h << ":" << row.mi << " offset " << row.offset);
        pinned_tz tz(row.zone);
        place(row.latitude, row.longitude, row.offset);
        EXPECT_EQ(kvl_iotimer::sunstate_at_ms(local_ms(row.y, row.mo, row.d, row.h, row.mi, 59)), row.state);
        EXPECT_EQ(
            kvl_iotimer::get_sunstate(wxDateTime(wxLongLong(local_ms(row.y, row.mo, row.d, row.h, row.mi)))),
            row.state);
    }
}

// Two minutes either side of each rise and set, in the place's own zone: a
// set after local midnight (Fairbanks, Reykjavik) holds the day into the
// next date.
TEST_F(SunState, FollowsNoaaRiseAndSetWithinTwoMinutes)
{
    constexpr int64_t margin_ms = 2 * 60 * 1000;
    for (const noaa_day& row : noaa_days) {
        SCOPED_TRACE(::testing::Message() << row.place << " " << row.y << "-" << row.mo << "-" << row.d);
        pinned_tz tz(row.zone);
        char latitude[32], longitude[32];
        std::snprintf(latitude, sizeof latitude, "%.4f", row.latitude);
        std::snprintf(longitude, sizeof longitude, "%.4f", row.longitude);
        place(latitude, longitude);
        if (row.kind != 0) {
            for (const int hour : {0, 6, 12, 18, 23})
                EXPECT_EQ(kvl_iotimer::sunstate_at_ms(local_ms(row.y, row.mo, row.d, hour, 59)),
                          row.kind > 0 ? 1 : 0)
                    << "at " << hour << ":59";
            continue;
        }
        const auto at = [](const local_reading& l) { return local_ms(l.y, l.mo, l.d, l.h, l.mi, l.s); };
        const struct {
            const char* what;
            int64_t t;
            int state;
        } moments[] = {
            {"before the rise", at(row.rise) - margin_ms, 0},
            {"after the rise", at(row.rise) + margin_ms, 1},
            {"before the set", at(row.set) - margin_ms, 1},
            {"after the set", at(row.set) + margin_ms, 0},
        };
        for (const auto& m : moments)
            EXPECT_EQ(kvl_iotimer::sunstate_at_ms(m.t), m.state) << m.what;
    }
}

TEST_F(SunState, UnreadableOrOutOfRangePlacesTakeTheDefaults)
{
    pinned_tz tz("Europe/Berlin");
    // 05:00 on the June solstice: day at the default place, night far south.
    const int64_t t = local_ms(2021, 6, 21, 5, 0);
    place("-52.5", "13.5");
    ASSERT_EQ(kvl_iotimer::sunstate_at_ms(t), 0);
    // Midnight: night at the default place, day beyond the arctic circle.
    const int64_t midnight = local_ms(2021, 6, 21, 0, 30);
    place("80", "13.5");
    ASSERT_EQ(kvl_iotimer::sunstate_at_ms(midnight), 1);

    const struct {
        const char* latitude;
        const char* longitude;
    } rows[] = {
        {"north", "13.5"}, {"nan", "13.5"},  {"inf", "13.5"}, {"-inf", "13.5"}, {"90.5", "13.5"},
        {"1e308", "13.5"}, {"52,5", "13.5"}, {"", "13.5"},    {"52.5", "nan"},  {"52.5", "181"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "latitude '" << row.latitude << "' longitude '" << row.longitude << "'");
        place(row.latitude, row.longitude);
        EXPECT_EQ(kvl_iotimer::sunstate_at_ms(t), 1);
        EXPECT_EQ(kvl_iotimer::sunstate_at_ms(midnight), 0);
    }
    // A longitude out of range with a southern latitude still reads the latitude.
    place("-52.5", "200");
    EXPECT_EQ(kvl_iotimer::sunstate_at_ms(t), 0);
}
