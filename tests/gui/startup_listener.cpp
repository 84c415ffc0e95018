#include <X11/Xlib.h>

#include <cstdio>
#include <string>

// What a desktop's launch feedback hears: prints each startup-notification message sent to the
// root window ("remove: ID=..." ends a launch's busy cursor), one per line, after "listening".
int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Atom first = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, PropertyChangeMask);  // what the messages are sent to
  std::puts("listening");
  std::fflush(stdout);
  std::string message;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage) continue;
    const Atom type = event.xclient.message_type;
    if (type == first) message.clear();
    if (type != first && type != more) continue;
    // A message comes in pieces of 20 bytes and ends with a zero byte.
    for (const char byte : event.xclient.data.b) {
      if (byte != '\0') {
        message += byte;
        continue;
      }
      std::puts(message.c_str());
      std::fflush(stdout);
      message.clear();
      break;
    }
  }
}
