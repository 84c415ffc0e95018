#include "platform/gtk/file_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"

namespace oxmira::gtk {
namespace {

constexpr gsize buffer_size = 1 << 20;

// WebKit reads a scheme's stream 8 KiB at a time, asynchronously. GIO's own buffered stream
// sends each such read to a worker thread and back (6400 trips for 50 MB), so this stream keeps
// its own buffer: the disk is read on a worker a mebibyte at a time, and the small reads are
// answered from memory on the main thread.
struct FileBodyStream {
  GInputStream parent;
  int fd;
  guint64 left;  // bytes of the file not yet in the buffer
  char* buffer;
  gsize start, end;               // what the buffer holds and nobody has read yet
  std::function<void()>* on_end;  // owned; null once called
};

struct FileBodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(FileBodyStream, file_body_stream, G_TYPE_INPUT_STREAM)

// Whether the next read is answered without the disk: from the buffer, or as the end.
bool answers_from_memory(const FileBodyStream* self) {
  return self->start < self->end || self->left == 0;
}

// Refills an empty buffer from the file; false with `error` set when the read fails. A file that
// has shrunk ends the body early.
bool fill(FileBodyStream* self, GCancellable* cancellable, GError** error) {
  if (answers_from_memory(self)) return true;
  const auto want = static_cast<std::size_t>(std::min<guint64>(buffer_size, self->left));
  // The first fill is the largest: a small deck gets a small buffer.
  if (!self->buffer) self->buffer = static_cast<char*>(g_malloc(want));
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return false;
    const ssize_t got = ::read(self->fd, self->buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
      return false;
    }
    self->start = 0;
    self->end = static_cast<gsize>(got);
    self->left = got == 0 ? 0 : self->left - static_cast<guint64>(got);
    return true;
  }
}

gssize take(FileBodyStream* self, void* to, gsize count) {
  const gsize n = std::min(count, self->end - self->start);
  if (n > 0) std::memcpy(to, self->buffer + self->start, n);
  self->start += n;
  return static_cast<gssize>(n);
}

// Tells the owner, once, that its reader has had the end, an error, or closed the stream.
void report_end(FileBodyStream* self) {
  const std::unique_ptr<std::function<void()>> on_end(std::exchange(self->on_end, nullptr));
  if (on_end && *on_end) (*on_end)();
}

gssize read_some(FileBodyStream* self, void* buffer, gsize count, GCancellable* cancellable,
                 GError** error) {
  if (!fill(self, cancellable, error)) return -1;
  return take(self, buffer, count);
}

// GIO never passes a count of 0 here, so 0 is the end.
gssize file_body_stream_read(GInputStream* stream, void* buffer, gsize count,
                             GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<FileBodyStream*>(stream);
  const gssize got = read_some(self, buffer, count, cancellable, error);
  if (got <= 0) report_end(self);
  return got;
}

struct PendingRead {
  void* buffer;
  gsize count;
};

void read_in_thread(GTask* task, gpointer stream, gpointer data, GCancellable* cancellable) {
  const auto* read = static_cast<PendingRead*>(data);
  GError* error = nullptr;
  const gssize got = read_some(static_cast<FileBodyStream*>(stream), read->buffer, read->count,
                               cancellable, &error);
  if (got < 0)
    g_task_return_error(task, error);
  else
    g_task_return_int(task, got);
}

void file_body_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                                 GCancellable* cancellable, GAsyncReadyCallback callback,
                                 gpointer user_data) {
  auto* self = reinterpret_cast<FileBodyStream*>(stream);
  const auto task = GObjectPtr<GTask>::adopt(g_task_new(stream, cancellable, callback, user_data));
  g_task_set_priority(task.get(), priority);
  if (g_task_return_error_if_cancelled(task.get())) return;
  if (answers_from_memory(self)) {
    // GTask calls back on a later turn of the loop, never from inside this call.
    g_task_return_int(task.get(), take(self, buffer, count));
    return;
  }
  auto* read = g_new(PendingRead, 1);
  *read = PendingRead{buffer, count};
  g_task_set_task_data(task.get(), read, g_free);
  g_task_run_in_thread(task.get(), read_in_thread);
}

// On the reader's thread, unlike the worker's read.
gssize file_body_stream_read_finish(GInputStream* stream, GAsyncResult* result, GError** error) {
  const gssize got = g_task_propagate_int(G_TASK(result), error);
  if (got <= 0) report_end(reinterpret_cast<FileBodyStream*>(stream));
  return got;
}

gboolean file_body_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<FileBodyStream*>(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  report_end(self);
  return TRUE;
}

void file_body_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<FileBodyStream*>(object);
  if (self->fd >= 0) ::close(self->fd);
  g_free(self->buffer);
  // Not called: the owner may be gone with the last reference.
  const std::unique_ptr<std::function<void()>> on_end(std::exchange(self->on_end, nullptr));
  G_OBJECT_CLASS(file_body_stream_parent_class)->finalize(object);
}

void file_body_stream_class_init(FileBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = file_body_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = file_body_stream_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = file_body_stream_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = file_body_stream_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = file_body_stream_close;
}

void file_body_stream_init(FileBodyStream* self) {
  self->fd = -1;
  self->left = 0;
  self->buffer = nullptr;
  self->start = self->end = 0;
  self->on_end = nullptr;
}

}  // namespace

GInputStream* file_body_stream_new(FileBody body, std::function<void()> on_end) {
  auto* stream =
      reinterpret_cast<FileBodyStream*>(g_object_new(file_body_stream_get_type(), nullptr));
  stream->fd = body.fd.release();
  stream->left = body.length;
  stream->on_end = std::make_unique<std::function<void()>>(std::move(on_end)).release();
  return G_INPUT_STREAM(stream);
}

}  // namespace oxmira::gtk
