#!/usr/bin/python3
"""The real-track corpus moved to Seoul, and the figures a GPX library nobody here wrote gives
for it.

Each track of original/ is read as one member's reports in time order (every segment of a file
joined, as a phone that keeps reporting across them would), moved through a local tangent plane
(east and north metres from the track's first point, laid out around a Seoul origin: distances,
bearings and times are kept) and written to korea/<name>.csv as `t_ms,lat,lon` (WGS84). Then
gpxpy (Debian's python3-gpxpy) is run over the moved points for the moving time, the moving
distance and length_2d, and the track's own displacement speeds are taken: the fastest straight
line between two points 15 s and 60 s apart (the 60 s one is the speed the member sustained; a
GPS jump of a few points cannot reach it). All of it goes to expected.json.

    peer.py          writes korea/*.csv and expected.json
    peer.py --check  fails (exit 1) when what is committed is not what gpxpy gives today
"""

import datetime
import io
import json
import math
import os
import sys

import gpxpy
import gpxpy.gpx

HERE = os.path.dirname(os.path.abspath(__file__))

# name, file in original/, what moves, how the file is read
TRACKS = [
    ("walk_and_drive_cerknica", "cerknicko-jezero.gpx", "mixed", "gpx"),
    ("run_visnjan", "visnjan.gpx", "run", "gpx"),
    ("bicycle_leuven", "bike-tour-garmin-oregon-with-heartrate.gpx", "bicycle", "gpx"),
    ("bicycle_kharkiv", "bike-tour-holux-funtrek-130-pro-with-heartrate.gpx", "bicycle", "gpx"),
    ("bus_limerick", "304 to UL 2019-02-18 0745.gpx", "vehicle", "gpx"),
    ("drive_munich", "x0001-001.json", "vehicle", "wkt_json_lines"),
    ("bicycle_anse", "issue-0829-runnerup-2310fpca4g-2026-06-05-16-35-02-cycling.gpx", "bicycle", "gpx"),
]

# Fixes the track's own source reports as wrong (ms since the epoch, UTC): gpxpy's length is
# also given without them ("length_2d_clean_m"), the length of the way really ridden. The
# bicycle's fix at 16:15:57Z, 53 m off its line, is the wrong data of the workout tracker's
# issue 829 ("Max bike speed wrong data") that the file was kept for.
KNOWN_WRONG = {
    "bicycle_anse": [1780676157000],
}

# The origin every moved track starts at: Seoul City Hall.
SEOUL_LAT = 37.5665
SEOUL_LON = 126.9780

# WGS84
A = 6378137.0
F = 1 / 298.257223563
E2 = F * (2 - F)


def ecef(lat, lon, h=0.0):
    la, lo = math.radians(lat), math.radians(lon)
    n = A / math.sqrt(1 - E2 * math.sin(la) ** 2)
    return ((n + h) * math.cos(la) * math.cos(lo), (n + h) * math.cos(la) * math.sin(lo),
            (n * (1 - E2) + h) * math.sin(la))


def to_enu(lat, lon, lat0, lon0):
    x, y, z = ecef(lat, lon)
    x0, y0, z0 = ecef(lat0, lon0)
    dx, dy, dz = x - x0, y - y0, z - z0
    la, lo = math.radians(lat0), math.radians(lon0)
    e = -math.sin(lo) * dx + math.cos(lo) * dy
    n = -math.sin(la) * math.cos(lo) * dx - math.sin(la) * math.sin(lo) * dy + math.cos(la) * dz
    u = math.cos(la) * math.cos(lo) * dx + math.cos(la) * math.sin(lo) * dy + math.sin(la) * dz
    return e, n, u


def from_enu(e, n, u, lat0, lon0):
    la, lo = math.radians(lat0), math.radians(lon0)
    x0, y0, z0 = ecef(lat0, lon0)
    x = x0 - math.sin(lo) * e - math.sin(la) * math.cos(lo) * n + math.cos(la) * math.cos(lo) * u
    y = y0 + math.cos(lo) * e - math.sin(la) * math.sin(lo) * n + math.cos(la) * math.sin(lo) * u
    z = z0 + math.cos(la) * n + math.sin(la) * u
    # Geodetic from ECEF (Bowring, then a few rounds of refinement).
    lon = math.atan2(y, x)
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1 - E2))
    for _ in range(6):
        nn = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - nn
        lat = math.atan2(z, p * (1 - E2 * nn / (nn + h)))
    return math.degrees(lat), math.degrees(lon)


def read_points(path, fmt):
    """(epoch ms, lat, lon) of every timed point of the file, in time order."""
    points = []
    if fmt == "gpx":
        with open(path, encoding="utf-8") as f:
            g = gpxpy.parse(f)
        for track in g.tracks:
            for segment in track.segments:
                for p in segment.points:
                    if p.time is not None:
                        points.append((int(round(p.time.timestamp() * 1000)), p.latitude, p.longitude))
    else:
        # One JSON object a line: {"point":"POINT(lon lat)","time":"2014-09-10 06:54:07+0200",...}
        with open(path, encoding="utf-8") as f:
            for line in f:
                if not line.strip():
                    continue
                row = json.loads(line)
                lon, lat = row["point"][len("POINT("):-1].split()
                t = datetime.datetime.strptime(row["time"], "%Y-%m-%d %H:%M:%S%z")
                points.append((int(round(t.timestamp() * 1000)), float(lat), float(lon)))
    points.sort(key=lambda p: p[0])
    return points


