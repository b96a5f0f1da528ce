// Stands in for the application when the bus starts it on demand: owns the application's
// name, writes each request it receives to the file named by its argument, one a line, and
// leaves shortly after the last one. While a file named like that one plus ".leaving" exists,
// an instance plays one that is on its way out: it removes the file, gives up the name and
// answers its first call as a gone object would, then ends.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kInterfaceXML = R"(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

const char* recordFile = nullptr;
GMainLoop* loop = nullptr;
guint quitTimer = 0;
guint nameOwner = 0;
bool leaving = false;

void record(const char* line) {
  if (FILE* out = std::fopen(recordFile, "a")) {
    std::fprintf(out, "%s\n", line);
    std::fclose(out);
  }
}

gboolean quit(gpointer) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (leaving) {
    // The name goes before the answer, as it does for an instance that quits.
    g_bus_unown_name(nameOwner);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                               "No such object path '/local/quorvane'");
    g_timeout_add(200, quit, nullptr);
    return;
  }
  if (g_strcmp0(method, "Open") == 0) {
    GVariantIter* uris = nullptr;
    g_variant_get(parameters, "(as@a{sv})", &uris, nullptr);
    for (const char* uri; g_variant_iter_next(uris, "&s", &uri);) record(uri);
    g_variant_iter_free(uris);
  } else {
    record("activate");
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (quitTimer) g_source_remove(quitTimer);
  quitTimer = g_timeout_add(500, quit, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  recordFile = argv[1];
  const std::string marker = std::string(recordFile) + ".leaving";
  leaving = std::remove(marker.c_str()) == 0;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXML, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/local/quorvane", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  nameOwner = g_bus_own_name_on_connection(bus, "local.quorvane", G_BUS_NAME_OWNER_FLAGS_NONE,
                                           nullptr, nullptr, nullptr, nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
  quitTimer = g_timeout_add(10000, quit, nullptr);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}
