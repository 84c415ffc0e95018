#pragma once

namespace oxmira {

class App;

// Registers the running application bundle with the system, once per start.
void register_with_launch_services(App& app);

}  // namespace oxmira