def moved(points):
    """The points laid out around Seoul, east and north metres from the first point kept."""
    lat0, lon0 = points[0][1], points[0][2]
    out = []
    for t, lat, lon in points:
        e, n, _ = to_enu(lat, lon, lat0, lon0)
        la, lo = from_enu(e, n, 0.0, SEOUL_LAT, SEOUL_LON)
        out.append((t, la, lo, e, n))
    return out


def displacement_kmh(points, window_s):
    """The fastest straight line between a point and the last one at least window_s before it
    (no farther back than twice the window, so a silent spell is no window)."""
    best = 0.0
    j = 0
    for i in range(len(points)):
        ti = points[i][0]
        while j + 1 < i and points[j + 1][0] <= ti - window_s * 1000:
            j += 1
        tj = points[j][0]
        span = (ti - tj) / 1000.0
        if span < window_s or span > 2 * window_s:
            continue
        d = math.hypot(points[i][3] - points[j][3], points[i][4] - points[j][4])
        best = max(best, d / span * 3.6)
    return best


def excursions(points, leave_m=195.0, back_m=150.0):
    """Times the track went farther than leave_m from its first point and came back within
    back_m: the rounds a store at the start would see if every point were true."""
    count, out = 0, False
    for p in points:
        d = math.hypot(p[3], p[4])
        if not out and d > leave_m:
            out = True
        elif out and d <= back_m:
            out = False
            count += 1
    return count


def gpxpy_figures(points):
    segment = gpxpy.gpx.GPXTrackSegment()
    for t, lat, lon, _, _ in points:
        segment.points.append(gpxpy.gpx.GPXTrackPoint(
            lat, lon, time=datetime.datetime.fromtimestamp(t / 1000, tz=datetime.timezone.utc)))
    md = segment.get_moving_data()
    return {
        "length_2d_m": round(segment.length_2d(), 3),
        "moving_time_s": round(md.moving_time, 3),
        "moving_distance_m": round(md.moving_distance, 3),
        "stopped_time_s": round(md.stopped_time, 3),
        "max_speed_kmh": round(md.max_speed * 3.6, 3),
    }


def build():
    """(csv texts by name, expected dict)."""
    csvs = {}
    expected = {"library": "gpxpy " + gpxpy.__version__, "origin": [SEOUL_LAT, SEOUL_LON], "tracks": []}
    for name, file, kind, fmt in TRACKS:
        points = moved(read_points(os.path.join(HERE, "original", file), fmt))
        text = io.StringIO()
        text.write("t_ms,lat,lon\n")
        for t, lat, lon, _, _ in points:
            text.write("%d,%.9f,%.9f\n" % (t, lat, lon))
        csvs[name] = text.getvalue()
        entry = {
            "name": name,
            "kind": kind,
            "points": len(points),
            "first_ms": points[0][0],
            "last_ms": points[-1][0],
            "sustained_15s_kmh": round(displacement_kmh(points, 15), 3),
            "sustained_60s_kmh": round(displacement_kmh(points, 60), 3),
            "excursions": excursions(points),
        }
        entry.update(gpxpy_figures(points))
        wrong = KNOWN_WRONG.get(name, [])
        if wrong:
            kept = [p for p in points if p[0] not in wrong]
            if len(kept) != len(points) - len(wrong):
                raise SystemExit("%s: a known wrong fix is not in the track" % name)
            entry["known_wrong_ms"] = wrong
            entry["length_2d_clean_m"] = gpxpy_figures(kept)["length_2d_m"]
        expected["tracks"].append(entry)
    return csvs, expected


def main():
    csvs, expected = build()
    json_text = json.dumps(expected, indent=1, ensure_ascii=False) + "\n"
    korea = os.path.join(HERE, "korea")
    if "--check" in sys.argv[1:]:
        wrong = []
        for name, text in csvs.items():
            path = os.path.join(korea, name + ".csv")
            if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
                wrong.append(path)
        path = os.path.join(HERE, "expected.json")
        if not os.path.exists(path) or json.load(open(path, encoding="utf-8")) != json.loads(json_text):
            wrong.append(path)
        for w in wrong:
            print("not what peer.py gives today: " + w)
        print("%d passed, %d failed" % (len(csvs) + 1 - len(wrong), len(wrong)))
        return 1 if wrong else 0
    os.makedirs(korea, exist_ok=True)
    for name, text in csvs.items():
        with open(os.path.join(korea, name + ".csv"), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(HERE, "expected.json"), "w", encoding="utf-8") as f:
        f.write(json_text)
    for t in expected["tracks"]:
        print("%-26s %-8s %5d pts  len2d %7.0f m  moving %5.0f s  %7.0f m  60s %5.1f  15s %5.1f  max %5.1f km/h"
              % (t["name"], t["kind"], t["points"], t["length_2d_m"], t["moving_time_s"], t["moving_distance_m"],
                 t["sustained_60s_kmh"], t["sustained_15s_kmh"], t["max_speed_kmh"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
