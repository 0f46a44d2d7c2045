// halcyra_stallfs [--cap SECONDS] [--log FILE] [--writable] SOURCE CONTROL MOUNTPOINT: mirrors
// the folder SOURCE read-only at MOUNTPOINT, in the foreground, like a network share that
// stalls on demand. With --writable the share also takes files, writes, removals and plain
// renames, as many network and cloud shares do: a rename with flags (RENAME_NOREPLACE) fails
// with EINVAL, and it offers no hard links (the kernel answers EPERM). Its writes, removals and renames are not logged. With --log, FILE gets a line for each look-up or stat ("stat PATH"), each listing
// of a folder ("list PATH"), each open of a file ("open PATH") and each read ("read PATH
// OFFSET BYTES", the bytes given), written when the operation answers, "-ERRNO" after the path
// (and the offset) when it failed, so that a test or a benchmark can count what a reader
// asked of the share. Each line ends with the wall-clock time it was written, in seconds since
// the epoch to the microsecond ("stat /a.mp4 1765990000.123456"), so that a test can place
// what the share was asked against its own acts.
//
// The file CONTROL holds rules, one a line, paths relative to SOURCE ("." or nothing for
// SOURCE itself); it is read again at each operation, so a rule takes effect, and a stall
// ends, as soon as the file changes:
//
//   stat PATH          looking up or stat-ing PATH waits
//   list FOLDER        opening or reading the folder FOLDER waits
//   read PATH          reads of PATH wait (opening it answers)
//   rate PATH BYTES    reads of PATH trickle at about BYTES a second
//   pace BYTES         the share gives all its reads together about BYTES a second, as a slow
//                      link does: each read waits its turn, in the order the reads came, then
//                      comes whole after its bytes' time (a "rate" rule gives way to it);
//                      with --log, each read also gets a line "ask PATH OFFSET BYTES TIME"
//                      (the bytes asked) as it comes, before its turn
//   dead reads         reads of every file wait, those already under way included
//   dead all           every operation waits: look-ups and stats, opens, reads, listings
//   delay SECONDS      every operation takes SECONDS (fractions allowed) before it answers
//
// "dead" is a share that stops answering under a reader: an operation under way when the rule
// appears (in its delay, its trickle or its read) waits before it answers. Closing a file
// never waits.
//
// A wait lasts while its rule stands, looked at every 50 ms, and at most the cap (120 s by
// default), after which the operation fails with EIO as a share that times out does; it also
// ends, failing, when the file system is unmounted. Operations
// run on up to 100 threads, so that one that waits holds up no other, with one exception: the
// kernel looks names up one at a time in each folder here (this libfuse does not offer it
// parallel look-ups), so a stalled stat holds up the other look-ups in its folder: keep such
// a file in a folder of its own. The kernel is told to keep no attributes, entries or file
// data (files are read directly, past the page cache), so that every look and every read
// reaches the rules.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char source[PATH_MAX];
static char control[PATH_MAX];
static double cap_seconds = 120;
static int log_fd = -1;

static const long poll_ns = 50 * 1000 * 1000;

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The rule's path as written ("a.mp4", "./sub/", "/", ".") in the form FUSE gives paths
// ("/a.mp4", "/sub", "/"), into `out`.
static void normalise(const char *text, char *out, size_t size) {
  while (text[0] == '.' && (text[1] == '/' || text[1] == '\0'))
    text += text[1] ? 2 : 1;
  while (*text == '/')
    ++text;
  snprintf(out, size, "/%s", text);
  size_t length = strlen(out);
  while (length > 1 && out[length - 1] == '/')
    out[--length] = '\0';
}

