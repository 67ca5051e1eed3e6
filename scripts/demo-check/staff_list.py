#!/usr/bin/env python3
"""Reads the running monitor's staff list as a screen reader does, over the accessibility bus
(AT-SPI, through gdbus), and prints it as TSV: one header line, then one line a listed member
with the columns named below. The monitor must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on
the session bus in DBUS_SESSION_BUS_ADDRESS. Status 1 when no staff list is found.

A row is read cell after cell in one go, so a member's figures come from one moment even when
the list re-sorts between rows; the whole list takes a few seconds."""
import re
import subprocess
import sys
import time

TABLE = '직원 목록'
COLUMNS = ['직원이름', '전화번호', '최종접속시간', '접속', '상태', '주행', '배달']


def gdbus(*args):
    out = subprocess.run(['gdbus', 'call', *args], capture_output=True, text=True, timeout=20)
    if out.returncode:
        raise RuntimeError(out.stderr.strip())
    return out.stdout.strip()


ADDRESS = re.search(r"'([^']*)'", gdbus('--session', '--dest', 'org.a11y.Bus', '--object-path',
                                        '/org/a11y/bus', '--method', 'org.a11y.Bus.GetAddress')).group(1)


def call(dest, path, method, *args):
    return gdbus('--address', ADDRESS, '--dest', dest, '--object-path', path, '--method', method, *args)


def refs(text):
    """The (bus name, object path) pairs of an answer; gdbus writes 'objectpath' before the first only."""
    return re.findall(r"\('([^']*)', (?:objectpath )?'([^']*)'\)", text)


def prop(dest, path, iface, name):
    return call(dest, path, 'org.freedesktop.DBus.Properties.Get', iface, name)


def number(dest, path, name):
    return int(re.sub(r'\D', '', prop(dest, path, 'org.a11y.atspi.Table', name)))


def name(dest, path):
    text = prop(dest, path, 'org.a11y.atspi.Accessible', 'Name')
    m = re.match(r"\(<'(.*)'>,\)$", text, re.S)
    return m.group(1) if m else text


def role(dest, path):
    return call(dest, path, 'org.a11y.atspi.Accessible.GetRoleName').strip("(',)")


def find_table(dest, path):
    """The staff list, looked for in the widgets; the map page's own tree is not walked."""
    r = role(dest, path)
    if r == 'table' and name(dest, path) == TABLE:
        return dest, path
    if r in ('table', 'web document', 'document web'):
        return None
    for d, p in refs(call(dest, path, 'org.a11y.atspi.Accessible.GetChildren')):
        found = find_table(d, p)
        if found:
            return found
    return None


def main():
    # Just after the window shows, the tree may not hold the list yet: a few tries.
    for attempt in range(5):
        apps = refs(call('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root',
                         'org.a11y.atspi.Accessible.GetChildren'))
        table = next(filter(None, (find_table(d, p) for d, p in apps)), None)
        if table:
            break
        time.sleep(2)
    if not table:
        print('staff_list: no staff list on the accessibility bus', file=sys.stderr)
        return 1
    dest, path = table
    rows, cols = number(dest, path, 'NRows'), number(dest, path, 'NColumns')
    heads = [call(dest, path, 'org.a11y.atspi.Table.GetColumnDescription', str(c)).strip("(',)")
             for c in range(cols)]
    wanted = [heads.index(c) for c in COLUMNS]
    print('#start', time.strftime('%H:%M:%S'), file=sys.stderr)
    print('\t'.join(COLUMNS))
    for r in range(rows):
        cells = []
        for c in wanted:
            cd, cp = refs(call(dest, path, 'org.a11y.atspi.Table.GetAccessibleAt', str(r), str(c)))[0]
            cells.append(name(cd, cp))
        print('\t'.join(cells))
    print('#end', time.strftime('%H:%M:%S'), file=sys.stderr)
    return 0


if __name__ == '__main__':
    sys.exit(main())
