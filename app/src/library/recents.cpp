#include "library/recents.hpp"

namespace oxmira {

void record_open(App&, const std::filesystem::path&, const DeckInfo&) {
  // The recents store arrives with the library.
}

}  // namespace oxmira
