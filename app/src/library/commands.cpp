#include "library/commands.hpp"

namespace oxmira {

CommandReply dispatch_command(App&, const std::string&, const std::string& name,
                              const nlohmann::json&) {
  return std::unexpected("command " + name + " not found");
}

}  // namespace oxmira
