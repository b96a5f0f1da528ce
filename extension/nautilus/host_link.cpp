#include "extension/nautilus/host_link.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "extension/finder_logger.h"
#include "shared/ipc_auth_token.h"

namespace quorvane {
namespace {

// One hand-off in flight; the URL carries the token, so it is wiped when the call is done. An
// empty URL is a plain Activate (no token yet).
struct OpenRequest {
  std::string url;
  std::string token;
  bool retried = false;
  ~OpenRequest() {
    std::fill(url.begin(), url.end(), '\0');
    std::fill(token.begin(), token.end(), '\0');
  }
};

// A peer's error text could echo what it was sent; the token never reaches the log.
std::string scrubbed(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "<private>");
  }
  return text;
}

void reportFailure(const GError* error, const OpenRequest& request) {
  finderLogger().error("Could not open host action: {}",
                       Public(scrubbed(error && error->message ? error->message : "", request.token)));
  beep();
}

// The instance that got the call was going away (its object gone, or its name with it): the
// call reached nothing, so sending it once more starts or reaches the next instance.
bool reachedNothing(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
}

GVariant* emptyPlatformData() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

void call(GDBusConnection* bus, std::unique_ptr<OpenRequest> request);

void onCallFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  try {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
    if (!request->retried && reachedNothing(error)) {
      g_error_free(error);
      request->retried = true;
      call(G_DBUS_CONNECTION(source), std::move(request));
      return;
    }
    // Whether a plain start brought the application up is not ours to report.
    if (!request->url.empty()) {
      g_dbus_error_strip_remote_error(error);
      reportFailure(error, *request);
    }
    g_error_free(error);
  } catch (...) {
  }
}

// org.freedesktop.Application.Open(as uris, a{sv} platform_data), or Activate(a{sv}).
void call(GDBusConnection* bus, std::unique_ptr<OpenRequest> request) {
  GVariant* parameters = nullptr;
  const char* method = "Activate";
  if (request->url.empty()) {
    parameters = g_variant_new("(@a{sv})", emptyPlatformData());
  } else {
    method = "Open";
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", request->url.c_str());
    parameters = g_variant_new("(as@a{sv})", &uris, emptyPlatformData());
  }
  g_dbus_connection_call(bus, kApplicationBusName, kApplicationObjectPath, kApplicationInterface, method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onCallFinished,
                         request.release());
}

// The session bus, connected without blocking: Files already holds it, so this is usually
// immediate; the request waits for it otherwise.
void onBusReady(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  try {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
      if (!request->url.empty()) reportFailure(error, *request);
      g_error_free(error);
      return;
    }
    call(bus, std::move(request));
    g_object_unref(bus);
  } catch (...) {
  }
}

}  // namespace

void beep() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

bool copyToClipboard(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkClipboard* clipboard = gdk_display_get_clipboard(display);
  if (!clipboard) return false;
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gdk_clipboard_set_text(clipboard, text.c_str());
    return true;
  }
  // A name that is not UTF-8: its exact bytes as plain text, and a readable form for those
  // that ask for UTF-8.
  GBytes* raw = g_bytes_new(text.data(), text.size());
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  GBytes* readable = g_bytes_new_take(valid, std::strlen(valid));
  GdkContentProvider* providers[] = {
      gdk_content_provider_new_for_bytes("text/plain;charset=utf-8", readable),
      gdk_content_provider_new_for_bytes("text/plain", raw),
  };
  GdkContentProvider* provider = gdk_content_provider_new_union(providers, 2);
  const bool ok = gdk_clipboard_set_content(clipboard, provider);
  g_object_unref(provider);
  g_bytes_unref(raw);
  g_bytes_unref(readable);
  return ok;
}

void sendToHost(const QuorvaneAction& action) {
  auto request = std::make_unique<OpenRequest>();
  if (const auto token = IPCAuthToken::shared().read()) {
    if (auto url = action.makeURL(*token)) {
      request->url = std::move(*url);
      request->token = *token;
    }
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBusReady, request.release());
}

void performPayload(const MenuPayload& payload) {
  if (auto action = payload.action()) {
    sendToHost(*action);
    return;
  }
  const auto format = std::get<MenuPayload::CopyPath>(payload.kind).format;
  static const ItemLocations none;
  auto text = quorvane::format(payload.urls ? *payload.urls : none, format);
  std::optional<ZandrellError> failure;
  if (!text) {
    failure = text.error();
  } else if (!copyToClipboard(*text)) {
    failure = ZandrellError::clipboardUnavailable;
  }
  if (failure) {
    finderLogger().error("Copy failed: {}", Public(localizedDescription(*failure)));
    beep();
  }
}

}  // namespace quorvane
