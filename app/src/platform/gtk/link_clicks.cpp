/*
 * Injects a click watcher into every frame of the pages a content manager serves, and turns its
 * reports back into LinkClick values. The script posts on the link_click_message channel the first
 * anchor, area or SVG link on a trusted click's path. read_link_click accepts a report only when
 * url is a string of at most 64 KiB and mainFrame and pointer are both booleans.
 */
#include "platform/gtk/link_clicks.hpp"

#include "platform/gtk/gtk_shell_impl.hpp"

namespace oxmira::gtk {
namespace {

// Runs before the page's scripts, so its capture listener on the window comes first. A click
// that a key press makes has detail 0; a script's click is not trusted.
constexpr const char* watcher_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.oxmiraLinkClick;
  const report = (event) => {
    if (!event.isTrusted) return;
    for (const node of event.composedPath()) {
      let url = null;
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) url = node.href;
      else if (node instanceof SVGAElement) url = new URL(node.href.baseVal, node.baseURI).href;
      if (url === null || url === "") continue;
      handler.postMessage({ url, mainFrame: window === window.top, pointer: event.detail > 0 });
      return;
    }
  };
  addEventListener("click", report, true);
  addEventListener("auxclick", report, true);
})();)JS";

// Longer addresses never match a navigation, which then reaches nothing.
constexpr gsize max_url_bytes = 64 * 1024;

std::optional<bool> boolean_property(JSCValue* object, const char* name) {
  const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  // A property that is missing or not a boolean gives nothing, and read_link_click then rejects
  // the whole report.
  if (!value || !jsc_value_is_boolean(value.get())) return std::nullopt;
  return jsc_value_to_boolean(value.get()) != FALSE;
}

}  // namespace

void watch_link_clicks(WebKitUserContentManager* manager, GCallback on_report, gpointer data) {
  add_world_script(manager, watcher_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                   link_click_message, on_report, data);
}

std::optional<LinkClick> read_link_click(JSCValue* message) {
  if (!message || !jsc_value_is_object(message)) return std::nullopt;
  const auto url = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "url"));
  if (!url || !jsc_value_is_string(url.get())) return std::nullopt;
  // The string comes back as UTF-8 bytes with an explicit size, so the limit counts bytes, not
  // characters.
  GBytes* bytes = jsc_value_to_string_as_bytes(url.get());
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::optional<LinkClick> click;
  const auto main_frame = boolean_property(message, "mainFrame");
  const auto pointer = boolean_property(message, "pointer");
  // A 70,000-byte address, or a report whose pointer is a string, returns nothing.
  if (size <= max_url_bytes && main_frame && pointer)
    click = LinkClick{std::string(data ? data : "", size), *main_frame, *pointer};
  // The bytes are freed on every path, after they have been copied into the string.
  g_bytes_unref(bytes);
  return click;
}

}  // namespace oxmira::gtk
