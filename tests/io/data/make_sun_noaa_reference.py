#!/usr/bin/python3
"""Writes sun_noaa_reference.inc: local sunrise and sunset for a few places and
dates by NOAA's solar position formulas (the equations of the NOAA solar
calculator: mean longitude and anomaly, equation of centre, apparent
longitude, corrected obliquity, equation of time; zenith 90.833 degrees),
each event found by iterating the formulas at the event's own moment. Written
from the published formulas, without the program's code. Run once; the output
is checked in.

    /usr/bin/python3 make_sun_noaa_reference.py > sun_noaa_reference.inc
"""
import datetime
import math
import zoneinfo

ZENITH = 90.833

PLACES = [
    # name, zone, latitude, longitude (north and east positive), local date
    ("Oslo midsummer", "Europe/Oslo", 59.9139, 10.7522, (2026, 6, 21)),
    ("Oslo midwinter", "Europe/Oslo", 59.9139, 10.7522, (2026, 12, 21)),
    ("Quito equinox", "America/Guayaquil", -0.1807, -78.4678, (2026, 3, 20)),
    ("Sydney January", "Australia/Sydney", -33.8688, 151.2093, (2026, 1, 15)),
    ("Fairbanks midsummer", "America/Anchorage", 64.8378, -147.7164, (2026, 6, 20)),
    ("Reykjavik midsummer", "Atlantic/Reykjavik", 64.1466, -21.9426, (2026, 6, 20)),
    ("Longyearbyen polar day", "Arctic/Longyearbyen", 78.2232, 15.6267, (2026, 6, 21)),
    ("Longyearbyen polar night", "Arctic/Longyearbyen", 78.2232, 15.6267, (2026, 12, 21)),
]


def julian_day(moment_utc):
    epoch = datetime.datetime(2000, 1, 1, 12, tzinfo=datetime.timezone.utc)
    return 2451545.0 + (moment_utc - epoch).total_seconds() / 86400.0


def sun(jd):
    """Declination (degrees) and equation of time (minutes) at jd."""
    jc = (jd - 2451545.0) / 36525.0
    l0 = (280.46646 + jc * (36000.76983 + jc * 0.0003032)) % 360.0
    m = 357.52911 + jc * (35999.05029 - 0.0001537 * jc)
    e = 0.016708634 - jc * (0.000042037 + 0.0000001267 * jc)
    mr = math.radians(m)
    c = (math.sin(mr) * (1.914602 - jc * (0.004817 + 0.000014 * jc))
         + math.sin(2 * mr) * (0.019993 - 0.000101 * jc) + math.sin(3 * mr) * 0.000289)
    true_long = l0 + c
    omega = 125.04 - 1934.136 * jc
    app_long = true_long - 0.00569 - 0.00478 * math.sin(math.radians(omega))
    mean_obliq = 23 + (26 + (21.448 - jc * (46.815 + jc * (0.00059 - jc * 0.001813))) / 60) / 60
    obliq = mean_obliq + 0.00256 * math.cos(math.radians(omega))
    decl = math.degrees(math.asin(math.sin(math.radians(obliq)) * math.sin(math.radians(app_long))))
    y = math.tan(math.radians(obliq / 2)) ** 2
    l0r = math.radians(l0)
    eqtime = 4 * math.degrees(y * math.sin(2 * l0r) - 2 * e * math.sin(mr)
                              + 4 * e * y * math.sin(mr) * math.cos(2 * l0r)
                              - 0.5 * y * y * math.sin(4 * l0r) - 1.25 * e * e * math.sin(2 * mr))
    return decl, eqtime


def hour_angle(lat, decl):
    """The sunrise hour angle in degrees, or None when the sun does not cross."""
    x = (math.cos(math.radians(ZENITH)) / (math.cos(math.radians(lat)) * math.cos(math.radians(decl)))
         - math.tan(math.radians(lat)) * math.tan(math.radians(decl)))
    if x > 1:
        return "night"
    if x < -1:
        return "day"
    return math.degrees(math.acos(x))


def event(utc_midnight, lat, lon, sign):
    """Minutes UT after utc_midnight of the rise (sign -1) or set (+1) around
    the place's solar noon of that date, or "day" / "night"."""
    t = 720.0 - 4.0 * lon
    for _ in range(6):
        decl, eqtime = sun(julian_day(utc_midnight + datetime.timedelta(minutes=t)))
        ha = hour_angle(lat, decl)
        if isinstance(ha, str):
            return ha
        t = 720.0 - 4.0 * (lon - sign * ha) - eqtime
    return t


def main():
    print("// Made by make_sun_noaa_reference.py (NOAA's solar position formulas); do not edit.")
    print("// place, zone, latitude, longitude, local date, then rise and set as local")
    print("// year, month, day, hour, minute, second (all zero for a polar day or night)")
    print("// and the kind: 0 rises and sets, 1 polar day, -1 polar night")
    for name, zone, lat, lon, (y, m, d) in PLACES:
        tz = zoneinfo.ZoneInfo(zone)
        # The events around the place's solar noon nearest to local noon of
        # the local date, counted from 0h UT of the UT date that holds it.
        noon_utc = datetime.datetime(y, m, d, 12, tzinfo=tz).astimezone(datetime.timezone.utc)
        guess = datetime.datetime(y, m, d, tzinfo=datetime.timezone.utc)
        solar_noon = guess + datetime.timedelta(minutes=720 - 4 * lon)
        if solar_noon - noon_utc > datetime.timedelta(hours=12):
            guess -= datetime.timedelta(days=1)
        elif noon_utc - solar_noon > datetime.timedelta(hours=12):
            guess += datetime.timedelta(days=1)
        rise = event(guess, lat, lon, -1)
        set_ = event(guess, lat, lon, +1)
        if isinstance(rise, str) or isinstance(set_, str):
            kind = 1 if rise == "day" else -1
            print('{"%s", "%s", %.4f, %.4f, %d, %d, %d, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, %d},'
                  % (name, zone, lat, lon, y, m, d, kind))
            continue
        out = []
        for minutes in (rise, set_):
            moment = guess + datetime.timedelta(seconds=round(minutes * 60))
            lt = moment.astimezone(tz)
            out.append("{%d, %d, %d, %d, %d, %d}" % (lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second))
        print('{"%s", "%s", %.4f, %.4f, %d, %d, %d, %s, %s, 0},' % (name, zone, lat, lon, y, m, d, out[0], out[1]))


if __name__ == "__main__":
    main()