// Whether CONTROL holds the rule KIND for PATH (as FUSE gives it); for "rate", `rate` receives
// its bytes a second. Read anew each time: the file is a few lines.
static int rule_stands(const char *kind, const char *path, long *rate) {
  FILE *file = fopen(control, "r");
  if (!file)
    return 0;
  char line[PATH_MAX + 64];
  int found = 0;
  while (!found && fgets(line, sizeof line, file)) {
    line[strcspn(line, "\r\n")] = '\0';
    char *word = strtok(line, " \t");
    if (!word || strcmp(word, kind) != 0)
      continue;
    char *target = strtok(NULL, " \t");
    char wanted[PATH_MAX];
    normalise(target ? target : "", wanted, sizeof wanted);
    if (strcmp(wanted, path) != 0)
      continue;
    if (strcmp(kind, "rate") == 0) {
      char *bytes = strtok(NULL, " \t");
      long value = bytes ? atol(bytes) : 0;
      if (value <= 0)
        continue;
      if (rate)
        *rate = value;
    }
    found = 1;
  }
  fclose(file);
  return found;
}

// Whether the file system is going away: its waits end. (An interrupted caller is no
// reason: a share that stalls does not answer interrupts either, and the kernel may send
// one for a request that another caller shares.)
static int given_up(void) {
  struct fuse_context *context = fuse_get_context();
  return context && context->fuse && fuse_session_exited(fuse_get_session(context->fuse));
}

static void pause_a_poll(void) {
  struct timespec t = {0, poll_ns};
  nanosleep(&t, NULL);
}

// Waits while `stands(kind, path)`: 0 when it no longer does, -EIO when the cap ran out or
// the request was given up.
static int wait_while(int (*stands)(const char *, const char *), const char *kind,
                      const char *path) {
  double start = now_seconds();
  while (stands(kind, path)) {
    if (now_seconds() - start >= cap_seconds || given_up())
      return -EIO;
    pause_a_poll();
  }
  return 0;
}

static int path_rule_stands(const char *kind, const char *path) {
  return rule_stands(kind, path, NULL);
}

// Waits while the rule KIND stands for PATH.
static int stall(const char *kind, const char *path) {
  return wait_while(path_rule_stands, kind, path);
}

// The rules for the whole share: `*dead` whether the operation KIND waits ("dead all", or
// "dead reads" for a read), `*delay` the seconds of a "delay" rule (0 without one).
static void share_rules(const char *kind, int *dead, double *delay) {
  *dead = 0;
  *delay = 0;
  FILE *file = fopen(control, "r");
  if (!file)
    return;
  char line[PATH_MAX + 64];
  while (fgets(line, sizeof line, file)) {
    char *word = strtok(line, " \t\r\n");
    char *what = word ? strtok(NULL, " \t\r\n") : NULL;
    if (!what)
      continue;
    if (strcmp(word, "dead") == 0)
      *dead |= strcmp(what, "all") == 0 || (strcmp(what, "reads") == 0 && strcmp(kind, "read") == 0);
    else if (strcmp(word, "delay") == 0 && atof(what) > 0)
      *delay = atof(what);
  }
  fclose(file);
}

static int share_dead(const char *kind, const char *path) {
  (void)path;
  int dead;
  double delay;
  share_rules(kind, &dead, &delay);
  return dead;
}

// Waits while the share is dead to the operation KIND: before an operation answers.
static int wait_while_dead(const char *kind, const char *path) {
  return wait_while(share_dead, kind, path);
}

// What every operation of the kind KIND ("stat", "list", "open", "read", "link", "statfs")
// goes through first: the delay of a slow share, then a dead share's wait. 0, or -EIO.
static int reach_share(const char *kind, const char *path) {
  int dead;
  double delay;
  share_rules(kind, &dead, &delay);
  double until = now_seconds() + delay;
  while (now_seconds() < until) {
    if (given_up())
      return -EIO;
    double left = until - now_seconds();
    struct timespec t = {0, left * 1e9 < poll_ns ? (long)(left * 1e9) : poll_ns};
    nanosleep(&t, NULL);
  }
  return wait_while_dead(kind, path);
}

// A line of the access log, when there is one; one write each, so that lines from several
// threads do not mix.
static void log_access(const char *format, ...) {
  if (log_fd < 0)
    return;
  char line[PATH_MAX + 96];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(line, sizeof line - 32, format, arguments);
  va_end(arguments);
  if (length < 0)
    return;
  if ((size_t)length > sizeof line - 32)
    length = sizeof line - 32;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  length += snprintf(line + length, 32, " %lld.%06ld\n", (long long)now.tv_sec, now.tv_nsec / 1000);
  ssize_t written = write(log_fd, line, (size_t)length);
  (void)written;
}

