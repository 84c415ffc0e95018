#include "shell/registration.hpp"

namespace oxmira {

void register_with_launch_services(App&) {
  // Arrives with the desktop integration.
}

}  // namespace oxmira
