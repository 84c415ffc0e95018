#include "run.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "app.hpp"
#include "app_events.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "system/command_line.hpp"
#include "system/configuration.hpp"

namespace oxmira {
namespace {

// The configuration is large and built on a thread of its own with an 8 MiB stack.
Configuration materialise_on_big_stack() {
  struct Job {
    Configuration config;
    bool failed = false;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto& job = *static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "oxmira-context");
        try {
          job.config = materialise_configuration();
        } catch (...) {
          job.failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(started));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fputs("creating the generated context panicked\n", stderr);
    std::exit(101);
  }
  return job.config;
}

}  // namespace

int run(int argc, char** argv) {
  const Configuration config = materialise_on_big_stack();
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  switch (command_line_request(args)) {
    case CommandLineRequest::help:
      std::fputs(help_text(config).c_str(), stdout);
      return 0;
    case CommandLineRequest::version:
      std::fputs(version_text(config).c_str(), stdout);
      return 0;
    case CommandLineRequest::run:
      break;
  }
  // Under a file-size limit a write past it fails with EFBIG, which a save reports, instead of
  // ending the program in the middle of it.
  ::signal(SIGXFSZ, SIG_IGN);
  // Said here, in the process the user started, even when a running instance takes the rest.
  std::fputs(dropped_argument_lines(args).c_str(), stderr);
  auto host = gtk::make_gtk_shell(gtk::GtkShellConfig{config.bundle_identifier, config.product_name,
                                                      config.version, config.library_csp});
  const auto app = App::create(host->shell());
  AppEvents events(app, args);
  return host->run(events, argc, argv);
}

}  // namespace oxmira
