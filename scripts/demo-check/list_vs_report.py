#!/usr/bin/env python3
"""The staff list as read (TSV: name, phone, last report, connected, state, ride, rounds) against
the report's JSON at the same moment, as a Markdown table: rounds equal, distance within 1 % plus
the list's rounding to 0.1 km. A second list read after the report marks the members whose figures
moved meanwhile (riding on while the list was read); only the others count as disagreeing.
The history is written about once a second, so the report of a riding member may lag the list by a
few seconds (20-30 m at 30 km/h): under a kilometre or so that is more than 1 %, and such a figure
says nothing; the half-hour demo compares members with several kilometres ridden.
Status 1 when one of them disagrees."""
import json, sys

def read_list(path):
    out = {}
    with open(path, encoding='utf-8') as f:
        head = f.readline().rstrip('\n').split('\t')
        for line in f:
            cells = dict(zip(head, line.rstrip('\n').split('\t')))
            out[cells['전화번호']] = cells
    return out

def km(text):
    return float(text.replace('km', '').replace(',', '').strip() or 0)

before = read_list(sys.argv[1])
rep = json.load(open(sys.argv[2]))
after = read_list(sys.argv[3]) if len(sys.argv) > 3 else before
# With the history file as the fourth argument: the members who went off-line and came back.
came_back = {}
if len(sys.argv) > 4:
    import sqlite3
    db = sqlite3.connect(f'file:{sys.argv[4]}?mode=ro', uri=True)
    rows = db.execute('select m.phone, s.t, s.connected from member_states s join members m on m.id = s.member order by s.t')
    off = {}
    for phone, t, connected in rows:
        if not connected:
            off[phone] = t
        elif phone in off:
            came_back[phone] = came_back.get(phone, 0) + 1
            del off[phone]
members = {m['phone']: m for m in rep['members']}
print('| member | list 배달 | report rounds | list 주행 km | report km | diff | agrees | note |')
print('|---|---|---|---|---|---|---|---|')
bad = 0
for phone in sorted(set(before) | set(members)):
    l, r, l2 = before.get(phone), members.get(phone), after.get(phone)
    name = (l or r)['직원이름' if l else 'name']
    if not l or not r:
        print(f"| {name} {phone[-2:]} | {l['배달'] if l else 'not listed'} | {r['rounds'] if r else 'absent'} | | | | | |")
        continue
    lr, rr = int(l['배달']), int(r['rounds'])
    lk, rk = km(l['주행']), r['distance_m'] / 1000
    diff = abs(lk - rk)
    # The list shows 0.1 km: its own figure lies within 0.05 km of what it shows.
    ok_d = diff <= 0.01 * rk + 0.05 + 1e-9
    ok = lr == rr and ok_d
    moved = l2 is not None and (l2['배달'] != l['배달'] or l2['주행'] != l['주행'])
    notes = []
    if moved:
        notes.append(f"list moved to {l2['배달']} / {l2['주행']} while read")
    if phone in came_back:
        notes.append(f"off-line and back {came_back[phone]}×")
    if not ok and not moved:
        bad += 1
    pct = f"{100 * (lk - rk) / rk:+.1f} %" if rk else '-'
    print(f"| {name} {phone[-2:]} | {lr} | {rr} | {lk:.1f} | {rk:.2f} | {pct} | {'yes' if ok else 'NO'} | {'; '.join(notes)} |")
print(f"\nMembers that disagree (their list not moving while read): {bad}")
sys.exit(1 if bad else 0)
