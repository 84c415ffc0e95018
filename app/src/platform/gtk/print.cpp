#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "actions/page_layout.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"
#include "util/catch_all.hpp"

// Export as PDF: WebKit's print operation on GTK's print-to-file printer, with no dialog, in
// the paper the deck's own @page rule asks for.

namespace oxmira::gtk {
namespace {

// Reads the deck's @page rules from our own script world, where the page cannot interfere.
// Later rules win, as in the cascade; @media rules count when they are for print.
constexpr const char* page_style_script = R"JS((() => {
  const found = { size: "", top: "", right: "", bottom: "", left: "" };
  let budget = 20000;
  const visit = (rules) => {
    for (const rule of rules) {
      if (--budget < 0) return;
      if (rule instanceof CSSPageRule) {
        if (rule.selectorText) continue;
        const style = rule.style;
        if (style.getPropertyValue("size")) found.size = style.getPropertyValue("size");
        for (const side of ["top", "right", "bottom", "left"]) {
          const margin = style.getPropertyValue("margin-" + side);
          if (margin) found[side] = margin;
        }
      } else if (rule instanceof CSSMediaRule) {
        if (/\b(print|all)\b/.test(rule.media.mediaText)) visit(rule.cssRules);
      } else if (rule instanceof CSSImportRule) {
        try { if (rule.styleSheet) visit(rule.styleSheet.cssRules); } catch {}
      } else if (rule.cssRules) {
        visit(rule.cssRules);
      }
    }
  };
  for (const sheet of document.styleSheets) {
    try { visit(sheet.cssRules); } catch {}
  }
  return found;
})())JS";

struct StyleSheetUnref {
  void operator()(WebKitUserStyleSheet* sheet) const { webkit_user_style_sheet_unref(sheet); }
};

struct PrintJob {
  std::string uri;
  PrintDone done;
  std::string error;
};

// The completion runs off the main thread, like a file dialog's.
void finish(std::unique_ptr<PrintJob> job, std::expected<void, std::string> result) {
  std::thread([done = std::move(job->done), result = std::move(result)] {
    catch_all([&] { done(result); });
  }).detach();
}

std::string member(JSCValue* object, const char* name) {
  const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  const GCharPtr text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()).substr(0, 200) : std::string();
}

std::optional<PageLayout> layout_of(JSCValue* style) {
  if (!style || !jsc_value_is_object(style)) return std::nullopt;
  return page_layout(PageStyle{.size = member(style, "size"),
                               .margin_top = member(style, "top"),
                               .margin_right = member(style, "right"),
                               .margin_bottom = member(style, "bottom"),
                               .margin_left = member(style, "left")});
}

GObjectPtr<GtkPageSetup> page_setup(const PageLayout& layout) {
  auto setup = GObjectPtr<GtkPageSetup>::adopt(gtk_page_setup_new());
  GtkPaperSize* paper = gtk_paper_size_new_custom("oxmira-deck", "Deck", layout.width,
                                                  layout.height, GTK_UNIT_POINTS);
  gtk_page_setup_set_paper_size(setup.get(), paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup.get(), layout.top, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup.get(), layout.right, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup.get(), layout.bottom, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup.get(), layout.left, GTK_UNIT_POINTS);
  return setup;
}

