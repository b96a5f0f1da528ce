#include "Quorvane/app/instance_forwarding.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace quorvane {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

constexpr int kCallTimeoutMs = 25000;

}  // namespace

ForwardOutcome forwardToRunningInstance(const std::vector<std::string>& urls) {
  GError* rawError = nullptr;
  std::unique_ptr<gchar, decltype(&g_free)> address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &rawError), &g_free);
  std::unique_ptr<GError, GErrorFree> error(rawError);
  // Without a session bus there is no instance to find and none can be announced.
  if (!address) return {ForwardResult::noInstance, {}};

  // A private connection: closed again before this process goes on to become the instance.
  rawError = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &rawError));
  error.reset(rawError);
  if (!bus) return {ForwardResult::noInstance, {}};

  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
  GVariant* parameters = nullptr;
  const char* method = nullptr;
  if (urls.empty()) {
    method = "Activate";
    parameters = g_variant_new("(a{sv})", &platformData);
  } else {
    method = "Open";
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& url : urls) {
      // D-Bus strings are UTF-8 (an action URL is percent-encoded ASCII); anything else still
      // arrives, empty, so the instance rejects and logs it like every other bad URL.
      const bool valid = g_utf8_validate(url.data(), gssize(url.size()), nullptr);
      g_variant_builder_add(&uris, "s", valid ? url.c_str() : "");
    }
    parameters = g_variant_new("(asa{sv})", &uris, &platformData);
  }

  rawError = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), kBusName, kObjectPath, kApplicationInterface,
                                                method, parameters, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                                &rawError);
  error.reset(rawError);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (reply) {
    g_variant_unref(reply);
    return {ForwardResult::forwarded, {}};
  }
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return {ForwardResult::noInstance, {}};
  }
  return {ForwardResult::failed, error ? error->message : "unknown error"};
}

int exitStatusAfterForwarding(const ForwardOutcome& outcome) {
  if (outcome.result != ForwardResult::failed) return 0;
  std::fprintf(stderr, "quorvane: the running instance did not answer: %s\n", outcome.message.c_str());
  return 1;
}

LaunchStep handOverToRunningInstance(int argc, char** argv) {
  LaunchOptionsError error;
  const auto options = parseLaunchOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "%s\n%s", error.message.c_str(), kLaunchUsage);
    return {2, {}};
  }
  if (options->help) {
    std::fputs(kLaunchUsage, stdout);
    return {0, *options};
  }
  // A login or bus start has nothing to hand over when we already run.
  const bool quietStart = options->loginItem || options->dbusActivated;
  if (!quietStart || !options->urls.empty()) {
    const ForwardOutcome outcome = forwardToRunningInstance(options->urls);
    if (outcome.result != ForwardResult::noInstance) return {exitStatusAfterForwarding(outcome), *options};
  }
  return {std::nullopt, *options};
}

}  // namespace quorvane
