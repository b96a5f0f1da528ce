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

// One hand-off in flight; the URL carries the token, so it is wiped when the call is done.
struct OpenRequest {
  std::string url;
  std::string token;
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

GVariant* emptyPlatformData() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

void onOpenFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  try {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
    g_dbus_error_strip_remote_error(error);
    reportFailure(error, *request);
    g_error_free(error);
  } catch (...) {
  }
}

void onActivateFinished(GObject* source, GAsyncResult* result, gpointer) {
  try {
    // Whether the application came up is not ours to report.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply) g_variant_unref(reply);
  } catch (...) {
  }
}

void callOpen(GDBusConnection* bus, std::unique_ptr<OpenRequest> request) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", request->url.c_str());
  // org.freedesktop.Application.Open(as uris, a{sv} platform_data): no hint argument.
  GVariant* parameters = g_variant_new("(as@a{sv})", &uris, emptyPlatformData());
  g_dbus_connection_call(bus, kApplicationBusName, kApplicationObjectPath, kApplicationInterface,
                         "Open", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, onOpenFinished, request.release());
}

void callActivate(GDBusConnection* bus) {
  g_dbus_connection_call(bus, kApplicationBusName, kApplicationObjectPath, kApplicationInterface,
                         "Activate", g_variant_new("(@a{sv})", emptyPlatformData()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         onActivateFinished, nullptr);
}

// The session bus, connected without blocking: Files already holds it, so this is usually
// immediate; a request (null for Activate) waits for it otherwise.
void onBusReady(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  try {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
      if (request) reportFailure(error, *request);
      g_error_free(error);
      return;
    }
    if (request) {
      callOpen(bus, std::move(request));
    } else {
      callActivate(bus);
    }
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
  std::unique_ptr<OpenRequest> request;
  if (const auto token = IPCAuthToken::shared().read()) {
    if (auto url = action.makeURL(*token)) {
      request = std::make_unique<OpenRequest>();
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