// WebKit lays a printed page out at 1.25 CSS pixels per point of paper, widens that layout to
// a wider document and shrinks the result onto the paper. A document exactly as wide as the
// deck's page therefore prints true to size, at 0.75 pt per CSS pixel, with its page breaks
// where the deck's page height puts them.
std::unique_ptr<WebKitUserStyleSheet, StyleSheetUnref> page_width_sheet(double css_pixels) {
  const auto css = fmt::format("@media print {{ html {{ min-width: {}px !important; }} }}",
                               std::floor(css_pixels));
  return std::unique_ptr<WebKitUserStyleSheet, StyleSheetUnref>(
      webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
}

// GTK's file printer lists what it wrote among the recent files, and does so after WebKit has
// reported the end; ours is a scratch file, so it comes out of the list as soon as it shows.
struct ScratchListing {
  std::string uri;
  gulong handler = 0;
  guint timeout = 0;
};

void stop_watching(gpointer data, GClosure*) {
  const std::unique_ptr<ScratchListing> listing(static_cast<ScratchListing*>(data));
  if (listing->timeout) g_source_remove(listing->timeout);
}

void on_recent_changed(GtkRecentManager* recent, gpointer data) {
  auto* listing = static_cast<ScratchListing*>(data);
  if (!gtk_recent_manager_has_item(recent, listing->uri.c_str())) return;
  gtk_recent_manager_remove_item(recent, listing->uri.c_str(), nullptr);
  g_signal_handler_disconnect(recent, listing->handler);  // frees the listing
}

gboolean on_listing_overdue(gpointer data) {
  auto* listing = static_cast<ScratchListing*>(data);
  listing->timeout = 0;
  g_signal_handler_disconnect(gtk_recent_manager_get_default(), listing->handler);
  return G_SOURCE_REMOVE;
}

void unlist_when_listed(const std::string& uri) {
  auto* recent = gtk_recent_manager_get_default();
  gtk_recent_manager_remove_item(recent, uri.c_str(), nullptr);
  auto* listing = std::make_unique<ScratchListing>(ScratchListing{.uri = uri}).release();
  listing->handler = g_signal_connect_data(recent, "changed", G_CALLBACK(on_recent_changed),
                                           listing, stop_watching, GConnectFlags{});
  listing->timeout = g_timeout_add_seconds(60, on_listing_overdue, listing);
}

// WebKit takes one print of a page at a time: a second one begun beside the first crashed the
// page and mixed the two files. The mark is the view's, so a view renewed after its page died
// prints again at once.
constexpr const char* printing_mark = "oxmira-printing";

bool printing(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(view), printing_mark) != nullptr;
}

void set_printing(WebKitWebView* view, bool on) {
  g_object_set_data(G_OBJECT(view), printing_mark, on ? GINT_TO_POINTER(1) : nullptr);
}

// A page stuck in a loop (in its own script or in a print handler) or behind a script dialog
// never answers, and WebKit keeps the export (and the page of a window closed meanwhile) waiting
// for it. The export does not wait with it: it ends with a message when the window goes, or when
// the page keeps silent for ten seconds while its print handlers may run, or for a minute while
// it draws (the drawing keeps a page silent for as long as a long deck takes to lay out).
enum class PrintPhase { asking_style, running_handlers, drawing };

int silence_limit(PrintPhase phase) {
  return phase == PrintPhase::drawing ? 60 : 10;
}

struct PrintWatch {
  std::weak_ptr<GtkShell> shell;
  std::string label;
  std::unique_ptr<PrintJob> job;  // taken by whichever end comes first
  GObjectPtr<WebKitWebView> view;
  PrintPhase phase = PrintPhase::asking_style;
  int seconds_left = 10;
  bool asking = false;
  bool print_over = false;  // WebKit has let go of the page
  GObjectPtr<GCancellable> handlers_through = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  // Outlives the job: the sheet comes off when WebKit is done with the page, however late.
  GObjectPtr<WebKitUserContentManager> content;
  std::unique_ptr<WebKitUserStyleSheet, StyleSheetUnref> page_width;
};

using WatchPtr = std::shared_ptr<PrintWatch>;

// A heap copy of the watch for a C callback's data, freed with the callback.
gpointer hand_over(const WatchPtr& watch) {
  return std::make_unique<WatchPtr>(watch).release();
}

void release_watch(gpointer data) {
  const std::unique_ptr<WatchPtr> held(static_cast<WatchPtr*>(data));
}

void release_watch_closure(gpointer data, GClosure*) {
  release_watch(data);
}

