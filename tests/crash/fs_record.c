/* Preloaded into a program under test: writes one line for every call that changes a file or
 * a name under the folder CRASH_ROOT to the file CRASH_LOG, so that the crash-state test can
 * build every state a power cut could leave. Lines:
 *   W ino offset hexbytes   data written           T ino size          file cut or grown
 *   F ino offset length     room reserved          S ino               file made durable
 *   L ino path              a name now leads to ino (made, linked)
 *   R from to               a rename               U path              a name removed
 *   D path                  a folder made durable
 *   C ino                   a new file (its inode number may be one freed during the run)
 * Paths are relative to CRASH_ROOT; only regular files on its device are followed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Each hook runs the C library's own function, found with dlsym, and hands its result back
   unchanged. When the call succeeded, it is turned into a log line: followed picks out descriptors
   by inode, relative picks out names by folder, and a 0 from either keeps the hook silent. log_fd
   is the shared switch: it stays -1 until an open or openat has run setup, and until then the
   hooks only pass calls through. read_log and apply in the crash-state test replay the lines in
   order, so a line must follow the ones it builds on. */
static int log_fd = -1;
/* Kept as realpath gives it, with links resolved, so that relative can compare it with other
   resolved folders as a plain prefix. */
static char root[PATH_MAX];
static size_t root_len;
static dev_t root_dev;

/* done is set before the work, so a setup that fails is not tried again: log_fd stays -1 and the
   program runs unrecorded. */
