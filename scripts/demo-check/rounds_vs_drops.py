#!/usr/bin/env python3
"""Rounds of a day against the members' drops, as Markdown tables. Reads the report's JSON, the
history's positions (the export's CSV) and its connection states and events (the SQLite file,
read-only). A drop is a member going off-line (a report with state 0) until they are connected
again, or silent from their last report before a 'stale' event until their next report. An
unfinished round broke at a drop when one began within 5 s before to 10 s after its last report
(a round still going when the report was made, its last report under 30 s old, is not lost); the
member was back at the store later when a stored position after it lies within the store's
radius. Status 1 when a round broke at a drop shorter than a minute."""
import argparse, csv, datetime as dt, json, math, sqlite3, sys

p = argparse.ArgumentParser()
p.add_argument('--report', required=True)
p.add_argument('--positions', required=True)
p.add_argument('--db', required=True)
p.add_argument('--radius', type=float, default=150.0)
p.add_argument('--gap', action='append', default=[], help='FROM,TO epoch ms when no monitor ran')
p.add_argument('--end', type=int, help='epoch ms the report was made')
a = p.parse_args()

def ms(iso):
    return None if iso is None else int(dt.datetime.fromisoformat(iso.replace('Z', '+00:00')).timestamp() * 1000)

def hm(t):
    return dt.datetime.fromtimestamp(t / 1000).strftime('%H:%M:%S') if t else '-'

rep = json.load(open(a.report))
db = sqlite3.connect(f'file:{a.db}?mode=ro', uri=True)
store = db.execute("select text from events where kind='store' order by t desc limit 1").fetchone()[0]
sx, sy = map(float, store.split(','))
states = {}
for phone, t, conn in db.execute('select m.phone, s.t, s.connected from member_states s join members m on m.id = s.member order by s.t'):
    states.setdefault(phone, []).append((t, conn))
events = {}
for t, kind, phone in db.execute("select t, kind, phone from events where phone != '' order by t"):
    events.setdefault(phone, []).append((t, kind))
pos = {}
with open(a.positions, encoding='utf-8-sig') as f:
    for row in csv.DictReader(f):
        t = int(dt.datetime.strptime(row['time'], '%Y-%m-%d %H:%M:%S').timestamp() * 1000)
        pos.setdefault(row['phone'], []).append((t, float(row['katec_x']), float(row['katec_y'])))
gaps = [tuple(map(int, g.split(','))) for g in a.gap]
end = a.end or max(t for v in pos.values() for t, _, _ in v)

def drops(phone):
    """(start, end or None, kind): off-line (state 0) until connected again, silent from the last
    report before a 'stale' event until the next report."""
    out = []
    st = states.get(phone, [])
    for i, (t, c) in enumerate(st):
        if c == 0:
            back = next((t2 for t2, c2 in st[i + 1:] if c2 == 1), None)
            out.append((t, back, 'off-line'))
    ps = [t for t, _, _ in pos.get(phone, [])]
    for t, kind in events.get(phone, []):
        if kind == 'stale':
            before = max((x for x in ps if x <= t), default=t)
            after = min((x for x in ps if x > t), default=None)
            if not any(s <= before <= (e or end) for s, e, k in out if k == 'off-line'):
                out.append((before, after, 'silent'))
    return sorted(out)

def back_at_store(phone, since):
    for t, x, y in pos.get(phone, []):
        if t > since and math.hypot(x - sx, y - sy) <= a.radius:
            return t
    return None

rounds = rep['rounds']
fin = [r for r in rounds if r['finished']]
unf = [r for r in rounds if not r['finished']]
print(f"## Rounds: {len(rounds)} in all, {len(fin)} finished, {len(unf)} unfinished\n")
print('| member | left | last report | drop at its end | drop length | under 1 min | back at store later | drops survived on it | note |')
print('|---|---|---|---|---|---|---|---|---|')
lost_short = 0
for r in unf:
    L, B = ms(r['left']), ms(r['back']) or ms(r['left'])
    mine = drops(r['phone'])
    # A round still going when the report was made is not lost (yet), whatever happened on it.
    going = end - B < 30000
    breaking = [d for d in mine if B - 5000 <= d[0] <= B + 10000] if not going else []
    survived = [d for d in mine if L <= d[0] < B - 5000 and d[1] and d[1] <= B]
    later = back_at_store(r['phone'], B)
    note = 'still out at the end' if going else ''
    if any(g0 - 10000 <= B <= g1 for g0, g1 in gaps):
        note = 'monitor down (restart)'
    on_way = ', '.join(f"{k} {(e - s_) / 1000:.0f} s" for s_, e, k in survived) or '-'
    if breaking:
        d = breaking[0]
        length = (d[1] - d[0]) / 1000 if d[1] else None
        short = length is not None and length < 60
        lost_short += short
        print(f"| {r['name']} {r['phone'][-2:]} | {hm(L)} | {hm(B)} | {d[2]} {hm(d[0])}–{hm(d[1])} | "
              f"{'%.0f s' % length if length is not None else 'not back'} | {'yes' if short else 'no'} | "
              f"{hm(later) if later else 'no'} | {on_way} | {note} |")
    else:
        print(f"| {r['name']} {r['phone'][-2:]} | {hm(L)} | {hm(B)} | none | - | - | "
              f"{hm(later) if later else 'no'} | {on_way} | {note} |")
print(f"\nUnfinished rounds broken at a drop under a minute: {lost_short}\n")
print('## Finished rounds with a drop on the way\n')
print('| member | left | back | drops on it | distance km |')
print('|---|---|---|---|---|')
n = 0
for r in fin:
    L, B = ms(r['left']), ms(r['back'])
    ds = [d for d in drops(r['phone']) if L <= d[0] <= B]
    ds += [(g0, g1, 'monitor down') for g0, g1 in gaps if L <= g0 <= B]
    if ds:
        n += 1
        txt = ', '.join(f"{k} {hm(s)}–{hm(e)} ({(e - s) / 1000:.0f} s)" if e else f"{k} {hm(s)}" for s, e, k in ds)
        print(f"| {r['name']} {r['phone'][-2:]} | {hm(L)} | {hm(B)} | {txt} | {r['distance_m'] / 1000:.2f} |")
print(f"\nFinished rounds with off-line or silent time on them: {n}")
all_drops = sum(len(drops(ph)) for ph in set(states) | set(events))
print(f"Drops in the run (off-line or silent, all members): {all_drops}")
sys.exit(1 if lost_short else 0)