gboolean check_print(gpointer data) {
  const auto& watch = *static_cast<WatchPtr*>(data);
  if (watch->print_over) return G_SOURCE_REMOVE;
  const auto shell = watch->shell.lock();
  auto* record = shell ? shell->find(watch->label) : nullptr;
  if (!record && watch->job)
    finish(std::move(watch->job), std::unexpected("the deck's window was closed"));
  if (watch->phase == PrintPhase::asking_style) {
    if (record && watch->job && --watch->seconds_left <= 0)
      finish(std::move(watch->job), std::unexpected("the deck's page did not answer"));
    if (watch->job) return G_SOURCE_CONTINUE;
    set_printing(watch->view.get(), false);  // WebKit was not asked to print
    return G_SOURCE_REMOVE;
  }
  if (!record) {
    if (!shell) return G_SOURCE_REMOVE;
    // The print holds the closed window's page, which would run on for as long as the print
    // lasts, or for ever if it is stuck. Presenter windows it drives keep it until they close
    // (those of a deck with the network closed with it).
    if (shell->has_presenters(watch->label)) return G_SOURCE_CONTINUE;
    webkit_web_view_terminate_web_process(watch->view.get());
    return G_SOURCE_REMOVE;
  }
  // Until WebKit lets go of the page, for its window's end, even once the export has ended.
  if (!watch->job) return G_SOURCE_CONTINUE;
  if (--watch->seconds_left <= 0) {
    finish(std::move(watch->job), std::unexpected("the deck's page did not answer"));
  } else if (!watch->asking) {
    watch->asking = true;
    ask_page(watch->view.get(), [watch] {
      watch->asking = false;
      watch->seconds_left = silence_limit(watch->phase);
    });
  }
  return G_SOURCE_CONTINUE;
}

// The page's handlers of the printing run when it begins and when its style turns to print.
// Our listeners come after the deck's own, so their calls mean that those have all returned,
// unless the deck adds more meanwhile. A deck's own events are not the printer's.
constexpr const char* handlers_through_script = R"JS(return new Promise((through) => {
  const left = new Set(["beforeprint", "change"]);
  const heard = (event) => {
    if (!event.isTrusted || (event.type === "change" && !event.matches)) return;
    left.delete(event.type);
    if (left.size === 0) through(true);
  };
  addEventListener("beforeprint", heard);
  matchMedia("print").addEventListener("change", heard);
}))JS";

void on_handlers_through(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<WatchPtr> watch(static_cast<WatchPtr*>(data));
  GError* raw_error = nullptr;
  const auto value =
      GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
          WEBKIT_WEB_VIEW(view), result, &raw_error));
  const ErrorPtr error(raw_error);
  if (error) return;
  (*watch)->phase = PrintPhase::drawing;
  (*watch)->seconds_left = silence_limit(PrintPhase::drawing);
}

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  if (auto& job = (*static_cast<WatchPtr*>(data))->job)
    job->error = error ? error->message : "the page could not be printed";
}

// WebKit reports every end here, a failure after `failed`; an export the watch has already
// ended only leaves what the printer wrote to clear away.
void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  auto& watch = **static_cast<WatchPtr*>(data);
  watch.print_over = true;
  set_printing(watch.view.get(), false);
  if (watch.page_width)
    webkit_user_content_manager_remove_style_sheet(watch.content.get(), watch.page_width.get());
  watch.page_width.reset();
  const char* uri = gtk_print_settings_get(webkit_print_operation_get_print_settings(operation),
                                           GTK_PRINT_SETTINGS_OUTPUT_URI);
  unlist_when_listed(uri);
  g_cancellable_cancel(watch.handlers_through.get());
  auto job = std::move(watch.job);
  if (!job) {
    const auto late = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri));
    g_file_delete(late.get(), nullptr, nullptr);
    return;
  }
  auto error = std::move(job->error);
  // WebKit ends the print of a page that went away as if it had printed it.
  const auto shell = watch.shell.lock();
  if (error.empty() && (!shell || !shell->find(watch.label)))
    error = "the deck's window was closed";
  if (error.empty())
    finish(std::move(job), {});
  else
    finish(std::move(job), std::unexpected(std::move(error)));
}

