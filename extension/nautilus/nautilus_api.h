#pragma once

// libnautilus-extension's umbrella header declares the module entry points without C
// linkage; GLib goes first (it is C++-aware), then the rest inside extern "C".
#include <gio/gio.h>
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}
