"""A small polkit authentication agent of the tests' own, on the system bus.

  /usr/bin/python3 polkit_agent.py PID [--dismiss]

Registers for the process PID (the program that runs pkexec: pkexec asks
for its parent) and holds every prompt open: it answers no authentication,
so the prompt stays open until polkitd withdraws it (pkexec ended) or this
agent ends. With --dismiss it answers every prompt at once as a user who
dismissed it would be answered (the request was cancelled). It prints one line per event on standard output, flushed:

  registered
  begin <action id> <cookie>
  cancel <cookie>

Runs as root (polkitd lets root register an agent for any process). Needs
python3-gi (Gio); start it with the system's /usr/bin/python3.
"""

import sys

from gi.repository import Gio, GLib

AGENT_PATH = "/org/tuffle/TestAuthenticationAgent"
AGENT_XML = """
<node>
  <interface name="org.freedesktop.PolicyKit1.AuthenticationAgent">
    <method name="BeginAuthentication">
      <arg type="s" name="action_id" direction="in"/>
      <arg type="s" name="message" direction="in"/>
      <arg type="s" name="icon_name" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="s" name="cookie" direction="in"/>
      <arg type="a(sa{sv})" name="identities" direction="in"/>
    </method>
    <method name="CancelAuthentication">
      <arg type="s" name="cookie" direction="in"/>
    </method>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


def start_time(pid):
    """The process's start time in clock ticks since boot (/proc/PID/stat,
    field 22), as polkit identifies processes."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[19])


def uid_of(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("Uid:"):
                return int(line.split()[1])
    raise RuntimeError(f"no uid for process {pid}")


def main(pid, dismiss):
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    held = []  # invocations kept unanswered: the prompts stay open

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "BeginAuthentication":
            action, _message, _icon, _details, cookie, _identities = parameters.unpack()
            say(f"begin {action} {cookie}")
            if dismiss:
                invocation.return_dbus_error("org.freedesktop.PolicyKit1.Error.Cancelled",
                                             "The authentication dialog was dismissed")
            else:
                held.append(invocation)
        elif method == "CancelAuthentication":
            say(f"cancel {parameters.unpack()[0]}")
            invocation.return_value(None)

    node = Gio.DBusNodeInfo.new_for_xml(AGENT_XML)
    bus.register_object(AGENT_PATH, node.interfaces[0], on_call, None, None)
    subject = ("unix-process", {"pid": GLib.Variant("u", pid),
                                "start-time": GLib.Variant("t", start_time(pid)),
                                "uid": GLib.Variant("i", uid_of(pid))})
    bus.call_sync("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                  "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent",
                  GLib.Variant("((sa{sv})ss)", (subject, "C", AGENT_PATH)), None,
                  Gio.DBusCallFlags.NONE, 10000, None)
    say("registered")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(int(sys.argv[1]), "--dismiss" in sys.argv[2:])