static void source_path(const char *path, char *out, size_t size) {
  snprintf(out, size, "%s%s", source, path);
}

static void *stallfs_init(struct fuse_conn_info *conn, struct fuse_config *config) {
  (void)conn;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  config->kernel_cache = 0;
  return NULL;
}

// Notes the answer to the operation KIND on PATH in the access log, and gives it back.
static int logged(const char *kind, const char *path, int answer) {
  if (answer < 0)
    log_access("%s %s %d", kind, path, answer);
  else
    log_access("%s %s", kind, path);
  return answer;
}

static int stallfs_getattr(const char *path, struct stat *status, struct fuse_file_info *fi) {
  (void)fi;
  int result = reach_share("stat", path);
  if (!result)
    result = stall("stat", path);
  if (!result) {
    char real[PATH_MAX];
    source_path(path, real, sizeof real);
    result = lstat(real, status) == 0 ? 0 : -errno;
  }
  return logged("stat", path, result);
}

static int stallfs_readlink(const char *path, char *buffer, size_t size) {
  int result = reach_share("link", path);
  if (result)
    return result;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  ssize_t length = readlink(real, buffer, size - 1);
  if (length < 0)
    return -errno;
  buffer[length] = '\0';
  return 0;
}

// Opens the source folder behind `path` once its "list" rule lets it: 0 with `*folder`, or
// the error to answer.
static int open_listed(const char *path, DIR **folder) {
  int result = reach_share("list", path);
  if (!result)
    result = stall("list", path);
  if (result)
    return result;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  *folder = opendir(real);
  return *folder ? 0 : -errno;
}

static int stallfs_opendir(const char *path, struct fuse_file_info *fi) {
  (void)fi;
  DIR *folder;
  int result = open_listed(path, &folder);
  if (!result)
    closedir(folder);
  return logged("list", path, result);
}

static int stallfs_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                           struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  DIR *folder;
  int result = open_listed(path, &folder);
  if (result)
    return result;
  struct dirent *entry;
  while ((entry = readdir(folder))) {
    struct stat status = {0};
    status.st_ino = entry->d_ino;
    status.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &status, 0, 0))
      break;
  }
  closedir(folder);
  return 0;
}

static int stallfs_open(const char *path, struct fuse_file_info *fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY)
    return logged("open", path, -EROFS);
  int result = reach_share("open", path);
  if (result)
    return logged("open", path, result);
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  int fd = open(real, O_RDONLY);
  if (fd < 0)
    return logged("open", path, -errno);
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return logged("open", path, 0);
}

// The bytes a second of a "pace" rule; 0 without one.
static long pace_rule(void) {
  FILE *file = fopen(control, "r");
  if (!file)
    return 0;
  char line[PATH_MAX + 64];
  long pace = 0;
  while (fgets(line, sizeof line, file)) {
    char *word = strtok(line, " \t\r\n");
    char *bytes = word ? strtok(NULL, " \t\r\n") : NULL;
    if (bytes && strcmp(word, "pace") == 0 && atol(bytes) > 0)
      pace = atol(bytes);
  }
  fclose(file);
  return pace;
}

// The reads of a paced share, served one at a time in the order they came: each takes a
// ticket, and waits until the turn is its ticket's.
static pthread_mutex_t pace_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t pace_turn = PTHREAD_COND_INITIALIZER;
static unsigned long pace_tickets, pace_serving;

