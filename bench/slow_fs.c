// A slow, read-only view of a folder, mounted with FUSE: a stand-in for a
// network share, shown in the mount table as sshfs (fuse.sshfs).
//
//   slow_fs SOURCE MOUNTPOINT [-o delay_ms=MS] [-o cache_s=S] [-o skew_s=S]
//           [-o whole_s] [-o dir_stamp=T] [FUSE options]
//
// Every operation waits MS milliseconds (default 1) before it answers, as a
// round trip to a server would, and many are answered at once, as a server
// would. Listings carry names only, no entry types, so a walker must ask for
// each entry's type with a stat of its own, as it must on many network file
// systems. The kernel keeps what it learnt for S seconds (default 1), like an
// SMB or NFS client's attribute cache. (Linux 6.18 itself looks up the new
// names of one folder one at a time; attributes, and names in different
// folders, it asks for many at once.) Runs in the foreground (-f) or as a
// daemon until unmounted (fusermount3 -u MOUNTPOINT).
//
// As sshfs does, it numbers entries in the order they are looked up (libfuse's
// node ids), not by the source's inode numbers, so a folder may have another
// number after a mount again. Its stamps are the source's, as a server's
// clock would give them: skew_s shifts them by S seconds (negative: a server
// whose clock is behind), whole_s cuts them to whole seconds. dir_stamp gives
// every folder the one stamp T (seconds since the epoch) whatever changes in
// it, as cloud, phone and archive mounts do; such a mount is no sshfs, so it
// is given with a subtype of its own (-o subtype=NAME).
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

struct settings {
  const char* source;
  double delay_ms;
  double cache_s;
  long long skew_s;
  int whole_s;
  int has_dir_stamp;
  long long dir_stamp;
};

static struct settings settings = {NULL, 1.0, 1.0, 0, 0, 0, 0};
static int source_fd = -1;
static struct timespec delay;

static const struct fuse_opt options[] = {
    {"delay_ms=%lf", offsetof(struct settings, delay_ms), 0},
    {"cache_s=%lf", offsetof(struct settings, cache_s), 0},
    {"skew_s=%lli", offsetof(struct settings, skew_s), 0},
    {"whole_s", offsetof(struct settings, whole_s), 1},
    {"dir_stamp=", offsetof(struct settings, has_dir_stamp), 1},
    {"dir_stamp=%lli", offsetof(struct settings, dir_stamp), 0},
    FUSE_OPT_END,
};

static void round_trip(void) {
  struct timespec left = delay;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// FUSE paths begin with "/"; the *at calls want them relative to the source.
static const char* relative(const char* path) {
  return path[1] ? path + 1 : ".";
}

static void* slow_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->entry_timeout = settings.cache_s;
  cfg->attr_timeout = settings.cache_s;
  cfg->negative_timeout = settings.cache_s;
  return NULL;
}

static void as_served(struct timespec* stamp) {
  if (settings.whole_s) stamp->tv_nsec = 0;
  stamp->tv_sec += (time_t)settings.skew_s;
}

static int slow_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  round_trip();
  if (fstatat(source_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
  if (settings.has_dir_stamp && S_ISDIR(st->st_mode)) {
    struct timespec fixed = {(time_t)settings.dir_stamp, 0};
    st->st_atim = st->st_mtim = st->st_ctim = fixed;
    return 0;
  }
  as_served(&st->st_atim);
  as_served(&st->st_mtim);
  as_served(&st->st_ctim);
  return 0;
}

static int slow_readlink(const char* path, char* buffer, size_t size) {
  round_trip();
  if (size == 0) return -EINVAL;
  ssize_t length = readlinkat(source_fd, relative(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

static int slow_opendir(const char* path, struct fuse_file_info* fi) {
  round_trip();
  int fd = openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

static int slow_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  round_trip();
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  rewinddir(dir);
  errno = 0;
  for (struct dirent* entry; (entry = readdir(dir)) != NULL; errno = 0) {
    // No attributes: the kernel hands the name on with an unknown type.
    if (fill(buffer, entry->d_name, NULL, 0, 0) != 0) return -ENOMEM;
  }
  return -errno;
}

static int slow_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int slow_open(const char* path, struct fuse_file_info* fi) {
  round_trip();
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  int fd = openat(source_fd, relative(path), fi->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int slow_read(const char* path, char* buffer, size_t size, off_t offset,
                     struct fuse_file_info* fi) {
  (void)path;
  round_trip();
  ssize_t got = pread((int)fi->fh, buffer, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int slow_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int slow_statfs(const char* path, struct statvfs* st) {
  (void)path;
  round_trip();
  return fstatvfs(source_fd, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .init = slow_init,
    .getattr = slow_getattr,
    .readlink = slow_readlink,
    .opendir = slow_opendir,
    .readdir = slow_readdir,
    .releasedir = slow_releasedir,
    .open = slow_open,
    .read = slow_read,
    .release = slow_release,
    .statfs = slow_statfs,
};

// The first argument that is not an option is the source; the next one, the
// mount point, is left for FUSE.
static int take_source(void* data, const char* arg, int key, struct fuse_args* args) {
  (void)data;
  (void)args;
  if (key == FUSE_OPT_KEY_NONOPT && settings.source == NULL) {
    settings.source = arg;
    return 0;
  }
  return 1;
}

int main(int argc, char* argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &settings, options, take_source) != 0) return 2;
  if (settings.source == NULL) {
    fprintf(stderr,
            "usage: slow_fs SOURCE MOUNTPOINT [-o delay_ms=MS] [-o cache_s=S] [-o skew_s=S]\n"
            "               [-o whole_s] [-o dir_stamp=T] [FUSE options]\n");
    return 2;
  }
  if (settings.delay_ms < 0 || settings.cache_s < 0) {
    fprintf(stderr, "slow_fs: delay_ms and cache_s cannot be negative\n");
    return 2;
  }
  source_fd = open(settings.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_fd < 0) {
    fprintf(stderr, "slow_fs: %s: %s\n", settings.source, strerror(errno));
    return 1;
  }
  long long nanoseconds = (long long)(settings.delay_ms * 1e6);
  delay.tv_sec = (time_t)(nanoseconds / 1000000000);
  delay.tv_nsec = (long)(nanoseconds % 1000000000);
  // Read-only, and the kernel checks permissions from the source's modes.
  // FUSE answers with 10 threads at most unless told otherwise, fewer than a
  // parallel walker keeps busy; the idle limit is given only because libfuse
  // 3.14 warns about its own default. Options on the command line come later
  // and win.
  fuse_opt_insert_arg(&args, 1,
                      "-oro,default_permissions,fsname=slow_fs,subtype=sshfs,max_threads=64,"
                      "max_idle_threads=64");
  int status = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  close(source_fd);
  return status;
}