static void setup(void) {
  static int done;
  if (done)
    return;
  done = 1;
  const char *log = getenv("CRASH_LOG");
  const char *dir = getenv("CRASH_ROOT");
  struct stat st;
  if (log == NULL || dir == NULL || realpath(dir, root) == NULL || stat(root, &st) != 0)
    return;
  root_len = strlen(root);
  root_dev = st.st_dev;
  /* Looked up with dlsym because a plain open here would land in the hook below. */
  int (*real_open)(const char *, int, ...) =
      (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
  log_fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

static void emit(const char *text, size_t n) {
  while (n > 0) {
    ssize_t put = write(log_fd, text, n); /* not hooked: the library's own write is below */
    if (put <= 0)
      return;
    text += put;
    n -= (size_t)put;
  }
}

/* vsnprintf returns the length the whole text needs, even when it did not fit, so the count is
   held to what the buffer really has. The buffer has room for the two paths of an R line. */
static void say(const char *format, ...) {
  char line[2 * PATH_MAX + 64];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0)
    emit(line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

/* The inode of a regular file on the root's device open as fd, else 0. */
static unsigned long long followed(int fd) {
  /* Inode numbers are unique only within one device, hence the device test. The folder is not
     looked at here, only the device. */
  struct stat st;
  if (log_fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != root_dev)
    return 0;
  return (unsigned long long)st.st_ino;
}

/* The path as seen from the root ("" when outside it), its folder resolved; 0 when outside. */
static int relative(int dirfd, const char *path, char *out) {
  /* Only the folder part is resolved, so the last name need not exist and a link there stays
     itself. With the root /tmp/a, the path /tmp/a/out/x.png resolves to the folder /tmp/a/out and
     gives "out/x.png"; /tmp/a/x.png gives "x.png". out must hold PATH_MAX bytes. */
  char dir[PATH_MAX], joined[2 * PATH_MAX + 2];
  if (path[0] == '/') {
    snprintf(joined, sizeof joined, "%s", path);
  } else {
    if (dirfd == AT_FDCWD) {
      if (getcwd(dir, sizeof dir) == NULL)
        return 0;
    } else {
      char proc[64];
      /* A path relative to an open folder needs that folder's own path, which Linux shows as a
         link under /proc/self/fd. readlink adds no end byte, so one is put in below. */
      snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirfd);
      ssize_t n = readlink(proc, dir, sizeof dir - 1);
      if (n <= 0)
        return 0;
      dir[n] = '\0';
    }
    snprintf(joined, sizeof joined, "%s/%s", dir, path);
  }
  char *slash = strrchr(joined, '/');
  *slash = '\0';
  char resolved[PATH_MAX];
  /* A file directly under / leaves an empty string once cut at its slash, so / itself is resolved
     instead. */
  if (realpath(joined[0] ? joined : "/", resolved) == NULL)
    return 0;
  size_t n = strlen(resolved);
  /* The byte after the prefix must be a slash, else /tmp/ab would pass as lying inside /tmp/a. */
  if (n < root_len || strncmp(resolved, root, root_len) != 0 ||
      (n > root_len && resolved[root_len] != '/'))
    return 0;
  snprintf(out, PATH_MAX, "%s%s%s", resolved + root_len + (n > root_len ? 1 : 0),
           n > root_len ? "/" : "", slash + 1);
  return 1;
}

/* The line goes out in pieces, so a write of any size needs only this small buffer: 5000 bytes
   leave as 2048, 2048 and 904, two hex digits each, and the newline comes last. */
static void data(unsigned long long ino, long long offset, const void *buf, size_t n) {
  static const char digits[] = "0123456789abcdef";
  say("W %llu %lld ", ino, offset);
  char chunk[4096];
  const unsigned char *p = buf;
  while (n > 0) {
    size_t take = n < sizeof chunk / 2 ? n : sizeof chunk / 2;
    for (size_t i = 0; i < take; ++i) {
      chunk[2 * i] = digits[p[i] >> 4];
      chunk[2 * i + 1] = digits[p[i] & 15];
    }
    emit(chunk, 2 * take);
    p += take;
    n -= take;
  }
  emit("\n", 1);
}

/* The next definition of name, the C library's, as a pointer of type name_fn. */
#define REAL(name)                                                                                 \
  static name##_fn real_##name;                                                                    \
  if (!real_##name)                                                                                \
  real_##name = (name##_fn)dlsym(RTLD_NEXT, #name)

/* REAL pastes _fn to a function's name to find its pointer type, so a new hook needs a typedef
   here named in the same way. */
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open_fn)(const char *, int, ...);
typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef ssize_t (*pwrite_fn)(int, const void *, size_t, off_t);
typedef int (*ftruncate_fn)(int, off_t);
typedef int (*fallocate_fn)(int, int, off_t, off_t);
typedef int (*fsync_fn)(int);
typedef int (*fdatasync_fn)(int);
typedef int (*linkat_fn)(int, const char *, int, const char *, int);
typedef int (*renameat_fn)(int, const char *, int, const char *);
typedef int (*unlinkat_fn)(int, const char *, int);

/* existed must be taken before the real call, since afterwards the file is there either way. A new
   file gets C before L, so that replay drops old bytes kept under a reused inode number. An
   O_TMPFILE file gets C alone, as it has no name until linkat gives it one. */
static int opened(int dirfd, const char *path, int flags, int fd, int existed) {
  if (fd < 0 || log_fd < 0)
    return fd;
  unsigned long long ino = followed(fd);
  char rel[PATH_MAX];
  /* O_TMPFILE is made of several bits, one shared with O_DIRECTORY, so the whole mask is compared. */
  if (ino != 0 && (flags & O_TMPFILE) == O_TMPFILE)
    say("C %llu\n", ino);
  if (ino == 0 || (flags & O_TMPFILE) == O_TMPFILE || !relative(dirfd, path, rel))
    return fd;
  if (!existed)
    say("C %llu\nL %llu %s\n", ino, ino, rel);
  else if (flags & O_TRUNC)
    say("T %llu 0\n", ino);
  return fd;
}

static int exists_at(int dirfd, const char *path) {
  struct stat st;
  return fstatat(dirfd, path, &st, 0) == 0;
}

int openat(int dirfd, const char *path, int flags, ...) {
  REAL(openat);
  setup();
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  int existed = exists_at(dirfd, path);
  return opened(dirfd, path, flags, real_openat(dirfd, path, flags, mode), existed);
}

int open(const char *path, int flags, ...) {
  REAL(open);
  setup();
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  int existed = exists_at(AT_FDCWD, path);
  return opened(AT_FDCWD, path, flags, real_open(path, flags, mode), existed);
}

/* Programs built for 64-bit file offsets call these names instead, and would go unrecorded without
   the aliases. */
int open64(const char *path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char *path, int flags, ...) __attribute__((alias("openat")));

ssize_t write(int fd, const void *buf, size_t n) {
  REAL(write);
  /* Leaving out log_fd stops endless recursion: emit's own writes come through here, and recording
     them would call emit again. */
  unsigned long long ino = log_fd >= 0 && fd != log_fd ? followed(fd) : 0;
  long long at = 0;
  if (ino != 0) {
    int fl = fcntl(fd, F_GETFL);
    struct stat st;
    /* The offset is read before the write moves it. With O_APPEND the bytes go to the end whatever
       the position: in a file of 100 bytes, at is 100 even when the position is 0. */
    at = (fl & O_APPEND) && fstat(fd, &st) == 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
  }
  ssize_t put = real_write(fd, buf, n);
  /* After a short write, only the bytes that were taken are logged. */
  if (ino != 0 && put > 0)
    data(ino, at, buf, (size_t)put);
  return put;
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset) {
  REAL(pwrite);
  ssize_t put = real_pwrite(fd, buf, n, offset);
  unsigned long long ino = put > 0 ? followed(fd) : 0;
  if (ino != 0)
    data(ino, offset, buf, (size_t)put);
  return put;
}
ssize_t pwrite64(int fd, const void *buf, size_t n, off_t offset) __attribute__((alias("pwrite")));

int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  int rc = real_ftruncate(fd, size);
  unsigned long long ino = rc == 0 ? followed(fd) : 0;
  if (ino != 0)
    say("T %llu %lld\n", ino, (long long)size);
  return rc;
}
int ftruncate64(int fd, off_t size) __attribute__((alias("ftruncate")));

int fallocate(int fd, int mode, off_t offset, off_t length) {
  REAL(fallocate);
  int rc = real_fallocate(fd, mode, offset, length);
  unsigned long long ino = rc == 0 ? followed(fd) : 0;
  /* The last number is 1 when the file kept its size, so apply does not grow it, while ext4_states
     still counts the room as placed. */
  if (ino != 0)
    say("F %llu %lld %lld %d\n", ino, (long long)offset, (long long)length,
        (mode & FALLOC_FL_KEEP_SIZE) ? 1 : 0);
  return rc;
}
int fallocate64(int fd, int mode, off_t offset, off_t length) __attribute__((alias("fallocate")));

static int synced(int fd, int rc) {
  struct stat st;
  if (rc != 0 || log_fd < 0 || fstat(fd, &st) != 0 || st.st_dev != root_dev)
    return rc;
  if (S_ISREG(st.st_mode)) {
    say("S %llu\n", (unsigned long long)st.st_ino);
  } else if (S_ISDIR(st.st_mode)) {
    char rel[PATH_MAX];
    /* relative drops the last name of a path, so a dummy "x" is added to get the folder itself and
       then cut off. For the root that leaves nothing, and "." is written. */
    if (relative(fd, "x", rel)) {
      rel[strlen(rel) - 1] = '\0';
      say("D %s\n", rel[0] ? rel : ".");
    }
  }
  return rc;
}

int fsync(int fd) {
  REAL(fsync);
  return synced(fd, real_fsync(fd));
}

int fdatasync(int fd) {
  REAL(fdatasync);
  return synced(fd, real_fdatasync(fd));
}

/* The inode is read from the new name after the call, which ties this L to the C an O_TMPFILE open
   wrote earlier. */
int linkat(int olddir, const char *oldpath, int newdir, const char *newpath, int flags) {
  REAL(linkat);
  int rc = real_linkat(olddir, oldpath, newdir, newpath, flags);
  char rel[PATH_MAX];
  struct stat st;
  if (rc == 0 && log_fd >= 0 && relative(newdir, newpath, rel) &&
      fstatat(newdir, newpath, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    say("L %llu %s\n", (unsigned long long)st.st_ino, rel);
  return rc;
}

int link(const char *oldpath, const char *newpath) {
  return linkat(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0);
}

/* Both paths can be worked out after the move because relative never looks up the last name. A
   rename with one end outside the root writes no line. */
int renameat(int olddir, const char *oldpath, int newdir, const char *newpath) {
  REAL(renameat);
  int rc = real_renameat(olddir, oldpath, newdir, newpath);
  char from[PATH_MAX], to[PATH_MAX];
  if (rc == 0 && log_fd >= 0 && relative(olddir, oldpath, from) && relative(newdir, newpath, to))
    say("R %s %s\n", from, to);
  return rc;
}

int rename(const char *oldpath, const char *newpath) {
  return renameat(AT_FDCWD, oldpath, AT_FDCWD, newpath);
}

/* Removing a folder is not logged, since the replay keeps names of regular files only. rel is
   filled only when inside is true. */
int unlinkat(int dirfd, const char *path, int flags) {
  REAL(unlinkat);
  char rel[PATH_MAX];
  int inside = log_fd >= 0 && !(flags & AT_REMOVEDIR) && relative(dirfd, path, rel);
  int rc = real_unlinkat(dirfd, path, flags);
  if (rc == 0 && inside)
    say("U %s\n", rel);
  return rc;
}

int unlink(const char *path) {
  return unlinkat(AT_FDCWD, path, 0);
}
