#pragma once

namespace oxmira {

// The composition root: builds the application and runs its event loop until it ends.
int run(int argc, char** argv);

}  // namespace oxmira
