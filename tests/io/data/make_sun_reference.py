#!/usr/bin/python3
"""Writes sun_reference.inc: sunrise and sunset in hours UT for a few places
and dates, from PyEphem (Debian's python3-ephem), as the reference the sun
routines are checked against. Run once; the output is checked in.

Sunrise and sunset are the moments the sun's upper limb crosses the horizon
with 34' of refraction and no atmosphere model (pressure 0). The hours count
from 0h UT of the date, like the routines' results: the events around the
place's local noon of that date, so they may be below 0 or beyond 24.

    /usr/bin/python3 make_sun_reference.py > sun_reference.inc
"""
import datetime

import ephem

PLACES = [
    # name, latitude, longitude (degrees, north and east positive)
    ("default place", 52.5, 13.5),
    ("Quito", -0.18, -78.47),
    ("Sydney", -33.87, 151.21),
    ("Cape Town", -33.92, 18.42),
    ("New Delhi", 28.61, 77.21),
    ("New York", 40.71, -74.01),
    ("Edinburgh", 55.0, -3.2),
]

DATES = [
    (2021, 3, 20),   # equinox
    (2021, 6, 21),   # solstice
    (2021, 9, 22),   # equinox
    (2021, 12, 21),  # solstice
    (2024, 2, 29),   # leap day
    (2021, 3, 28),   # clock change in central Europe
]


def hours_from_midnight(event, midnight):
    return (event.datetime() - midnight).total_seconds() / 3600.0


def main():
    print("// Made by make_sun_reference.py with PyEphem %s; do not edit." % ephem.__version__)
    print("// name, latitude, longitude, year, month, day, rise and set in hours UT")
    for name, lat, lon in PLACES:
        for y, m, d in DATES:
            obs = ephem.Observer()
            obs.lat = str(lat)
            obs.lon = str(lon)
            obs.elevation = 0
            obs.pressure = 0
            obs.horizon = "-0:34"
            midnight = datetime.datetime(y, m, d)
            noon = midnight + datetime.timedelta(hours=12 - lon / 15.0)
            obs.date = ephem.Date(noon)
            sun = ephem.Sun()
            rise = obs.previous_rising(sun, use_center=False)
            obs.date = ephem.Date(noon)
            set_ = obs.next_setting(sun, use_center=False)
            print('{"%s", %.2f, %.2f, %d, %d, %d, %.5f, %.5f},'
                  % (name, lat, lon, y, m, d, hours_from_midnight(rise, midnight),
                     hours_from_midnight(set_, midnight)))


if __name__ == "__main__":
    main()
