#pragma once

#include <gio/gio.h>

#include <functional>

#include "platform/shell.hpp"

namespace oxmira::gtk {

// An input stream over the first `length` bytes of an open file, read a mebibyte at a time (on a
// worker thread for asynchronous reads). It ends early, without an error, when the file has
// shrunk; it never reads past `length` when the file has grown. `on_end` runs once, on the
// reader's thread, when the reader has had the end or an error, or closes the stream.
GInputStream* file_body_stream_new(FileBody body, std::function<void()> on_end = {});

}  // namespace oxmira::gtk