void print_with_style(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<WatchPtr> held(static_cast<WatchPtr*>(data));
  auto& watch = **held;
  GError* raw_error = nullptr;
  const auto style = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  const ErrorPtr error(raw_error);  // a page that answers nothing prints on default paper
  if (!watch.job) return;           // the export has already ended
  // A page that ended meanwhile answers with WebKit's error, not its script's.
  if (page_has_ended(WEBKIT_WEB_VIEW(view)) ||
      (error && error->domain != WEBKIT_JAVASCRIPT_ERROR)) {
    set_printing(watch.view.get(), false);
    return finish(std::move(watch.job), std::unexpected("the deck's page has stopped"));
  }
  watch.phase = PrintPhase::running_handlers;
  watch.seconds_left = silence_limit(watch.phase);
  // WebKit keeps the operation alive until it has finished.
  const auto printing =
      GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(WEBKIT_WEB_VIEW(view)));
  auto* operation = printing.get();
  const auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  // GTK names its print-to-file printer in the user's language.
  gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk40", "Print to File"));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, watch.job->uri.c_str());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  webkit_print_operation_set_print_settings(operation, settings.get());
  if (const auto layout = layout_of(style.get())) {
    webkit_print_operation_set_page_setup(operation, page_setup(*layout).get());
    watch.content = GObjectPtr<WebKitUserContentManager>::ref(
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)));
    watch.page_width = page_width_sheet(layout->content_width);
    webkit_user_content_manager_add_style_sheet(watch.content.get(), watch.page_width.get());
  }
  g_signal_connect_data(operation, "failed", G_CALLBACK(on_print_failed), hand_over(*held),
                        release_watch_closure, GConnectFlags{});
  g_signal_connect_data(operation, "finished", G_CALLBACK(on_print_finished), hand_over(*held),
                        release_watch_closure, GConnectFlags{});
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view), handlers_through_script, -1, nullptr, sandbox_world, nullptr,
      watch.handlers_through.get(), on_handlers_through, hand_over(*held));
  webkit_print_operation_print(operation);
}

}  // namespace

void GtkShell::print_to_pdf(const std::string& label, const std::filesystem::path& file,
                            PrintDone done) {
  auto job = std::make_unique<PrintJob>();
  if (const GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr)); uri)
    job->uri = uri.get();
  job->done = std::move(done);
  // A task is copyable; the job inside it is handed on once.
  auto held = std::make_shared<std::unique_ptr<PrintJob>>(std::move(job));
  main_.post([self = shared_from_this(), label, held] {
    auto job = std::move(*held);
    auto* record = self->find(label);
    if (!record || record->kind != WindowKind::deck)
      return finish(std::move(job), std::unexpected("the deck's window was closed"));
    if (job->uri.empty()) return finish(std::move(job), std::unexpected("no file to print to"));
    if (page_has_ended(record->view))
      return finish(std::move(job), std::unexpected("the deck's page has stopped"));
    if (printing(record->view))
      return finish(std::move(job), std::unexpected("a PDF of this deck is still being made"));
    set_printing(record->view, true);
    // Printing needs only GTK's file printer; asking for no other keeps printer discovery,
    // local or on the network, out of it.
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    auto watch = std::make_shared<PrintWatch>();
    watch->shell = self;
    watch->label = label;
    watch->job = std::move(job);
    watch->view = GObjectPtr<WebKitWebView>::ref(record->view);
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, 1, check_print, hand_over(watch), release_watch);
    webkit_web_view_evaluate_javascript(record->view, page_style_script, -1, sandbox_world, nullptr,
                                        nullptr, print_with_style, hand_over(watch));
  });
}

}  // namespace oxmira::gtk
