#pragma once

#include <gtk/gtk.h>

// A GtkApplication whose second launches hand their startup notification to the running
// instance, which ends it: GTK passes it on only through a display, which a second launch never
// opens, so each double-click on a deck while the program ran left the busy cursor spinning.
namespace oxmira::gtk {

GtkApplication* new_launching_application(const char* id, GApplicationFlags flags);

}  // namespace oxmira::gtk