// A read on a share paced at PACE bytes a second: noted as it comes, it waits its turn, reads,
// and answers after its bytes' time, when the next read's turn comes; a share that died
// meanwhile ("dead reads" or "dead all") holds its answer, and the turns after it.
static int paced_read(const char *path, char *buffer, size_t size, off_t offset,
                      struct fuse_file_info *fi, long pace) {
  log_access("ask %s %lld %zu", path, (long long)offset, size);
  pthread_mutex_lock(&pace_mutex);
  unsigned long ticket = pace_tickets++;
  int answer = 0;
  while (pace_serving != ticket && !answer) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += poll_ns;
    if (until.tv_nsec >= 1000000000) {
      until.tv_nsec -= 1000000000;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&pace_turn, &pace_mutex, &until);
    if (given_up())
      answer = -EIO;
  }
  pthread_mutex_unlock(&pace_mutex);
  if (!answer) {
    ssize_t got = pread((int)fi->fh, buffer, size, offset);
    answer = got < 0 ? -errno : (int)got;
    double until = now_seconds() + (answer > 0 ? (double)answer / pace : 0);
    while (now_seconds() < until && !given_up()) {
      double left = until - now_seconds();
      struct timespec t = {0, left * 1e9 < poll_ns ? (long)(left * 1e9) : poll_ns};
      nanosleep(&t, NULL);
    }
    int dead = wait_while_dead("read", path);
    if (dead)
      answer = dead;
  }
  pthread_mutex_lock(&pace_mutex);
  if (pace_serving == ticket) {
    ++pace_serving;
    pthread_cond_broadcast(&pace_turn);
  }
  pthread_mutex_unlock(&pace_mutex);
  log_access("read %s %lld %d", path, (long long)offset, answer);
  return answer;
}

static int stallfs_read(const char *path, char *buffer, size_t size, off_t offset,
                        struct fuse_file_info *fi) {
  int result = reach_share("read", path);
  if (!result)
    result = stall("read", path);
  if (result) {
    log_access("read %s %lld %d", path, (long long)offset, result);
    return result;
  }
  long pace = pace_rule();
  if (pace)
    return paced_read(path, buffer, size, offset, fi, pace);
  // A trickle: each read gives at most a tenth of a second's bytes, after their time.
  long rate;
  if (rule_stands("rate", path, &rate)) {
    size_t part = rate / 10 > 0 ? (size_t)(rate / 10) : 1;
    if (size > part)
      size = part;
    double until = now_seconds() + (double)size / rate;
    while (now_seconds() < until) {
      if (given_up()) {
        log_access("read %s %lld %d", path, (long long)offset, -EIO);
        return -EIO;
      }
      double left = until - now_seconds();
      struct timespec t = {0, left * 1e9 < poll_ns ? (long)(left * 1e9) : poll_ns};
      nanosleep(&t, NULL);
      if (!rule_stands("rate", path, NULL))
        break;  // the trickle ended: the rest comes at once
    }
  }
  ssize_t got = pread((int)fi->fh, buffer, size, offset);
  int answer = got < 0 ? -errno : (int)got;
  // A share that died while this read was under way does not answer it either.
  result = wait_while_dead("read", path);
  if (result)
    answer = result;
  log_access("read %s %lld %d", path, (long long)offset, answer);
  return answer;
}

static int stallfs_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int stallfs_statfs(const char *path, struct statvfs *status) {
  int result = reach_share("statfs", path);
  if (result)
    return result;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  return statvfs(real, status) == 0 ? 0 : -errno;
}

// The writable share's own operations (--writable), each after the share's rules.

static int stallfs_open_writable(const char *path, struct fuse_file_info *fi) {
  if ((fi->flags & O_ACCMODE) == O_RDONLY)
    return stallfs_open(path, fi);
  int result = reach_share("open", path);
  if (result)
    return logged("open", path, result);
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  int fd = open(real, fi->flags & ~O_CREAT);
  if (fd < 0)
    return logged("open", path, -errno);
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return logged("open", path, 0);
}

static int stallfs_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  int result = reach_share("open", path);
  if (result)
    return result;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  int fd = open(real, fi->flags | O_CREAT, mode);
  if (fd < 0)
    return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int stallfs_write(const char *path, const char *buffer, size_t size, off_t offset,
                         struct fuse_file_info *fi) {
  int result = reach_share("write", path);
  if (result)
    return result;
  ssize_t put = pwrite((int)fi->fh, buffer, size, offset);
  return put < 0 ? -errno : (int)put;
}

