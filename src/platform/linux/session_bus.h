#pragma once

namespace orv {

// Whether a session bus can be asked for without GLib starting one of its own (dbus-launch):
// an address is set, or the standard socket exists in the runtime folder.
bool sessionBusExists();

}  // namespace orv
