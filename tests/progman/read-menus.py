#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the application menu as a desktop's menu reader builds it, one JSON
# object: {"reader": ..., "menus": [{"name", "entries": [{"id", "name", "icon",
# "exec", "tryexec", "path"}]}]} for each submenu of the top level.
#   read-menus.py pyxdg    the freedesktop menu reader of python3-xdg
#   read-menus.py gmenu    gnome-menus' own library (GMenu), where installed
# XDG_MENU_PREFIX, XDG_CONFIG_HOME and XDG_DATA_HOME choose the menu and its files.
import json
import re
import sys


# pyxdg hands string values over as they stand in the file; a launcher undoes
# the value escapes (\s \n \t \r \\) first, as gnome-menus' library does.
def unescaped(value):
    if value is None:
        return None
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), value)


def pyxdg_menus():
    import xdg.Menu

    root = xdg.Menu.parse()
    menus = []
    for submenu in root.getEntries():
        if not isinstance(submenu, xdg.Menu.Menu):
            continue
        entries = []
        for item in submenu.getEntries():
            if isinstance(item, xdg.Menu.MenuEntry):
                entry = item.DesktopEntry
                entries.append({"id": item.DesktopFileID, "name": entry.getName(),
                                "icon": entry.getIcon(), "exec": unescaped(entry.getExec()),
                                "tryexec": entry.getTryExec(), "path": entry.getPath()})
        menus.append({"name": submenu.getName(), "entries": entries})
    return menus


def gmenu_menus():
    import gi

    gi.require_version("GMenu", "3.0")
    from gi.repository import GMenu

    tree = GMenu.Tree.new("applications.menu", GMenu.TreeFlags.NONE)
    tree.load_sync()
    menus = []
    top = tree.get_root_directory().iter()
    while True:
        kind = top.next()
        if kind == GMenu.TreeItemType.INVALID:
            break
        if kind != GMenu.TreeItemType.DIRECTORY:
            continue
        directory = top.get_directory()
        entries = []
        inner = directory.iter()
        while True:
            inner_kind = inner.next()
            if inner_kind == GMenu.TreeItemType.INVALID:
                break
            if inner_kind != GMenu.TreeItemType.ENTRY:
                continue
            entry = inner.get_entry()
            info = entry.get_app_info()
            icon = info.get_icon()
            entries.append({"id": entry.get_desktop_file_id(), "name": info.get_name(),
                            "icon": icon.to_string() if icon else None,
                            "exec": info.get_string("Exec"),
                            "tryexec": info.get_string("TryExec"),
                            "path": info.get_string("Path")})
        menus.append({"name": directory.get_name(), "entries": entries})
    return menus


reader = sys.argv[1]
menus = pyxdg_menus() if reader == "pyxdg" else gmenu_menus()
print(json.dumps({"reader": reader, "menus": menus}))
