// Built on Apple systems only; the guard keeps a stray build elsewhere from reaching for
// headers that are not there.
#ifdef __APPLE__

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "system/launch_services.hpp"

namespace oxmira {
namespace {

struct CfRelease {
  void operator()(CFTypeRef ref) const { CFRelease(ref); }
};
using CfUrl = std::unique_ptr<std::remove_pointer_t<CFURLRef>, CfRelease>;

std::optional<std::int32_t> register_with_launch_services_db(std::string_view path_bytes) {
  const CfUrl url(CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path_bytes.data()),
      static_cast<CFIndex>(path_bytes.size()), true));
  if (!url) return std::nullopt;
  return static_cast<std::int32_t>(LSRegisterURL(url.get(), true));
}

}  // namespace

std::optional<std::filesystem::path> current_executable_path() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // fails, reporting the size it needs
  std::string buffer(size, '\0');
  if (size == 0 || _NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  buffer.resize(std::strlen(buffer.c_str()));
  return std::filesystem::path(std::move(buffer));
}

BundleRegistrar system_bundle_registrar() {
  return register_with_launch_services_db;
}

}  // namespace oxmira

#endif  // __APPLE__
