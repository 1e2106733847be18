#!/usr/bin/env python3
"""Checks the include graph of the application module.

Every `#include "app/<folder>/..."` in a file of app/ must name its own
module or one that module depends on (directly or through others), as the
modules' CMakeLists.txt declare with kestu_module(... DEPENDS ...). No
service folder includes screens/ or widgets/, no folder but screens/ and
boot/ includes screens/ (what a feature needs of a screen belongs below the
screens, or in a hook the screen fills), and no file of app/ includes every
request routine at once (app/net/api.h): it includes the area headers it
calls. Prints one line per fault as
"<file>:<line>: error: <what>" and exits 1 when there is any.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
APP = os.path.join(ROOT, 'app')
SERVICES = ('core', 'text', 'net', 'media', 'theme', 'protocol', 'l10n', 'storage')
UMBRELLA = 'net/api.h'
# Folders that may include screens/: the screens themselves and start-up.
ABOVE_SCREENS = ('screens', 'boot')

MODULE = re.compile(r'kestu_module\(\s*(\w+)(.*?)\)\s*$', re.S | re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"app/([^"]+)"', re.M)


def modules():
    """Folder (relative to app/) -> (module name, set of app_ dependencies)."""
    found = {}
    for dirpath, _, files in os.walk(APP):
        if 'CMakeLists.txt' not in files:
            continue
        text = open(os.path.join(dirpath, 'CMakeLists.txt'), encoding='utf-8').read()
        for m in MODULE.finditer(text):
            body = m.group(2)
            deps = set()
            if 'DEPENDS' in body:
                deps = {d[len('app_'):] for d in body.split('DEPENDS', 1)[1].split() if d.startswith('app_')}
            found[os.path.relpath(dirpath, APP)] = (m.group(1), deps)
    return found


def closure(graph):
    out = {}
    for name in graph:
        seen, todo = set(), [name]
        while todo:
            for dep in graph.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        out[name] = seen | {name}
    return out


def owner(path, folders):
    """The module folder a path relative to app/ belongs to (deepest match)."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    folders = modules()
    by_name = {name: folder for folder, (name, _) in folders.items()}
    reach = closure({name: deps for name, deps in folders.values()})
    faults = []
    for dirpath, _, files in os.walk(APP):
        for f in files:
            if not f.endswith(('.h', '.cpp', '.inc')):
                continue
            full = os.path.join(dirpath, f)
            rel = os.path.relpath(full, APP)
            if os.path.dirname(rel) == '':
                faults.append(f'app/{rel}:1: error: a loose source file; it belongs in the folder of its layer')
                continue
            mine = owner(rel, folders)
            if mine is None:
                faults.append(f'app/{rel}:1: error: no module owns this folder')
                continue
            name = folders[mine][0]
            text = open(full, encoding='utf-8').read()
            for m in INCLUDE.finditer(text):
                target = owner(m.group(1), folders)
                line = text.count('\n', 0, m.start()) + 1
                where = f'app/{rel}:{line}'
                if target is None:
                    faults.append(f'{where}: error: "app/{m.group(1)}" is in no module')
                    continue
                tname = folders[target][0]
                top = mine.split('/')[0]
                if m.group(1) == UMBRELLA:
                    faults.append(f'{where}: error: includes every request routine; include the area headers '
                                  f'(net/api_accounts.h, api_chats.h, api_content.h, api_spaces.h)')
                elif top in SERVICES and target.split('/')[0] in ('screens', 'widgets'):
                    faults.append(f'{where}: error: the service folder {top}/ includes {target}/')
                elif target.split('/')[0] == 'screens' and top not in ABOVE_SCREENS:
                    faults.append(f'{where}: error: {top}/ includes "app/{m.group(1)}"; only screens/ and boot/ '
                                  f'include screens/')
                elif tname not in reach[name]:
                    faults.append(f'{where}: error: app_{name} includes "app/{m.group(1)}" '
                                  f'but does not depend on app_{tname}')
    for fault in sorted(faults):
        print(fault)
    if faults:
        print(f'{len(faults)} include fault(s)', file=sys.stderr)
        return 1
    print(f'includes: {len(by_name)} modules checked, no fault')
    return 0


if __name__ == '__main__':
    sys.exit(main())