static int stallfs_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  int result = reach_share("write", path);
  if (result)
    return result;
  if (fi)
    return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  return truncate(real, size) == 0 ? 0 : -errno;
}

static int stallfs_unlink(const char *path) {
  int result = reach_share("remove", path);
  if (result)
    return result;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  return unlink(real) == 0 ? 0 : -errno;
}

// A plain rename only, which replaces a file at the new name; flags are refused.
static int stallfs_rename(const char *from, const char *to, unsigned int flags) {
  if (flags)
    return -EINVAL;
  int result = reach_share("rename", from);
  if (result)
    return result;
  char real_from[PATH_MAX], real_to[PATH_MAX];
  source_path(from, real_from, sizeof real_from);
  source_path(to, real_to, sizeof real_to);
  return rename(real_from, real_to) == 0 ? 0 : -errno;
}

static int stallfs_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  (void)fi;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  return chmod(real, mode) == 0 ? 0 : -errno;
}

static int stallfs_utimens(const char *path, const struct timespec times[2], struct fuse_file_info *fi) {
  (void)fi;
  char real[PATH_MAX];
  source_path(path, real, sizeof real);
  return utimensat(AT_FDCWD, real, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

// The read-only share's operations with the writable share's added; no link: the kernel then
// refuses a link (EPERM).
static void make_writable(struct fuse_operations *writable) {
  writable->open = stallfs_open_writable;
  writable->create = stallfs_create;
  writable->write = stallfs_write;
  writable->truncate = stallfs_truncate;
  writable->unlink = stallfs_unlink;
  writable->rename = stallfs_rename;
  writable->chmod = stallfs_chmod;
  writable->utimens = stallfs_utimens;
}

static const struct fuse_operations operations = {
    .init = stallfs_init,
    .getattr = stallfs_getattr,
    .readlink = stallfs_readlink,
    .opendir = stallfs_opendir,
    .readdir = stallfs_readdir,
    .open = stallfs_open,
    .read = stallfs_read,
    .release = stallfs_release,
    .statfs = stallfs_statfs,
};

int main(int argc, char **argv) {
  static const char usage[] =
      "usage: halcyra_stallfs [--cap SECONDS] [--log FILE] [--writable] SOURCE CONTROL MOUNTPOINT\n";
  int first = 1;
  int writable = 0;
  while (argc - first > 3 && strncmp(argv[first], "--", 2) == 0) {
    if (strcmp(argv[first], "--writable") == 0) {
      writable = 1;
      first += 1;
      continue;
    }
    if (strcmp(argv[first], "--cap") == 0) {
      cap_seconds = atof(argv[first + 1]);
    } else if (strcmp(argv[first], "--log") == 0) {
      log_fd = open(argv[first + 1], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
      if (log_fd < 0) {
        fprintf(stderr, "halcyra_stallfs: %s: %s\n", argv[first + 1], strerror(errno));
        return 2;
      }
    } else {
      break;
    }
    first += 2;
  }
  if (argc - first != 3 || cap_seconds <= 0) {
    fputs(usage, stderr);
    return 2;
  }
  if (!realpath(argv[first], source) || !realpath(argv[first + 1], control)) {
    fprintf(stderr, "halcyra_stallfs: %s or %s: %s\n", argv[first], argv[first + 1], strerror(errno));
    return 2;
  }
  // Foreground, read-only (unless --writable), on enough threads that the waits a dead share piles up do not
  // hold up operations it still answers (fuse_main takes at most 10 by default).
  char *fuse_argv[] = {argv[0], "-f", "-o",
                       "ro,fsname=halcyra_stallfs,subtype=halcyra_stallfs,max_threads=100",
                       argv[first + 2], NULL};
  struct fuse_operations writable_operations = operations;
  if (writable) {
    make_writable(&writable_operations);
    fuse_argv[3] = "rw,fsname=halcyra_stallfs,subtype=halcyra_stallfs,max_threads=100";
  }
  return fuse_main(5, fuse_argv, &writable_operations, NULL);
}
