#!/usr/bin/python3
"""A desktop portal's Settings interface on the session bus, steered by the tests.

Serves org.freedesktop.portal.Settings (Read, ReadOne, ReadAll, SettingChanged)
at /org/freedesktop/portal/desktop under org.freedesktop.portal.Desktop, and a
control interface org.zorvi.test.PortalControl on the same object to change the value,
the way it answers, and to emit signals.
"""
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SETTINGS = "org.freedesktop.portal.Settings"
CONTROL = "org.zorvi.test.PortalControl"


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = dbus.UInt32(0)
        # normal | old (no ReadOne) | error | notfound | string | slow
        self.mode = "normal"
        self.reads = 0

    def _value(self, namespace, key):
        self.reads += 1
        if self.mode == "slow":
            time.sleep(2)
        if self.mode == "error":
            raise dbus.exceptions.DBusException("broken", name="org.freedesktop.DBus.Error.Failed")
        if self.mode == "notfound" or (namespace, key) != ("org.freedesktop.appearance",
                                                          "color-scheme"):
            raise dbus.exceptions.DBusException(
                "Requested setting not found", name="org.freedesktop.portal.Error.NotFound")
        if self.mode == "string":
            return dbus.String(str(int(self.scheme)))
        return self.scheme

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        # The value travels as a variant inside the variant.
        return _nested(self._value(namespace, key), 2)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        if self.mode == "old":
            raise dbus.exceptions.DBusException(
                "No such method", name="org.freedesktop.DBus.Error.UnknownMethod")
        return _nested(self._value(namespace, key), 1)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        return {"org.freedesktop.appearance": {"color-scheme": self.scheme}}

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def SetScheme(self, scheme):
        self.scheme = dbus.UInt32(scheme)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def SetMode(self, mode):
        self.mode = mode

    @dbus.service.method(CONTROL, in_signature="ssu", out_signature="")
    def Emit(self, namespace, key, value):
        self.SettingChanged(namespace, key, dbus.UInt32(value))

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def Reads(self):
        return dbus.UInt32(self.reads)


def _nested(value, levels):
    return type(value)(value, variant_level=levels)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    bus.add_signal_receiver(lambda *a: loop.quit(), "Disconnected", "org.freedesktop.DBus.Local")
    loop.run()
    del name, portal


if __name__ == "__main__":
    sys.exit(main())
