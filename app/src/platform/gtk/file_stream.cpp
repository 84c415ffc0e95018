#include "platform/gtk/file_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace oxmira::gtk {
namespace {

struct FileBodyStream {
  GInputStream parent;
  int fd;
  guint64 left;
};

struct FileBodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(FileBodyStream, file_body_stream, G_TYPE_INPUT_STREAM)

// GIO runs this on a worker thread for asynchronous reads, so the main thread never waits on
// the disk.
gssize file_body_stream_read(GInputStream* stream, void* buffer, gsize count,
                             GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<FileBodyStream*>(stream);
  const auto want = static_cast<std::size_t>(std::min<guint64>(count, self->left));
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    if (want == 0) return 0;
    const ssize_t got = ::read(self->fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
      return -1;
    }
    self->left -= static_cast<guint64>(got);
    return got;
  }
}

gboolean file_body_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<FileBodyStream*>(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

void file_body_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<FileBodyStream*>(object);
  if (self->fd >= 0) ::close(self->fd);
  G_OBJECT_CLASS(file_body_stream_parent_class)->finalize(object);
}

void file_body_stream_class_init(FileBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = file_body_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = file_body_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = file_body_stream_close;
}

void file_body_stream_init(FileBodyStream* self) {
  self->fd = -1;
  self->left = 0;
}

}  // namespace

GInputStream* file_body_stream_new(FileBody body) {
  auto* stream =
      reinterpret_cast<FileBodyStream*>(g_object_new(file_body_stream_get_type(), nullptr));
  stream->fd = body.fd.release();
  stream->left = body.length;
  // WebKit asks for 8 KiB at a time, and each asynchronous read of ours is a trip to a worker
  // thread and back: 6400 of them for a 50 MB deck. A buffer takes a mebibyte per trip and
  // answers the small reads from memory.
  GInputStream* buffered = g_buffered_input_stream_new_sized(G_INPUT_STREAM(stream), 1 << 20);
  g_object_unref(stream);
  return buffered;
}

}  // namespace oxmira::gtk
