/*
 * Turns a registered deck into a window by filling in the shell's window settings and asking the
 * shell to create it. The navigation and new-window callbacks hold only a weak handle to the App,
 * lock it on each request, and deny or refuse once it is gone, so an open window never keeps the
 * App alive. Both callbacks defer to the navigation policy. A link the policy hands to the system
 * goes to the shell's open_url while the deck window stays on its page. A new-window request
 * becomes a presenter window whose own navigation check is bound to the same deck id.
 */
#include "decks/deck_window.hpp"

#include <fmt/format.h>

#include "app.hpp"
#include "decks/deck_activity.hpp"
#include "decks/deck_protocol.hpp"
#include "decks/navigation_policy.hpp"

namespace oxmira {
namespace {

NavigationDecision navigate_deck(App& app, const std::string& deck_id,
                                 const NavigationRequest& request) {
  switch (decide_deck_navigation(request, deck_id)) {
    case DeckNavigation::allow:
      return NavigationDecision::allow;
    // The system opens the URL and the deck window itself denies the navigation, so the page stays
    // where it was; the result of open_url is dropped.
    case DeckNavigation::hand_to_system:
      (void)app.shell().open_url(request.url);
      return NavigationDecision::deny;
    case DeckNavigation::deny:
      break;
  }
  return NavigationDecision::deny;
}

std::optional<PresenterWindowSettings> open_new_window(App& app, const std::string& deck_id,
                                                       const NewWindowRequest& request) {
  switch (decide_new_window(request, deck_id)) {
    case NewWindowChoice::presenter: {
      // The shared counter gives each presenter a distinct label: a counter at 7 yields
      // "presenter-7" and leaves 8 for the next caller.
      const auto n = app.state().next_id.fetch_add(1);
      const auto& url = request.navigation.url;
      // The policy picks a presenter only for an about: URL or the deck's own URL, so any about:
      // page is reduced to about:blank and the deck URL is kept as given.
      return PresenterWindowSettings{.label = fmt::format("presenter-{}", n),
                                     .url = url_scheme(url) == "about" ? "about:blank" : url,
                                     .title = "Presenter view",
                                     .on_navigate = [deck_id](const NavigationRequest& r) {
                                       return presenter_may_navigate(r, deck_id)
                                                  ? NavigationDecision::allow
                                                  : NavigationDecision::deny;
                                     }};
    }
    case NewWindowChoice::hand_to_system:
      (void)app.shell().open_url(request.navigation.url);
      break;
    case NewWindowChoice::refuse:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> try_open_deck(App& app, const std::string& deck_id,
                                               const DeckInfo& info) {
  std::weak_ptr<App> weak = app.handle();
  // Without a known path the empty path is what the window watches and what the activity observer
  // receives.
  auto file = open_deck_path(app.state(), deck_id).value_or(std::filesystem::path());
  DeckWindowSettings settings{
      .label = deck_label(deck_id),
      .url = deck_url(deck_id),
      .title = info.title,
      .inner_size = {1280, 760},
      .min_inner_size = {480, 300},
      .background = {14, 14, 17, 255},
      .allow_network = false,
      .on_navigate =
          [weak, deck_id](const NavigationRequest& request) {
            const auto app = weak.lock();
            return app ? navigate_deck(*app, deck_id, request) : NavigationDecision::deny;
          },
      .on_new_window = [weak, deck_id](const NewWindowRequest& request)
          -> std::optional<PresenterWindowSettings> {
        const auto app = weak.lock();
        return app ? open_new_window(*app, deck_id, request) : std::nullopt;
      },
      .watched_file = file,
      .observer = std::make_shared<DeckActivity>(weak, deck_id, file, info.title)};
  // On failure the shell's error is returned unchanged, and nothing is focused or announced.
  if (auto created = app.shell().create_deck_window(std::move(settings)); !created) return created;
  (void)app.shell().focus_window(deck_label(deck_id));
  // The notice appears only after the window exists and has been focused, and only when the deck
  // counts at least one online resource.
  if (info.external > 0) {
    app.shell().show_message(
        MessageKind::info, "Oxmira",
        fmt::format("\"{}\" refers to {} online resource(s). Oxmira blocks the network by "
                    "default, so parts may be missing. Use View \u203A Allow Network for This "
                    "Deck if you trust it.",
                    info.title, info.external));
  }
  return {};
}

}  // namespace oxmira
